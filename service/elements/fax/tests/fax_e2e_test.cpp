// The fax element over the simulated exchange through the real library: a fax received on the
// connected call and read back by sfftobmp, a T.30 failure by its result, two documents sent as
// one, and a text document expanded and sent.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "RunningLog.h"
#include "SmallFileSystem.h"
#include "tavrix/platform/Blocking.h"
#include "TestSupport.h"
#include "rpc_admin_program.h"
#include "sff_test_builder.h"
#include "transfer_fixture.h"
#include "txElementKit.h"
#include "txElementsFax.h"
#include "txServiceCOMServer.h"

namespace tavrix::service::test {
namespace {

using json = nlohmann::json;

class FaxE2e : public TransferFixture {
protected:
    void SendsTheCallingNumber(const std::string& document);
    // start -> "Warte" (digits until "#") -> the fax element -> "Bericht" writes the fax
    // variables to misc/report.txt, one a line; its errors -> "Fehler" writes QX_Error to misc/error.txt.
    // Without a caller to wait for (an active start) "Warte" is a support point.
    // With dial (the lines of an outgoing-call element) the started project first places a call.
    void InstallFax(const std::string& lines, bool caller = true, const std::string& dial = "") {
        const std::string second =
            !dial.empty() ? "element 2 of connect_type\r\n  name='Waehlen'\r\n  goto 3\r\n" + dial + "end\r\n\r\n"
            : caller      ? "element 2 of string_type\r\n  name='Warte'\r\n  goto 3\r\n  variable='Pin$'\r\n"
                            "  enddtmf='#'\r\n  end_time='600'\r\n  maxcount='8'\r\nend\r\n\r\n"
                          : "element 2 of hold_type\r\n  name='Warte'\r\n  goto 3\r\nend\r\n\r\n";
        std::string p = "voice_version='III/338'\r\nproject 'tr'\r\n\r\n"
                        "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n" + second +
                        "element 3 of send_fax_type\r\n  name='Fax'\r\n  goto 4\r\n  errorgoto 5\r\n" + lines +
                        "end\r\n\r\n"
                        "element 4 of text_type\r\n  name='Bericht'\r\n  file='\"report\"' 0\r\n"
                        "  expression='QX_FaxStationID$'\r\n  expression2='STR(QX_FaxBaudrate)'\r\n"
                        "  expression3='STR(QX_FaxPages)'\r\n  expression4='STR(QX_FaxResolution)'\r\n"
                        "  expression5='QX_CallingNum$'\r\nend\r\n\r\n"
                        "element 5 of text_type\r\n  name='Fehler'\r\n  file='\"error\"' 0\r\n"
                        "  expression='STR(QX_Error)'\r\nend\r\n\r\nend_project\r\n\r\n";
        WriteProject("tr/tr.trx", p);
        fs::create_directories(data_ + "tr/sff");
        fs::create_directories(data_ + "tr/misc");
        if (caller) Number(1, "100", "tr\\tr.trx", {{"waittime", "0"}});
        else Number(1, "100", "tr\\tr.trx", {{"active", "1"}, {"active_id", "7"}});
    }
    // The line of a file the project wrote once the call is over ("" when none came).
    std::string Written(tLine& line, const std::string& name) {
        const std::string path = data_ + "tr/misc/" + name + ".txt";
        if (!Pump([&] { return fs::exists(path) && Idle(line); })) return "";
        std::ifstream f(path, std::ios::binary);
        std::string text, l;
        while (std::getline(f, l)) text += (text.empty() ? "" : ";") + l.substr(0, l.size() - 1);
        fs::remove(path);
        return text;
    }
    static tFaxElement* FaxOf(tLine& line) { return dynamic_cast<tFaxElement*>(line.CurrentElement.load()); }
    bool AwaitState(tLine& line, uint8_t state) {
        return Pump([&] {
            tFaxElement* f = FaxOf(line);
            return f && f->State == state;
        });
    }
    // sfftobmp's pages of an SFF file (-1 when it cannot read it).
    int SfftobmpPages(const std::string& sff) {
        const std::string out = dir_ + "/pbm";
        fs::remove_all(out);
        fs::create_directories(out);
        const std::string cmd = "cd '" + out + "' && sfftobmp -q -p '" + sff + "' -o page >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return -1;
        int n = 0;
        for (const auto& e : fs::directory_iterator(out)) n += e.is_regular_file();
        return n;
    }
    std::string Document(const std::string& name, int pages, uint8_t vres) {
        std::vector<sfftest::Page> list;
        for (int i = 0; i < pages; ++i) {
            sfftest::Page p;
            p.vres = vres;
            for (int row = 0; row < 20; ++row) p.records.push_back(sfftest::Coded(sfftest::Code(sfftest::Pattern(1728, row + i))));
            list.push_back(p);
        }
        const std::string path = dir_ + "/" + name;
        sfftest::Write(path, sfftest::Document(list));
        return path;
    }
    // The bytes the system sent on B3 connections.
    size_t SentBytes() {
        size_t n = 0;
        for (const auto& e : Sim().Log(0, "DATA_B3_REQ"))
            if (e.value("dir", "") == "in") n += e["fields"].value("DataLength", 0u);
        return n;
    }
    // How QX_CallingNum$ shows the caller of FaxCall.
    static std::string CallingNumber() { return "00301234"; }
    int FaxCall() { return Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}}); }
    // The options word of the T.30 configuration the system selected on the call: the B3
    // configuration's first word, after the three protocol words and the B1 and B2
    // configurations; -1 when none was selected.
    int64_t SelectedOptions() {
        for (const auto& e : Sim().Log(0, "SELECT_B_PROTOCOL_REQ")) {
            const std::string hex = e["fields"].value("BProtocol", "");
            std::vector<int> b;
            for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
            size_t at = 6;
            for (int skip = 0; skip < 2 && at < b.size(); ++skip) at += 1 + static_cast<size_t>(b[at]);
            if (at + 2 >= b.size() || b[at] < 2) return -1;
            return b[at + 1] | b[at + 2] << 8;
        }
        return -1;
    }
};

