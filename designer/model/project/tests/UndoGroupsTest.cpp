// Group elements on the clipboard and in undo, and the checks before cut, copy and paste.
#include "UndoTestSupport.h"

namespace tavrix::designer::test {
namespace {

// Follows group elements and the groups they call through cut, copy, paste and undo. A group
// disappears with the last element that calls it, after a question; groups behind it move down one
// place and their callers' numbers follow, and undo has to reverse all of that with the same
// objects. The tests drive the canvas and the undo command, then compare the element list, group
// list, clipboard and recorded prompts. The last part covers CanEditElements, the check that
// refuses an operation or, for a paste, also sets its origin.
const std::string Question45 = "Das L\xF6schen des letzten Gruppenelementes l\xF6scht die gesamte Gruppe. Fortfahren ?";

// A project with groups 0, 1 and 2 and one element calling each.
class GroupUndoTest : public UndoTest {
protected:
    void SetUp() override {
        UndoTest::SetUp();
        // Each added element brings a group of its own, so g[n] calls group n for n = 0, 1 and 2.
        for (int n = 0; n < 3; ++n) g[n] = &static_cast<tGruppeElement&>(Add(GroupType, 100 * n, 0));
        for (int n = 0; n < 3; ++n) group[n] = &Groups()[n];
        ASSERT_EQ(g[2]->GroupNumber, 2);
    }
    runtime::tObjList<tGruppenObj>& Groups() { return a->project.Groups; }
    // Another element calling group n.
    tGruppeElement& Caller(int n) {
        // Creating the element this way adds no group, so number and pointer are set by hand and
        // must name the same group.
        auto& e = static_cast<tGruppeElement&>(*main.CreateElement(GroupType, false, &List(), &a->project));
        e.GroupNumber = n;
        e.Group = group[n];
        return e;
    }
    // Indexed by the original numbers. After a cut, the entries still point to the removed
    // objects, which the undo event keeps alive.
    tGruppeElement* g[3] = {};
    tGruppenObj* group[3] = {};
};

TEST_F(GroupUndoTest, AnsweringNoChangesNothing) {
    Select({g[0]});
    // Fills the clipboard beforehand, so that the refused cut can be seen to leave its content
    // alone.
    D().CopySelection();
    SelectOnly(List(), {g[1]});
    prompts.answer = tPromptAnswer::No;
    D().CutSelection();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].Text, Question45);
    EXPECT_EQ(prompts.shown[0].Caption, "Achtung");
    EXPECT_EQ(prompts.shown[0].Icon, tPromptIcon::Question);
    EXPECT_EQ(prompts.shown[0].Buttons, tPromptButtons::YesNo);
    EXPECT_EQ(List().Count(), 3);
    EXPECT_EQ(Groups().Count(), 3);
    EXPECT_EQ(g[2]->GroupNumber, 2);
    EXPECT_TRUE(Undo().Empty());
    ASSERT_EQ(clipboard.Count(), 1);
}

