// The element protocol: common keys, links, the error exit and SetError; the key tables of the
// core elements and the field spellings of the element shells.
#include <gtest/gtest.h>

#include <array>
#include <typeinfo>

#include "COLanguage.h"
#include "projects_line_standin.h"
#include "txElementsCall.h"
#include "txElementsCore.h"
#include "txElementsDatabase.h"
#include "txElementsDll.h"
#include "txElementsIntegration.h"
#include "txElementsMisc.h"
#include "txElementsSpeech.h"

namespace tavrix::service {
namespace {

using testing::TestLine;

// Feeds token lists straight to the ParseParam methods of the elements, without a project file,
// and checks which fields they fill. ParseParam answers true for a key it takes and false for one
// it does not know, and throws tFormatError when a known key carries a bad number. Numbers naming
// an element are stored less one, and ResolveLinks later turns them into pointers within the
// element's list. The protocol tests run elements against TestLine, which records status lines,
// variables and posted messages. This shared context means the current file format with no
// receiver for messages.
const tParseContext kCurrent{false, nullptr};

// The form of a key counts as well as its word: "name" without "=" and "goto" with two numbers are
// left untaken, with the fields at their defaults. "goto 3" gives index 2, and "goto 0" gives -1,
// which means no link.
TEST(ElementProtocolTest, CommonKeys) {
    // Ten characters over the limit, so the stored name must be cut to 40 and the key still taken.
    const std::string longName(50, 'n');
    const struct {
        tTokens tokens;
        bool taken;
        bool stop;
        int32_t gotoIndex;
        int32_t errorIndex;
        std::string name;
    } cases[] = {
        {{"stop_on_disconnect"}, true, true, -1, -1, ""},
        {{"Stop_On_Disconnect"}, true, true, -1, -1, ""},
        {{"goto", "3"}, true, false, 2, -1, ""},
        {{"GOTO", "0"}, true, false, -1, -1, ""},
        {{"errorgoto", "12"}, true, false, -1, 11, ""},
        {{"name", "=", "Menu"}, true, false, -1, -1, "Menu"},
        {{"NAME", "=", longName}, true, false, -1, -1, std::string(40, 'n')},
        {{"name", "Menu"}, false, false, -1, -1, ""},
        {{"goto", "1", "2"}, false, false, -1, -1, ""},
        {{"speech", "=", "x", "0"}, false, false, -1, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tokens[0] + " / " + std::to_string(c.tokens.size()));
        tStuetzElement e;
        EXPECT_EQ(e.ParseParam(c.tokens, kCurrent), c.taken);
        EXPECT_EQ(e.StopOnDisconnect, c.stop);
        EXPECT_EQ(e.GotoIndex, c.gotoIndex);
        EXPECT_EQ(e.ErrorGotoIndex, c.errorIndex);
        EXPECT_EQ(e.Name, c.name);
    }
    tStuetzElement e;
    EXPECT_THROW(e.ParseParam({"goto", "x"}, kCurrent), tFormatError);
    // The digits are valid, but 99999999999 does not fit into 32 bits, so it must be refused
    // rather than wrapped to some other element.
    EXPECT_THROW(e.ParseParam({"errorgoto", "99999999999"}, kCurrent), tFormatError);
}

// With three elements in the list, number 3 is the last valid one (index 2) and 4 lies just past
// the end. A number outside the list leaves the link null, and ResolveLinks still answers true.
TEST(ElementProtocolTest, LinksResolveWithinTheElementsList) {
    tElementList list;
    for (int i = 0; i < 3; ++i) list.Add(std::make_unique<tStuetzElement>());
    const struct {
        int32_t gotoNumber;
        int target;  // -1 = none
    } cases[] = {{0, -1}, {1, 0}, {3, 2}, {4, -1}, {-5, -1}};
    for (const auto& c : cases) {
        tStuetzElement e;
        // The list must be set before ResolveLinks, since the stored index is looked up in it.
        e.Elements = &list;
        e.ParseParam({"goto", std::to_string(c.gotoNumber)}, kCurrent);
        e.ParseParam({"errorgoto", std::to_string(c.gotoNumber)}, kCurrent);
        EXPECT_TRUE(e.ResolveLinks());
        tElement* expected = c.target < 0 ? nullptr : &list.Items(c.target);
        EXPECT_EQ(e.NextElement, expected) << c.gotoNumber;
        EXPECT_EQ(e.ErrorElement, expected) << c.gotoNumber;
    }
}

// An error goes to the element's own error link first, then to the group's, then to the project's.
// With none of them set, ErrorExit answers false and the project state becomes psEnd with the
// reason "error/no file".
TEST(ElementProtocolTest, ErrorExitRouting) {
    runtime::TAnyLanguage texts;
    // Only entries 65 and 66 are filled, as they supply the words between the element's name and
    // the error or reason in the expected status lines.
    std::vector<std::string> items(100);
    items[65] = " error: ";
    items[66] = " reason: ";
    texts.SetItems(items);
    // The order of the values matters, because the comparisons below use it to set the links.
    enum Target { Own, Group, Project, None };
    for (Target target : {Own, Group, Project, None}) {
        for (bool pending : {false, true}) {
            SCOPED_TRACE(std::to_string(target) + (pending ? " pending" : ""));
            TestLine line;
            line.Language = &texts;
            tStuetzElement own, group, project, failing;
            failing.Name = "F";
            failing.Line = &line;
            failing.OnStatus = [&line](const std::string& s) { line.StatusOutput(s); };
            if (target == Own) failing.ErrorElement = &own;
            // The less specific links are set along with the wanted one: for Own all three exist,
            // for Group two. A wrong order of precedence would therefore pick another element and
            // fail.
            if (target <= Group) line.GroupErrorElement = &group;
            if (target <= Project) line.ProjectErrorElement = &project;
            // With an external event pending, the hand-over still succeeds and posts its message,
            // but PendingElement must stay null.
            line.PendingExtEvent = pending;
            line.CurrentElement = &failing;
            failing.SetError("errPlayWave");

            const bool result = failing.ErrorExit("no file");

            EXPECT_EQ(result, target != None);
            EXPECT_EQ(line.CurrentElement, nullptr);
            EXPECT_EQ(line.status, (std::vector<std::string>{"F error: errPlayWave", "F reason: no file"}));
            // For None this falls through to project, but the value is then not used.
            const tElement* expected = target == Own ? &own : target == Group ? &group : &project;
            if (target == None) {
                EXPECT_EQ(line.ProjectState(), psEnd);
                EXPECT_EQ(line.ProjectStateReason(), "error/no file");
                EXPECT_EQ(line.PendingElement, nullptr);
            } else {
                EXPECT_EQ(line.PendingElement, pending ? nullptr : expected);
                EXPECT_EQ(line.ProjectState(), psIdle);
            }
            // Only errors passed to the group or the project are counted; one caught by the
            // element's own link leaves the counter at 0. The line is new in each round, so the
            // count cannot carry over.
            EXPECT_EQ(line.IntValue("QX_GlobalErrors"), (target == Group || target == Project) ? 1 : 0);
            // Every hand-over (and the end handling) asks the engine for the next element.
            ASSERT_EQ(line.engine.posted.size(), 1u);
            EXPECT_EQ(line.engine.posted[0].id, runtime::msg::TAVRIX_NEXTELEMENT);
            EXPECT_EQ(line.engine.posted[0].wParam, 0x00030001u);
            EXPECT_EQ(line.engine.posted[0].lParam, 0);
        }
    }
}

// The error's number goes into the line variable QX_Error. An unknown name must leave the earlier
// 7 in place, and the last call shows that case is ignored.
TEST(ElementProtocolTest, SetErrorTakesOnlyKnownNames) {
    TestLine line;
    tStuetzElement e;
    e.Line = &line;
    e.SetError("errWrongExpr");
    EXPECT_EQ(line.IntValue("QX_Error"), 7);
    e.SetError("errNoSuchThing");
    EXPECT_EQ(line.IntValue("QX_Error"), 7);
    e.SetError("ERRPLAYWAVE");
    EXPECT_EQ(line.IntValue("QX_Error"), 1);
}

// Start gives back the number the line was built with, here 4, clears a stop left from before and
// sends "---" as its status.
TEST(ElementProtocolTest, StartClearsTheStopAndReportsTheLine) {
    TestLine line(4);
    tStuetzElement e;
    e.Line = &line;
    e.StopRequested = true;
    std::vector<std::string> seen;
    e.OnStatus = [&](const std::string& s) { seen.push_back(s); };
    // The support point's own Start skips the base step; the base's is what is tested here.
    EXPECT_EQ(e.tElement::Start(), 4);
    EXPECT_FALSE(e.StopRequested);
    EXPECT_EQ(seen, std::vector<std::string>{"---"});
}

// Branch slots are numbered by key: 5 goes to slot 5, "#" to 11 and "d" to 15. The key "z" is no
// telephone key, yet its line is still taken.
TEST(CoreElementKeysTest, DtmfMenu) {
    tDTMFElement e;
    for (const tTokens& t : std::vector<tTokens>{{"on", "5", "goto", "3"}, {"ON", "#", "GOTO", "4"},
                                                 {"on", "d", "goto", "2"}, {"on", "z", "goto", "9"},
                                                 {"1", "with", "one", "2"}, {"end_out"},
                                                 {"notinputerror"}, {"confirmation", "on"},
                                                 {"end_time", "=", "0"}, {"error_repeat"}})
        EXPECT_TRUE(e.ParseParam(t, kCurrent)) << t[0];
    EXPECT_EQ(e.BranchIndex[5], 2);
    EXPECT_EQ(e.BranchIndex[11], 3);
    EXPECT_EQ(e.BranchIndex[15], 1);
    // The 1 here names a key and is used as the slot unchanged; only element numbers are lowered
    // by one. The 2 is kept as the second part of the file reference.
    EXPECT_EQ(e.KeySpeech[1], (runtime::tFileRef{"one", 2}));
    EXPECT_EQ(e.EndMode, 3);
    EXPECT_FALSE(e.CountErrors);
    EXPECT_TRUE(e.Confirmation);
    // The end time is kept as text, not converted to a number during parsing.
    EXPECT_EQ(e.EndTimeText, "0");
    // The stop is set although "stop_on_disconnect" is not among the keys above.
    EXPECT_TRUE(e.StopOnDisconnect);
    EXPECT_FALSE(e.ParseParam({"unknown", "=", "1"}, kCurrent));
    EXPECT_THROW(e.ParseParam({"on", "1", "goto", "one"}, kCurrent), tFormatError);
}

TEST(CoreElementKeysTest, DigitStringCompareStartAndCall) {
    tKetteElement k;
    for (const tTokens& t : std::vector<tTokens>{{"cancel_dtmf", "A"}, {"end_out", "2"},
                                                 {"maxend", "=", "TRUE"}, {"enddtmf", "=", "*"},
                                                 {"variable", "=", "Pin$"}})
        EXPECT_TRUE(k.ParseParam(t, kCurrent)) << t[0];
    EXPECT_EQ(k.CancelKey, 'A');
    EXPECT_TRUE(k.EndOut);
    EXPECT_EQ(k.EndOutIndex, 1);
    EXPECT_TRUE(k.MaxEnd);
    EXPECT_EQ(k.EndKey, '*');
    EXPECT_EQ(k.VariableName, "Pin$");
    EXPECT_FALSE(k.ParseParam({"END_OUT", "2"}, kCurrent));  // compared with case

    tVergleichElement v;
    // A new compare element already has "0" in slot 0 before any expression is read. The first
    // expression takes that slot over, so after two of them the count is 2 and "b" sits in slot 1.
    EXPECT_EQ(v.Conditions[0], "0");
    for (const tTokens& t : std::vector<tTokens>{{"expression", "=", "a>1"}, {"expression", "=", "b"},
                                                 {"if", "expression", "then", "5"},
                                                 {"if", "expression", "1", "then", "6"},
                                                 {"if", "not", "expression", "then", "7"},
                                                 {"if", "expression", "12", "then", "8"}})
        EXPECT_TRUE(v.ParseParam(t, kCurrent));
    EXPECT_EQ(v.ConditionCount, 2);
    EXPECT_EQ(v.Conditions[1], "b");
    // Without a number the case belongs to condition 0, so "then 5" gives CaseIndex[0] = 4;
    // "expression 1 then 6" gives CaseIndex[1] = 5.
    EXPECT_EQ(v.CaseIndex[0], 4);
    EXPECT_EQ(v.CaseIndex[1], 5);
    // "if not expression then 7" has no slot of its own: it sets the ordinary goto, 7 less one.
    EXPECT_EQ(v.GotoIndex, 6);

    // Declared before the start element, which writes its project keys through this pointer, so
    // that it also outlives it.
    tProjektObj project("p\\p.trx");
    tstartelement s;
    s.Project = &project;
    for (const tTokens& t : std::vector<tTokens>{
             {"dbparams", "=", "Db", "u", "pw", "3", "conn", "5432", "1"},
             {"dbparams", "=", "Kunden (ALIAS)", "u2", "pw2"},
             {"dbparams", "=", "Plain", "u3", "pw3"},
             {"callcontrolmask", "255"},
             {"disableevents"},
             {"globalvarfile", "=", "g.glo"}})
        EXPECT_TRUE(s.ParseParam(t, kCurrent)) << t[0];
    EXPECT_FALSE(s.ParseParam({"CallControlMask", "1"}, kCurrent));  // compared with case
    EXPECT_EQ(project.CallControlMask, 255);
    EXPECT_TRUE(project.DisableEvents);
    EXPECT_EQ(s.GlobalVarFileName, "g.glo");
    // Three dbparams lines were taken but only two entries are kept: the short form is stored for
    // the name ending in "(ALIAS)", while "Plain" is read and dropped.
    ASSERT_EQ(project.DBParams.Count(), 2);
    std::string user, password, connection;
    int32_t type = 0;
    uint16_t port = 0, kind = 0;
    ASSERT_TRUE(project.DBParams.GetParams("Db", user, password, type, connection, port, kind));
    EXPECT_EQ(type, 3);
    EXPECT_EQ(port, 5432);
    EXPECT_EQ(kind, 1);
    // The entry written with "(ALIAS)" is found under "(ODBC)". Its line gave no type, which shows
    // as -1.
    ASSERT_TRUE(project.DBParams.GetParams("Kunden (ODBC)", user, password, type, connection, port, kind));
    EXPECT_EQ(type, -1);
    EXPECT_EQ(user, "u2");

    // A group start has no project: the project keys are read and dropped.
    tGruppenAnfangElement g;
    EXPECT_TRUE(g.ParseParam({"callcontrol"}, kCurrent));
    EXPECT_TRUE(g.ParseParam({"dbparams", "=", "Db", "u", "pw", "3", "conn"}, kCurrent));

    tRufElement call;
    for (const tTokens& t : std::vector<tTokens>{{"number", "=", "'0301234'"}, {"attemps", "=", "2"},
                                                 {"redirtype2", "x", "QX_CFT_ECMA_V2"}, {"nt_dest", "-2147483646"},
                                                 {"redirreason", "1"}, {"earlyb3"}})
        EXPECT_TRUE(call.ParseParam(t, kCurrent)) << t[0];
    // The quotes stay part of the number, as the field holds the text as written and does not
    // evaluate it.
    EXPECT_EQ(call.Number, "'0301234'");
    EXPECT_EQ(call.Attempts, "2");
    // The value comes from the third token; the "x" before it is passed over.
    EXPECT_EQ(call.RedirType, "QX_CFT_ECMA_V2");
    EXPECT_EQ(call.NtDest, -2147483646);
    EXPECT_TRUE(call.EarlyB3);
    EXPECT_THROW(call.ParseParam({"redirreason", "x"}, kCurrent), tFormatError);
}

TEST(CoreElementKeysTest, OldOutputKeysOfTheAssignmentAreReported) {
    std::vector<std::string> messages;
    // The second member receives the parser's messages; kCurrent has none there, so this test
    // needs a context of its own.
    const tParseContext context{false, [&](const std::string& m) { messages.push_back(m); }};
    tZuweisungElement a;
    a.Name = "Set";
    EXPECT_TRUE(a.ParseParam({"assign", "Count", "=", "Count+1"}, context));
    EXPECT_TRUE(a.ParseParam({"out_status", "\"\""}, context));
    EXPECT_TRUE(a.ParseParam({"out_standard", "'x'"}, context));
    EXPECT_EQ(a.VarNames, std::vector<std::string>{"Count"});
    EXPECT_EQ(a.Expressions, std::vector<std::string>{"Count+1"});
    // The two old output keys must produce exactly one message. The adjacent literals join into a
    // single string, and \xE4 is one byte, so the text is not UTF-8.
    EXPECT_EQ(messages, std::vector<std::string>{
                            "Die Operation \"Ausgabe\" im Element Set ist nun im Diverses-Element. "
                            "Bitte im SDK \xE4ndern!"});
}

TEST(ElementShellTest, OneSpellingPerField) {
    tDatenbankElement db;
    EXPECT_TRUE(db.ParseParam({"database", "=", "kunden.dbf", "1"}, kCurrent));
    EXPECT_TRUE(db.ParseParam({"alias", "=", "Kunden"}, kCurrent));
    EXPECT_EQ(db.TableFile, (runtime::tFileRef{"kunden.dbf", 1}));
    EXPECT_EQ(db.Alias, "Kunden");

    tExtEventElement ev;
    EXPECT_TRUE(ev.ParseParam({"id", "MyEvent"}, kCurrent));
    EXPECT_TRUE(ev.ParseParam({"disableevents"}, kCurrent));
    EXPECT_TRUE(ev.ParseParam({"intvar", "Value"}, kCurrent));
    EXPECT_EQ(ev.EventId, "MyEvent");  // as written
    EXPECT_TRUE(ev.DisableEvents);

    tDLLElement dll;
    EXPECT_TRUE(dll.ParseParam({"dllname", "=", "X.DLL"}, kCurrent));
    EXPECT_EQ(dll.DllName, "X.DLL");
    // Reading the name alone must not record a load error.
    EXPECT_EQ(dll.LoadError, 0);

    tWortVerzweigungElement word;
    EXPECT_TRUE(word.ParseParam({"context", "=", "Zahlen"}, kCurrent));
    EXPECT_EQ(word.Context, "Zahlen");
    EXPECT_FALSE(word.PreviewLineEvent(4));

    // The wait action of the miscellaneous element stops on hang-up only in the legacy format.
    for (bool legacy : {false, true}) {
        tGemischtElement misc;
        EXPECT_TRUE(misc.ParseParam({"action", "1"}, tParseContext{legacy, nullptr}));
        EXPECT_EQ(misc.StopOnDisconnect, legacy);
    }
    tGemischtElement other;
    // The legacy flag alone is not enough: action 2 leaves the stop off even in that format.
    EXPECT_TRUE(other.ParseParam({"action", "2"}, tParseContext{true, nullptr}));
    EXPECT_FALSE(other.StopOnDisconnect);
}

// A copy takes two steps: Create makes an empty element of the same class and CopyFrom fills it.
// Parsed fields such as the name and the goto index carry over, but a requested stop does not, so
// the copy starts without it.
TEST(ElementShellTest, CopiesKeepTheirFields) {
    tExtEventElement ev;
    ev.ParseParam({"id", "Ev"}, kCurrent);
    ev.ParseParam({"name", "=", "N"}, kCurrent);
    ev.ParseParam({"goto", "2"}, kCurrent);
    ev.StopRequested = true;
    auto copy = ev.Create();
    const tElement& made = *copy;
    ASSERT_EQ(typeid(made), typeid(tExtEventElement));
    copy->CopyFrom(&ev);
    // This refers to the copy itself, so the last check sees what CopyFrom(nullptr) did to it.
    const auto& c = dynamic_cast<const tExtEventElement&>(*copy);
    EXPECT_EQ(c.EventId, "Ev");
    EXPECT_EQ(c.Name, "N");
    EXPECT_EQ(c.GotoIndex, 1);
    EXPECT_FALSE(c.StopRequested);
    copy->CopyFrom(nullptr);  // nothing
    EXPECT_EQ(c.EventId, "Ev");
}

}  // namespace
}  // namespace tavrix::service