TEST_F(FaxE2e, AFaxReceivedOnTheConnectedCallIsReadableAndReported) {
    InstallFax("  switch=true\r\n  send=false\r\n  rec=true\r\n  recfile='\"in\"' 0\r\n  stationid='\"TAVRIX\"'\r\n");
    tLine& line = Start().Lines[0];
    const int call = FaxCall();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Sim().Request({{"cmd", "ncpi"}, {"call", call},
                               {"fax", {{"rate", 9600}, {"resolution", 0x4001}, {"id", "REMOTE 7"}}}})["ok"]);
    Release(line, call);
    ASSERT_TRUE(AwaitState(line, tFaxElement::Receiving)) << Why(line);
    const std::string doc = Document("remote.sff", 2, 1);
    const json r = Sim().Request({{"cmd", "fax_send"}, {"call", call}, {"path", doc}});
    ASSERT_TRUE(r.value("ok", false)) << r.dump();
    // Station, speed and pages of the end of the call; the coding of its start was shown.
    EXPECT_EQ(Written(line, "report"), "REMOTE 7;9600;2;16385;" + CallingNumber()) << status_.All();
    const std::string received = data_ + "tr/sff/in.sff";
    EXPECT_EQ(SfftobmpPages(received), 2);
    EXPECT_TRUE(Shown("(196lpi/ECM/MMR)")) << status_.All();
    EXPECT_TRUE(Shown("REMOTE 7")) << status_.All();
}

// A fax that cannot be stored leaves through the error exit with the file and why, in the
// running log too; nothing reads as received.
struct tUnstorable {
    const char* name;
    char kind;  // 'd' a folder in the file's place, 'p' a named pipe, 'f' the fax folder full,
                // 'r' the fax folder read-only
    const char* reason;
};
class FaxStoreE2e : public FaxE2e, public ::testing::WithParamInterface<tUnstorable> {};

