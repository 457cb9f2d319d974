// Cut, copy and paste on the canvas model, the undo records they leave and undoing them.
#include "UndoTestSupport.h"

namespace tavrix::designer::test {
namespace {


// The diagram starts as the chain A to B to C at list positions 0 to 2, so pasted elements begin
// at position 3. The pointers refer to the elements in the diagram, and a cut element can still be
// compared through them while its undo event holds it.
class ClipboardTest : public UndoTest {
protected:
    void SetUp() override {
        UndoTest::SetUp();
        A = &Add(Play, 100, 100);
        A->Name = "A";
        B = &Add(Play, 200, 300);
        B->Name = "B";
        C = &Add(Disconnect, 400, 400);
        C->Name = "C";
        A->NextElement = B;
        B->NextElement = C;
    }
    tFileElement *A = nullptr, *B = nullptr, *C = nullptr;
};

TEST_F(ClipboardTest, CopyKeepsLinksAmongTheCopiesOnly) {
    Select({A, B});
    D().CopySelection();
    ASSERT_EQ(clipboard.Count(), 2);
    tFileElement& a2 = clipboard[0];
    tFileElement& b2 = clipboard[1];
    EXPECT_EQ(a2.Name, "A");
    EXPECT_EQ(a2.NextElement, &b2);
    // C was not selected and has no copy, so the link of B's copy is cleared instead of pointing
    // back into the diagram.
    EXPECT_EQ(b2.NextElement, nullptr);
    EXPECT_EQ(List().Count(), 3);  // the diagram is unchanged
    EXPECT_EQ(B->NextElement, C);
    EXPECT_TRUE(Undo().Empty());
    // The copies resolve files through the remembered folders, not through the window.
    EXPECT_EQ(a2.Project, &clipboard.Source);
    EXPECT_EQ(clipboard.ClipboardSource, "a\\a.trx");
}

TEST_F(ClipboardTest, EachPasteIsOneEventOfIndependentCopies) {
    Select({A, B});
    D().CopySelection();
    tPoint scroll{10, 20};  // the origin is the window's scroll position at zoom 100
    // The lambda captures scroll by reference, so the assignment between the two pastes moves the
    // origin of the second one.
    commands.ScrollPosition = [&](TVoiceDiagramm&) { return scroll; };
    D().Paste(false);
    scroll = {500, 20};
    D().Paste(false);

    ASSERT_EQ(List().Count(), 7);
    tFileElement &a1 = List()[3], &b1 = List()[4], &a2 = List()[5], &b2 = List()[6];
    EXPECT_EQ(a1.NextElement, &b1);
    EXPECT_EQ(a2.NextElement, &b2);
    EXPECT_EQ(b1.NextElement, nullptr);
    EXPECT_EQ(b2.NextElement, nullptr);
    // The block's top-left lands on the origin.
    EXPECT_EQ(a1.XPos, 10);
    EXPECT_EQ(a1.YPos, 20);
    // The block's top-left is A at 100,100 and the origin is 10,20, so the shift is -90,-80. B at
    // 200,300 therefore lands on 110,220, and the distance between the two is kept.
    EXPECT_EQ(b1.XPos, 110);
    EXPECT_EQ(b1.YPos, 220);
    EXPECT_EQ(a2.XPos, 500);
    // Only the second pair is selected.
    EXPECT_FALSE(a1.Selected || b1.Selected || A->Selected || B->Selected);
    EXPECT_TRUE(a2.Selected && b2.Selected);

    ASSERT_EQ(Undo().Count(), 2);
    for (tUndoEvent& e : Undo()) {
        EXPECT_EQ(e.Kind, uePastedSeveral);
        // An event with several elements is named after the first one with three dots added; with
        // a single element the plain name is used.
        EXPECT_EQ(e.ElementName, "A...");
        ASSERT_EQ(e.Items.Count(), 2);
        EXPECT_EQ(e.Items[0].Kind, uiInserted);
    }
    EXPECT_EQ(menu, (tUndoMenuState{UndoPrefix + "Elemente eingef\xFCgt (A...)", true}));

    commands.UndoMenuClick(&D());
    commands.UndoMenuClick(&D());
    EXPECT_EQ(List().Count(), 3);
    EXPECT_EQ(clipboard.Count(), 2);  // paste never changes the clipboard
}

TEST_F(ClipboardTest, PasteOfOneElementAtThePopupPoint) {
    Select({C});
    D().CopySelection();
    D().PopupPastePoint = {7, 8};
    // With true the origin is PopupPastePoint instead of the scroll position, and the single copy
    // lands exactly there.
    D().Paste(true);
    EXPECT_EQ(Newest().Kind, uePasted);
    EXPECT_EQ(Newest().ElementName, "C");
    EXPECT_EQ(List()[3].XPos, 7);
    EXPECT_EQ(List()[3].YPos, 8);
}

TEST_F(ClipboardTest, CutOfATargetRecordsTheLinkersOnce) {
    // This closes a ring between B and C, so B has two linkers, A and C, and C is its target as
    // well. C must still get just one change item.
    C->NextElement = B;
    Select({B});
    D().CutSelection();

    ASSERT_EQ(Undo().Count(), 1);
    tUndoEvent& ev = Newest();
    // The kind follows the number of elements cut, not the number of items: one deleted element
    // and two changed linkers are still a single deletion.
    EXPECT_EQ(ev.Kind, ueDeleted);
    EXPECT_EQ(ev.ElementName, "B");
    ASSERT_EQ(ev.Items.Count(), 3);
    EXPECT_EQ(ev.Items[0].Kind, uiDeleted);
    EXPECT_EQ(ev.Items[0].Element, B);
    EXPECT_EQ(ev.Items[1].Kind, uiChanged);
    EXPECT_EQ(ev.Items[1].Element, A);
    EXPECT_EQ(ev.Items[2].Kind, uiChanged);
    EXPECT_EQ(ev.Items[2].Element, C);
    EXPECT_EQ(Index(B), -1);
    EXPECT_EQ(A->NextElement, nullptr);
    EXPECT_EQ(C->NextElement, nullptr);
    // The clipboard's copy lost its link to C, which stayed.
    ASSERT_EQ(clipboard.Count(), 1);
    EXPECT_EQ(clipboard[0].NextElement, nullptr);

    commands.UndoMenuClick(&D());
    EXPECT_NE(Index(B), -1);
    EXPECT_EQ(A->NextElement, B);
    EXPECT_EQ(C->NextElement, B);
    // The link comes back with the element kept by the event. The clipboard's copy could not
    // supply it, because its link to C was cleared.
    EXPECT_EQ(B->NextElement, C);
    EXPECT_TRUE(Undo().Empty());
}

TEST_F(ClipboardTest, CutOfAnElementWithItsLinkerRecordsNoLinkItemForIt) {
    Select({A, B});
    D().CutSelection();
    tUndoEvent& ev = Newest();
    EXPECT_EQ(ev.Kind, ueDeletedSeveral);
    EXPECT_EQ(ev.ElementName, "A...");
    // A links to B but is cut with it, so it needs no change item: its link leaves and returns
    // together with the element.
    ASSERT_EQ(ev.Items.Count(), 2);
    EXPECT_EQ(ev.Items[0].Kind, uiDeleted);
    EXPECT_EQ(ev.Items[1].Kind, uiDeleted);
    ASSERT_EQ(clipboard.Count(), 2);
    EXPECT_EQ(clipboard[0].NextElement, &clipboard[1]);
    EXPECT_EQ(clipboard[1].NextElement, nullptr);

    commands.UndoMenuClick(&D());
    EXPECT_EQ(List().Count(), 3);
    EXPECT_EQ(A->NextElement, B);
    EXPECT_EQ(B->NextElement, C);
}

TEST_F(ClipboardTest, NothingSelectedOrNothingOnTheClipboard) {
    Select({A});
    D().CopySelection();
    // With nothing selected, neither cut nor copy may empty the clipboard or record an event; the
    // copy of A made before has to survive both.
    A->Selected = false;
    D().CutSelection();
    D().CopySelection();
    ASSERT_EQ(clipboard.Count(), 1);  // as it was
    EXPECT_EQ(clipboard[0].Name, "A");
    EXPECT_TRUE(Undo().Empty());

    clipboard.Clear();
    Select({A, C});
    D().Paste(false);
    // Pasting from an empty clipboard still clears the selection, but adds no element and no undo
    // event.
    EXPECT_FALSE(A->Selected || C->Selected);
    EXPECT_EQ(List().Count(), 3);
    EXPECT_TRUE(Undo().Empty());

    commands.UndoMenuClick(&D());  // an empty list: nothing happens
    EXPECT_EQ(List().Count(), 3);
}

TEST_F(ClipboardTest, PasteIntoAnotherDiagramKeepsTheLinksOfTheBlock) {
    Select({A, B});
    D().CopySelection();
    tFileElement& other = Add(Play, 0, 0, b.get());
    b->diagram.Paste(false);
    tElementList& target = b->project.Elements();
    // The target already holds one element, so the pasted pair sits at positions 1 and 2.
    ASSERT_EQ(target.Count(), 3);
    EXPECT_EQ(target[1].NextElement, &target[2]);
    EXPECT_EQ(target[1].Project, &b->project);
    // The copies must take over the project and zoom of the window they are pasted into; pointing
    // to those of the source would tie them to another window.
    EXPECT_EQ(target[1].ZoomRef, &b->project.Zoom);
    EXPECT_FALSE(other.Selected);
    // The event belongs to the diagram that received the paste, so undo in the source window has
    // nothing to take back.
    EXPECT_EQ(b->project.UndoList.Count(), 1);
    EXPECT_TRUE(Undo().Empty());
}

// Whatever undo takes out of the diagram is no longer pointed to by the canvas or an element.
TEST_F(ClipboardTest, UndoLeavesNoPointerToWhatItRemoves) {
    Select({A});
    D().CopySelection();
    D().Paste(false);
    tFileElement& pasted = List()[3];
    // Undoing a paste removes the element, so each of these four pointers would be left dangling
    // if it were not reset. The reference pasted must not be used after the undo either.
    D().CurrentElement = &pasted;
    D().HintElement = &pasted;
    D().PopupElement = &pasted;
    C->HintTarget = &pasted;
    commands.UndoMenuClick(&D());
    EXPECT_EQ(D().CurrentElement, nullptr);
    EXPECT_EQ(D().HintElement, nullptr);
    EXPECT_EQ(D().PopupElement, nullptr);
    EXPECT_EQ(C->HintTarget, nullptr);
}

TEST_F(ClipboardTest, ACutElementIsForgottenByTheCanvas) {
    Select({C});
    D().PopupElement = C;
    D().HintElement = C;
    B->HintTarget = C;
    // The cut must reset these pointers although the undo event still keeps C, because C is no
    // longer part of the diagram.
    D().CutSelection();
    EXPECT_EQ(D().PopupElement, nullptr);
    EXPECT_EQ(D().HintElement, nullptr);
    EXPECT_EQ(B->HintTarget, nullptr);
}

// The save empties the undo lists: every deleted element and snapshot goes with them.
TEST_F(ClipboardTest, EmptiedListsFreeWhatTheEventsHeld) {
    Select({B});
    D().CutSelection();
    Select({A});
    D().CopySelection();
    D().Paste(false);
    Undo().FreeAll();
    // The lists were emptied directly, so this call makes the menu show the new state, with undo
    // disabled.
    commands.DiagramChange(a->project);
    EXPECT_EQ(menu, (tUndoMenuState{UndoPrefix + "nicht m\xF6glich", false}));
    // Left are A, C and the pasted copy of A. Freeing the events removes the cut B for good but
    // must not touch elements that are in the diagram.
    EXPECT_EQ(List().Count(), 3);
}

}  // namespace
}  // namespace tavrix::designer::test