TEST_F(GroupUndoTest, CuttingTheLastCallerRemovesTheGroupAndUndoBringsItBack) {
    // Group 1 is open in a window with a history of its own.
    tProjectModel groupWindow;
    AttachGroupWindow(groupWindow, a->project, *group[1], 1);
    // Recorded while the window is open; the checks below expect to find it in the group's own
    // list after the window has closed.
    groupWindow.UndoList.Add(NewUndoEvent(ueNewElement, "x"));
    tGruppenObj* closed = nullptr;
    // Stands in for the main window: it notes which group was closed and detaches its window,
    // which the cut needs before the group leaves the project.
    commands.CloseGroupWindow = [&](tGruppenObj& grp) {
        closed = &grp;
        DetachGroupWindow(*grp.Window);
    };

    Select({g[1]});
    D().CutSelection();
    EXPECT_EQ(closed, group[1]);
    EXPECT_EQ(group[1]->Window, nullptr);
    EXPECT_EQ(group[1]->UndoList.Count(), 1);  // the history stays with the group
    ASSERT_EQ(Groups().Count(), 2);
    // Group 2 has closed the gap at position 1, so its caller goes from 2 to 1, while group 0 lies
    // before the gap and keeps its number.
    EXPECT_EQ(&Groups()[1], group[2]);
    EXPECT_EQ(g[2]->GroupNumber, 1);
    EXPECT_EQ(g[0]->GroupNumber, 0);
    // No copy is kept of an element whose group has gone, as it would have nothing to call.
    EXPECT_EQ(clipboard.Count(), 0);
    tUndoEvent& ev = Newest();
    EXPECT_EQ(ev.Kind, ueDeletedSeveral);  // the element and its group
    ASSERT_EQ(ev.Items.Count(), 2);
    EXPECT_EQ(ev.Items[0].Kind, uiDeleted);
    EXPECT_EQ(ev.Items[1].Kind, uiGroupRemoved);
    // The old position, needed to put the group back between groups 0 and 2 instead of at the end.
    EXPECT_EQ(ev.Items[1].GroupIndex, 1);

    commands.UndoMenuClick(&D());
    EXPECT_NE(Index(g[1]), -1);
    EXPECT_EQ(g[1]->GroupNumber, 1);
    // Reinserting at position 1 pushes the later group back from 1 to 2.
    EXPECT_EQ(g[2]->GroupNumber, 2);
    EXPECT_EQ(g[0]->GroupNumber, 0);
    ASSERT_EQ(Groups().Count(), 3);
    EXPECT_EQ(&Groups()[1], group[1]);
    EXPECT_EQ(group[1]->UndoList.Count(), 1);
}

TEST_F(GroupUndoTest, AGroupWithAnotherCallerStaysAndItsCopyKeepsTheNumber) {
    // With a second caller, group 1 survives the cut, so no question is asked and the copy may
    // stay on the clipboard.
    tGruppeElement& second = Caller(1);
    Select({g[1]});
    D().CutSelection();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(Groups().Count(), 3);
    ASSERT_EQ(clipboard.Count(), 1);
    auto& copy = static_cast<tGruppeElement&>(clipboard[0]);
    EXPECT_EQ(copy.GroupNumber, 1);
    EXPECT_EQ(g[1]->GroupNumber, -2);  // held by the undo event

    D().Paste(false);
    auto& pasted = static_cast<tGruppeElement&>(List()[List().Count() - 1]);
    EXPECT_EQ(pasted.GroupNumber, 1);
    EXPECT_EQ(pasted.Group, group[1]);
    EXPECT_EQ(second.GroupNumber, 1);

    // Newest first: the paste has to go before the cut can be taken back.
    commands.UndoMenuClick(&D());  // the paste
    commands.UndoMenuClick(&D());  // the cut
    EXPECT_EQ(g[1]->GroupNumber, 1);
}

// Two selected callers of one group: one question, the group goes once, and undo restores all.
TEST_F(GroupUndoTest, BothCallersOfAGroupCutTogether) {
    tGruppeElement& second = Caller(1);
    // Taken after the second caller is added, so undo has to restore both callers and their
    // numbers.
    GraphState before(List());
    Select({g[1], &second});
    D().CutSelection();
    EXPECT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(Groups().Count(), 2);
    EXPECT_EQ(g[2]->GroupNumber, 1);
    EXPECT_EQ(clipboard.Count(), 0);
    commands.UndoMenuClick(&D());
    EXPECT_TRUE(before.Matches(List()));
    EXPECT_EQ(&Groups()[1], group[1]);
}

