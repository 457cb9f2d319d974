// The call-handling elements: call acceptance, transfer, fax, park and supplementary services,
// sub-project call and return, paging and DLL call. Their blocks, reading rules, the fax's two
// exits and the edits that refuse entries.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ModelTestSupport.h"
#include "ProjectFileSupport.h"
#include "RecordingCanvas.h"
#include "tavrix/platform/PathMap.h"
#include "txelemenAnnehmen.h"
#include "txelemenDLL.h"
#include "txelemenFax.h"
#include "txelemenPaging.h"
#include "txelemenParken.h"
#include "txelemenProjekt.h"
#include "txelemenVermitteln.h"

namespace tavrix::designer::test {
namespace {

// Ends each line with CR LF, so a result can be compared byte for byte with a written block. An
// empty list gives an empty string.
std::string CallLines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

// Holds one script per dialog type, and each override hands its dialog to the matching script. The
// using declaration is needed because the overrides here would otherwise hide the base class's
// Execute overloads for other dialogs.
class CallDialogs : public ScriptedDialogs {
public:
    using ScriptedDialogs::Execute;
    Script<TRufannahmeDlg> annahme;
    Script<TVermittelnDlg> vermitteln;
    Script<TPagingDlg> paging;
    Script<TFaxSendenDlg> fax;
    Script<TParkenDlg> parken;
    Script<TProjektAufrufDlg> projekt;
    Script<TDLLDlg> dll;
    tDialogResult Execute(TRufannahmeDlg& d) override { return Run(annahme, d); }
    tDialogResult Execute(TVermittelnDlg& d) override { return Run(vermitteln, d); }
    tDialogResult Execute(TPagingDlg& d) override { return Run(paging, d); }
    tDialogResult Execute(TFaxSendenDlg& d) override { return Run(fax, d); }
    tDialogResult Execute(TParkenDlg& d) override { return Run(parken, d); }
    tDialogResult Execute(TProjektAufrufDlg& d) override { return Run(projekt, d); }
    tDialogResult Execute(TDLLDlg& d) override { return Run(dll, d); }
    // Every dialog answers with result, renaming the element first when rename is set.
    void ScriptAll(tDialogResult result, bool rename) {
        // Generic, so the same lambda serves all seven dialog types; each must therefore have a
        // BezeichnerEdit. Its captures are copies, so the stored scripts stay usable after
        // ScriptAll has returned.
        auto script = [result, rename](auto& d) {
            if (rename) d.BezeichnerEdit = "Neu";
            return result;
        };
        annahme = script;
        vermitteln = script;
        paging = script;
        fax = script;
        parken = script;
        projekt = script;
        dll = script;
    }
};

// Answers every prompt with OK and counts it, so a test can prove that a refused entry was
// reported exactly once.
struct CountingPrompts : PromptProvider {
    int shown = 0;
    tPromptAnswer Show(const std::string&, const std::string&, tPromptIcon, bool) override {
        ++shown;
        return tPromptAnswer::OK;
    }
};

class CallElements : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Set after the base SetUp so that these two assignments have the last word. Both objects
        // are members of the fixture and so outlive the test body.
        main.Dialogs = &calls;
        main.Prompts = &prompts;
    }
    // A new element of the type with the lines read into it; the line refused first in refused.
    tFileElement& Read(int type, std::initializer_list<const char*> lines, int* refused = nullptr) {
        auto& e = New(type);
        std::string block = "element 1 of x\r\n";
        for (const char* l : lines) block += std::string(l) + "\r\n";
        const int r = Load(e, block + "end\r\n");
        if (refused) *refused = r;
        else EXPECT_EQ(r, 0) << block;
        // Links are resolved as a separate step once the whole block has been read.
        e.ResolveLinks();
        return e;
    }
    CallDialogs calls;
    CountingPrompts prompts;
};

