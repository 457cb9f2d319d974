// The line's tables that the exchange cannot show: error names, call-log file names and the
// call-log record, the file names of fax and text documents.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "txElementStart.h"
#include "txElementsCall.h"
#include "txLine.h"
#include "TempPath.h"

namespace tavrix::service {
namespace {

namespace fs = std::filesystem;

TEST(LineErrorNames, FiftySevenNamesWithTheirGaps) {
    int named = 0;
    for (int code = 1; code <= 120; ++code)
        if (!ErrorConstantName(code).empty()) ++named;
    EXPECT_EQ(named, 57);
    EXPECT_EQ(ErrorConstantName(108), "errProjectDepth");
    EXPECT_EQ(ErrorConstantName(1), "errPlayWave");
    EXPECT_EQ(ErrorConstantName(97), "errMiscZelo32");
    EXPECT_EQ(ErrorConstantName(100), "errOverwriteConst");
    EXPECT_EQ(ErrorConstantName(107), "errAuthentication");
    for (int gap : {24, 29, 59, 69, 109, 120}) EXPECT_EQ(ErrorConstantName(gap), "") << gap;
}

std::tm Day(int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    return t;
}

struct NameCase {
    int autoOn, type;
    std::tm day;
    const char* name;
};

TEST(LineCallLog, FileNamesByPeriod) {
    const NameCase cases[] = {
        {1, 0, Day(2026, 12, 12), "SP261212.LOG"},
        {1, 2, Day(2026, 12, 12), "SPM2612.LOG"},
        {1, 1, Day(2023, 1, 1), "SPW2300.LOG"},   // a Sunday: before the first Monday
        {1, 1, Day(2023, 1, 2), "SPW2301.LOG"},   // the first Monday
        {1, 1, Day(2024, 1, 1), "SPW2401.LOG"},   // the year starts on a Monday
        {1, 1, Day(2024, 12, 31), "SPW2453.LOG"},
        {1, 1, Day(2023, 12, 31), "SPW2352.LOG"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(CallLogFileName("/nonexistent", c.autoOn, c.type, 5, c.day), c.name) << c.name;
}

TEST(LineCallLog, NumberedFilesMoveOnAtTheSizeLimit) {
    std::string tmplPath = tavrix::testsupport::TempPath("tavrix-calllog-XXXXXX");
    char* tmpl = tmplPath.data();
    const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
    EXPECT_EQ(CallLogFileName(dir, 0, 2, 5, Day(2026, 1, 1)), "SPNR0000.LOG");
    std::ofstream(dir + "spnr0001.log").close();  // as copied from Windows
    fs::resize_file(dir + "spnr0001.log", 4'999'999);
    EXPECT_EQ(CallLogFileName(dir, 1, 3, 5, Day(2026, 1, 1)), "SPNR0001.LOG");
    fs::resize_file(dir + "spnr0001.log", 5'000'000);
    EXPECT_EQ(CallLogFileName(dir, 1, 3, 5, Day(2026, 1, 1)), "SPNR0002.LOG");
    fs::remove_all(dir);
}

TEST(LineCallLog, FieldsCannotBreakTheRecord) {
    std::tm start = Day(2026, 12, 12);
    start.tm_hour = 9;
    start.tm_min = 41;
    start.tm_sec = 25;
    EXPECT_EQ(CallLogRecord("0301234", "150", "demo\\demo", start, 93784, "ok"),
              "0301234;150;demo\\demo;12.12.2026;09:41:25;26:03:04;ok\r\n");
    EXPECT_EQ(CallLogRecord("1;2\r\n3", "150", "p", start, -5, "a;b\nc"),
              "1 2  3;150;p;12.12.2026;09:41:25;00:00:00;a b c\r\n");
}

TEST(LineEvents, IdsCompareIgnoringCase) {
    EXPECT_TRUE(SameEventId("order", "ORDER"));
    EXPECT_TRUE(SameEventId("Order", "oRDER"));
    EXPECT_FALSE(SameEventId("order", "orders"));
}

}  // namespace
}  // namespace tavrix::service

namespace tavrix::service::test {
namespace {

// The name of a line's step for the engine's watch: made again when the project or element
// changed since the last step, by their text (an element freed and another made at its address
// is told by its own name); a step that took an earlier name keeps it.
TEST(LineStepName, FollowsTheProjectAndTheElementByTheirText) {
    tLine line(1);
    line.ProjectPath = "kunden\\kunden.trx";
    EXPECT_EQ(*line.StepName(), "line 2, project 'kunden\\kunden.trx', element ''");
    tGruppenAnfangElement element;
    element.Name = "Menue";
    line.PendingElement = &element;
    const auto menu = line.StepName();
    EXPECT_EQ(*menu, "line 2, project 'kunden\\kunden.trx', element 'Menue'");
    EXPECT_EQ(line.StepName(), menu);  // made once for the steps that follow
    element.Name = "Ansage";
    EXPECT_EQ(*line.StepName(), "line 2, project 'kunden\\kunden.trx', element 'Ansage'");
    EXPECT_EQ(*menu, "line 2, project 'kunden\\kunden.trx', element 'Menue'");
    tProjektObj project("p\\p.trx");
    line.Project = &project;
    line.CurrentElement = &element;
    EXPECT_EQ(*line.StepName(), "line 2, project '" + project.FileName + "', element 'Ansage'");
    line.CurrentElement = nullptr;
    line.PendingElement = nullptr;
    line.Project = nullptr;
}

// An element that waits for a worker: it keeps the line's events it is handed, and its worker's
// completion (256) ends the step as the kit's hand-back does.
class WaitingElement : public tElement {
public:
    TX_ELEMENT_CREATE(WaitingElement)
    bool OnLineEvent(uint16_t code) override {
        got.push_back(code);
        if (code == 256) Line->ThreadActive = false;
        return false;
    }
    std::vector<uint16_t> got;
};

// The element's events that come while its worker runs reach it after the worker's completion,
// in the order they came, a few at most.
TEST(LineEvents, ThoseOfAWorkerStepReachTheElementAfterItsCompletionInOrder) {
    namespace rt = tavrix::runtime;
    struct Case {
        const char* what;
        std::vector<uint16_t> during;  // while the worker runs
        std::vector<uint16_t> got;     // by the element, in all
    } cases[] = {
        {"an announcement's end and keys", {rt::evComplete, rt::evDTMF, rt::evDTMF},
         {256, rt::evComplete, rt::evDTMF, rt::evDTMF}},
        {"none", {}, {256}},
        {"past the bound", std::vector<uint16_t>(20, rt::evDTMF),
         [] {
             std::vector<uint16_t> got{256};
             got.insert(got.end(), 16, rt::evDTMF);
             return got;
         }()},
    };
    for (const Case& c : cases) {
        tLine line(0);
        WaitingElement element;
        element.Line = &line;
        line.SetProjectState(psRunning, "test");
        line.CurrentElement = &element;
        line.ThreadActive = true;
        for (uint16_t code : c.during) line.HandleEvent(code);
        EXPECT_TRUE(element.got.empty()) << c.what;
        line.HandleEvent(256);
        EXPECT_EQ(element.got, c.got) << c.what;
        // Handed once: a later step does not get them again.
        line.ThreadActive = true;
        line.HandleEvent(256);
        EXPECT_EQ(element.got.size(), c.got.size() + 1) << c.what;
        line.CurrentElement = nullptr;
    }
}

// An element that plays on a key once the worker read the announcement; it keeps what it is
// handed afterwards.
class KeyPlay : public tElement {
public:
    TX_ELEMENT_CREATE(KeyPlay)
    explicit KeyPlay(bool ownReleases = false) : ownReleases_(ownReleases) {}
    bool HandlesDisconnectItself() const override { return ownReleases_; }
    bool OnLineEvent(uint16_t code) override {
        if (code == 256) return false;  // the worker not done yet: the test asked too early
        got.push_back(code);
        if (code == tavrix::runtime::evDTMF && !played) {
            kit::PlayWhenRead(*this, {"/nonexistent/tavrix/ansage.wav"}, [this] { played = true; });
            return true;
        }
        return false;
    }
    std::vector<uint16_t> got;
    bool played = false;

private:
    bool ownReleases_;
};

// While the announcement is read, the end of what played before is left (the announcement takes
// its place) and the keys wait for it; an element that takes its calls' releases itself gets
// them afterwards too.
TEST(LineEvents, ThoseThatComeWhileAnAnnouncementIsReadFollowItsStart) {
    namespace rt = tavrix::runtime;
    struct Case {
        const char* what;
        bool ownReleases;
        std::vector<uint16_t> during;  // while the announcement is read
        std::vector<uint16_t> got;     // by the element after the key that asked for it
    } cases[] = {
        {"a play's end and a key", false, {rt::evComplete, rt::evDTMF}, {rt::evDTMF}},
        {"a release, taken by the element", true, {rt::evComplete, rt::evDisconnect}, {rt::evDisconnect}},
    };
    for (const Case& c : cases) {
        tLine line(0);
        KeyPlay element(c.ownReleases);
        element.Line = &line;
        line.SetProjectState(psRunning, "test");
        line.SetLineState(lsConnected, "test");
        line.CurrentElement = &element;
        line.HandleEvent(rt::evDTMF);
        ASSERT_TRUE(kit::StepWaits(element)) << c.what;
        for (uint16_t code : c.during) line.HandleEvent(code);
        EXPECT_EQ(line.LineState(), lsConnected) << c.what;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (kit::StepWaits(element)) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << c.what;
            line.HandleEvent(256);  // as the worker's post brings it, once it is done
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(element.played) << c.what;
        EXPECT_EQ(line.CurrentElement, &element) << c.what;
        std::vector<uint16_t> got{rt::evDTMF};
        got.insert(got.end(), c.got.begin(), c.got.end());
        EXPECT_EQ(element.got, got) << c.what;
        line.CurrentElement = nullptr;
    }
}

TEST(LineFileNames, FolderIndexAndExtensionByKind) {
    tLine line;
    tProjektObj project("p\\p.trx");
    project.FaxDirs = {"C:\\D\\p\\sff\\", "C:\\D\\comsff\\", "C:\\D\\p\\fax3\\"};
    project.TextDirs = {"C:\\D\\p\\misc\\", "C:\\D\\commisc\\", "C:\\D\\p\\sff\\", "C:\\D\\comsff\\"};
    line.Project = &project;
    struct Row {
        const char* what;
        std::string got, want;
    } rows[] = {
        {"fax folder 0", line.FaxFileName({"doc.tif", 0}, false), "C:\\D\\p\\sff\\doc.sff"},
        {"fax folder 1 as text", line.FaxFileName({"note", 1}, true), "C:\\D\\comsff\\note.txt"},
        {"fax: 2 is the name itself", line.FaxFileName({"/x.y/f.pdf", 2}, false), "/x.y/f.sff"},
        {"fax: a third folder only for text", line.FaxFileName({"t", 2}, true), "C:\\D\\p\\fax3\\t.txt"},
        {"fax: outside", line.FaxFileName({"d", 3}, false), ""},
        {"text folder 3", line.TextFileName({"a.csv", 3}, false), "C:\\D\\comsff\\a.txt"},
        {"text keeps its extension", line.TextFileName({"a.csv", 1}, true), "C:\\D\\commisc\\a.csv"},
        {"text: 4 is the name itself", line.TextFileName({"C:\\x.y\\b", 4}, false), "C:\\x.y\\b.txt"},
        {"text: outside", line.TextFileName({"b", 5}, false), ""},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    line.Project = nullptr;
    EXPECT_EQ(line.TextFileName({"b", 0}, false), "");  // no project, no folder
}

}  // namespace
}  // namespace tavrix::service::test