TEST_P(FaxStoreE2e, AFaxThatCannotBeStoredLeavesWithTheFileAndWhy) {
    InstallFax("  switch=true\r\n  send=false\r\n  rec=true\r\n  recfile='\"in\"' 0\r\n");
    const std::string target = data_ + "tr/sff/in.sff";
    std::unique_ptr<testsupport::SmallFileSystem> disk;
    if (GetParam().kind == 'f' || GetParam().kind == 'r') {
        disk = std::make_unique<testsupport::SmallFileSystem>(data_ + "tr/sff", 64);
        if (!disk->ok()) GTEST_SKIP() << disk->skipReason;
        if (GetParam().kind == 'f') disk->Fill();
        else if (!disk->MakeReadOnly()) GTEST_SKIP() << "no read-only mount here";
    } else if (GetParam().kind == 'p') {
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    } else {
        fs::create_directories(target);
    }
    tLine& line = Start().Lines[0];
    const int call = FaxCall();
    ASSERT_GE(call, 0);
    Release(line, call);
    if (GetParam().kind == 'f') {
        // The file takes its place; the document's first block finds no room.
        ASSERT_TRUE(AwaitState(line, tFaxElement::Receiving)) << Why(line);
        const json r = Sim().Request({{"cmd", "fax_send"}, {"call", call}, {"path", Document("remote.sff", 2, 1)}});
        ASSERT_TRUE(r.value("ok", false)) << r.dump();
    }
    EXPECT_EQ(ErrorConstantName(std::stoll("0" + Written(line, "error"))), "errFaxFileError") << status_.All();
    EXPECT_TRUE(Shown(GetParam().reason)) << status_.All();
    EXPECT_FALSE(Shown("empfangen")) << status_.All();
    std::ifstream log(runtime::RunningLogFile(), std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find(target + ": "), std::string::npos) << logged;
    EXPECT_NE(logged.find(GetParam().reason), std::string::npos) << logged;
}