TEST_F(CallElements, NewElementsWriteTheirDefaults) {
    // Pinned to the empty expression, so the stationid and headline lines expected below do not
    // depend on other configuration values.
    main.Config.FaxStationId = main.Config.FaxHeadline = "\"\"";
    // Whole blocks are compared, so the order of the lines counts as much as their values. A
    // setting that is missing here must stay unwritten at its default: call acceptance, for
    // instance, has no connectednum or cftype line. The two sub-project elements write no lines of
    // their own.
    const std::pair<int, std::string> cases[] = {
        {tAnnehmenElement::Type, CallLines({"  number='\"\"'", "  msn='\"\"'", "  cause='2'", "  accepting"})},
        {tVermittelnElement::Type,
         CallLines({"  numbers='\"\"'", "  msn='QX_CalledNum$'", "  attempts='3'", "  attempts_time='20'",
               "  attempts_break='10'", "  transfer_when_connect", "  useruser='\"\"'", "  callingsub='\"\"'",
               "  calledsub='\"\"'", "  redirnum='\"\"'", "  technique 0", "  flags1 0", "  flags2 3"})},
        {tFaxElement::Type,
         CallLines({"  faxfile='\"\"' 0", "  stationid='\"\"'", "  headline='\"\"'", "  highres=true",
               "  rechighres=true", "  convert=0", "  send=true", "  rec=false", "  recfile='\"\"' 0",
               "  callingsub='\"\"'", "  calledsub='\"\"'", "  redirnum='\"\"'", "  switch=true", "  rate=0",
               "  useruser='\"\"'"})},
        {tParkenElement::Type, CallLines({"  action 0", "  suspendnumber='\"\"'", "  resumenumber='\"\"'"})},
        {tProjektElement::Type, ""},
        {tRuecksprungElement::Type, ""},
        {tPagingElement::Type,
         CallLines({"  type=0", "  attempts='3'", "  attempts_time='20'", "  attempts_waittime='10'", "  msn='\"\"'",
               "  useruser='\"\"'", "  callingsub='\"\"'", "  calledsub='\"\"'", "  redirnum='\"\"'",
               "  ring_user='\"\"'", "  dtmf_access='\"\"'", "  dtmf_message='\"\"'", "  space='0'",
               "  dtmf_max=30", "  pag_access='\"\"'", "  pag_user='\"\"'", "  pag_message='\"\"'", "  pag_max=30",
               "  pag_username='\"\"'", "  pag_userpassword='\"\"'", "  pag_service=0", "  pag_prot=0",
               "  pag_baud=5", "  pag_bits=1", "  pag_parity=2", "  pag_stopbit=0"})},
        {tDLLElement::Type, CallLines({"  call_type 0"})},
    };
    // The type number is added to the message because the loop reports every mismatch from the
    // same source line.
    for (const auto& [type, lines] : cases) EXPECT_EQ(OwnLines(New(type)), lines) << type;
}

TEST_F(CallElements, FaxDialSettingsOnlyForANewConnection) {
    main.Config.FaxStationId = main.Config.FaxHeadline = "\"\"";
    auto& fax = New<tFaxElement>(tFaxElement::Type);
    // A new fax has switch=true and writes rate right after it, as the defaults test shows. Only
    // with false do the number, msn, timeout, waittime and attempts lines appear between the two.
    fax.Switch = false;
    const std::string own = OwnLines(fax);
    // Searched as one run of text, so a changed order or a foreign line in between fails as well
    // as a missing line.
    EXPECT_NE(own.find("  switch=false\r\n  number='\"\"'\r\n  msn='\"\"'\r\n  timeout='20'\r\n  waittime='20'\r\n"
                       "  attempts='3'\r\n  rate=0\r\n"),
              std::string::npos)
        << own;
}

// Lines read into a new element, and the own lines it writes back.
struct ReadCase {
    // The tests use bare type numbers: 28 call acceptance, 19 transfer, 11 fax, 25 park, 26
    // sub-project call, 27 return, 23 paging, 22 DLL call. Type 5 only supplies link targets.
    int Type;
    // Read in this order, which matters where two lines set the same field.
    std::vector<const char*> Lines;
    std::vector<const char*> Contains;  // lines the written block holds
    std::vector<const char*> Lacks;     // lines it must not hold
};

