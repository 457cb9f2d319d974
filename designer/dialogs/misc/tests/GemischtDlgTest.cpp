// The miscellaneous element's dialog: its check table, the printer list, the audio port tree
// and the snapshot chooser, with a fake machine behind MiscServices.
#include <QtWidgets/QTreeWidget>

#include "DialogsTestSupport.h"
#include "FileChooser.h"
#include "GemischtDlg.h"
#include "txelemenGemischt.h"

namespace tavrix::designer::dialogs::test {
namespace {

// Type number that New() gets here to create the element under test.
constexpr int kGemischt = 29;
// The expression breaks off after its operator, so a check that parses the field has to refuse it.
const char* const kBadMisc = "\"a\" +";

// Hands the dialog whatever the test has put into its public fields, so a test sets printers,
// bound, ports or an answer in files before it opens the element.
class FakeMachine : public MiscServices {
public:
    QStringList PrinterNames() override { return printers; }
    bool SoundPorts(std::vector<tSoundPort>& out) override {
        // Leaves out untouched when not bound, so a caller has to go by the return value and not
        // by the vector.
        if (!bound) return false;
        out = ports;
        return true;
    }
    gui::FileChooser& Files() override { return files; }
    QStringList printers;
    bool bound = false;
    std::vector<tSoundPort> ports;
    gui::ScriptedFileChooser files;
};

// One line of a check table: edit spoils or fills the open dialog, ids are the findings that
// validate() must then return, and what names the row in a failure.
template <class T>
struct MiscRow {
    const char* what;
    std::function<void(T&)> edit;
    std::vector<int> ids;
};

class Misc : public DialogsTest {
protected:
    void SetUp() override {
        // The base set-up goes first, and then the fake is entered in the context. The machine is
        // a member of the fixture, so the pointer holds for the whole test.
        DialogsTest::SetUp();
        ctx.Misc = &machine;
    }
    // Drive() only lays the script ready; it runs when Edit() opens the dialog. That is why v
    // lives outside the script and is read after Edit() has returned. Each row gets a new element,
    // so no row sees the edits of another.
    void RunTable(const std::vector<MiscRow<TGemischtDlg>>& rows) {
        for (const auto& r : rows) {
            tFileElement& e = New(kGemischt, 10, 10);
            tValidation v;
            Drive<TGemischtDlg>([&](TGemischtDlg& d) {
                r.edit(d);
                v = d.validate();
            });
            e.Edit(11, 11);
            // Whole vectors are compared: the order of the ids counts, and a finding too many
            // fails the row as well.
            EXPECT_EQ(v.Ids(), r.ids) << r.what;
        }
    }
    // The texts of the tree, root by root.
    static std::vector<std::vector<QString>> Tree(const QTreeWidget* t) {
        // One inner vector per root, with the root's own text first and its direct children after
        // it.
        std::vector<std::vector<QString>> roots;
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* root = t->topLevelItem(i);
            std::vector<QString> texts{root->text(0)};
            for (int c = 0; c < root->childCount(); ++c) texts.push_back(root->child(c)->text(0));
            roots.push_back(texts);
        }
        return roots;
    }
    FakeMachine machine;
};

TEST_F(Misc, Checks) {
    // Switches the dialog to the action with index a. Rows that use it do so before filling
    // fields, so the edits are made with that action chosen.
    auto action = [](TGemischtDlg& d, int a) { d.AktionComboBox->setCurrentIndex(a); };
    // The expected ids pin down fine differences: "0" as wait time gives 7 while "00" gives
    // nothing, so the check goes by the text and not by the number.
    RunTable({
        {"wait zero", [](auto& d) { d.WartenEdit->setText("0"); }, {7}},
        {"wait zero, other action", [&](auto& d) { action(d, 10); d.WartenEdit->setText("0"); }, {7}},
        {"wait double zero", [](auto& d) { d.WartenEdit->setText("00"); }, {}},
        {"go on, then stop",
         [](auto& d) {
             // Four fields are spoiled but three ids are expected: the checks go on after 0 and 7
             // and end with 4, so one bad field stays unreported.
             d.StatusEdit->setText(kBadMisc);
             d.WartenEdit->setText("0");
             d.SffDateiEdit->setText(kBadMisc);
             d.DruckenEdit->setText(kBadMisc);
         },
         {0, 7, 4}},
        {"pages into a string variable", [&](auto& d) { action(d, 4); d.Edit2->setText("a$"); }, {8}},
        {"same text, other action", [&](auto& d) { action(d, 3); Type(d.DruckenEdit, "f$"); d.Edit2->setText("a$"); }, {}},
        // An action on a file that names none fails every call: refused.
        {"pages of no file", [&](auto& d) { action(d, 4); Type(d.Edit2, "n"); }, {22}},
        {"pages of a named file", [&](auto& d) { action(d, 4); Type(d.Edit2, "n"); Type(d.Edit1, "\"fax3\""); }, {}},
        {"no file to print, blanks around", [&](auto& d) { action(d, 3); Type(d.DruckenEdit, " \"\" "); }, {22}},
        {"no file to convert", [&](auto& d) { action(d, 2); }, {22}},
        {"the resolution of no file", [&](auto& d) { action(d, 5); Type(d.Edit4, "r"); }, {22}},
        {"no wave to change", [&](auto& d) { action(d, 7); }, {23}},
        {"no wave to measure", [&](auto& d) { action(d, 8); Type(d.Edit8, "len"); Type(d.CommentVarEdit, "c$"); }, {23}},
        {"no wave to play", [&](auto& d) { action(d, 9); }, {23}},
        {"no wave to cut", [&](auto& d) { action(d, 12); }, {23}},
        {"a wave named by a variable", [&](auto& d) { action(d, 12); Type(d.Edit12, "w$"); }, {}},
        {"no file for the copy", [&](auto& d) { action(d, 11); }, {24}},
        {"an empty file elsewhere is no matter", [&](auto& d) { action(d, 6); }, {}},
        {"comment into an integer variable", [&](auto& d) { action(d, 8); d.Edit8->setText("len"); d.CommentVarEdit->setText("x"); }, {20}},
        {"no length variable", [&](auto& d) { action(d, 8); d.Edit8->setText(""); }, {11}},
        {"remaining length", [](auto& d) { d.Edit13->setText("1 +"); }, {19}},
    });
}

TEST_F(Misc, PrintersAreQuotedAndTheElementsPrinterStays) {
    machine.printers = {QStringLiteral("Laser"), QStringLiteral("Tinte 2")};
    auto& e = New<tGemischtElement>(kGemischt, 10, 10);
    Drive<TGemischtDlg>([](TGemischtDlg& d) {
        ASSERT_EQ(d.DruckerComboBox->count(), 2);
        EXPECT_EQ(d.DruckerComboBox->itemText(0), QStringLiteral("\"Laser\""));
        EXPECT_EQ(d.DruckerComboBox->itemText(1), QStringLiteral("\"Tinte 2\""));
        // A new element's printer is the empty quoted string. It is shown as the current text
        // although the list holds just the two printers.
        EXPECT_EQ(d.DruckerComboBox->currentText(), QStringLiteral("\"\""));
        // Index 1 is "Tinte 2"; after OK the second opening must show it again, which proves that
        // the choice reached the element.
        d.DruckerComboBox->setCurrentIndex(1);
        ClickOk(d);
    });
    e.Edit(11, 11);
    tFileElement& again = e;
    Drive<TGemischtDlg>([](TGemischtDlg& d) { EXPECT_EQ(d.DruckerComboBox->currentText(), QStringLiteral("\"Tinte 2\"")); });
    again.Edit(11, 11);
}

TEST_F(Misc, PortTree) {
    machine.bound = true;
    // Number, output flag and name: {3, false, "Mic"} must appear as "3 - Mic" under the input
    // root, {5, true, "Spk"} as "5 - Spk" under the output root.
    machine.ports = {{3, false, "Mic"}, {5, true, "Spk"}};
    New(kGemischt, 10, 10).Edit(11, 11);  // nothing driven: just opened
    tFileElement& e = New(kGemischt, 10, 10);
    Drive<TGemischtDlg>([](TGemischtDlg& d) {
        const std::vector<std::vector<QString>> expected = {
            {QStringLiteral("Audio In"), QStringLiteral("0 - dynamischer Port"), QStringLiteral("3 - Mic")},
            {QStringLiteral("Audio Out"), QStringLiteral("0 - dynamischer Port"), QStringLiteral("5 - Spk")}};
        EXPECT_EQ(Tree(d.TreeView1), expected);
        // Marker texts, so that a field left alone can be told from one that was written.
        d.SCOutEdit->setText(QStringLiteral("x"));
        d.SCInEdit->setText(QStringLiteral("y"));
        QTreeWidgetItem* out = d.TreeView1->topLevelItem(1);
        d.TreeView1DblClick(out);  // a root changes nothing
        EXPECT_EQ(d.SCOutEdit->text(), QStringLiteral("x"));
        EXPECT_EQ(d.SCInEdit->text(), QStringLiteral("y"));
        // Child 1 is "5 - Spk"; only the number in front goes into the field. Child 0, the dynamic
        // port, gives "0" in the same way.
        d.TreeView1DblClick(out->child(1));
        EXPECT_EQ(d.SCOutEdit->text(), QStringLiteral("5"));
        d.TreeView1DblClick(out->child(0));
        EXPECT_EQ(d.SCOutEdit->text(), QStringLiteral("0"));
        // The root above the clicked port decides the field: a child of the first root writes
        // SCInEdit.
        d.TreeView1DblClick(d.TreeView1->topLevelItem(0)->child(1));
        EXPECT_EQ(d.SCInEdit->text(), QStringLiteral("3"));
    });
    e.Edit(11, 11);

    // The ports stay filled and only bound changes, so the lines missing below are due to
    // SoundPorts() returning false.
    machine.bound = false;
    tFileElement& unbound = New(kGemischt, 10, 10);
    Drive<TGemischtDlg>([](TGemischtDlg& d) {
        const std::vector<std::vector<QString>> expected = {
            {QStringLiteral("Audio In"), QStringLiteral("0 - dynamischer Port")},
            {QStringLiteral("Audio Out"), QStringLiteral("0 - dynamischer Port")}};
        EXPECT_EQ(Tree(d.TreeView1), expected);
    });
    unbound.Edit(11, 11);
}

TEST_F(Misc, SnapshotFileChosenInQuotes) {
    // The answer has to be laid ready before the click, because the button asks the chooser at
    // once.
    machine.files.Answer(QStringLiteral("/var/log/snap.txt"));
    tFileElement& e = New(kGemischt, 10, 10);
    Drive<TGemischtDlg>([](TGemischtDlg& d) {
        // The field holds a quoted string. The chooser must get the bare alt.txt as its start, and
        // the chosen path must come back in quotes.
        d.SnapshotEdit->setText(QStringLiteral("\"alt.txt\""));
        QTest::mouseClick(d.SpeedButton10, Qt::LeftButton);
        EXPECT_EQ(d.SnapshotEdit->text(), QStringLiteral("\"/var/log/snap.txt\""));
    });
    e.Edit(11, 11);
    // Asserted and not just expected, since the lines below index the first request.
    ASSERT_EQ(machine.files.requests().size(), 1u);
    EXPECT_EQ(machine.files.requests()[0].kind, gui::ChooserKind::SaveFile);
    EXPECT_EQ(machine.files.requests()[0].filter, QStringLiteral("Alle Dateien (*)|*"));
    EXPECT_EQ(machine.files.requests()[0].initial, QStringLiteral("alt.txt"));
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