// A copy finds the group it was copied with, wherever that group has moved to.
TEST_F(GroupUndoTest, APastedCopyCallsItsOwnGroupAfterRenumbering) {
    Select({g[1]});
    D().CutSelection();  // group 2 moves to position 1
    SelectOnly(List(), {g[2]});
    D().CopySelection();
    // The number at the time of copying. After the undo below, position 1 belongs to another group
    // again, so binding by number alone would give group[1] instead of group[2].
    EXPECT_EQ(static_cast<tGruppeElement&>(clipboard[0]).GroupNumber, 1);
    EXPECT_EQ(static_cast<tGruppeElement&>(clipboard[0]).Group, nullptr);  // no pointer kept
    commands.UndoMenuClick(&D());  // group 1 comes back in front of it
    D().Paste(false);
    auto& pasted = static_cast<tGruppeElement&>(List()[List().Count() - 1]);
    EXPECT_EQ(pasted.Group, group[2]);
    EXPECT_EQ(pasted.GroupNumber, 2);
}

TEST_F(GroupUndoTest, ACopyFromAClosedProjectBindsByItsNumber) {
    Select({g[2]});
    D().CopySelection();
    // From here on the entries of g and group point to destroyed objects and must not be used.
    a.reset();  // the source project closes
    main.Undo = nullptr;
    a = std::make_unique<Window>(commands, "a");  // opened again: the same file
    // Builds three new groups with the same numbering. The old group object no longer exists, so
    // the copy can only be matched by its number 2.
    for (int n = 0; n < 3; ++n) Add(GroupType, 0, 0);
    a->diagram.Paste(false);
    tElementList& list = a->project.Elements();
    ASSERT_EQ(list.Count(), 4);
    auto& pasted = static_cast<tGruppeElement&>(list[3]);
    EXPECT_EQ(pasted.GroupNumber, 2);
    EXPECT_EQ(pasted.Group, &a->project.Groups[2]);
}

TEST_F(GroupUndoTest, EnterRenamesASelectedGroupElementWithOneUndoEvent) {
    dialogs.gruppe = [](TGruppeDlg& d) {
        d.BezeichnerEdit = "Neu";
        return tDialogResult::OK;
    };
    Select({g[1]});
    D().HandleKeyDown(KeyEnter, 0);
    EXPECT_EQ(group[1]->Name, "Neu");
    // The name belongs to the group, yet the rename is recorded once, as a change of the element
    // that was selected.
    ASSERT_EQ(Undo().Count(), 1);
    EXPECT_EQ(Newest().Kind, ueChanged);
    commands.UndoMenuClick(&D());
    EXPECT_EQ(g[1]->Name, "Gruppe (2)");
    EXPECT_EQ(group[1]->Name, "Gruppe (2)");  // the group's name comes back with it
}

// ---- CanEditElements -----------------------------------------------------------------------

class CanEditTest : public UndoTest {};

TEST_F(CanEditTest, FixedElementsCannotBeCutOrCopied) {
    const std::string text44 =
        "Die Elemente Start, Aufgelegt, Gruppen-Anfang und Gruppen-Ende k\xF6nnen nicht entfernt oder kopiert werden.";
    for (int type : {4, 24, 18, 17}) {
        // Operations 0 and 1 are cut and copy, which share this check; 2 is paste.
        for (int operation : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " operation " << operation);
            // Prompts accumulate across passes, so the list is cleared to let each pass expect
            // exactly one.
            prompts.shown.clear();
            // An ordinary element is selected as well: a single fixed one is enough to refuse the
            // whole selection.
            tFileElement& play = Add(Play);
            tFileElement& fixed = Add(type);
            SelectOnly(List(), {&play, &fixed});
            EXPECT_FALSE(commands.CanEditElements(&D(), operation));
            ASSERT_EQ(prompts.shown.size(), 1u);
            EXPECT_EQ(prompts.shown[0].Text, text44);
            EXPECT_EQ(prompts.shown[0].Caption, "Warnung");
            EXPECT_EQ(prompts.shown[0].Icon, tPromptIcon::Warning);
            fixed.Selected = false;
            EXPECT_TRUE(commands.CanEditElements(&D(), operation));
        }
    }
    // Through the canvas: nothing is cut.
    tFileElement& start = Add(4);
    SelectOnly(List(), {&start});
    // Counted here because the passes above left their elements in the diagram.
    const int count = List().Count();
    D().CutSelection();
    EXPECT_EQ(List().Count(), count);
    EXPECT_TRUE(Undo().Empty());
}