TEST_F(CallElements, ReadingRulesAndValueRules) {
    // Some cases show that a later line wins: accepting followed by rejecting leaves only
    // rejecting, and a second param1 line without a size replaces text and kind but keeps the size
    // 256. Others show older spellings read and written back in the current form, such as attemps
    // as attempts, or ect as technique 1. The park case fills both the suspend and the resume
    // fields from one speech and one number line.
    const ReadCase cases[] = {
        {28, {"accepting", "rejecting"}, {"  rejecting"}, {"  accepting"}},
        {28, {"cause=''", "cftype 0"}, {"  cftype 0"}, {"  cause="}},
        {19, {"speech='gruss' 0"}, {"  speech='gruss' 0"}, {"  speech2"}},
        {19, {"speech2='Gruss$' 1"}, {"  speech2='Gruss$' 1"}, {}},
        {19, {"speech2='\"\"' 2"}, {}, {"  speech"}},
        {19, {"alerttimeout='20'", "huntmask='0'"}, {}, {"  alerttimeout", "  huntmask"}},
        {19,
         {"ect", "attemps='4'", "attemp_time='21'", "attemps_break='11'", "attemps_speech='w' 1",
          "redirreason x 3"},
         {"  technique 1", "  attempts='4'", "  attempts_time='21'", "  attempts_break='11'",
          "  attempts_speech='w' 1", "  redirreason='3'"},
         {}},
        {25, {"mwact='QX_Speech'", "mwactmsgnum='0'"}, {" mwact='QX_Speech'", " mwactmsgnum='0'"}, {}},
        {25, {"mwactmsgnum='-1'"}, {}, {"mwactmsgnum"}},
        {25,
         {"speech='ansage' 1", "number='12'", "deparking"},
         {"  action 1", "  suspendspeech='ansage' 1", "  suspendnumber='12'", "  resumespeech='ansage' 1",
          "  resumenumber='12'"},
         {}},
        {11, {"switch=maybe", "ascii=false", "redirreason x 3", "rate=12000"},
         {"  switch=true", "  redirreason='3'", "  rate=12000"}, {"  ascii"}},
        {11, {"attemps='5'", "switch=false"}, {"  attempts='5'"}, {}},
        {11, {"recout 1"}, {}, {"recout"}},
        {23, {"attemps='4'", "attemps_time='5'", "attemps_waittime='6'", "redirreason x 3"},
         {"  attempts='4'", "  attempts_time='5'", "  attempts_waittime='6'", "  redirreason='3'"}, {}},
        {22, {"param1='p' 9 '256'", "param1='q' 3"}, {"  param1='q' 3 '256'"}, {}},
        {22, {"param2='p' 9 '0'", "return_type 0", "error=''", "funcktion='f'"},
         {"  param2='p' 9", "  return_type 0", "  function='f'"}, {"  error"}},
        {22, {"return_type -1", "error='0'"}, {}, {"  return_type", "  error"}},
    };
    for (const ReadCase& c : cases) {
        // A new element for each case, so that no value carries over from the case before.
        auto& e = New(c.Type);
        std::string block = "element 1 of x\r\n";
        for (const char* l : c.Lines) block += std::string(l) + "\r\n";
        // Lines that leave no trace in the output, such as ascii=false or recout 1, must still be
        // read without being refused.
        EXPECT_EQ(Load(e, block + "end\r\n"), 0) << block;
        const std::string own = OwnLines(e);
        // The line end is part of the search text, so the line must stop exactly there. Its start
        // is not anchored, which is why entries with a single leading space also match.
        for (const char* line : c.Contains)
            EXPECT_NE(own.find(std::string(line) + "\r\n"), std::string::npos) << line << "\n" << own;
        // Searched without a line end, so a prefix rules out every value: "  speech" excludes both
        // speech and speech2 lines.
        for (const char* line : c.Lacks) EXPECT_EQ(own.find(line), std::string::npos) << line << "\n" << own;
    }
}

TEST_F(CallElements, ReadValuesThatDifferFromTheirLines) {
    // An empty cause is kept as empty, while a block with no cause line leaves the new element at
    // its default "2". The two must not be confused when reading.
    auto& accept = static_cast<tAnnehmenElement&>(Read(28, {"cause=''"}));
    auto& again = static_cast<tAnnehmenElement&>(Read(28, {}));
    EXPECT_EQ(accept.Cause, "");
    EXPECT_EQ(again.Cause, "2");
    // A speech line holds a plain name, which is stored with quote marks around it as a literal
    // expression. The marks are what later tell a fixed name from an expression such as Gruss$,
    // which uses speech2.
    EXPECT_EQ(static_cast<tVermittelnElement&>(Read(19, {"speech='gruss' 0"})).SpeechRef.Name, "\"gruss\"");
    auto& dll = static_cast<tDLLElement&>(Read(22, {"param3='' 5 '9'"}));
    // A parameter with empty text is not written, even though kind 5 and size 9 were read with it.
    EXPECT_EQ(OwnLines(dll).find("param3"), std::string::npos);
    EXPECT_EQ(dll.ErrorEval, "0");
    // A return element keeps its own name whatever the file says.
    auto& ret = Read(27, {"name='Anders'"});
    // The literal is split because a hex escape takes in every hex digit that follows: the c of
    // "cksprung" would otherwise become part of \xFC.
    EXPECT_EQ(ret.Name, "Projekt - R\xFC" "cksprung");
    // Integer keys that are no integers are refused.
    int refused = 0;
    Read(22, {"call_type x"}, &refused);
    EXPECT_EQ(refused, 2);
}