INSTANTIATE_TEST_SUITE_P(Targets, FaxStoreE2e,
                         ::testing::Values(tUnstorable{"Folder", 'd', "ist ein Ordner, keine Datei"},
                                           tUnstorable{"Pipe", 'p', "ist eine benannte Pipe, keine Datei"},
                                           tUnstorable{"FullDisk", 'f', "ist voll"},
                                           tUnstorable{"ReadOnly", 'r', "ist schreibgesch\xFCtzt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A short fax that is over before the busy engine asks to receive it (the engine is held in the
// step that switched the call to fax until the exchange has sent both pages and ended the fax
// connection): its data are stored by the late request, whole, and the element reads it as received;
// on a full disk it leaves through the error exit with the file and why.
class LateFaxE2e : public FaxE2e, public ::testing::WithParamInterface<bool> {};

constexpr platform::BlockingException kEngineHeldByTheTest{
    "the test's own requests to the exchange from a status line on the engine thread",
    "the fax must end while the engine has the library's activation queued",
    "the test's own time-outs"};

TEST_P(LateFaxE2e, AFaxOverBeforeTheReceiveRequestIsStoredOrSaidNotStored) {
    const bool fullDisk = GetParam();
    InstallFax("  switch=true\r\n  send=false\r\n  rec=true\r\n  recfile='\"in\"' 0\r\n");
    std::unique_ptr<testsupport::SmallFileSystem> disk;
    if (fullDisk) {
        disk = std::make_unique<testsupport::SmallFileSystem>(data_ + "tr/sff", 64);
        if (!disk->ok()) GTEST_SKIP() << disk->skipReason;
        disk->Fill();
    }
    ExpectStall();
    tLine& line = Start().Lines[0];
    const int call = FaxCall();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Sim().Request({{"cmd", "ncpi"}, {"call", call}, {"fax", {{"rate", 9600}, {"id", "REMOTE 7"}}}})["ok"]);
    const std::string doc = Document("remote.sff", 2, 1);
    bool held = false;
    std::string holdFailure = "the engine was never held";
    status_.onStatus = [&](const std::string& text) {
        if (held || text.find(": warte auf Fax") == std::string::npos) return;
        held = true;
        holdFailure.clear();
        // The test holds the engine here on purpose, asking the exchange meanwhile.
        const platform::ScopedAllowBlocking holding(kEngineHeldByTheTest);
        // The library took the fax connection (its answer to the exchange's activation), so
        // the engine has the activation queued behind this step.
        if (!Eventually([&] { return Sim().Log(0, "CONNECT_B3_ACTIVE_RESP").size() >= 2; }, 30s)) {
            holdFailure = "no fax connection";
            return;
        }
        const json r = Sim().Request({{"cmd", "fax_send"}, {"call", call}, {"path", doc}});
        if (!r.value("ok", false)) holdFailure = r.dump();
        else if (!Sim().WaitFor("fax_end", call, 30s)) holdFailure = "the fax did not end";
        // The library took the fax connection's end (the voice connection's end came first).
        else if (!Eventually([&] { return Sim().Log(0, "DISCONNECT_B3_RESP").size() >= 2; }, 30s))
            holdFailure = "the fax connection's end was not taken";
    };
    Release(line, call);
    const std::string report = Written(line, fullDisk ? "error" : "report");
    status_.onStatus = nullptr;
    ASSERT_EQ(holdFailure, "") << status_.All();
    // The sender saw its two pages taken.
    EXPECT_TRUE(Sim().Log(0, "DISCONNECT_B3_IND").size() >= 1u);
    const std::string received = data_ + "tr/sff/in.sff";
    if (fullDisk) {
        EXPECT_EQ(ErrorConstantName(std::stoll("0" + report)), "errFaxFileError") << status_.All();
        EXPECT_TRUE(Shown("ist voll")) << status_.All();
        EXPECT_FALSE(Shown("empfangen")) << status_.All();
        return;
    }
    EXPECT_EQ(report.substr(report.find(';') + 1, 6), "9600;2") << report << status_.All();
    const std::string stored = runtime::test::ReadFile(received);
    EXPECT_TRUE(stored == runtime::test::ReadFile(doc)) << stored.size() << " bytes stored";
    EXPECT_EQ(SfftobmpPages(received), 2);
    EXPECT_TRUE(Shown("Fax empfangen")) << status_.All();
}

INSTANTIATE_TEST_SUITE_P(Disks, LateFaxE2e, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "FullDisk" : "Room"); });

TEST_F(FaxE2e, AT30FailureLeavesWithTheErrorOfItsResult) {
    InstallFax("  switch=true\r\n  send=false\r\n  rec=true\r\n  recfile='\"in\"' 0\r\n");
    tLine& line = Start().Lines[0];
    const struct {
        int reason;
        const char* error;
    } cases[] = {{0x3312, "errFaxConnect"}, {0x3315, "errFaxTransmission"}, {0x3319, "errFaxSending"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const int call = FaxCall();
        ASSERT_GE(call, 0);
        Release(line, call);
        ASSERT_TRUE(AwaitState(line, tFaxElement::Receiving)) << Why(line);
        ASSERT_TRUE(Sim().Request({{"cmd", "fax_fail"}, {"call", call}, {"reason_b3", c.reason}})["ok"]);
        EXPECT_EQ(ErrorConstantName(std::stoll("0" + Written(line, "error"))), c.error) << status_.All();
        EXPECT_TRUE(Shown(kit::Hex(c.reason, 4))) << status_.All();
    }
}

TEST_F(FaxE2e, TwoDocumentsOfAListAreSentAsOne) {
    InstallFax("  faxfile='Docs!' 0\r\n  noecm\r\n  switch=true\r\n  send=true\r\n  rec=true\r\n");
    const std::string one = Document("data/tr/sff/eins.sff", 2, 1);
    const std::string two = Document("data/tr/sff/zwei.sff", 1, 1);
    tLine& line = Start().Lines[0];
    const int call = FaxCall();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Sim().Request({{"cmd", "ncpi"}, {"call", call}, {"fax", {{"resolution", 2}}}})["ok"]);  // polls
    Release(line, call, {{"Docs!", {"eins", "zwei"}}});
    // The exchange counted three pages in what it received, one document without the first
    // file's end marker and the second's file header.
    const std::string report = Written(line, "report");
    EXPECT_EQ(report.substr(report.find(';') + 1, 7), "14400;3") << report << status_.All();
    EXPECT_TRUE(Shown("eins,zwei")) << status_.All();
    EXPECT_EQ(SentBytes(), fs::file_size(one) + fs::file_size(two) - 2 - 20);
    // Fine resolution of the first document, no ECM, offered to be polled.
    EXPECT_EQ(SelectedOptions() & 0x8003, 0x8003) << Sim().Log(0, "SELECT_B_PROTOCOL_REQ").dump();
}

