// The undo command, the undo menu entry, edits, keys, and undoing whole sequences of changes.
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "UndoTestSupport.h"
#include "tavrix/platform/PathMap.h"
#include "TempPath.h"

namespace tavrix::designer::test {
namespace {

// Runs the undo command against a small test project and checks that elements, undo lists and the
// menu entry return to their earlier state. The fixture's helpers change the diagram and push the
// matching event the way the mouse code does; a test then calls UndoMenuClick, which takes back
// the newest event first. State from before a change has to be in the event before the change is
// made, because undo has nothing else to restore from. Later fixtures build on this one: one sends
// keys through HandleKeyDown, the other replays whole sequences on a freshly built graph and
// undoes them completely.
class UndoCommandsTest : public UndoTest {
protected:
    // What the mouse records (the canvas's mouse handling records the same events).
    tFileElement& Insert(int type, int x, int y) {
        tFileElement* e = D().OnCreateElement(D(), type, true, &List());
        e->XPos = x;
        e->YPos = y;
        // The item needs no snapshot, since undoing an insertion only removes the element.
        auto event = NewUndoEvent(ueNewElement, e->Name);
        AddUndoItem(*event, uiInserted, e);
        D().PushUndoEvent(std::move(event));
        return *e;
    }
    // The list must not be empty, because the event is named after moved[0]. Moving A, B and C
    // gives one event named after A followed by "...", while moving a single element uses its
    // plain name.
    void Move(std::vector<tFileElement*> moved, int dx, int dy) {
        const bool several = moved.size() > 1;
        auto event = NewUndoEvent(several ? ueMovedSeveral : ueMoved, moved[0]->Name + (several ? "..." : ""));
        for (tFileElement* e : moved) {
            // The position is recorded before the offsets are added; the other way round, undo
            // would put the element where it already is.
            AddUndoItem(*event, uiMoved, e, std::make_unique<tPositionRecord>(*e));
            e->XPos += dx;
            e->YPos += dy;
        }
        D().PushUndoEvent(std::move(event));
    }
    // Kind 8 from a free output, else 6 turned into 9 (another target) or 7 (none).
    void Link(tFileElement& source, tFileElement* target) {
        // Read before the link is cleared below, because the same answer is needed again at the
        // end to decide whether the event gets its final kind.
        const bool linked = source.NextElement != nullptr;
        auto event = NewUndoEvent(linked ? ueUnlinking : ueLinked, source.Name);
        // The snapshot has to hold the old NextElement, so it is taken before the link is touched.
        AddUndoItem(*event, uiChanged, &source, D().TakeSnapshot(source));
        D().PushUndoEvent(std::move(event));
        // Clearing first means a null target simply leaves the output free.
        source.NextElement = nullptr;
        if (target) source.SetLink(target);
        if (linked) {
            // The event is already in the list, so its kind is changed in place. The push
            // refreshed the menu with the interim kind 6, and OnChange is needed to show the final
            // one.
            D().LastUndoEvent()->Kind = target ? ueRelinked : ueUnlinked;
            D().OnChange(D());
        }
    }
    void EditName(tFileElement& e, const std::string& name) {
        // The name is captured by value because the handler stays in dialogs.play after this
        // helper returns.
        dialogs.play = [name](TPlayDlg& d) {
            d.BezeichnerEdit = name;
            return tDialogResult::OK;
        };
        // One unit inside the element's top left corner, so the point hits it. Edit also returns
        // true when nothing was changed, so the result says nothing about recording.
        EXPECT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    }
};

TEST_F(UndoCommandsTest, MenuCaptionPerEventKind) {
    // The index is the event kind, 0 to 11. Kinds 6 and 7 share one caption, so the menu does not
    // tell an unlinking in progress from a finished one.
    const char* captions[] = {
        "Neues Element",       "Element eingef\xFCgt",     "Elemente eingef\xFCgt",    "Element ver\xE4ndert",
        "Element verschoben",  "Elemente verschoben",      "Verbindung gel\xF6scht",   "Verbindung gel\xF6scht",
        "Verbindung hergestellt", "Verbindung ver\xE4ndert", "Element gel\xF6scht",     "Elemente gel\xF6scht",
    };
    commands.DiagramChange(&D());
    EXPECT_EQ(menu, (tUndoMenuState{UndoPrefix + "nicht m\xF6glich", false}));
    for (int kind = 0; kind <= 11; ++kind) {
        // Events without items are enough here: the caption depends only on the kind and name of
        // the newest event.
        D().PushUndoEvent(NewUndoEvent(kind, "Ruf beenden"));
        EXPECT_EQ(menu, (tUndoMenuState{UndoPrefix + captions[kind] + " (Ruf beenden)", true})) << kind;
    }
    // Without a diagram the entry is disabled, even though twelve events are still waiting in the
    // project's list.
    commands.DiagramChange(nullptr);
    EXPECT_FALSE(menu.Enabled);
}

TEST_F(UndoCommandsTest, MenuCaptionsOfRealChanges) {
    tFileElement& play = Add(Play, 0, 0);
    tFileElement& end = Add(Disconnect, 0, 200);
    play.Selected = true;
    Add(Play, 100, 0).Selected = true;
    // Two selected elements make the paste a kind 2 event, named after the first one plus "...".
    D().CopySelection();
    D().Paste(false);
    EXPECT_EQ(menu.Caption, UndoPrefix + "Elemente eingef\xFCgt (Ansage abspielen...)");
    // The output is occupied beforehand so that Link goes from kind 6 to 9 instead of recording a
    // first connection as kind 8.
    end.NextElement = &play;
    Link(end, &end);
    EXPECT_EQ(menu.Caption, UndoPrefix + "Verbindung ver\xE4ndert (Ruf beenden)");
}

// The save empties the undo lists and then refreshes the menu entry.
TEST_F(UndoCommandsTest, SavingDisablesTheEntry) {
    std::string tmplPath = tavrix::testsupport::TempPath("tavrix-undo-XXXXXX");
    // mkdtemp writes the generated name into this buffer, so it must be writable and stay alive as
    // long as tmpl is used.
    char* tmpl = tmplPath.data();
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    platform::PathMapper paths(tmpl);
    paths.setDriveRoot('D', tmpl);
    // With drive D mapped to the temporary folder, D:\a\a.trx resolves to a/a.trx below it, so
    // folder a is made ahead of the save.
    std::filesystem::create_directories(std::string(tmpl) + "/a");
    main.Paths = &paths;
    main.DataFolder = "D:\\";
    a->project.ProjectFile = "D:\\a\\a.trx";
    // Connects the main window's notification to the undo menu; without it the entry would stay
    // enabled after the save has emptied the list.
    main.DiagramChange = [this](tProjectModel& w) { commands.DiagramChange(w); };
    Insert(Play, 0, 0);
    EXPECT_TRUE(menu.Enabled);
    EXPECT_TRUE(main.SaveProject(a->project));
    EXPECT_TRUE(Undo().Empty());
    EXPECT_FALSE(menu.Enabled);
    std::filesystem::remove_all(tmpl);
}

TEST_F(UndoCommandsTest, EachItemKindIsTakenBack) {
    tFileElement& e = Insert(Play, 10, 10);
    // Three events are now stacked: insertion, move to (15, 17) and rename. They come off in the
    // opposite order below.
    Move({&e}, 5, 7);
    EditName(e, "neu");
    EXPECT_EQ(Newest().Kind, ueChanged);
    // The event carries the new name, while the old one is kept in the item's snapshot.
    EXPECT_EQ(Newest().ElementName, "neu");

    commands.UndoMenuClick(&D());  // kind 1
    EXPECT_EQ(e.Name, "Ansage abspielen");
    commands.UndoMenuClick(&D());  // kind 2
    EXPECT_EQ(e.XPos, 10);
    EXPECT_EQ(e.YPos, 10);
    commands.UndoMenuClick(&D());  // kind 0
    // Undoing the insertion removes the element, so e must not be read from here on.
    EXPECT_TRUE(List().Empty());
    EXPECT_FALSE(menu.Enabled);
}

// Kinds 0 to 2 act only on an element that is still in the diagram.
TEST_F(UndoCommandsTest, ItemsOfElementsNoLongerThereAreSkipped) {
    tFileElement& e = Add(Play, 10, 10);
    tFileElement& other = Add(Play, 50, 50);
    auto event = NewUndoEvent(ueMoved, "x");
    // The record is taken from the other element on purpose: if the item were applied by mistake,
    // XPos would become 50 and the check below would notice.
    AddUndoItem(*event, uiMoved, &e, std::make_unique<tPositionRecord>(other));
    AddUndoItem(*event, uiInserted, &e);
    D().PushUndoEvent(std::move(event));
    // Take hands over ownership, which keeps the element alive so its position can still be read
    // after the undo.
    std::unique_ptr<tFileElement> outside = List().Take(Index(&e));  // gone meanwhile
    commands.UndoMenuClick(&D());
    EXPECT_EQ(outside->XPos, 10);
    EXPECT_EQ(List().Count(), 1);
}

TEST_F(UndoCommandsTest, AnEditRecordsOnlyAConfirmedChange) {
    tFileElement& e = Add(Play, 0, 0);
    EditName(e, "Ansage abspielen");  // unchanged
    // A changed name with Cancel must be dropped just like an unchanged name with OK; only the
    // combination of change and OK leaves an event.
    dialogs.play = [](TPlayDlg& d) {
        d.BezeichnerEdit = "anders";
        return tDialogResult::Cancel;
    };
    EXPECT_TRUE(e.Edit(1, 1));
    EXPECT_TRUE(Undo().Empty());
    EditName(e, "anders");
    ASSERT_EQ(Undo().Count(), 1);
    EXPECT_EQ(Newest().Kind, ueChanged);
    ASSERT_EQ(Newest().Items.Count(), 1);
    EXPECT_EQ(Newest().Items[0].Kind, uiChanged);
    EXPECT_EQ(Newest().Items[0].Snapshot->Name, "Ansage abspielen");
}

// An edit started from a canvas is recorded there, whatever the main window's recorder is: a
// group window's canvas for an element of the group, the project's for one of the project.
TEST_F(UndoCommandsTest, AnEditIsRecordedByTheCanvasItWasStartedFrom) {
    // With no recorder in the main window, an event can only come from the canvas that received
    // the click or key.
    main.Undo = nullptr;
    tGruppeElement& call = static_cast<tGruppeElement&>(Add(GroupType, 300, 0));
    tFileElement& outside = Add(Play, 0, 0);
    tProjectModel groupWindow;
    AttachGroupWindow(groupWindow, a->project, *call.Group, 0);
    TVoiceDiagramm groupCanvas{groupWindow};
    commands.Wire(groupCanvas);
    tFileElement* inside = main.CreateElement(Play, false, &groupWindow.Elements(), &groupWindow);
    ASSERT_NE(inside, nullptr);
    inside->XPos = inside->YPos = 200;
    dialogs.play = [](TPlayDlg& d) {
        d.BezeichnerEdit = "anders";
        return tDialogResult::OK;
    };
    dialogs.gruppe = [](TGruppeDlg& d) {
        d.BezeichnerEdit = "Hilfe";
        return tDialogResult::OK;
    };
    // Each case pairs an action with the list that must grow and the element its event must name.
    const struct {
        const char* what;
        std::function<void()> edit;
        const tUndoList& list;
        const tFileElement& element;
    } cases[] = {
        {"double click in the group window",
         [&] { groupCanvas.MouseDown(tMouseButton::Left, ssLeft | ssDouble, 201, 201); }, groupWindow.UndoList,
         *inside},
        {"double click in the project window", [&] { D().MouseDown(tMouseButton::Left, ssLeft | ssDouble, 1, 1); },
         a->project.UndoList, outside},
        {"Enter on the group element", [&] {
             SelectOnly(List(), {&call});
             D().HandleKeyDown(KeyEnter, 0);
         },
         a->project.UndoList, call},
    };
    // Expected lengths of both lists, so an event landing in the wrong one is noticed as well.
    // After the three cases they are 1 and 2.
    size_t inGroup = 0, inProject = 0;
    for (const auto& c : cases) {
        c.edit();
        (&c.list == &groupWindow.UndoList ? inGroup : inProject) += 1;
        EXPECT_EQ(static_cast<size_t>(groupWindow.UndoList.Count()), inGroup) << c.what;
        EXPECT_EQ(static_cast<size_t>(a->project.UndoList.Count()), inProject) << c.what;
        ASSERT_FALSE(c.list.Empty()) << c.what;
        const tUndoEvent& event = c.list[c.list.Count() - 1];
        EXPECT_EQ(event.Kind, ueChanged) << c.what;
        EXPECT_EQ(event.Items[0].Element, &c.element) << c.what;
        EXPECT_EQ(main.Undo, nullptr) << c.what;
    }
    EXPECT_EQ(menu.Caption, UndoPrefix + "Element ver\xE4ndert (Hilfe)");
    // Each canvas undoes from its own list: this click takes back the group's rename and leaves
    // the edit inside the group window alone.
    commands.UndoMenuClick(&D());
    EXPECT_EQ(call.Group->Name, "Gruppe (1)");
    commands.UndoMenuClick(&groupCanvas);
    EXPECT_EQ(inside->Name, "Ansage abspielen");
    // The group belongs to the project and outlives this local window, so the two are separated
    // before the window goes out of scope.
    DetachGroupWindow(groupWindow);
}

// ---- Keys ----------------------------------------------------------------------------------

class KeyTest : public UndoCommandsTest {
protected:
    void SetUp() override {
        // Runs first because the hooks below are set on the diagram that D() returns.
        UndoCommandsTest::SetUp();
        D().OnSelectionChange = [this](TVoiceDiagramm&) { ++selectionChanges; };
        D().OnKeyPress = [this](TVoiceDiagramm&, int key) { pressed.push_back(key); };
        D().OnInvalidate = [this] { ++repaints; };
        commands.ScrollPosition = [](TVoiceDiagramm&) { return tPoint{300, 400}; };
    }
    int selectionChanges = 0, repaints = 0;
    std::vector<int> pressed;
};

TEST_F(KeyTest, CtrlKeysCopyPasteAndCut) {
    tFileElement& e = Add(Play, 10, 10);
    e.Selected = true;
    D().HandleKeyDown('C', ssCtrl);
    EXPECT_EQ(clipboard.Count(), 1);
    // Shift held along with Ctrl does not stop the paste.
    D().HandleKeyDown('V', ssCtrl | ssShift);
    ASSERT_EQ(List().Count(), 2);
    EXPECT_EQ(List()[1].XPos, 300);  // at the origin of the visible part
    EXPECT_EQ(List()[1].YPos, 400);
    // Only one of the two elements goes, because the paste moved the selection from the original
    // to the copy.
    D().HandleKeyDown('X', ssCtrl);
    EXPECT_EQ(List().Count(), 1);
    D().HandleKeyDown('A', ssCtrl);
    D().HandleKeyDown(KeyEnter, ssCtrl);
    EXPECT_EQ(List().Count(), 1);
    // The paste and the cut; copying records nothing.
    EXPECT_EQ(Undo().Count(), 2);
    // One for each of the five Ctrl combinations, including Ctrl+A and Ctrl+Enter, which change
    // nothing.
    EXPECT_EQ(selectionChanges, 5);
    EXPECT_TRUE(pressed.empty());  // Ctrl combinations reach neither the elements nor the shell
}

// An empty clipboard pastes nothing and records nothing; frames it cleared are painted away.
TEST_F(KeyTest, AnEmptyPasteRepaintsOnlyWhenItClearedASelection) {
    tFileElement& e = Add(Play, 10, 10);
    const struct {
        bool selected;
        int repaints;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        e.Selected = c.selected;
        // The counter runs on across cases, so it is reset after the selection is set and before
        // the key.
        repaints = 0;
        D().HandleKeyDown('V', ssCtrl);
        EXPECT_FALSE(e.Selected);
        EXPECT_EQ(repaints, c.repaints) << c.selected;
        EXPECT_TRUE(Undo().Empty());
        EXPECT_EQ(List().Count(), 1);
    }
}

TEST_F(KeyTest, OtherKeysGoToTheSelectedElementsAndTheShell) {
    D().HandleKeyDown(KeyF5, 0);  // nothing selected
    EXPECT_EQ(pressed, std::vector<int>{KeyF5});
    tGruppeElement& g = static_cast<tGruppeElement&>(Add(GroupType));
    tGruppeElement& unselected = static_cast<tGruppeElement&>(Add(GroupType));
    g.Selected = true;
    D().HandleKeyDown(KeyEnter, ssCtrl);  // not for the elements
    EXPECT_EQ(dialogs.shown, 0);
    EXPECT_EQ(selectionChanges, 1);
    // The selected element does not react to this key, so nothing is repainted, yet the shell
    // still receives it.
    D().HandleKeyDown('A', ssShift);
    EXPECT_EQ(repaints, 0);
    EXPECT_EQ(dialogs.shown, 0);
    D().HandleKeyDown(KeyEnter, 0);  // the group element answers with its rename dialog
    // One dialog, not two: the unselected group element is not asked.
    EXPECT_EQ(dialogs.shown, 1);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(pressed, (std::vector<int>{KeyF5, 'A', KeyEnter}));
    EXPECT_EQ(selectionChanges, 1);
    EXPECT_FALSE(unselected.Selected);
}

// ---- Undoing everything gives back the original graph ---------------------------------------

class UndoAllTest : public UndoCommandsTest {
public:
    using UndoCommandsTest::EditName;
    using UndoCommandsTest::Insert;
    using UndoCommandsTest::Link;
    using UndoCommandsTest::Move;
    using UndoTest::D;
    using UndoTest::List;
    // These point into window a of the latest Build and go stale as soon as the next Build
    // replaces that window.
    tFileElement *A = nullptr, *B = nullptr, *C = nullptr, *G = nullptr;