TEST_F(CallElements, FaxExitsInTwoExitMode) {
    auto& fax = New<tFaxElement>(tFaxElement::Type, 100, 100);
    // The element's picture is 50 wide and starts at x 100, so its centre is x 125. The two 12
    // wide exits meet there: 113 to 125 on the left and 125 to 137 on the right.
    tPicture pic{1, 50, 50}, out{2, 12, 12};
    fax.Picture = &pic;
    fax.OutputPicture = &out;
    // Send is already true in a new fax, so setting Rec is enough to get two exits.
    fax.Rec = true;
    auto& a = New(5);
    auto& b = New(5);
    // The receive exit at x 113-125, the send exit at 125-137, both at y 182-194.
    EXPECT_EQ(fax.HitTestOutput(124, 188, false), 1);
    // The hit test remembers which exit was hit, 1 for receive and 0 for send. SetLink takes no
    // exit argument and relies on this value, so a hit test has to come first.
    EXPECT_EQ(fax.OutputHit, 1);
    fax.SetLink(&a);
    // Column 125 touches both boxes and must count as the send exit when linking.
    EXPECT_EQ(fax.HitTestOutput(125, 188, false), 1);
    EXPECT_EQ(fax.OutputHit, 0);
    fax.SetLink(&b);
    EXPECT_EQ(fax.ReceiveElement, &a);
    EXPECT_EQ(fax.NextElement, &b);
    // Connections start at the middle of an exit: 113 + 6 = 119, 125 + 6 = 131, and 182 + 6 = 188
    // for y.
    EXPECT_EQ(fax.ReceiveConnectionStart().X, 119);
    EXPECT_EQ(fax.SendConnectionStart().X, 131);
    EXPECT_EQ(fax.ReceiveConnectionStart().Y, 188);
    // The shared column unlinks only the send exit.
    EXPECT_EQ(fax.HitTestOutput(125, 188, true), 2);
    EXPECT_EQ(fax.NextElement, nullptr);
    EXPECT_EQ(fax.ReceiveElement, &a);
    // A point above the element hits no exit and gives 0.
    EXPECT_EQ(fax.HitTestOutput(100, 90, false), 0);
    // The receive link goes with its target, in every mode.
    fax.Rec = false;
    EXPECT_TRUE(fax.RemoveLinkTo(&a, true));
    EXPECT_EQ(fax.ReceiveElement, nullptr);
}

TEST_F(CallElements, FaxEditKeepsTheLinksByMeaning) {
    auto& fax = New<tFaxElement>(tFaxElement::Type, 100, 100);
    auto& send = New(5);
    auto& receive = New(5);
    // The boxes ticked in the dialog, and where both links must point afterwards.
    struct Case {
        bool Send, Rec;
        tElement* Next;
        tElement* Receive;
    };
    // With a single exit only NextElement is used, so it must take over the target of the
    // direction that remains. Receive only therefore moves the receive target into NextElement and
    // clears ReceiveElement, while send only just drops the receive link.
    const Case cases[] = {
        {true, false, &send, nullptr}, {false, true, &receive, nullptr}, {true, true, &send, &receive}};
    for (const Case& c : cases) {
        // Each round starts again from two connected exits, because the edit before has changed
        // both flags and links.
        fax.Send = fax.Rec = true;
        fax.NextElement = &send;
        fax.ReceiveElement = &receive;
        calls.fax = [&](TFaxSendenDlg& d) {
            d.SendenCheckbox = c.Send;
            d.EmpfangenCheckBox = c.Rec;
            return tDialogResult::OK;
        };
        // Cleared so that the count below covers this edit alone.
        undo.snapshots.clear();
        ASSERT_TRUE(fax.Edit(110, 110));
        EXPECT_EQ(fax.NextElement, c.Next);
        EXPECT_EQ(fax.ReceiveElement, c.Receive);
        // Leaving two exits is one undo step that brings the receive link back.
        if (!(c.Send && c.Rec)) {
            ASSERT_EQ(undo.snapshots.size(), 1u);
            // The snapshot holds the element as it was before the edit, so its receive link is
            // still set.
            EXPECT_EQ(static_cast<tFaxElement&>(*undo.snapshots[0]).ReceiveElement, &receive);
            // With one exit left, no receive link may reach the file.
            EXPECT_EQ(OwnLines(fax).find("recout"), std::string::npos);
        }
    }
    // Send-only to both: the receive exit stays unconnected.
    fax.Rec = false;
    fax.ReceiveElement = nullptr;
    // Before the edit the single link belongs to sending, so it has to stay on the send exit when
    // the second exit appears.
    fax.NextElement = &send;
    calls.fax = [](TFaxSendenDlg& d) {
        d.EmpfangenCheckBox = true;
        return tDialogResult::OK;
    };
    fax.Edit(110, 110);
    EXPECT_EQ(fax.NextElement, &send);
    EXPECT_EQ(fax.ReceiveElement, nullptr);
}

TEST_F(CallElements, FaxOkSetsTheDesignerDefaultsWithoutUndo) {
    auto& fax = New<tFaxElement>(tFaxElement::Type, 100, 100);
    // 24 characters, four more than the configuration is expected to keep.
    fax.StationId = "123456789012345678901234";
    calls.fax = [](TFaxSendenDlg&) { return tDialogResult::OK; };
    ASSERT_TRUE(fax.Edit(110, 110));
    // Pressing OK without a change to the element records no undo step, although it does update
    // the configuration.
    EXPECT_TRUE(undo.snapshots.empty());
    // The default is cut to the first 20 characters, while the element keeps all 24.
    EXPECT_EQ(main.Config.FaxStationId, "12345678901234567890");
    EXPECT_EQ(fax.StationId, "123456789012345678901234");
}