// A text document that names the calling number is expanded, sent as what it expands to, and
// its expanded copy removed.
void FaxE2e::SendsTheCallingNumber(const std::string& document) {
    InstallFax("  faxfile='\"brief\"' 0\r\n  ascii=true\r\n  highres=false\r\n  switch=true\r\n");
    std::ofstream(data_ + "tr/sff/brief.txt", std::ios::binary) << document;
    tLine& line = Start().Lines[0];
    const int call = FaxCall();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Sim().Request({{"cmd", "ncpi"}, {"call", call}, {"fax", {{"resolution", 2}}}})["ok"]);
    Release(line, call);
    const std::string report = Written(line, "report");
    const std::string calling = report.substr(report.rfind(';') + 1);
    EXPECT_EQ(calling, CallingNumber()) << report << status_.All();
    EXPECT_EQ(SentBytes(), ("Anruf von " + calling + "\r\n").size()) << status_.All();
    EXPECT_FALSE(fs::exists(data_ + "tr/sff/brief.t0"));
}

TEST_F(FaxE2e, ATextDocumentIsExpandedSentAndItsCopyRemoved) {
    SendsTheCallingNumber("Anruf von {QX_CallingNum$}\r\n");
    std::ifstream in(data_ + "tr/sff/brief.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Anruf von {QX_CallingNum$}\r\n");
}

// A text document of 1 MiB of placeholders outgrows the engine's slice: it is expanded on the
// element's worker, then sent as the short text it expands to.
TEST_F(FaxE2e, ATextDocumentOfAMebibyteIsExpandedOnTheWorker) {
    std::string text = "Anruf von {QX_CallingNum$}";
    const std::string nothing = "{replaceone(rep(\"a\", 4000), rep(\"a\", 4000), \"\")}";  // some work, no text
    while (text.size() + nothing.size() + 2 <= (size_t{1} << 20)) text += nothing;
    SendsTheCallingNumber(text + "\r\n");
}

