// The fax element by event scripts on the library stand-in: loading, the checks of its start,
// the options of a switch, text documents and their copies, the own call's redials, progress
// reports and the end of the call by its fax result.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "elements_call_fixture.h"
#include "sff_test_builder.h"
#include "txElementKit.h"
#include "txElementsFax.h"

namespace tavrix::service::testing {
namespace {

namespace rt = tavrix::runtime;
namespace fs = std::filesystem;

// Both capabilities a fax start asks for. With the G3PLUS bit alone the start fails with
// errCapsMissingFax, with the FAX bit alone with errCapsMissingFaxpolling.
constexpr uint32_t kFaxCaps = ZELO32_CAP_FAX | ZELO32_CAP_FAXG3PLUS;

// Binary mode keeps "\r\n" as two bytes, which the comparisons of expanded text need on every
// platform. A file that cannot be opened reads as an empty string, not as an error.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Builds the raw fax info block the line hands to the element: the station id from byte 0, then
// options, rate, pages and result as 16-bit values at bytes 160, 162, 164 and 166. What is not set
// stays zero.
rt::tFaxInfo FaxInfo(const std::string& id, uint16_t options, uint16_t rate, uint16_t pages, uint16_t result) {
    rt::tFaxInfo b{};
    // At most 31 characters are copied into the zeroed block, so a longer id still ends with a
    // zero byte.
    std::memcpy(b.data(), id.data(), std::min<size_t>(id.size(), 31));
    // Low byte first: a rate of 9600 (0x2580) puts 0x80 at byte 162 and 0x25 at byte 163.
    auto put = [&b](size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    put(160, options), put(162, rate), put(164, pages), put(166, result);
    return b;
}

class FaxTest : public CallTest {
protected:
    void SetUp() override {
        CallTest::SetUp();
        SetCaps(kFaxCaps);
        // The error constants get consecutive values, from errFaxSending = 50 to errNotConnected =
        // 60, so that one error cannot be mistaken for another.
        int value = 50;
        for (const char* name : {"errFaxSending", "errFaxFileError", "errFaxNoFile", "errFaxNoNumber",
                                 "errFaxOutOfResources", "errFaxConnect", "errFaxTransmission",
                                 "errFaxNoPolling", "errCapsMissingFax", "errCapsMissingFaxpolling",
                                 "errNotConnected"})
            line_->AddInt(name, value++, true);
        // The start value -1 tells "never written" from a real 0, which matters for QX_Cause,
        // where a good fax end stores 0.
        for (const char* name : {"QX_FaxBaudrate", "QX_FaxPages", "QX_FaxResolution", "QX_Cause"})
            line_->AddInt(name, -1, false);
        for (const char* name : {"QX_FaxStationID$", "QX_Progress$", "QX_CallingNum$"})
            line_->Variables.NewVar(name, 0, false);
        // The value a text document's {QX_CallingNum$} is expanded to.
        line_->SetStrValue("QX_CallingNum$", "0301234");
        for (auto [name, v] : {std::pair{"QX_CFR_UNKNOWN", 0}, {"QX_CFT_AUTO", 0}}) line_->AddInt(name, v, true);
    }
    // Replaces the controller list with a single controller that has these capability bits.
    // Freeing the list first lets a test call this again for its next case.
    void SetCaps(uint32_t caps) {
        rt::ControllerList.FreeAll();
        auto info = std::make_unique<rt::tControllerInfo>();
        info->Number = 1;
        info->Functions = static_cast<int32_t>(caps);
        rt::ControllerList.Add(std::move(info));
    }
    // A two-page document of the given resolution in the test's folder.
    std::string Sff(const std::string& name, uint8_t vres = 1) {
        // The resolution byte goes into both pages, and the element takes the fine bit of its
        // options from the first file when it sends. The returned path includes the name's
        // extension.
        sfftest::Page p;
        p.vres = vres;
        p.records = {sfftest::WhiteLines(3)};
        const std::string path = dir_ / name;
        sfftest::Write(path, sfftest::Document({p, p}));
        return path;
    }
    // The element (folder 2: names as given) and a support point after it.
    tFaxElement& Fax(std::vector<std::string> params) {
        // The parameters are taken by value, so the added "goto 2" does not reach the caller's
        // vector. The target is the support point added below, which is why Link comes after both.
        // A test that builds a second element frees the old ones first, or "2" and Items(1) would
        // no longer mean that support point.
        params.push_back("goto 2");
        auto& f = Add<tFaxElement>(params);
        f.OnStatus2 = [this](const std::string& t) { line_->StatusOutput2(t); };
        Add<tStuetzElement>();
        Link();
        return f;
    }
    // The name is an expression: a literal path has to pass through Quoted, while a list variable
    // such as Docs! is given bare.
    std::string FileParam(const std::string& nameExpr) { return "faxfile = " + nameExpr + " 2"; }
    // Ends the call with a fax result. The info is set before the event because the element reads
    // it while handling the event. What the result means depends on the state: 0 is a success
    // after the completion event, but a failure while dialling, switching or sending.
    void Disconnect(tFaxElement& f, uint16_t result, uint16_t pages = 2) {
        line_->SetDisconnectFaxInfo(FaxInfo("REMOTE", 0, 9600, pages, result));
        EXPECT_TRUE(f.OnLineEvent(rt::evDisconnect));
    }
    // Reports the fax connection as active. Mode, number and fax info have to be in place before
    // the event. Text documents are run with bMode 4 instead of the default 2. In the options, bit
    // 2 means that the remote polls.
    void ActiveFax(tFaxElement& f, uint16_t options, int32_t bMode = 2) {
        line_->SetActiveBMode(bMode);
        line_->SetActiveNumber1("0309999");
        line_->SetActiveFaxInfo(FaxInfo("REMOTE STATION", options, 14400, 0, 0));
        EXPECT_TRUE(f.OnLineEvent(rt::evActive));
        Checked(f);  // the library's start of the transfer, on the worker
    }
    std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
    // The element's start, with the document check it hands to a worker taken over.
    void Start(tFaxElement& f) {
        // When this returns, the worker's result has been handled, so a test can look at State,
        // the error and the requests without racing the worker.
        f.Start();
        Checked(f);
    }
    // Waits for a document check or a transfer's start the element handed to a worker and hands
    // its end over.
    void Checked(tFaxElement& f) {
        // Without a running worker there is nothing to wait for, as when a start fails before its
        // document check.
        if (!line_->ThreadActive) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Offers event 256 until the element accepts it. The pause keeps the loop from spinning,
        // and the limit of 30 seconds turns a hanging worker into a failure. The assertion leaves
        // just this helper; the calling test runs on.
        while (!f.OnLineEvent(256)) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the worker never ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool Ended() { return line_->ProjectState() == psEndQuiet || line_->ProjectState() == psEnd; }
    bool Shown(const std::string& part) { return line_->CountStatus(part) > 0; }
};

TEST_F(FaxTest, ParameterLinesFollowTheDesignersForms) {
    // The list mixes "name = value", "name value" and bare words, and includes the spelling
    // "attemps", which has to be accepted as the number of attempts.
    auto& f = Add<tFaxElement>({"faxfile = Doc! 1", "recfile = \"in\" 2", "attemps = 5", "switch = false",
                                "switch = maybe", "ascii = false", "highres = false", "rec = true", "recout 3",
                                "nt_dest -2147483391", "noecm", "nommr", "nomr", "faxprogress", "rate = 9600",
                                "convert = 1", "redirreason x QX_CFR_BUSY", "stationid = \"ID\""});
    EXPECT_EQ(f.FaxFile.Name, "Doc!");
    EXPECT_EQ(f.FaxFile.Folder, 1);
    EXPECT_EQ(f.RecFile.Folder, 2);
    EXPECT_EQ(f.AttemptsExpr, "5");
    EXPECT_FALSE(f.SwitchMode);  // "maybe" leaves it
    EXPECT_FALSE(f.TextMode);
    EXPECT_FALSE(f.HighRes);
    // Neither send nor rechighres is among the lines, so this also checks that both are on by
    // default.
    EXPECT_TRUE(f.Receive && f.Send && f.RecHighRes);
    // The line counts from one, the field from zero: "recout 3" is stored as 2.
    EXPECT_EQ(f.RecOutIndex, 2);
    EXPECT_EQ(f.NtDest, -2147483391);
    EXPECT_TRUE(f.NoEcm && f.NoMmr && f.NoMr && f.FaxProgress);
    EXPECT_EQ(f.Rate, 9600);
    EXPECT_EQ(f.Convert, 1);
    // The word between the keyword and the expression is dropped.
    EXPECT_EQ(f.RedirReasonExpr, "QX_CFR_BUSY");
    // One malformed line for each kind of number: a rate, a bare index and the folder after a file
    // name. The lines are split at blanks, since ParseParam takes tokens.
    for (const char* bad : {"rate = fast", "recout x", "faxfile = a b"}) {
        std::istringstream in(bad);
        tTokens t;
        for (std::string s; in >> s;) t.push_back(s);
        EXPECT_THROW(f.ParseParam(t, {}), tFormatError) << bad;
    }
    tFaxElement copy;
    copy.CopyFrom(&f);
    EXPECT_EQ(copy.FaxFile, f.FaxFile);
    EXPECT_EQ(copy.RecOutIndex, 2);
    EXPECT_TRUE(copy.NoMr);
}

TEST_F(FaxTest, TheChecksOfTheStartFailWithTheirNamesAndTexts) {
    const std::string good = Sff("good.sff");
    std::vector<uint8_t> bytes = sfftest::Document({sfftest::Page{}});
    const std::string path = dir_ / "x.sff";
    // Four broken variants of a valid one-page document follow: a wrong letter in the "Sfff"
    // signature, a resolution byte of 2 in the page header, a first-page offset of 0xFFF0 far
    // behind the end, and a file of 11 bytes that stops inside that offset field.
    std::vector<uint8_t> notSff = bytes;
    notSff[3] = 'F';
    std::vector<uint8_t> vres2 = bytes;
    vres2[22] = 2;
    std::vector<uint8_t> pastEnd = bytes;
    sfftest::Put16(pastEnd, 10, 0xFFF0);
    const std::vector<uint8_t> shortFile(bytes.begin(), bytes.begin() + 11);
    const struct {
        std::vector<std::string> params;
        std::vector<uint8_t> file;  // written to x.sff when not empty
        uint32_t caps;
        const char* error;
        std::string reason;
    } cases[] = {
        {{FileParam(Quoted(good))}, {}, ZELO32_CAP_FAXG3PLUS, "errCapsMissingFax", "<119>"},
        {{FileParam(Quoted(good))}, {}, ZELO32_CAP_FAX, "errCapsMissingFaxpolling", "<127>"},
        {{FileParam(Quoted(path))}, notSff, kFaxCaps, "errFaxFileError", "<121>" + path},
        {{FileParam(Quoted(path))}, vres2, kFaxCaps, "errFaxFileError", "<121>" + path},
        {{FileParam(Quoted(path))}, pastEnd, kFaxCaps, "errFaxFileError", "<121>" + path},
        {{FileParam(Quoted(path))}, shortFile, kFaxCaps, "errFaxFileError", "<121>" + path},
        {{"send = false", "rec = true", "switch = false"}, {}, kFaxCaps, "errFaxNoFile", "<122>"},
        {{FileParam(Quoted(good)), "timeout = 0"}, {}, kFaxCaps, "errWrongInput", "<377>"},
        {{FileParam(Quoted(good)), "waittime = -1"}, {}, kFaxCaps, "errWrongInput", "<379>"},
        {{FileParam(Quoted(good)), "attempts = -1"}, {}, kFaxCaps, "errWrongInput", "<381>"},
        {{FileParam(Quoted(good)), "alerttimeout = 0"}, {}, kFaxCaps, "errWrongInput", "<1044>"},
        {{FileParam(Quoted(good)), "skiplines = nix"}, {}, kFaxCaps, "errWrongExpr", "<352>"},
        {{FileParam(Quoted(good)), "callingsub = nix"}, {}, kFaxCaps, "errWrongExpr", "<1119>nix"},
        {{FileParam("1+"), "switch = false"}, {}, kFaxCaps, "errWrongExpr", "<120>"},
        {{FileParam(Quoted(good)), "switch = false"}, {}, kFaxCaps, "errFaxNoNumber", "<135>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.error) + " " + c.reason);
        main_->Elements.FreeAll();
        if (!c.file.empty()) sfftest::Write(path, c.file);
        SetCaps(c.caps);
        // The last parameter chooses the line state: rows ending in "switch = false" place their
        // own call and need an idle line, the others switch a connected one. In a new row that
        // parameter therefore has to stay last.
        line_->SetLineState(c.params.back() == "switch = false" ? lsIdle : lsConnected, "test");
        line_->SetProjectState(psRunning, "test");
        // Clearing the status lines keeps a row from passing on the text of the row before it.
        line_->status.clear();
        auto& f = Fax(c.params);
        Start(f);
        EXPECT_EQ(Error(), c.error);
        EXPECT_TRUE(line_->HasStatus("E1<103>" + c.reason)) << line_->status.back();
        EXPECT_EQ(Reason(), "fax/error/noouts");
        EXPECT_EQ(line_->CurrentElement, nullptr);
    }
    // Counted over all the rows: a failed check must end the element before it asks the library to
    // switch or to call.
    EXPECT_TRUE(Requests("ZELO32_SWITCHT30").empty());
    EXPECT_TRUE(Requests("ZELO32_CONNECT3").empty());
}

// The limit is tested from both sides: 128 documents go through to the send request, 129 stop at
// the start with the count in the message.
TEST_F(FaxTest, AListOf128SendsAndOf129IsRefused) {
    const std::string good = Sff("f.sff", 0);
    for (size_t n : {size_t{128}, size_t{129}}) {
        SCOPED_TRACE(n);
        main_->Elements.FreeAll();
        line_->SetProjectState(psRunning, "test");
        {
            // The lock covers the change of the list variable and is released at the end of this
            // block, before the element starts.
            rt::ScriptStateLock lock;
            bool isConst = false;
            auto* v = rt::AsListVar(line_->Variables.GetVar("Docs!", line_->VariableLevel(), isConst));
            ASSERT_NE(v, nullptr);
            // The entries leave out ".sff"; the element adds it, as the path found in the send
            // request below shows.
            ASSERT_TRUE(v->Value.Assign(std::vector<std::string>(n, dir_ / "f")));
        }
        auto& f = Fax({FileParam("Docs!")});
        Start(f);
        if (n == 128) {
            EXPECT_EQ(f.State, tFaxElement::Switching);
            ActiveFax(f, 2);
            const auto sent = LastCall("ZELO32_SENDFAX");
            EXPECT_EQ(sent.ints[0], 128);
            // The send request carries its file names in fields of 256 bytes, so the last of 128
            // starts at byte 127 * 256 = 32512.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.block.data()) + 127 * 256), good);
        } else {
            EXPECT_EQ(Error(), "errWrongInput");
            EXPECT_TRUE(line_->HasStatus("E1<103><859>129"));
        }
    }
}

// The library refuses a document after the first: the refusal names it and why.
TEST_F(FaxTest, ADocumentAfterTheFirstThatCannotBeReadIsNamedWithWhy) {
    const std::string first = Sff("eins.sff");
    const std::string second = dir_ / "zwei.sff";  // never written
    {
        rt::ScriptStateLock lock;
        bool isConst = false;
        auto* v = rt::AsListVar(line_->Variables.GetVar("Docs!", line_->VariableLevel(), isConst));
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(v->Value.Assign({dir_ / "eins", dir_ / "zwei"}));
    }
    auto& f = Fax({FileParam("Docs!")});
    // The start succeeds although the second file does not exist; its absence comes up when the
    // library is asked to send.
    Start(f);
    // Result 28 is 0x1C, shown as "$001C". The count of 1 says how many documents the library had
    // accepted, so the element names the entry after it, "zwei".
    fake_->sendFaxResult = 28;
    fake_->sendFaxCount = 1;
    ActiveFax(f, 2);
    fake_->sendFaxResult = 0;
    EXPECT_EQ(Error(), "errFaxSending");
    EXPECT_TRUE(line_->HasStatus("E1<103><109>$001C, " + second + ": ist nicht vorhanden")) << line_->status.back();
}

// In these rows the polling bit (2) is set exactly when "outgoing" and "send" differ: a caller
// that does not send asks to poll, and a called side that sends offers to be polled. Bit 1 is the
// fine resolution. 0xE003 is 3 plus the three bits 0xE000 for noecm, nommr and nomr.
TEST_F(FaxTest, TheSwitchOptionsFollowWhoPlacedTheCallAndWhatTheElementDoes) {
    const std::string fine = Sff("fine.sff", 1);
    const struct {
        bool outgoing, send, rec, highres, noBits;
        uint32_t options;
        int32_t textFlag;
    } cases[] = {
        {true, true, true, true, false, 1, 0},        // the first file's resolution
        {true, false, true, true, false, 3, 0},       // a polling request, fine
        {true, false, true, false, false, 2, 0},      // a polling request, standard
        {true, true, false, true, false, 1, 0},
        {false, true, true, true, false, 3, 0},       // offered to be polled
        {false, true, false, true, true, 0xE003, 0},  // offered to be polled, no ECM/MMR/MR
        {false, false, true, true, false, 1, 0},
        {false, false, true, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.outgoing) + std::to_string(c.send) + std::to_string(c.rec) + std::to_string(c.highres));
        main_->Elements.FreeAll();
        line_->SetProjectState(psRunning, "test");
        // The direction has to be set before the start, because the switch options are worked out
        // there.
        line_->OutgoingCall = c.outgoing;
        line_->status.clear();
        std::vector<std::string> params = {FileParam(Quoted(fine)), std::string("send = ") + (c.send ? "true" : "false"),
                                           std::string("rec = ") + (c.rec ? "true" : "false"),
                                           std::string("rechighres = ") + (c.highres ? "true" : "false"),
                                           "stationid = \"STATION-ID-OF-25-CHARS!!\"", "rate = 14400"};
        if (c.noBits) params.insert(params.end(), {"noecm", "nommr", "nomr"});
        auto& f = Fax(params);
        Start(f);
        const auto sw = LastCall("ZELO32_SWITCHT30");
        EXPECT_EQ(sw.ints, (std::vector<int64_t>{c.options, 14400, c.textFlag}));
        // The station id is cut to 20 characters.
        EXPECT_EQ(sw.texts[1], "STATION-ID-OF-25-CHA");
        EXPECT_EQ(f.State, tFaxElement::Switching);
        EXPECT_EQ(line_->CurrentElement, &f);
        // The notice appears just for an outgoing call with both send and rec on, where the
        // element sends.
        EXPECT_EQ(line_->HasStatus("E1: <321>"), c.outgoing && c.send && c.rec);
    }
}

TEST_F(FaxTest, SwitchFailuresNameTheResult) {
    const std::string good = Sff("g.sff");
    // Result 0x2006 has an error and a text of its own; the other one falls under errFaxSending
    // and shows its code in hex.
    for (auto [result, error, reason] : {std::tuple{0x2006, "errFaxOutOfResources", "<129>"},
                                         {0x3301, "errFaxSending", "<130>$3301"}}) {
        main_->Elements.FreeAll();
        line_->SetProjectState(psRunning, "test");
        fake_->switchT30Result = result;
        Start(Fax({FileParam(Quoted(good))}));
        EXPECT_EQ(Error(), error);
        EXPECT_TRUE(line_->HasStatus("E1<103>" + std::string(reason)));
    }
}

TEST_F(FaxTest, TheConnectedFaxShowsTheRemoteAndTheEndGoesOnOrFailsByTheResult) {
    const std::string good = Sff("g.sff");
    const struct {
        uint16_t result;
        const char* error;  // nullptr: goes on
    } cases[] = {{0, nullptr}, {0x3312, "errFaxConnect"}, {0x3315, "errFaxTransmission"}, {0x3319, "errFaxSending"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        main_->Elements.FreeAll();
        line_->SetProjectState(psRunning, "test");
        line_->SetLineState(lsConnected, "test");
        // Resets the error of the case before, so that the good case cannot see an old one and a
        // failing case has to set its own.
        line_->SetIntValue("QX_Error", 0);
        line_->status.clear();
        line_->OutgoingCall = false;
        auto& f = Fax({FileParam(Quoted(good)), "rec = true"});
        Start(f);
        // 0x4003 is 0x4000 for MMR, 2 for the poll and 1 for fine. ECM is shown because bit
        // 0x8000, which turns it off, is not set.
        ActiveFax(f, 0x4003);  // fine, MMR, ECM; the remote polls: the element sends
        EXPECT_TRUE(line_->HasStatus("E1<356>\"REMOTE STATION\" -> 14400 (196lpi/ECM/MMR)"));
        EXPECT_EQ(line_->StrValue("QX_FaxStationID$"), "REMOTE STATION");
        EXPECT_EQ(line_->IntValue("QX_FaxBaudrate"), 14400);
        EXPECT_EQ(line_->IntValue("QX_FaxResolution"), 0x4003);
        EXPECT_EQ(f.State, tFaxElement::Sending);
        EXPECT_TRUE(line_->HasStatus("E1<107>" + good));
        // The completion has to come before the disconnect: an end with result 0 while still
        // Sending counts as a failed transmission.
        EXPECT_TRUE(f.OnLineEvent(rt::evComplete));
        EXPECT_EQ(f.State, tFaxElement::Sent);
        Disconnect(f, c.result);
        // The raw result is stored whether the element goes on or fails.
        EXPECT_EQ(line_->IntValue("QX_Cause"), c.result);
        EXPECT_EQ(line_->IntValue("QX_FaxPages"), 2);
        EXPECT_EQ(line_->LineState(), lsDisconnected);
        if (!c.error) {
            // Items counts from zero, so index 1 is the support point that "goto 2" names.
            EXPECT_EQ(line_->PendingElement, &main_->Elements.Items(1));
            EXPECT_TRUE(line_->HasStatus("E1<116>"));
        } else {
            EXPECT_EQ(Error(), c.error);
            EXPECT_TRUE(line_->HasStatus("E1<103>" + kit::Hex(c.result, 4)));
        }
    }
}

TEST_F(FaxTest, CodingTextsAndTheWrongDirection) {
    const struct {
        uint16_t options;
        const char* coding;
    } codings[] = {{0, "(98lpi/ECM/MH)"}, {0x8000, "(98lpi/MH)"}, {0x2001, "(196lpi/ECM/MR)"}, {0xC000, "(98lpi/MMR)"}};
    for (const auto& c : codings) {
        main_->Elements.FreeAll();
        line_->SetProjectState(psRunning, "test");
        line_->OutgoingCall = true;
        auto& f = Fax({"send = false", "rec = true", "recfile = \"" + (dir_ / "in") + "\" 2", "skiplines = 3"});
        Start(f);
        ActiveFax(f, c.options);
        // The status lines pile up over this loop. That is harmless because none of the four texts
        // is contained in another.
        EXPECT_TRUE(Shown(c.coding)) << c.coding;
        // On a call the project placed a remote that does not poll is to be sent to.
        EXPECT_EQ(Error(), "errFaxNoPolling");
    }
    // Incoming call, receive only, the remote does not ask to be polled: received.
    main_->Elements.FreeAll();
    line_->SetProjectState(psRunning, "test");
    line_->OutgoingCall = false;
    auto& f = Fax({"send = false", "rec = true", "recfile = \"" + (dir_ / "in") + "\" 2", "skiplines = 3"});
    Start(f);
    ActiveFax(f, 0);
    EXPECT_EQ(f.State, tFaxElement::Receiving);
    const auto rec = LastCall("ZELO32_RECFAX2");
    // The receive file gets ".sff" added, just as a document to send does.
    EXPECT_EQ(rec.texts[0], dir_ / "in.sff");
    EXPECT_EQ(rec.ints[0], 3);
    EXPECT_TRUE(line_->HasStatus("E1<110>in"));
    EXPECT_TRUE(f.OnLineEvent(rt::evComplete));
    Disconnect(f, 0);
    EXPECT_TRUE(line_->HasStatus("E1<118>"));
    EXPECT_EQ(line_->PendingElement, &main_->Elements.Items(1));
}

TEST_F(FaxTest, TextDocumentsAreExpandedSentAndOnlyTheCopiesDeleted) {
    const std::string txt = dir_ / "brief.txt";
    std::ofstream(txt) << "Anruf von {QX_CallingNum$}\r\nEnde";
    // The expanded text is written beside the template under this name, and this copy is what gets
    // sent.
    const std::string copy = dir_ / "brief.t0";
    // Sent and ended well: the copy is gone, the template unchanged.
    auto& f = Fax({FileParam(Quoted(dir_ / "brief")), "ascii = true", "highres = false"});
    Start(f);
    EXPECT_EQ(ReadAll(copy), "Anruf von 0301234\r\nEnde");
    // Option 2 alone: "highres = false" leaves the fine bit off. The rate is 0 because none was
    // given, and the last value is 1 for a text document, where the SFF cases have 0.
    EXPECT_EQ(LastCall("ZELO32_SWITCHT30").ints, (std::vector<int64_t>{2, 0, 1}));  // offered to be polled
    ActiveFax(f, 2, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(LastCall("ZELO32_SENDFAX").block.data())), copy);
    EXPECT_TRUE(f.OnLineEvent(rt::evComplete));
    Disconnect(f, 0);
    // The copy has to exist until the call has ended, since the library reads it during the
    // transfer.
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(ReadAll(txt), "Anruf von {QX_CallingNum$}\r\nEnde");

    // A failing send and an error exit: the template stays.
    for (int round = 0; round < 2; ++round) {
        main_->Elements.FreeAll();
        line_->SetProjectState(psRunning, "test");
        line_->SetLineState(lsConnected, "test");
        auto& g = Fax({FileParam(Quoted(dir_ / "brief")), "ascii = true"});
        Start(g);
        if (round == 0) {
            fake_->sendFaxResult = 28;
            // With no document accepted, the refusal names the first one, here the expanded copy.
            fake_->sendFaxCount = 0;
            ActiveFax(g, 2, 4);
            EXPECT_TRUE(line_->HasStatus("E1<103><109>$001C, " + copy));
            fake_->sendFaxResult = 0;
        } else {
            // Result 0 does not help here: in the state Switching, an end of the call means that
            // the switch failed.
            Disconnect(g, 0);  // the switch failed
            EXPECT_TRUE(line_->HasStatus("E1<103><111>"));
        }
        EXPECT_EQ(Error(), "errFaxSending");
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_TRUE(fs::exists(txt));
    }
    // Receiving only, with the text document named: nothing expanded, nothing deleted.
    main_->Elements.FreeAll();
    line_->SetProjectState(psRunning, "test");
    line_->SetLineState(lsConnected, "test");
    auto& r = Fax({FileParam(Quoted(dir_ / "brief")), "ascii = true", "send = false", "rec = true"});
    Start(r);
    EXPECT_FALSE(fs::exists(copy));
    Disconnect(r, 0x3312);
    EXPECT_EQ(ReadAll(txt), "Anruf von {QX_CallingNum$}\r\nEnde");
    // A missing template: nothing sent, the path named.
    main_->Elements.FreeAll();
    line_->SetProjectState(psRunning, "test");
    // Earlier parts of this test have already switched, so the count is compared with this value
    // and not with zero.
    const size_t switches = Requests("ZELO32_SWITCHT30").size();
    Start(Fax({FileParam(Quoted(dir_ / "fehlt")), "ascii = true"}));
    EXPECT_EQ(Error(), "errFaxFileError");
    EXPECT_TRUE(line_->HasStatus("E1<103><121>" + (dir_ / "fehlt.txt")));
    EXPECT_EQ(Requests("ZELO32_SWITCHT30").size(), switches);
}

TEST_F(FaxTest, AnOwnCallRedialsAfterTheWaitTimeAndGivesUpAfterItsAttempts) {
    const std::string good = Sff("g.sff", 0);
    line_->SetLineState(lsIdle, "test");
    auto& f = Fax({FileParam(Quoted(good)), "switch = false", "number = \"0401234\"", "msn = \"55\"",
                   "attempts = 2", "waittime = 3", "timeout = 4", "alerttimeout = 2", "nt_dest -2147483391",
                   "nommr"});
    Start(f);
    auto calls = Requests("ZELO32_CONNECT3");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ints, (std::vector<int64_t>{3, 2, 0, 0, 0x910000}));
    EXPECT_EQ(calls[0].texts[0], "0401234");
    EXPECT_EQ(calls[0].texts[2], "55");
    // The options are at bytes 160 and 161, low byte first, as in FaxInfo. The standard-resolution
    // file adds no fine bit, which leaves 0x4000 for nommr.
    EXPECT_EQ(calls[0].block[160] | calls[0].block[161] << 8, 0x4000);
    EXPECT_EQ(line_->reported, (std::vector<std::string>{"6 55"}));
    EXPECT_EQ(f.State, tFaxElement::Dialling);
    // Busy: redial three ticks later.
    Disconnect(f, 0);
    EXPECT_TRUE(line_->HasStatus("E1<114>"));
    f.TimerTick();
    // After two of the three ticks of waittime the request count must still be one; the third tick
    // dials.
    f.TimerTick();
    EXPECT_EQ(Requests("ZELO32_CONNECT3").size(), 1u);
    f.TimerTick();
    // The redial also hands work to a worker, so its end has to be taken over before the requests
    // are counted.
    Checked(f);
    EXPECT_EQ(Requests("ZELO32_CONNECT3").size(), 2u);
    EXPECT_TRUE(line_->HasStatus("E1<105>0401234"));
    // Alerting: the ringing time replaces the alert time-out and drops the call after 4 ticks.
    line_->SetProgressKind(0);
    EXPECT_TRUE(f.OnLineEvent(rt::evProgress));
    // Three ticks already exceed alerttimeout = 2, so a call that is still up shows that timeout =
    // 4 has taken over. The fourth tick hangs up.
    for (int i = 0; i < 3; ++i) f.TimerTick();
    EXPECT_TRUE(Requests("ZELO32_DISCONNECT").empty());
    f.TimerTick();
    EXPECT_EQ(Requests("ZELO32_DISCONNECT").size(), 1u);
    // That was the second and last attempt, so this end gives the error instead of another wait.
    Disconnect(f, 0);
    EXPECT_EQ(Error(), "errNotConnected");
    EXPECT_TRUE(line_->HasStatus("E1<103><113>"));
}

TEST_F(FaxTest, AnOwnCallThatIsAnsweredSendsAndAConnectedProgressEndsFurtherAttempts) {
    const std::string good = Sff("g.sff");
    line_->SetLineState(lsIdle, "test");
    auto& f = Fax({FileParam(Quoted(good)), "switch = false", "number = \"0401234\"", "attempts = 3"});
    Start(f);
    line_->SetProgressKind(2);
    EXPECT_TRUE(f.OnLineEvent(rt::evProgress));
    // Once the call counts as connected, dialling again would call a remote that has already
    // answered, so the remaining attempts drop from 3 to 0.
    EXPECT_EQ(f.AttemptsLeft, 0);
    line_->SetActiveBMode(0);
    // The event is turned down and the state kept, so the real fax connection reported next is
    // still accepted.
    EXPECT_FALSE(f.OnLineEvent(rt::evActive));  // not a fax connection
    ActiveFax(f, 0);
    EXPECT_EQ(f.State, tFaxElement::Sending);
    // Progress: only changes are reported.
    fake_->progress[0] = 1000, fake_->progress[1] = 200;
    f.TimerTick();
    f.TimerTick();
    fake_->progress[1] = 400;
    f.TimerTick();
    EXPECT_EQ(line_->status2, (std::vector<std::string>{"E1: 1<106>200/1000 Bytes", "E1: 1<106>400/1000 Bytes"}));
    EXPECT_EQ(line_->StrValue("QX_Progress$"), "1000/400/0/0");
    // An end before the completion is a failed transmission.
    Disconnect(f, 0);
    EXPECT_EQ(Error(), "errFaxTransmission");
    EXPECT_TRUE(line_->HasStatus("E1<103><115>"));
}

TEST_F(FaxTest, FailedCallRequestsNameTheResult) {
    const std::string good = Sff("g.sff");
    // An empty reason means that no "<103>" line may appear at all: running out of resources sets
    // its error without one.
    for (auto [result, error, reason] : {std::tuple{0x2006, "errFaxOutOfResources", ""},
                                         {0x3301, "errFaxSending", "$3301"}}) {
        main_->Elements.FreeAll();
        line_->SetProjectState(psRunning, "test");
        line_->SetLineState(lsIdle, "test");
        line_->status.clear();
        fake_->connectResults = {result};
        Start(Fax({FileParam(Quoted(good)), "switch = false", "number = \"1\""}));
        EXPECT_EQ(Error(), error);
        EXPECT_EQ(line_->CountStatus("<103>"), *reason ? 1 : 0);
        if (*reason) {
            EXPECT_TRUE(line_->HasStatus("E1<103>" + std::string(reason)));
        }
    }
    main_->Elements.FreeAll();
    line_->SetProjectState(psRunning, "test");
    // An own call needs an idle line; on a connected one it is refused with errLineStatus.
    line_->SetLineState(lsConnected, "test");
    Start(Fax({FileParam(Quoted(good)), "switch = false", "number = \"1\""}));
    EXPECT_EQ(Error(), "errLineStatus");
    EXPECT_TRUE(line_->HasStatus("E1<103><131>"));
}

TEST_F(FaxTest, AnErrorGoesToTheOwnErrorElementThenTheProjectsNeverTheGroups) {
    // With send off and rec not turned on, the element has nothing to do, which makes its start
    // fail without any file or number.
    auto& f = Fax({"send = false", "switch = false", "errorgoto 2"});
    line_->GroupErrorElement = &main_->Elements.Items(1);
    Start(f);
    EXPECT_EQ(line_->PendingElement, &main_->Elements.Items(1));
    main_->Elements.FreeAll();
    line_->SetProjectState(psRunning, "test");
    // Now there is no errorgoto while a group error element is still set. Ending quietly shows
    // that the group's element is passed over.
    auto& g = Fax({"send = false", "switch = false"});
    Start(g);
    EXPECT_EQ(line_->ProjectState(), psEndQuiet);
    EXPECT_EQ(line_->IntValue("QX_GlobalErrors"), 0);
    // Cleared so that the line does not keep a pointer to an element that has been freed.
    line_->GroupErrorElement = nullptr;
}

}  // namespace
}  // namespace tavrix::service::testing