TEST_F(CallElements, RefusedEntriesChangeNothing) {
    auto& transfer = New<tVermittelnElement>(tVermittelnElement::Type, 100, 100);
    std::string shown;
    // The script notes the text the dialog was filled with before overwriting it. It then pairs
    // one unreadable entry with one valid entry, to show that the valid one is not taken over
    // alone.
    calls.vermitteln = [&](TVermittelnDlg& d) {
        shown = d.Flags1Edit;
        d.Flags1Edit = "x1";
        d.RufnummerEdit = "\"555\"";
        return tDialogResult::OK;
    };
    transfer.Flags1 = 12;
    // True although the entry was refused: the result does not tell whether the element changed.
    ASSERT_TRUE(transfer.Edit(110, 110));
    // Flags are shown as a dollar sign and eight hex digits, so 12 becomes $0000000C.
    EXPECT_EQ(shown, "$0000000C");
    EXPECT_EQ(transfer.Numbers, "\"\"");
    EXPECT_TRUE(undo.snapshots.empty());
    EXPECT_EQ(prompts.shown, 1);
    // Both notations are accepted on input: $0000000C as hex and 12 as decimal give the same
    // value.
    for (const char* text : {"$0000000C", "12"}) {
        // Reset to 0, so the 12 checked below can only come from the dialog text.
        transfer.Flags1 = 0;
        calls.vermitteln = [&](TVermittelnDlg& d) {
            d.Flags1Edit = text;
            return tDialogResult::OK;
        };
        transfer.Edit(110, 110);
        EXPECT_EQ(transfer.Flags1, 12) << text;
    }

    auto& paging = New<tPagingElement>(tPagingElement::Type, 300, 100);
    calls.paging = [](TPagingDlg& d) {
        // Contains all three kinds of line break. CR LF counts as one break, so four words are
        // joined by exactly three single spaces.
        d.PagNachrichtMemo = "Hallo\r\nWelt\rund\nmehr";
        return tDialogResult::OK;
    };
    paging.Edit(310, 110);
    EXPECT_EQ(paging.PagMessage, "Hallo Welt und mehr");
    // Two entries that must be refused: text where a number is needed, and a line break in a field
    // that is stored on a single line, where it would start a new line in the block.
    for (auto script : std::initializer_list<std::function<void(TPagingDlg&)>>{
             [](TPagingDlg& d) { d.PagMaxZeichenEdit = "viele"; },
             [](TPagingDlg& d) { d.MSNEdit = "1\r\n  forged"; }}) {
        undo.snapshots.clear();
        calls.paging = [&](TPagingDlg& d) {
            script(d);
            // A valid change made in the same dialog; it must be dropped together with the refused
            // entry.
            d.TextDataMemo = "neu";
            return tDialogResult::OK;
        };
        paging.Edit(310, 110);
        EXPECT_EQ(paging.TextData, "\"\"");
        EXPECT_TRUE(undo.snapshots.empty());
    }
}

TEST_F(CallElements, AcceptanceActionItems) {
    auto& accept = New<tAnnehmenElement>(tAnnehmenElement::Type, 100, 100);
    // Neither a dialog item nor an action, so a script that never ran would show up in the checks.
    int item = -2;
    calls.annahme = [&](TRufannahmeDlg& d) {
        item = d.AktionComboBox;
        d.AktionComboBox = 1;
        return tDialogResult::OK;
    };
    accept.Edit(110, 110);
    // A new element accepts calls, and accept is item 0 in the dialog although its stored value is
    // 1. Reject is the reverse, item 1 and value 0.
    EXPECT_EQ(item, 0);
    EXPECT_EQ(accept.Action, tAnnehmenElement::Reject);
    EXPECT_EQ(undo.snapshots.size(), 1u);
    calls.annahme = [&](TRufannahmeDlg& d) {
        item = d.AktionComboBox;
        return tDialogResult::OK;
    };
    accept.Edit(110, 110);
    EXPECT_EQ(item, 1);
    // Still 1: the second OK leaves the selection as it was and so adds no undo step.
    EXPECT_EQ(undo.snapshots.size(), 1u);
}