TEST_F(CanEditTest, GroupElementsArePastedOnlyIntoTheirProject) {
    tFileElement& g = Add(GroupType);
    Select({&g});
    D().CopySelection();

    tProjectModel groupWindow;
    AttachGroupWindow(groupWindow, a->project, a->project.Groups[0], 0);
    TVoiceDiagramm groupDiagram(groupWindow);
    commands.Wire(groupDiagram);
    // Refused although the window belongs to the same project, since a group element may not go
    // into a group at all.
    groupDiagram.Paste(false);
    EXPECT_EQ(groupWindow.Elements().Count(), 2);  // begin and end only
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].Text, "Gruppenelement kann nicht in Gruppe eingef\xFCgt werden !");
    DetachGroupWindow(groupWindow);

    // The other project is refused with a text of its own, which makes this the second prompt.
    b->diagram.Paste(false);
    EXPECT_TRUE(b->project.Elements().Empty());
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].Text, "Gruppenelement kann nicht in anderes Projekt eingef\xFCgt werden !");
    EXPECT_EQ(prompts.shown[1].Caption, "Warnung");

    D().Paste(false);  // the same project
    EXPECT_EQ(List().Count(), 2);
    EXPECT_EQ(prompts.shown.size(), 2u);
}

// What is pasted into a group window refers to that window only while it is open.
TEST_F(CanEditTest, ElementsPastedIntoAGroupWindowOutliveIt) {
    Add(GroupType);
    tFileElement& play = Add(Play);
    play.Selected = true;
    D().CopySelection();
    // Held by pointer so that the window can be destroyed halfway through the test.
    auto groupWindow = std::make_unique<tProjectModel>();
    AttachGroupWindow(*groupWindow, a->project, a->project.Groups[0], 0);
    {
        // The inner block ends the canvas before the model it works on.
        TVoiceDiagramm groupDiagram(*groupWindow);
        commands.Wire(groupDiagram);
        groupDiagram.Paste(false);
        for (tFileElement& e : groupWindow->Elements()) EXPECT_EQ(e.ZoomRef, &groupWindow->Zoom);
    }
    // Must come before the reset: it turns the elements' zoom and print scale references from the
    // window to the project, and they would otherwise point into freed memory.
    DetachGroupWindow(*groupWindow);
    groupWindow.reset();
    tElementList& elements = a->project.Groups[0].Elements;
    // Begin and end of the group plus the pasted element.
    ASSERT_EQ(elements.Count(), 3);
    for (tFileElement& e : elements) {
        EXPECT_EQ(e.ZoomRef, &a->project.Zoom);
        EXPECT_EQ(e.PrintScaleRef, &a->project.PrintScale);
    }
}

TEST_F(CanEditTest, PasteOriginIsTheScrollPositionInDiagramUnits) {
    commands.ScrollPosition = [](TVoiceDiagramm&) { return tPoint{301, 150}; };
    D().SetZoom(75);
    EXPECT_TRUE(commands.CanEditElements(&D(), 2));
    // At 75 percent, 301 / 0.75 = 401.33 becomes 401 and 150 / 0.75 gives 200.
    EXPECT_EQ(D().PasteOrigin, (tPoint{401, 200}));
}

TEST_F(CanEditTest, WithoutAWindowEverythingIsAllowed) {
    // A type that is refused for cut and copy when a diagram is given, so the null diagram alone
    // explains the different answer.
    tFileElement& start = Add(4);
    start.Selected = true;
    for (int operation : {0, 1, 2}) EXPECT_TRUE(commands.CanEditElements(nullptr, operation));
    EXPECT_TRUE(prompts.shown.empty());
}

}  // namespace
}  // namespace tavrix::designer::test