    // Starts each sequence from new windows with empty undo lists, so nothing carries over from
    // the one before.
    void Build() {
        a = std::make_unique<Window>(commands, "a");
        b = std::make_unique<Window>(commands, "b");
        // The recorder still refers to the diagram of the replaced window and must be moved to the
        // new one before anything is recorded.
        main.Undo = &D();
        clipboard.Clear();
        A = &Add(Play, 100, 100);
        B = &Add(Play, 100, 300);
        C = &Add(Disconnect, 300, 300);
        G = &Add(GroupType, 500, 100);
        // Stays last in the list; the last sequence finds it by that position.
        Add(GroupType, 600, 100);
        // A, B and C form a ring and G also leads to C, so cutting an element breaks links held by
        // elements that stay, and undo has to mend them.
        A->NextElement = B;
        B->NextElement = C;
        C->NextElement = A;
        G->NextElement = C;
        Add(Play, 0, 0, b.get());
    }
    void Cut(std::initializer_list<tFileElement*> s) {
        SelectOnly(List(), s);
        D().CutSelection();
    }
    void Copy(std::initializer_list<tFileElement*> s) {
        SelectOnly(List(), s);
        D().CopySelection();
    }
    // Relies on each click removing one event from the list; otherwise the loop would not end.
    void UndoAll(TVoiceDiagramm& d) {
        while (!d.UndoList().Empty()) commands.UndoMenuClick(&d);
    }
};

struct Sequence {
    const char* name;
    // Receives the fixture when it runs, because A, B, C and G only get their values in Build,
    // after the table is made.
    std::function<void(UndoAllTest&)> run;
};

TEST_F(UndoAllTest, EverySequenceUndoesToTheOriginal) {
    const Sequence sequences[] = {
        {"insert", [](UndoAllTest& u) { u.Insert(Play, 5, 5); }},
        {"edit", [](UndoAllTest& u) { u.EditName(*u.A, "x"); }},
        {"move one", [](UndoAllTest& u) { u.Move({u.B}, 10, 10); }},
        {"move several", [](UndoAllTest& u) { u.Move({u.A, u.B, u.C}, -10, 20); }},
        {"connect", [](UndoAllTest& u) { u.Link(u.Insert(Play, 0, 0), u.A); }},
        {"re-link", [](UndoAllTest& u) { u.Link(*u.A, u.C); }},
        {"unlink", [](UndoAllTest& u) { u.Link(*u.B, nullptr); }},
        {"cut one", [](UndoAllTest& u) { u.Cut({u.B}); }},
        {"cut linked pair", [](UndoAllTest& u) { u.Cut({u.A, u.B}); }},
        {"cut all", [](UndoAllTest& u) { u.Cut({u.A, u.B, u.C, u.G}); }},
        {"paste here twice",
         [](UndoAllTest& u) {
             u.Copy({u.A, u.B});
             u.D().Paste(false);
             u.D().Paste(false);
         }},
        {"cut, paste, edit and move the pasted",
         [](UndoAllTest& u) {
             u.Cut({u.B, u.C});
             u.D().Paste(false);
             // Pasted elements are appended, so the last entry is one of the copies.
             tFileElement& p = u.List()[u.List().Count() - 1];
             u.Move({&p}, 40, 0);
             u.Link(p, u.A);
         }},
        {"group cut with its group",
         [](UndoAllTest& u) {
             // G is the only caller of its group, so the group goes too. The move afterwards has
             // to be undone before the group can return.
             u.Cut({u.G});
             u.Move({u.A}, 1, 1);
         }},
        {"group cut then pasted back",
         [](UndoAllTest& u) {
             tGruppeElement& second = static_cast<tGruppeElement&>(u.List()[u.List().Count() - 1]);
             u.Copy({&second});
             // Gives the second group another caller, so the following cut removes only G's group
             // and the second one moves from number 1 to 0.
             u.D().Paste(false);
             u.Cut({u.G, &second});
             u.D().Paste(false);
         }},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        Build();
        GraphState before(List());
        // Addresses are kept rather than names, because undo must bring back the same group
        // objects in the same order.
        std::vector<tGruppenObj*> groups;
        for (tGruppenObj& g : a->project.Groups) groups.push_back(&g);
        s.run(*this);
        // Without this, a sequence that recorded nothing and changed nothing would pass.
        EXPECT_FALSE(Undo().Empty());
        UndoAll(D());
        EXPECT_TRUE(before.Matches(List()));
        ASSERT_EQ(a->project.Groups.Count(), static_cast<int>(groups.size()));
        for (size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(&a->project.Groups[static_cast<int>(i)], groups[i]);
    }
}

TEST_F(UndoAllTest, PasteIntoAnotherDiagramUndoesThere) {
    Build();
    GraphState before(b->project.Elements());
    Copy({A, B, C});
    b->diagram.Paste(false);
    b->diagram.Paste(true);
    // One element from Build plus three from each of the two pastes.
    EXPECT_EQ(b->project.Elements().Count(), 7);
    // Copying records nothing, and the pastes belong to the receiving diagram's list.
    EXPECT_TRUE(Undo().Empty());
    UndoAll(b->diagram);
    EXPECT_TRUE(before.Matches(b->project.Elements()));
}

}  // namespace
}  // namespace tavrix::designer::test