TEST_F(CallElements, SubProjectEnterOpensTheProject) {
    auto& call = New<tProjektElement>(tProjektElement::Type);
    call.ProjectFile = "Sub\\Sub.trx";
    std::vector<std::pair<std::string, bool>> opened;
    // Replaces the hook with a recorder, so the test needs no project file on disk.
    call.OnOpenProject = [&](const std::string& f, bool full) { opened.emplace_back(f, full); };
    // The space key is not handled and must not open anything; the single entry checked below
    // comes from Enter.
    EXPECT_FALSE(call.KeyDown(32));
    EXPECT_TRUE(call.KeyDown(13));
    ASSERT_EQ(opened.size(), 1u);
    // The hook receives the path exactly as it is stored, backslash included.
    EXPECT_EQ(opened[0], std::make_pair(std::string("Sub\\Sub.trx"), false));

    // The return element offers only its error output.
    auto& ret = New<tFileElement>(tRuecksprungElement::Type, 100, 100);
    // One unit inside the place where the normal output would be. The hit must give 0, while the
    // same step into the error box gives 1.
    const tPoint gotoBox = ret.GotoConnectorTopLeft();
    EXPECT_EQ(ret.HitTestOutput(gotoBox.X + 1, gotoBox.Y + 1, false), 0);
    const tPoint errorBox = ret.ErrorConnectorTopLeft();
    EXPECT_EQ(ret.HitTestOutput(errorBox.X + 1, errorBox.Y + 1, false), 1);
    // Edit answers false for this element, unlike the elements in the other tests, which answer
    // true.
    EXPECT_FALSE(ret.Edit(110, 110));
}


TEST_F(CallElements, EditsRecordOneUndoPerChangeAndKeepFieldsWithoutControls) {
    // Settings that the dialogs do not show. They are loaded with values of their own so that an
    // edit that lost or reset one would change the written block.
    const char* hidden[] = {"stop_on_disconnect", "callingsub='\"cs\"'", "calledsub='\"cd\"'", "redirnum='\"rn\"'",
                            "redirreason x R", "redirtype x T"};
    for (int type : {28, 19, 11, 25, 26, 23, 22}) {
        SCOPED_TRACE(type);
        auto& e = New(type, 100, 100);
        std::string block = "element 1 of x\r\n";
        // Only transfer, fax and paging read the redirection lines; the other types get
        // stop_on_disconnect alone.
        const bool redirection = type == 19 || type == 11 || type == 23;
        for (const char* line : hidden)
            if (redirection || std::string_view(line) == "stop_on_disconnect") block += std::string(line) + "\r\n";
        ASSERT_EQ(Load(e, block + "end\r\n"), 0);
        // The complete block serves as the reference, so a change to any written setting is
        // noticed.
        const std::string before = Block(e);
        const std::string oldName = e.Name;
        undo.snapshots.clear();
        // Two edits that must leave no trace: OK without a change, then Cancel after the name was
        // altered in the dialog.
        calls.ScriptAll(tDialogResult::OK, false);
        ASSERT_TRUE(e.Edit(110, 110));
        calls.ScriptAll(tDialogResult::Cancel, true);
        ASSERT_TRUE(e.Edit(110, 110));
        EXPECT_TRUE(undo.snapshots.empty());
        EXPECT_EQ(Block(e), before);
        calls.ScriptAll(tDialogResult::OK, true);
        ASSERT_TRUE(e.Edit(110, 110));
        EXPECT_EQ(undo.snapshots.size(), 1u);
        std::string renamed = before;
        // Skips the six characters of name=' and replaces just the old name; everything else must
        // stay identical. The search takes the first match, so it relies on the element's name
        // coming before lines such as pag_username='.
        renamed.replace(renamed.find("name='") + 6, oldName.size(), "Neu");
        EXPECT_EQ(e.Name, "Neu");
        EXPECT_EQ(Block(e), renamed);
    }
}

