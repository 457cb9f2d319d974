// The external event's checks (variables, ids unique per diagram) and the comment's text,
// font and background, through the real provider.
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPlainTextEdit>

#include "DialogsTestSupport.h"
#include "ExtEventDlg.h"
#include "KommentarDlg.h"
#include "txelemenEreignis.h"
#include "txelemenKommentar.h"

namespace tavrix::designer::dialogs::test {
namespace {

// Each check goes through the element's own Edit, so it covers loading, validation and storing
// together, not the dialog alone.
class ExtEvent : public DialogsTest {
protected:
    // Opens e in its dialog, applies edit, answers validate() and presses OK.
    std::vector<int> Check(tExtEventElement& e, const std::function<void(TExtEventDlg&)>& edit) {
        // Filled by the callback through a reference, so Edit has to run the dialog before this
        // function returns.
        std::vector<int> ids;
        // Drive only registers what to do with the next dialog. The callback runs when Edit below
        // opens it, which is why Drive comes first.
        Drive<TExtEventDlg>([&](TExtEventDlg& d) {
            edit(d);
            ids = d.validate().Ids();
            ClickOk(d);
        });
        // The point lies one unit inside the element's corner. Edit gives true for refused input
        // as well, so true does not mean that something was stored; the tests read the element's
        // fields for that.
        EXPECT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
        return ids;
    }
    // Puts an element straight into the given list, which may be the project's diagram or a
    // free-standing one that plays a group. The cast relies on the type number passed to
    // CreateElement.
    tExtEventElement& In(tElementList& elements, const char* id) {
        // The project is handed over in both cases; only the list decides which ids are
        // neighbours.
        auto* e = static_cast<tExtEventElement*>(main.CreateElement(tExtEventElement::Type, false, &elements, &project));
        e->Id = id;
        e->XPos = 300;
        e->YPos = 300;
        return *e;
    }
};

// A row where both fields are wrong, a$ with 1x, yields just {0}: the checks stop at the first
// failure, so 1 is seen only when the integer field passes.
TEST_F(ExtEvent, VariablesFirstFailure) {
    tExtEventElement& e = In(project.Elements(), "A");
    // A trailing $ marks a string variable. So a$ fails as integer variable with 0, n fails as
    // string variable with 1, and two empty fields pass because both are optional.
    const struct {
        const char* integer;
        const char* string;
        std::vector<int> ids;
    } rows[] = {
        {"a$", "", {0}},
        {"a$", "1x", {0}},
        {"", "n", {1}},
        {"", "", {}},
        {"n", "s$", {}},
    };
    // All rows edit the same element, so each types both fields, and the row order matters for the
    // check after the loop: the last row has to be one that passes.
    for (const auto& r : rows) {
        EXPECT_EQ(Check(e, [&](TExtEventDlg& d) {
                      Type(d.IntegerEdit, r.integer);
                      Type(d.StringEdit, r.string);
                  }),
                  r.ids)
            << r.integer << " " << r.string;
    }
    EXPECT_EQ(e.IntVar, "n");  // the last passing row reached the element
}

// The project holds A and B, group A holds X and G, and group B holds another A. Each attempt
// below picks an id that is taken either in the edited list or only elsewhere.
TEST_F(ExtEvent, IdsAreUniqueWithinTheEditedDiagramOnly) {
    tExtEventElement& first = In(project.Elements(), "A");
    tExtEventElement& second = In(project.Elements(), "B");
    tElementList groupA, groupB;
    tExtEventElement& inGroup = In(groupA, "X");
    In(groupA, "G");
    In(groupB, "A");
    // Makes the edit step for a given id. The pointer is captured by value, which is enough
    // because string literals outlive the callback.
    const auto typed = [](const char* id) { return [id](TExtEventDlg& d) { Type(d.IDEdit, id); }; };

    // A is taken by the first element of the same list. The project's diagram reports a clash as
    // 2, a group reports it as 3, each with its own text.
    EXPECT_EQ(Check(second, typed("A")), std::vector<int>{2});
    EXPECT_EQ(sink.shown().back().text, "ID ist in diesem Projekt bereits vergeben.");
    EXPECT_EQ(sink.shown().back().caption, "Warnung");
    // The refused id must not reach the element, and the later steps count on B still being there.
    EXPECT_EQ(second.Id, "B");
    EXPECT_EQ(Check(inGroup, typed("G")), std::vector<int>{3});
    EXPECT_EQ(sink.shown().back().text, "ID ist in dieser Gruppe bereits vergeben.");
    // Case counts; other groups and the project diagram are not compared; its own id is no clash.
    EXPECT_EQ(Check(second, typed("a")), std::vector<int>{});
    EXPECT_EQ(second.Id, "a");
    EXPECT_EQ(Check(inGroup, typed("A")), std::vector<int>{});
    EXPECT_EQ(inGroup.Id, "A");
    EXPECT_EQ(Check(first, typed("A")), std::vector<int>{});
}

// A blank inside the id is refused with 4, a number apart from the two clash checks, and the old
// id stays.
TEST_F(ExtEvent, IdThatOlderReadersWouldSplitIsRefused) {
    tExtEventElement& e = In(project.Elements(), "A");
    EXPECT_EQ(Check(e, [](TExtEventDlg& d) { Type(d.IDEdit, "a b"); }), std::vector<int>{4});
    EXPECT_EQ(e.Id, "A");
    // The second dialog fills every field at once, so that the expectations below show each one
    // arriving in its own member.
    EXPECT_EQ(Check(e, [](TExtEventDlg& d) {
                  Type(d.IDEdit, "ALARM_1");
                  Type(d.IntegerEdit, "n");
                  Type(d.StringEdit, "s$");
                  d.DisableEventsCheckBox->setChecked(true);
                  d.OnDiscCheckBox->setChecked(true);
                  Type(d.BezeichnerEdit, "Warten");
              }),
              std::vector<int>{});
    EXPECT_EQ(e.Id, "ALARM_1");
    EXPECT_EQ(e.IntVar, "n");
    EXPECT_EQ(e.StrVar, "s$");
    EXPECT_TRUE(e.DisableEvents);
    EXPECT_TRUE(e.StopOnDisconnect);
    EXPECT_EQ(e.Name, "Warten");
    // Two dialogs were confirmed but only one changed the element; the refused one must leave no
    // undo entry.
    EXPECT_EQ(undo.elements.size(), 1u);
}

class Comment : public DialogsTest {
protected:
    tKommentarElement& NewComment() {
        auto& c = New<tKommentarElement>(tKommentarElement::Type, 10, 10);
        c.TextWidth = c.TextHeight = 100;  // as drawn, so a click inside hits it
        return c;
    }
};

// Covers both directions: the lines are joined with line feeds for display and split again on OK.
TEST_F(Comment, EmptyTextBecomesTheDefaultAndLinesRoundTrip) {
    tKommentarElement& c = NewComment();
    c.Lines = {"eins", "zwei"};
    Drive<TKommentarDlg>([](TKommentarDlg& d) {
        EXPECT_EQ(d.Text_memo->toPlainText(), QStringLiteral("eins\nzwei"));
        // The text is selected on opening, so that typing replaces it.
        EXPECT_TRUE(d.Text_memo->textCursor().hasSelection());
        d.Text_memo->clear();
        ClickOk(d);
    });
    EXPECT_TRUE(c.Edit(c.XPos + 1, c.YPos + 1));
    // A comment without text would show nothing in the diagram, so clearing the memo stores the
    // placeholder instead of an empty list.
    EXPECT_EQ(c.Lines, std::vector<std::string>{"<< Kommentar >>"});

    Drive<TKommentarDlg>([](TKommentarDlg& d) {
        d.Text_memo->setPlainText(QString::fromUtf8("grün\n\nende"));
        ClickOk(d);
    });
    EXPECT_TRUE(c.Edit(c.XPos + 1, c.YPos + 1));
    // The element keeps one byte per character, here FC for the u umlaut, while the memo holds
    // Unicode. The blank line in the middle survives as an empty string.
    EXPECT_EQ(c.Lines, (std::vector<std::string>{"gr\xfcn", "", "ende"}));
}

TEST_F(Comment, FontAndBackgroundOnlyThroughTheirChoosers) {
    tKommentarElement& c = NewComment();
    const tFontrecord before = c.Font;
    const int32_t colorBefore = c.Color;
    // The choosers below capture these by reference and read them at each call. An empty optional
    // acts as Cancel, so assigning an answer later switches the same choosers from cancelling to
    // choosing.
    std::vector<QString> presetFaces;
    std::optional<QFont> fontAnswer;
    std::optional<QColor> colorAnswer;
    ctx.ChooseFont = [&](QFont& f) {
        // Records the font the chooser is opened with, before any answer replaces it.
        presetFaces.push_back(f.family());
        if (fontAnswer) f = *fontAnswer;
        return fontAnswer.has_value();
    };
    ctx.ChooseColor = [&](QColor& col) {
        if (colorAnswer) col = *colorAnswer;
        return colorAnswer.has_value();
    };
    // Both choosers cancelled, then OK: nothing changes and no undo entry.
    Drive<TKommentarDlg>([](TKommentarDlg& d) {
        QTest::mouseClick(d.Schrift_Button, Qt::LeftButton);
        QTest::mouseClick(d.Hintergrund_Button, Qt::LeftButton);
        ClickOk(d);
    });
    EXPECT_TRUE(c.Edit(c.XPos + 1, c.YPos + 1));
    EXPECT_EQ(c.Font, before);
    EXPECT_EQ(c.Color, colorBefore);
    EXPECT_TRUE(undo.elements.empty());
    // One click on the font button has happened so far. ASSERT stops here on a wrong count, since
    // the next line reads element 0.
    ASSERT_EQ(presetFaces.size(), 1u);
    EXPECT_EQ(presetFaces[0], QStringLiteral("Arial"));

    // Chosen, then Cancel: nothing reaches the element.
    QFont chosen(QStringLiteral("Courier New"));
    chosen.setPointSize(12);
    chosen.setBold(true);
    chosen.setItalic(true);
    fontAnswer = chosen;
    colorAnswer = QColor(0x12, 0x34, 0x56);
    Drive<TKommentarDlg>([](TKommentarDlg& d) {
        QTest::mouseClick(d.Schrift_Button, Qt::LeftButton);
        QTest::mouseClick(d.Hintergrund_Button, Qt::LeftButton);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(c.Edit(c.XPos + 1, c.YPos + 1));
    EXPECT_EQ(c.Font, before);
    EXPECT_EQ(c.Color, colorBefore);

    // Chosen and OK: face, size and style taken, the rest of the record kept; colour as BBGGRR.
    Drive<TKommentarDlg>([](TKommentarDlg& d) {
        QTest::mouseClick(d.Schrift_Button, Qt::LeftButton);
        QTest::mouseClick(d.Hintergrund_Button, Qt::LeftButton);
        // The memo already shows the chosen font before OK, while the element is still unchanged.
        EXPECT_EQ(d.Text_memo->font().family(), QStringLiteral("Courier New"));
        ClickOk(d);
    });
    EXPECT_TRUE(c.Edit(c.XPos + 1, c.YPos + 1));
    EXPECT_EQ(c.Font.Name, "Courier New");
    EXPECT_EQ(c.Font.Size, 12);
    // Bold and italic were both set on the chosen font, which gives 3 in the record.
    EXPECT_EQ(c.Font.Style, 3);
    EXPECT_EQ(c.Font.Color, before.Color);
    // The colour was red 12, green 34, blue 56 in hex. Red goes into the lowest byte and blue into
    // the third, which gives 563412.
    EXPECT_EQ(c.Color, 0x563412);
    // Of the three dialogs, the cancelled choosers and the cancelled dialog added nothing; only
    // the last one made an entry.
    EXPECT_EQ(undo.elements.size(), 1u);
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
