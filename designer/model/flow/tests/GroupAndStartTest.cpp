// Start element, support point, group elements and groups, and the window's scroll arithmetic.
#include "GroupElements.h"
#include "ProjectFileSupport.h"
#include "RecordingCanvas.h"
#include "txelemenStart.h"
#include "txelemenStuetz.h"

namespace tavrix::designer::test {
namespace {

// Must equal EnterKey in GroupElements.cpp, which its unnamed namespace hides from here; otherwise
// the rename tests would send a key that KeyDown ignores.
constexpr int Enter = 13;

// ---- Start element -----------------------------------------------------------------------------

class StartElementTest : public ProjectFileTest {};

// Two lines appear even with nothing set: the empty file name and the mask, which starts at -1.
// The last check hits the element's own picture, one pixel inside its corner, and still finds it
// refusing to be a link target.
TEST_F(StartElementTest, NewElementWritesOnlyTheAlwaysLines) {
    auto& s = New<tStartElement>(4);
    EXPECT_EQ(OwnLines(s), Lines({"  globalvarfile=''", "  callcontrolmask -1"}));
    EXPECT_FALSE(s.AcceptsLink(s.XPos + 1, s.YPos + 1, false));
}

// Case matters for some keys only: INTVAR and CALLCONTROLMASK are refused in capitals, while
// DISABLEEVENTS and CallControl are taken. A value that is no number, a surplus token after the
// speech index and a missing equals sign each refuse the line.
TEST_F(StartElementTest, LinesTakenAndRefused) {
    const struct {
        const char* line;
        bool taken;
    } cases[] = {
        {"intvar x", true},           {"INTVAR x", false},         {"DISABLEEVENTS", true},
        {"CallControl", true},        {"callcontrolmask 7", true}, {"CALLCONTROLMASK 7", false},
        {"callcontrolmask x", false}, {"speech='a' 1", true},      {"speech='a' 1 2", false},
        {"showproject 1", true},      {"globalvarfile 'g'", false},
    };
    for (const auto& c : cases) {
        // A new element for each line keeps one case from influencing the next.
        auto& s = New<tStartElement>(4);
        EXPECT_EQ(s.ParseParam(Tokens(c.line)), c.taken) << c.line;
    }
}

// A space, a quote or a backslash forces quoting, and inside the quotes the latter two are escaped
// by a backslash. So x='y' stands in the file as 'x=\'y\'', while plain stays bare.
TEST_F(StartElementTest, RawValuesAreQuotedOnlyWhenTheyWouldNotReadBack) {
    auto& s = New<tStartElement>(4);
    s.IntVar = "plain";
    s.StrVar = "a b";
    s.CallControlEvent = "x='y'";
    s.HoldRetrieveEvent = "c\\d";
    const std::string own = OwnLines(s);
    EXPECT_NE(own.find("  intvar plain\r\n"), std::string::npos);
    EXPECT_NE(own.find("  strvar 'a b'\r\n"), std::string::npos);
    EXPECT_NE(own.find("  callcontrolevent 'x=\\'y\\''\r\n"), std::string::npos);
    EXPECT_NE(own.find("  holdretrieveevent 'c\\\\d'\r\n"), std::string::npos);
    // The written block is read into a second element, which shows that the escapes are removed
    // again and not merely written.
    auto& back = New<tStartElement>(4);
    ASSERT_EQ(Load(back, Block(s)), 0);
    EXPECT_EQ(back.StrVar, "a b");
    EXPECT_EQ(back.CallControlEvent, "x='y'");
    EXPECT_EQ(back.HoldRetrieveEvent, "c\\d");
}

// The mask -1 has all bits set, so the three event boxes come up checked. On OK the same three
// boxes are packed into 7 (1 + 2 + 4), which means that confirming alone already changes a new
// element.
TEST_F(StartElementTest, EditFillsAndTakesTheDialog) {
    auto& s = New<tStartElement>(4, 10, 10);
    s.DllServerStart = true;
    s.CallControlEvent = "ev";
    dialogs.start = [&](TStartDlg& d) {
        EXPECT_EQ(d.BezeichnerEdit, "Projekt-Start");
        EXPECT_TRUE(d.ConnectCheckBox && d.AlertCheckBox && d.ProceedingCheckBox);
        EXPECT_TRUE(d.ServerStartRadioButton);
        EXPECT_FALSE(d.ProjektStartRadioButton);
        EXPECT_EQ(d.CallControlEventIDEdit, "ev");
        EXPECT_EQ(d.Project, &project);
        EXPECT_EQ(d.WaveFolders, project.WaveFolders);
        d.ShowProjectComboBox = 1;
        d.IntegerEdit = "n";
        d.OnDiscCheckBox = true;
        return tDialogResult::OK;
    };
    // The element stands at 10,10, so a click at 0,0 misses it and opens no dialog; 11,11 lies
    // inside.
    EXPECT_FALSE(s.Edit(0, 0));
    EXPECT_TRUE(s.Edit(11, 11));
    EXPECT_EQ(s.CallControlMask, 7);
    EXPECT_EQ(s.ShowProject, 1);
    EXPECT_EQ(s.IntVar, "n");
    EXPECT_TRUE(s.StopOnDisconnect);
    EXPECT_TRUE(s.DllServerStart);
    ASSERT_EQ(undo.snapshots.size(), 1u);
    // The undo entry holds the state from before the dialog, hence the mask of -1 and not 7.
    EXPECT_EQ(static_cast<tStartElement&>(*undo.snapshots[0]).CallControlMask, -1);
    // Confirmed again unchanged: no undo record.
    dialogs.start = [](TStartDlg&) { return tDialogResult::OK; };
    // The mask is 7 by now, and the dialog gives back the same 7, so the element equals its
    // snapshot.
    EXPECT_TRUE(s.Edit(11, 11));
    EXPECT_EQ(undo.snapshots.size(), 1u);
}

// An element naming a database entry, as the database and SQL elements will.
class tDBUser : public tRufBeendenElement {
public:
    using tRufBeendenElement::tRufBeendenElement;
    std::string Entry;
    // The start element writes a dbparams line for an entry only when some element names it
    // through this method.
    std::string UsedDatabaseEntry() const override { return Entry; }
};

// Trailing values are dropped while they are zero: port 0 and kind 0 leave five values, port 5432
// with kind 0 leaves six, and kind 2 needs all seven, because the port must hold its place before
// it.
TEST_F(StartElementTest, DatabaseEntriesWrittenWhenUsedAndReadBack) {
    auto& s = New<tStartElement>(4);
    project.DBParams.SetParams("Zero", "u'1", "p\\w", 3, "conn", 0, 0);
    project.DBParams.SetParams("Port", "u", "p", 4, "c", 5432, 0);
    project.DBParams.SetParams("Kind", "u", "p", 5, "c", 1, 2);
    project.DBParams.SetParams("Unused", "u", "p", 5, "c", 1, 2);
    // Unused is left out of the list on purpose: no element names it, so its line must be missing
    // from the output.
    for (const char* name : {"Zero", "Port", "Kind"}) {
        auto user = std::make_unique<tDBUser>(&main);
        user->Entry = name;
        project.Elements().Add(std::move(user));
    }
    const std::string own = OwnLines(s);
    EXPECT_EQ(own, Lines({"  globalvarfile=''", "  dbparams='Zero' 'u\\'1' 'p\\\\w' '3' 'conn'",
                          "  dbparams='Port' 'u' 'p' '4' 'c' '5432'", "  dbparams='Kind' 'u' 'p' '5' 'c' '1' '2'",
                          "  callcontrolmask -1"}));
    // The key and the equals sign count as tokens too: 2 + 5 values make 7, and 2 + 7 values make
    // 9. The escaped quote in the user name must not split its token.
    EXPECT_EQ(Tokens(Lines({"  dbparams='Zero' 'u\\'1' 'p\\\\w' '3' 'conn'"})).size(), 7u);
    EXPECT_EQ(Tokens(Lines({"  dbparams='Kind' 'u' 'p' '5' 'c' '1' '2'"})).size(), 9u);

    // A separate project receives the lines, so that its count of three comes from reading alone
    // and not from the entries set above.
    tProjectModel other;
    auto& back = *main.CreateElement(4, false, &other.Elements(), &other);
    ASSERT_EQ(Load(back, Block(s)), 0);
    ASSERT_EQ(other.DBParams.Count(), 3);
    const runtime::tDBParamEntry& zero = other.DBParams[0];
    EXPECT_EQ(zero.UserName, "u'1");
    EXPECT_EQ(zero.Password, "p\\w");
    // Port and kind were not written for this entry, and the missing values read back as 0.
    EXPECT_EQ(zero.Port, 0);
    EXPECT_EQ(zero.ConnectionKind, 0);
    EXPECT_EQ(other.DBParams[1].Port, 5432);
    EXPECT_EQ(other.DBParams[2].ConnectionKind, 2);
}

// Covers reading short lines and the loss of entries on saving. Three lines leave two entries
// here; in the first, the suffix (ALIAS) has become (ODBC), and the line that ends after the
// password gives the type -1.
TEST_F(StartElementTest, UnusedEntryIsGoneAfterSaveAndReload) {
    tProjectModel* w = LoadText(
        Lines({"voice_version='III/338'", "project 'p'", "element 1 of start_type",
               "  dbparams='Kunden (ALIAS)' 'u' 'p'", "  dbparams='Alt' 'u' 'p'", "  dbparams='X' 'u' 'p' '1' 'c'",
               "end"}) +
        Lines({"end_project", ""}));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(prompts.shown.empty());
    ASSERT_EQ(w->DBParams.Count(), 2);
    EXPECT_EQ(w->DBParams[0].Name, "Kunden (ODBC)");
    EXPECT_EQ(w->DBParams[0].DBType, -1);
    EXPECT_EQ(w->DBParams[0].UserName, "u");
    // The project holds no element that names a database entry, so saving writes no dbparams line
    // and the reloaded project has none.
    ASSERT_TRUE(main.SaveProject(*w));
    // The windows are freed before the reload, so w must not be used again until LoadProject has
    // assigned it.
    main.Windows.FreeAll();
    w = main.LoadProject("p\\p.trx", false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->DBParams.Count(), 0);
}

// The search ignores case in both directions: kunde finds KUNDEN in the description text, and ZAHL
// finds the variable zahl. Before the file exists the same word is not found, which proves that
// the later hit comes from the file.
TEST_F(StartElementTest, SearchFindsTheDescriptionFile) {
    tProjectModel* w = LoadText(Lines({"project 'p'", "element 1 of start_type", "  intvar zahl", "end"}) +
                                Lines({"end_project", ""}));
    ASSERT_NE(w, nullptr);
    auto& s = dynamic_cast<tStartElement&>(w->Elements()[0]);
    EXPECT_FALSE(s.Search("kunde"));
    WriteFile("p/misc/p.txt", "Erste Zeile\r\nAlle KUNDEN anrufen");
    EXPECT_TRUE(s.Search("kunde"));
    EXPECT_TRUE(s.Search("ZAHL"));
    EXPECT_TRUE(s.Search("start"));  // the name
    EXPECT_FALSE(s.Search("nirgends"));
}

// A main list with a group begin before the start element is written start first; every link
// stays.
TEST_F(StartElementTest, StartElementIsWrittenBeforeAGroupBegin) {
    // As read, the links run 1 to 3, 2 to 1 and 3 to 2. With the start element moved to the front
    // the same links become 2 to 3, 1 to 2 and 3 to 1, so the goto numbers must follow the new
    // order.
    tProjectModel* w = LoadText(
        Lines({"project 'p'", "element 1 of group_begin_type", "  goto 3", "end", "element 2 of start_type",
               "  goto 1", "end", "element 3 of waveout_type", "  goto 2", "end"}) +
        Lines({"end_project", ""}));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(main.SaveProject(*w));
    const std::string saved = ReadFile("p/p.trx");
    EXPECT_LT(saved.find("of start_type"), saved.find("of group_begin_type"));
    main.Windows.FreeAll();
    w = main.LoadProject("p\\p.trx", false);
    ASSERT_NE(w, nullptr);
    const tElementList& l = w->Elements();
    const tElement& first = l[0];
    const tElement& second = l[1];
    // The exact type is compared because the group begin derives from the start element; a
    // dynamic_cast to tStartElement would succeed for both.
    ASSERT_EQ(typeid(first), typeid(tStartElement));
    ASSERT_EQ(typeid(second), typeid(tGruppenAnfangElement));
    EXPECT_EQ(l[0].NextElement, &l[1]);
    EXPECT_EQ(l[1].NextElement, &l[2]);
    EXPECT_EQ(l[2].NextElement, &l[0]);
}

// ---- Support point -----------------------------------------------------------------------------

TEST_F(ModelTest, SupportPointGeometryAndBlock) {
    // The picture is 26 by 20 at 100,100, which puts its centre at 113,110. The output is a square
    // of 13 pixels around that point, from 107 to 119 across and 104 to 116 down; the points in
    // the table lie on its corners and one pixel beyond each side.
    auto& s = New<tStuetzElement>(6, 100, 100);
    EXPECT_EQ(s.Name, "");
    EXPECT_TRUE(s.IsSupportPoint);
    EXPECT_EQ(s.PicW(), 26);
    EXPECT_EQ(s.PicH(), 20);
    const struct {
        int x, y, hit;
    } points[] = {{107, 104, 1}, {119, 116, 1}, {106, 110, 0}, {120, 110, 0}, {113, 103, 0}, {113, 117, 0}};
    for (const auto& p : points) EXPECT_EQ(s.HitTestOutput(p.x, p.y, false), p.hit) << p.x << "," << p.y;
    EXPECT_EQ(s.InputPoint(), (tPoint{113, 110}));
    // The centre is both output and input, so the flag decides: the element refuses a link that
    // starts at itself and takes one from elsewhere.
    EXPECT_FALSE(s.AcceptsLink(113, 110, true));
    EXPECT_TRUE(s.AcceptsLink(113, 110, false));

    auto& target = New(1);
    s.SetLink(&target);
    // With Unlink set, a hit on a linked output removes the link and answers 2 instead of 1.
    EXPECT_EQ(s.HitTestOutput(113, 110, true), 2);
    EXPECT_EQ(s.NextElement, nullptr);
    s.SetLink(&target);
    // A support point writes no name line; the target is the second element of the list, hence
    // goto 2.
    EXPECT_EQ(Block(s), Lines({"", "element 1 of hold_type", "  xpos=100", "  ypos=100", "  goto 2", "end"}));

    // Name lines are still read; a goto with its own number links it to itself.
    auto& loaded = New<tStuetzElement>(6);
    ASSERT_EQ(Load(loaded, Lines({"element 3 of hold_type", "  name='x'", "  stop_on_disconnect", "  goto 3", "end"})),
              0);
    loaded.ResolveLinks();
    EXPECT_EQ(loaded.NextElement, &loaded);
}

// ---- Groups ------------------------------------------------------------------------------------

class GroupTest : public ModelTest {
protected:
    // The second argument marks creation from the palette; only then does the element get a new
    // group.
    tGruppeElement& FromPalette() {
        return dynamic_cast<tGruppeElement&>(*main.CreateElement(16, true, &project.Elements(), &project));
    }
};

// Two groups are created first so that the third shows the offset between the numbers: the name
// counts from 1 and reads Gruppe (3), while GroupNumber is the position 2.
TEST_F(GroupTest, PaletteGroupGetsANewGroupWithBeginLinkedToEnd) {
    FromPalette();
    FromPalette();
    int opened = -1;
    main.OpenGroupWindow = [&](tGruppeElement&, int n, int select) {
        EXPECT_EQ(select, -1);
        opened = n;
        return true;
    };
    tGruppeElement& e = FromPalette();
    EXPECT_EQ(e.Name, "Gruppe (3)");
    EXPECT_EQ(e.GroupNumber, 2);
    ASSERT_EQ(project.Groups.Count(), 3);
    tGruppenObj& g = project.Groups[2];
    EXPECT_EQ(e.Group, &g);
    EXPECT_EQ(g.Name, "Gruppe (3)");
    EXPECT_EQ(g.Window, nullptr);
    ASSERT_EQ(g.Elements.Count(), 2);
    const tElement& begin = g.Elements[0];
    const tElement& end = g.Elements[1];
    EXPECT_EQ(typeid(begin), typeid(tGruppenAnfangElement));
    EXPECT_EQ(typeid(end), typeid(tGruppenEndeElement));
    EXPECT_EQ(g.Elements[0].XPos, 400);
    EXPECT_EQ(g.Elements[0].YPos, 75);
    EXPECT_EQ(g.Elements[1].XPos, 400);
    EXPECT_EQ(g.Elements[1].YPos, 450);
    // The new group is complete at once: its entry leads straight to its exit.
    EXPECT_EQ(g.Elements[0].NextElement, &g.Elements[1]);
    EXPECT_EQ(g.Elements[0].Elements, &g.Elements);
    // Entry and exit live in the group's own list, so the three calls leave just three elements in
    // the project's list.
    EXPECT_EQ(project.Elements().Count(), 3);  // the group elements only

    // Edit passes the group's position through OnOpenGroup to the window hook set above, with -1
    // for no selection.
    EXPECT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    EXPECT_EQ(opened, 2);
    // Created otherwise (reading, copies) it gets no group.
    auto* read = dynamic_cast<tGruppeElement*>(main.CreateElement(16, false, &project.Elements(), &project));
    EXPECT_EQ(read->Group, nullptr);
    EXPECT_EQ(project.Groups.Count(), 3);
}

TEST_F(GroupTest, GroupElementBlockAndOutputs) {
    tGruppeElement& e = FromPalette();
    EXPECT_EQ(OwnLines(e), Lines({"  number=0"}));
    // The key is read without regard to case. The failed line below must be refused rather than
    // taken as some number.
    EXPECT_TRUE(e.ParseParam(Tokens("NUMBER = 4")));
    EXPECT_EQ(e.GroupNumber, 4);
    EXPECT_FALSE(e.ParseParam(Tokens("number = x")));
    EXPECT_FALSE(e.PaintsErrorOutput());
    // The point lies inside the place of the error connector. It is not drawn, so the mouse gets
    // no answer there.
    const tPoint err = e.ErrorConnectorTopLeft();
    EXPECT_EQ(e.HitTestOutput(err.X + 1, err.Y + 1, false), 0);
    EXPECT_FALSE(e.ErrorOutputHit);
}

TEST_F(GroupTest, BeginAndEndElements) {
    tGruppeElement& call = FromPalette();
    tGruppenObj& g = *call.Group;
    auto& begin = dynamic_cast<tGruppenAnfangElement&>(g.Elements[0]);
    auto& end = dynamic_cast<tGruppenEndeElement&>(g.Elements[1]);
    // Names come from the messages whatever the file says.
    EXPECT_TRUE(begin.ParseParam(Tokens("name='X'")));
    EXPECT_EQ(begin.Name, "Anfang der Gruppe");
    EXPECT_TRUE(end.ParseParam(Tokens("NAME = 'Y'")));
    EXPECT_EQ(end.Name, "Ende der Gruppe");
    // The begin element reads the start element's keys but writes only its common lines.
    EXPECT_TRUE(begin.ParseParam(Tokens("intvar z")));
    EXPECT_TRUE(begin.ParseParam(Tokens("stop_on_disconnect")));
    EXPECT_EQ(Block(begin), Lines({"", "element 1 of group_begin_type", "  name='Anfang der Gruppe'", "  xpos=400",
                                   "  ypos=75", "  goto 2", "end"}));
    EXPECT_FALSE(begin.AcceptsLink(begin.XPos + 1, begin.YPos + 1, false));
    EXPECT_FALSE(begin.Edit(begin.XPos + 1, begin.YPos + 1));

    // The end element: no outputs, never linked, its goto lines never resolve.
    const tPoint out = end.GotoConnectorTopLeft();
    EXPECT_EQ(end.HitTestOutput(out.X + 1, out.Y + 1, false), 0);
    end.SetLink(&begin);
    EXPECT_EQ(end.NextElement, nullptr);
    // Both lines are taken so that the file reads without complaint, but the exit's ResolveLinks
    // does nothing, and the links stay null.
    EXPECT_TRUE(end.ParseParam(Tokens("goto 1")));
    EXPECT_TRUE(end.ParseParam(Tokens("errorgoto 1")));
    end.ResolveLinks();
    EXPECT_EQ(end.NextElement, nullptr);
    EXPECT_EQ(end.ErrorElement, nullptr);
    // The exit refuses outgoing links only; it remains a valid target.
    EXPECT_TRUE(end.AcceptsLink(end.XPos + 1, end.YPos + 1, false));
    EXPECT_FALSE(end.Edit(end.XPos + 1, end.YPos + 1));
    EXPECT_EQ(Block(end), Lines({"", "element 1 of group_end_type", "  name='Ende der Gruppe'", "  xpos=400",
                                 "  ypos=450", "end"}));
}

// The cases share one element and run in order, so the undo counts add up: Cancel and an unchanged
// name record nothing, and only the third case adds an entry. The group's name must follow the
// element's name each time.
TEST_F(GroupTest, EnterRenamesElementAndGroup) {
    tGruppeElement& e = FromPalette();
    const struct {
        tDialogResult answer;
        const char* typed;
        const char* name;
        size_t undo;
    } cases[] = {
        {tDialogResult::Cancel, "Nein", "Gruppe (1)", 0},
        {tDialogResult::OK, "Gruppe (1)", "Gruppe (1)", 0},
        {tDialogResult::OK, "Ansagen", "Ansagen", 1},
    };
    for (const auto& c : cases) {
        dialogs.gruppe = [&](TGruppeDlg& d) {
            EXPECT_EQ(d.BezeichnerEdit, e.Name);
            d.BezeichnerEdit = c.typed;
            return c.answer;
        };
        EXPECT_TRUE(e.KeyDown(Enter));
        EXPECT_EQ(e.Name, c.name);
        EXPECT_EQ(e.Group->Name, c.name);
        EXPECT_EQ(undo.elements.size(), c.undo);
    }
    EXPECT_EQ(undo.snapshots[0]->Name, "Gruppe (1)");
    // Another key is left unhandled for the caller.
    EXPECT_FALSE(e.KeyDown(27));

    // Painting shows the group's name.
    e.Group->Name = "Neu";
    EXPECT_EQ(e.ShownName(), "Neu");
}

// GroupNumber alone binds nothing: while Group is null the element keeps its own name, and Enter
// changes just that name, with one undo entry.
TEST_F(GroupTest, UnboundGroupElementRenamesOnlyItself) {
    auto& e = dynamic_cast<tGruppeElement&>(*main.CreateElement(16, false, &project.Elements(), &project));
    e.GroupNumber = 7;
    e.Name = "Eigen";
    EXPECT_EQ(e.ShownName(), "Eigen");
    dialogs.gruppe = [](TGruppeDlg& d) {
        d.BezeichnerEdit = "Anders";
        return tDialogResult::OK;
    };
    EXPECT_TRUE(e.KeyDown(Enter));
    EXPECT_EQ(e.Name, "Anders");
    EXPECT_EQ(undo.elements.size(), 1u);
}

// Two elements calling group 0 and one calling a group that does not exist, as read from a file.
class GroupFileTest : public ProjectFileTest {
protected:
    // The names stored in elements 1 and 2 differ from the name of group 0, Neu, so a test can
    // tell which one is used. Element 3 calls group 5, which the file does not contain, and stays
    // unbound.
    tProjectModel& Read() {
        tProjectModel* w = LoadText(Lines({
            "voice_version='III/338'", "project 'p'", "",                                     //
            "element 1 of group_type", "  name='Alt'", "  xpos=0", "  ypos=0", "  number=0", "end",            //
            "element 2 of group_type", "  name='Zweiter'", "  xpos=100", "  ypos=0", "  number=0", "end",      //
            "element 3 of group_type", "  name='Eigen'", "  xpos=200", "  ypos=0", "  number=5", "end",        //
            "group 0 'Neu'",                                                                   //
            "element 1 of group_begin_type", "  name='x'", "  xpos=0", "  ypos=0", "  goto 2", "end",          //
            "element 2 of group_end_type", "  name='y'", "  xpos=0", "  ypos=200", "end",                     //
            "group_end", "end_project", ""}));
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(prompts.shown.empty());
        return *w;
    }
    // Painting has a side effect here: a bound element takes over its group's name, so anything
    // about the unpainted state must be checked before this call.
    static std::string Shown(tFileElement& e) {
        RecordingCanvas c;
        e.Paint(c, false);
        return c.texts.empty() ? std::string() : c.texts[0].Text;
    }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

// The rename goes through the first element only; the second must still save and show Hilfe,
// because both take the name from the group they share.
TEST_F(GroupFileTest, BoundElementsShowAndSaveTheGroupsCurrentName) {
    tProjectModel& w = Read();
    auto& first = dynamic_cast<tGruppeElement&>(w.Elements()[0]);
    auto& second = dynamic_cast<tGruppeElement&>(w.Elements()[1]);
    auto& unbound = dynamic_cast<tGruppeElement&>(w.Elements()[2]);
    dialogs.gruppe = [](TGruppeDlg& d) {
        d.BezeichnerEdit = "Hilfe";
        return tDialogResult::OK;
    };
    const struct {
        const char* step;
        std::function<void()> act;
        std::string group;
    } steps[] = {
        {"as read", [] {}, "Neu"},
        {"renamed through the first", [&] { EXPECT_TRUE(first.KeyDown(Enter)); }, "Hilfe"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        // Written before any paint took the name over.
        ASSERT_TRUE(main.SaveProject(w));
        const std::string file = ReadFile("p/p.trx");
        // The leading blanks and the key keep the group's own line out of this count; the two hits
        // are the two bound elements.
        EXPECT_EQ(Count(file, "  name='" + s.group + "'\r\n"), 2);
        EXPECT_EQ(Count(file, "  name='Eigen'\r\n"), 1);
        EXPECT_EQ(Count(file, "group 0 '" + s.group + "'\r\n"), 1);
        EXPECT_EQ(Shown(first), s.group);
        EXPECT_EQ(Shown(second), s.group);
        EXPECT_EQ(Shown(unbound), "Eigen");
    }
}

TEST_F(GroupFileTest, TheGroupEndPaintsNoOutputAndNoLine) {
    tProjectModel& w = Read();
    tElementList& group = w.Groups[0].Elements;
    auto& end = dynamic_cast<tGruppenEndeElement&>(group[1]);
    // The field is set directly because SetLink on the exit would store null.
    end.NextElement = &group[0];  // even a link copied into it is not drawn
    for (const bool printing : {false, true}) {
        RecordingCanvas c;
        end.Paint(c, printing);
        // One picture means the element itself without a connector; its name is still drawn as the
        // single text.
        ASSERT_EQ(c.pictures.size(), 1u) << printing;
        EXPECT_EQ(c.pictures[0].Resource, 1018);
        EXPECT_TRUE(c.lines.empty()) << printing;
        EXPECT_EQ(c.texts.size(), 1u);
    }
}

// ---- Project window --------------------------------------------------------------------------

TEST(ProjectWindow, AutoScroll) {
    // The step is a whole hundredth of the range in this example: 1550 gives 15 and 1100 gives 11,
    // with the fraction dropped.
    const tScrollRanges r = ScrollRanges(tProjectModel::DefaultDiagramWidth, tProjectModel::DefaultDiagramHeight, 25);
    EXPECT_EQ(r.Horizontal, 1550);
    EXPECT_EQ(r.Vertical, 1100);
    EXPECT_EQ(ScrollStep(r.Horizontal), 15);
    // The point 5,395 in a window of 600 by 400 is near the left and bottom edges, so it scrolls
    // left by 15 and down by 11.
    const tScrollDelta d = AutoScrollDelta(5, 395, 600, 400, r);
    EXPECT_EQ(d.X, -15);
    EXPECT_EQ(d.Y, 11);
    const tScrollDelta none = AutoScrollDelta(300, 200, 600, 400, r);
    EXPECT_EQ(none.X, 0);
    EXPECT_EQ(none.Y, 0);
    // Beyond an edge the step does not grow: 700 lies right of the window and -3 above it, and
    // both give the plain step.
    const tScrollDelta outside = AutoScrollDelta(700, -3, 600, 400, r);
    EXPECT_EQ(outside.X, 15);
    EXPECT_EQ(outside.Y, -11);
}

// A group window works on the group's own element list, but the undo history moves: attaching
// takes it into the window, and detaching hands it back.
TEST(ProjectWindow, GroupWindowSharesTheGroupAndSwapsItsHistory) {
    tProjectModel project;
    project.BuildFolderLists("D:\\p\\", "D:\\");
    project.Zoom = 50;
    project.Groups.Add(std::make_unique<tGruppenObj>());
    tGruppenObj& g = project.Groups[0];
    // One entry is enough to see in which list the history is at each moment.
    g.UndoList.Add(std::make_unique<tUndoEvent>());
    {
        tProjectModel window;
        AttachGroupWindow(window, project, g, 0);
        EXPECT_EQ(&window.Elements(), &g.Elements);
        EXPECT_EQ(&window.Project(), &project);
        EXPECT_EQ(window.UndoList.Count(), 1);
        EXPECT_TRUE(g.UndoList.Empty());
        EXPECT_EQ(window.WaveFolders, project.WaveFolders);
        EXPECT_EQ(window.Zoom, 50);
        // The entry has left the group's list, yet the project still counts as modified while the
        // window holds it.
        EXPECT_TRUE(project.Modified());
        // Detaching must come before the window is destroyed at the end of this scope, or the
        // group would lose its history and keep a pointer to a dead window.
        DetachGroupWindow(window);
        EXPECT_EQ(g.Window, nullptr);
        EXPECT_NE(&window.Elements(), &g.Elements);
    }
    EXPECT_EQ(g.UndoList.Count(), 1);
    // The window received a copy of the folder list, so the project's own three folders are still
    // there.
    EXPECT_EQ(project.WaveFolders.size(), 3u);
}

}  // namespace
}  // namespace tavrix::designer::test