// Fields compared outside the field tables.
TEST_F(CallElements, EveryFieldTakesPartInTheComparison) {
    auto& target = New(5);
    // Each entry must set a value that differs from the one a new element has, such as HighRes to
    // false or Ascii to true. Otherwise the check for inequality fails.
    const std::pair<int, std::function<void(tFileElement&)>> changes[] = {
        {28, [](auto& e) { static_cast<tAnnehmenElement&>(e).Action = 3; }},
        {28, [](auto& e) { static_cast<tAnnehmenElement&>(e).CFType = 0; }},
        {19, [](auto& e) { static_cast<tVermittelnElement&>(e).SpeechRef.Folder = 1; }},
        {19, [](auto& e) { static_cast<tVermittelnElement&>(e).TransferMode = 0; }},
        {19, [](auto& e) { static_cast<tVermittelnElement&>(e).RedirType = "x"; }},
        {11, [](auto& e) { static_cast<tFaxElement&>(e).Rec = true; }},
        {11, [](auto& e) { static_cast<tFaxElement&>(e).Switch = false; }},
        {11, [](auto& e) { static_cast<tFaxElement&>(e).HighRes = false; }},
        {11, [](auto& e) { static_cast<tFaxElement&>(e).Ascii = true; }},
        {11, [&](auto& e) { static_cast<tFaxElement&>(e).ReceiveElement = &target; }},
        {25, [](auto& e) { static_cast<tParkenElement&>(e).ResumeSpeech.Name = "x"; }},
        {26, [](auto& e) { static_cast<tProjektElement&>(e).ProjectName = "x"; }},
        {23, [](auto& e) { static_cast<tPagingElement&>(e).PagStopBits = 1; }},
        {22, [](auto& e) { static_cast<tDLLElement&>(e).Params[7] = "x"; }},
        {22, [](auto& e) { static_cast<tDLLElement&>(e).ParamKinds[0] = 2; }},
        {22, [](auto& e) { static_cast<tDLLElement&>(e).ParamSizes[3] = "9"; }},
    };
    // Each field goes through three steps: new elements are equal, the change makes them differ,
    // and Assign makes them equal again. A field that is compared but not copied fails at the last
    // step.
    for (const auto& [type, change] : changes) {
        auto& a = New(type);
        auto& b = New(type);
        EXPECT_TRUE(a.IsEqual(&b)) << type;
        change(b);
        EXPECT_FALSE(a.IsEqual(&b)) << type;
        a.Assign(&b, true);
        EXPECT_TRUE(a.IsEqual(&b)) << type;
    }
    // The open-project hook is copied, not compared.
    auto& p = New<tProjektElement>(26);
    auto& q = New<tProjektElement>(26);
    q.OnOpenProject = nullptr;
    EXPECT_TRUE(p.IsEqual(&q));
}

TEST_F(CallElements, FaxPaintsBothExitsWithTheirLabels) {
    auto& fax = New<tFaxElement>(tFaxElement::Type, 100, 100);
    const tPicture pic{1, 50, 50}, out{2, 12, 12};
    fax.Picture = &pic;
    fax.OutputPicture = &out;
    fax.Rec = true;
    for (int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        project.Zoom = zoom;
        // Expected positions are given at 100 percent and scaled here: at 200 percent the left
        // edge 113 becomes 226.
        auto z = [zoom](int v) { return v * zoom / 100; };
        RecordingCanvas canvas;
        fax.PaintOutputs(canvas, false);
        // Picks out the pictures drawn with the exit picture, whose number is 2.
        const auto outputs = canvas.Pictures(2);
        ASSERT_EQ(outputs.size(), 2u);
        // The receive exit is painted first, so index 0 is the left one in both lists.
        EXPECT_EQ(outputs[0].Box.Left, z(113));
        EXPECT_EQ(outputs[0].Box.Top, z(182));
        EXPECT_EQ(outputs[0].Box.Right, z(125));
        EXPECT_EQ(outputs[1].Box.Left, z(125));
        EXPECT_EQ(outputs[1].Box.Bottom, z(194));
        ASSERT_EQ(canvas.texts.size(), 2u);
        EXPECT_EQ(canvas.texts[0].Text, "E");
        EXPECT_EQ(canvas.texts[0].Box.Left, z(113));
        // The label is 16 high and ends where the exit begins: 182 - 16 = 166.
        EXPECT_EQ(canvas.texts[0].Box.Top, z(166));
        EXPECT_EQ(canvas.texts[1].Text, "S");
        EXPECT_EQ(canvas.texts[1].Box.Left, z(125));
        EXPECT_EQ(canvas.texts[1].Height, z(16));
    }
    // One exit: the single base connector, no labels.
    project.Zoom = 100;
    fax.Rec = false;
    RecordingCanvas canvas;
    fax.PaintOutputs(canvas, false);
    EXPECT_EQ(canvas.Pictures(2).size(), 1u);
    EXPECT_TRUE(canvas.texts.empty());
    // A single exit sits centred below the picture: 100 + 50 / 2 = 125.
    EXPECT_EQ(fax.GotoConnectionStart().X, 125);
}