TEST_F(FaxE2e, AnOwnFaxCallRedialsAfterABusyAttemptAndSendsWhenAnswered) {
    InstallFax("  faxfile='\"eins\"' 0\r\n  switch=false\r\n  number='\"600\"'\r\n  msn='\"100\"'\r\n"
               "  waittime='2'\r\n  attempts='3'\r\n  timeout='20'\r\n  nt_dest -2147483391\r\n",
               false);
    const std::string doc = Document("data/tr/sff/eins.sff", 2, 1);
    ASSERT_TRUE(Sim().Route("600", {"proceeding", "alerting", "wait"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_GT(e.StartActiveProject(7, tActiveStartRequest{}), 0);
    const json first = Outgoing();
    ASSERT_FALSE(first.empty()) << status_.All();
    ASSERT_TRUE(Pump([&] {
        tFaxElement* f = FaxOf(line);
        return f && f->AnswerCountdown > 0;  // alerting seen
    })) << status_.All();
    ASSERT_TRUE(Sim().Hangup(first.value("call", -1), 17));  // busy
    ASSERT_TRUE(Pump([&] {
        tFaxElement* f = FaxOf(line);
        return f && f->RedialCountdown > 0;
    })) << status_.All();
    Tick(1);
    EXPECT_EQ(Sim().Log(0, "CONNECT_REQ").size(), 1u);
    Tick(1);
    const json second = Outgoing();
    ASSERT_FALSE(second.empty()) << status_.All();
    const auto requests = Sim().Log(0, "CONNECT_REQ");
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r["fields"].value("BProtocol", "").substr(0, 4), "0400") << r.dump();  // T.30 modem
        EXPECT_EQ(r["fields"].value("CalledPartyNumber", "").substr(0, 2), "91");  // the type octet
    }
    ASSERT_TRUE(Sim().Answer(second.value("call", -1)));
    const std::string report = Written(line, "report");
    EXPECT_EQ(report.substr(report.find(';') + 1, 7), "14400;2") << report << status_.All();
    EXPECT_EQ(SentBytes(), fs::file_size(doc));
    // The fax connection is named as such before the document goes; nothing was received.
    EXPECT_TRUE(Shown("Fax: Fax-Verbindung mit \"")) << status_.All();
    EXPECT_FALSE(Shown("empfangen")) << status_.All();
}

// The remote machine rings and answers at once: the library reports proceeding, alerting and
// the answer before the line handles the first, and each report is read as what it was.
TEST_F(FaxE2e, AFaxAnsweredAtOnceReadsAsRingingThenAnswered) {
    InstallFax("  faxfile='\"eins\"' 0\r\n  switch=false\r\n  number='\"600\"'\r\n  msn='\"100\"'\r\n"
               "  attempts='1'\r\n  timeout='20'\r\n",
               false);
    Document("data/tr/sff/eins.sff", 1, 1);
    ASSERT_TRUE(Sim().Route("600", {"proceeding", "alerting", "answer"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_GT(e.StartActiveProject(7, tActiveStartRequest{}), 0);
    ASSERT_FALSE(Written(line, "report").empty()) << status_.All();
    const std::string all = status_.All();
    auto count = [&all](const std::string& text) {
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(": Fax: Gegenstelle wird gerufen\n"), 1u) << all;
    EXPECT_EQ(count(": Fax: Gegenstelle hat abgenommen\n"), 1u) << all;
    EXPECT_LT(all.find("wird gerufen"), all.find("hat abgenommen")) << all;
}

// A fax call nobody answers: the operator reads the remote side ringing, the attempt failing,
// the pause and the redial, then the failure; nothing reads as a connection or a transfer.
TEST_F(FaxE2e, AnUnansweredFaxCallSaysWhatHappened) {
    InstallFax("  faxfile='\"eins\"' 0\r\n  switch=false\r\n  number='\"600\"'\r\n  msn='\"100\"'\r\n"
               "  waittime='1'\r\n  attempts='2'\r\n  timeout='20'\r\n",
               false);
    Document("data/tr/sff/eins.sff", 1, 1);
    ASSERT_TRUE(Sim().Route("600", {"proceeding", "alerting", "wait"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_GT(e.StartActiveProject(7, tActiveStartRequest{}), 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const json placed = Outgoing();
        ASSERT_FALSE(placed.empty()) << status_.All();
        ASSERT_TRUE(Pump([&] {
            tFaxElement* f = FaxOf(line);
            return f && f->AnswerCountdown > 0;  // alerting seen
        })) << status_.All();
        ASSERT_TRUE(Sim().Hangup(placed.value("call", -1), 19));  // no answer
        if (attempt == 0) {
            ASSERT_TRUE(Pump([&] {
                tFaxElement* f = FaxOf(line);
                return f && f->RedialCountdown > 0;
            })) << status_.All();
            Tick(1);
        }
    }
    EXPECT_NE(Written(line, "error"), "") << status_.All();
    const std::string all = status_.All();
    std::vector<std::string> expected = {"Fax: Gegenstelle wird gerufen",
                                         "Fax: Fax-Verbindung nicht zustande gekommen",
                                         "Fax: neuer Versuch nach der Wartezeit",
                                         "Fax: w\xE4hle erneut 600",
                                         "Fax: Gegenstelle wird gerufen",
                                         "Fax: Fax-Verbindung nicht zustande gekommen",
                                         "Fax: Grund: Keine Fax-Verbindung"};
    size_t at = 0;
    for (const std::string& text : expected) {
        const size_t found = all.find(": " + text + "\n", at);
        ASSERT_NE(found, std::string::npos) << text << " after " << at << "\n" << all;
        at = found + 1;
    }
    for (const char* wrong : {"aufgebaut", "vollst\xE4ndig", "Geb\xFChr", "Faxempfang"})
        EXPECT_EQ(all.find(wrong), std::string::npos) << wrong << "\n" << all;
}

struct PollCase {
    const char* name;
    const char* lines;
    int64_t fine;  // the resolution bit of the T.30 configuration
};

class PollingE2e : public FaxE2e, public ::testing::WithParamInterface<PollCase> {};

// A project that placed the call itself and only receives asks the remote machine to send
// (polling), in fine resolution unless "rechighres" is false, and receives its document. (The
// library takes the polling bit off a call it placed before the request reaches the exchange.)
TEST_P(PollingE2e, ACallPlacedByTheProjectPollsAndReceives) {
    InstallFax(std::string("  switch=true\r\n  send=false\r\n  rec=true\r\n  recfile='\"abruf\"' 0\r\n") +
                   GetParam().lines,
               false, "  number='\"600\"'\r\n  msn='\"100\"'\r\n  attempts='1'\r\n  timeout='20'\r\n");
    ASSERT_TRUE(Sim().Route("600", {"proceeding", "alerting", "wait"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_GT(e.StartActiveProject(7, tActiveStartRequest{}), 0);
    const json placed = Outgoing();
    ASSERT_FALSE(placed.empty()) << status_.All();
    const int call = placed.value("call", -1);
    // The remote machine takes the request to be polled.
    ASSERT_TRUE(Sim().Request({{"cmd", "ncpi"}, {"call", call}, {"fax", {{"resolution", 2}}}})["ok"]);
    ASSERT_TRUE(Sim().Answer(call));
    ASSERT_TRUE(AwaitState(line, tFaxElement::Receiving)) << Why(line);
    EXPECT_EQ(SelectedOptions() & 1, GetParam().fine) << Sim().Log(0, "SELECT_B_PROTOCOL_REQ").dump() << status_.All();
    const std::string doc = Document("remote.sff", 2, 1);
    const json r = Sim().Request({{"cmd", "fax_send"}, {"call", call}, {"path", doc}});
    ASSERT_TRUE(r.value("ok", false)) << r.dump();
    const std::string report = Written(line, "report");
    // Station;speed;pages;...: two pages arrived.
    std::stringstream fields(report);
    std::string field;
    for (int i = 0; i < 3; ++i) std::getline(fields, field, ';');
    EXPECT_EQ(field, "2") << report << status_.All();
    EXPECT_EQ(SfftobmpPages(data_ + "tr/sff/abruf.sff"), 2);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, PollingE2e,
                         ::testing::Values(PollCase{"Fine", "", 1},
                                           PollCase{"Standard", "  rechighres=false\r\n", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The engine's reports: status lines and call states to the recording admin, project-panel
// texts to the administration program attached over the service's socket.
class PanelToProgram : public tAdminCallback {
public:
    PanelToProgram(StatusAdmin& status, tAdminCallback& program) : status_(status), program_(program) {}
    void Statusausgabe(int32_t line, const std::string& text) override { status_.Statusausgabe(line, text); }
    void Projektausgabe(int32_t line, int32_t kind, const std::string& text, const std::string& project,
                        const std::string& caller, const std::string& duration, int32_t count) override {
        status_.Projektausgabe(line, kind, text, project, caller, duration, count);
    }
    void ProjektPanelAusgabe(int32_t line, const std::string& text) override {
        program_.ProjektPanelAusgabe(line, text);
    }

private:
    StatusAdmin& status_;
    tAdminCallback& program_;
};

class FaxPanelE2e : public FaxE2e {
protected:
    void TearDown() override {
        program_.reset();
        if (server_) server_->Stop();
        FaxE2e::TearDown();
    }
    // The engine with the service's socket open and an administration program attached.
    TTavrixService& StartWithProgram() {
        TTavrixService::tOptions o;
        o.Admin = &reports_;
        TTavrixService& e = CreateEngine(o);
        tRpcSettings s;
        s.SocketPath = run_ + "/service.sock";
        server_ = std::make_unique<tServiceRpcServer>(callback_, rpcAdmin_);
        const auto st = server_->Start(e, s);
        EXPECT_TRUE(st.ok()) << st.message();
        program_ = std::make_unique<FakeAdminProgram>(
            grpc::CreateChannel("unix:" + run_ + "/service.sock", grpc::InsecureChannelCredentials()), "adminpc",
            [](const rpc::ServerCallbackEvent&) { return std::optional<int32_t>(0); });
        EXPECT_TRUE(Pump([&] { return callback_.IsServerCallbackSet(); }));
        Tick(1);
        return e;
    }
    // The project-panel texts the program received: line index and text.
    std::vector<std::pair<int32_t, std::string>> PanelTexts() {
        std::vector<std::pair<int32_t, std::string>> out;
        for (const auto& ev : program_->Events())
            if (ev.has_projektpanelausgabe())
                out.emplace_back(ev.projektpanelausgabe().index(), ev.projektpanelausgabe().astr());
        return out;
    }
    tServerCallback callback_{std::chrono::seconds(10)};
    tServerCallbackAdmin rpcAdmin_{callback_};
    PanelToProgram reports_{status_, rpcAdmin_};
    std::unique_ptr<tServiceRpcServer> server_;
    std::unique_ptr<FakeAdminProgram> program_;
};

// While a document goes out the administration program sees the element's progress in the
// line's project panel, each text a change of the counters.
TEST_F(FaxPanelE2e, TheSendingProgressReachesTheAdministrationProgram) {
    InstallFax("  faxfile='\"lang\"' 0\r\n  switch=true\r\n");
    Document("data/tr/sff/lang.sff", 40, 1);
    ASSERT_TRUE(Sim().Request({{"cmd", "set"}, {"pacing", "realtime"}})["ok"]);
    tLine& line = StartWithProgram().Lines[0];
    const int call = FaxCall();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Sim().Request({{"cmd", "ncpi"}, {"call", call}, {"fax", {{"resolution", 2}}}})["ok"]);
    Release(line, call);
    ASSERT_TRUE(AwaitState(line, tFaxElement::Sending)) << Why(line);
    // A second passes on the engine's clock every 50 ms of real time while the document goes out.
    int rounds = 0;
    EXPECT_TRUE(Pump([&] {
        if (++rounds % 10 == 0) Tick(1);
        return PanelTexts().size() >= 2 || !FaxOf(line);
    })) << status_.All();
    const std::string progress = line.StrValue("QX_Progress$");
    const auto texts = PanelTexts();
    ASSERT_GE(texts.size(), 2u) << status_.All();
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].first, 0);
        EXPECT_EQ(texts[i].second.rfind("Fax: ", 0), 0u) << texts[i].second;
        EXPECT_NE(texts[i].second.find(" Bytes"), std::string::npos) << texts[i].second;
        if (i > 0) {
            EXPECT_NE(texts[i].second, texts[i - 1].second);
        }
    }
    EXPECT_FALSE(progress.empty());
}

}  // namespace
}  // namespace tavrix::service::test