// Pasting into another project takes along the announcement of a transfer, the document of a
// fax and both announcements of a park element; nothing else.
class CallPaste : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        root = std::filesystem::path(::testing::TempDir()) /
               ("designer_callpaste_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder left by an aborted run could otherwise add files to
        // the result.
        std::filesystem::remove_all(root);
        for (const char* dir : {"a/wave", "a/sff", "b/wave", "b/sff"}) std::filesystem::create_directories(root / dir);
        paths = std::make_unique<platform::PathMapper>(root.string());
        source.BuildFolderLists("a\\", "");
        source.Paths = paths.get();
        target.BuildFolderLists("b\\", "");
        target.Paths = paths.get();
        // Files are created only in project a. Whatever turns up in b was therefore copied by a
        // paste.
        for (const char* f : {"a/wave/gruss.wav", "a/wave/warten.wav", "a/wave/parken.wav", "a/wave/weiter.wav",
                              "a/sff/brief.sff", "a/sff/eingang.sff"})
            std::ofstream(root / f) << f;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    template <class E>
    void Paste(const std::function<void(E&)>& set, tProjectModel& into) {
        // The source element is entered in a list of its own, apart from the fixture's list that
        // receives the pasted one.
        tElementList sourceList;
        auto* from = static_cast<E*>(main.CreateElement(E::Type, false, &sourceList, &source));
        set(*from);
        tFileElement* to = main.CreateElement(E::Type, false, &list, &into);
        // With false the new element stays in its own project instead of taking over that of the
        // source. This is the step that brings the files along when the two projects differ.
        to->Assign(from, false);
        EXPECT_TRUE(to->IsEqual(from));
    }
    std::vector<std::string> Files(const char* dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root / dir))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path root;
    // Created in SetUp, once root is known. It is declared before the two models, which hold a
    // plain pointer to it, so it is destroyed after them.
    std::unique_ptr<platform::PathMapper> paths;
    tProjectModel source, target;
};

TEST_F(CallPaste, OnlyTheNamedFilesFollow) {
    Paste<tVermittelnElement>(
        [](auto& e) {
            // The transfer needs quote marks around a fixed file name, as does the fax below,
            // while the park element takes plain names.
            e.SpeechRef = {"\"gruss\"", 0};
            e.AttemptsSpeechRef = {"warten", 0};
        },
        target);
    Paste<tFaxElement>(
        [](auto& e) {
            e.FaxFile = {"\"brief\"", 0};
            e.RecFile = {"\"eingang\"", 0};
        },
        target);
    Paste<tParkenElement>(
        [](auto& e) {
            e.SuspendSpeech = {"parken", 0};
            e.ResumeSpeech = {"weiter", 0};
        },
        target);
    // warten.wav and eingang.sff exist in project a and are named by the elements, yet must stay
    // behind: neither the announcement between attempts nor the receive file is taken along.
    EXPECT_EQ(Files("b/wave"), (std::vector<std::string>{"gruss.wav", "parken.wav", "weiter.wav"}));
    EXPECT_EQ(Files("b/sff"), std::vector<std::string>{"brief.sff"});
}

TEST_F(CallPaste, ExpressionsAndTheSameProjectCopyNothing) {
    Paste<tVermittelnElement>([](auto& e) { e.SpeechRef = {"gruss", 0}; }, target);  // an expression
    // A literal name, but one that leads out of the project's folder and back into project a. It
    // must not be followed.
    Paste<tFaxElement>([](auto& e) { e.FaxFile = {"\"..\\..\\a\\sff\\brief\"", 0}; }, target);
    // Source and copy belong to the same project here, so the file is already in place.
    Paste<tParkenElement>([](auto& e) { e.SuspendSpeech = {"parken", 0}; }, source);
    EXPECT_TRUE(Files("b/wave").empty());
    EXPECT_TRUE(Files("b/sff").empty());
}


// The factory wires the sub-project call to the project loader: Enter opens the called project
// as a document of its own, and brings it forward when it is open.
class SubProject : public ProjectFileTest {};

TEST_F(SubProject, EnterOpensTheCalledProject) {
    const std::string end = "end_project\r\n";
    // The smallest project used here: a version line, a project line and the end line, with no
    // elements.
    WriteFile("Main/Main.trx", "voice_version='III/338'\r\nproject 'Main'\r\n\r\n" + end);
    WriteFile("Sub/Sub.trx", "voice_version='III/338'\r\nproject 'Sub'\r\n\r\n" + end);
    tProjectModel* main_ = main.LoadProject("Main\\Main.trx", false);
    ASSERT_NE(main_, nullptr);
    // Created by the factory and left with the hook it installs, since that wiring is what is
    // tested.
    tFileElement* e = main.CreateElement(tProjektElement::Type, false, &main_->Elements(), main_);
    ASSERT_NE(e, nullptr);
    auto& call = static_cast<tProjektElement&>(*e);
    call.ProjectFile = "Sub\\Sub.trx";
    EXPECT_TRUE(call.KeyDown(tProjektElement::EnterKey));
    ASSERT_EQ(main.Windows.Count(), 2);
    // Kept so that the last check can prove that the same open document came forward, not a second
    // copy.
    tProjectModel* sub = &main.Windows[1];
    EXPECT_EQ(sub->ProjectName, "Sub");
    // Makes the calling project active again, so the second Enter has a visible effect to check.
    main.ActiveWindow = main_;
    EXPECT_TRUE(call.KeyDown(tProjektElement::EnterKey));
    EXPECT_EQ(main.Windows.Count(), 2);
    EXPECT_EQ(main.ActiveWindow, sub);
}

}  // namespace
}  // namespace tavrix::designer::test
