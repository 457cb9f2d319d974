// The file-name check and the two name dialogs that refuse a bad name and stay open.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <string>

#include "GuiTestApp.h"
#include "MessageSink.h"
#include "Txneu.h"
#include "Txumben.h"

namespace tavrix::designer {
namespace {

struct NameCase {
    std::string name;
    bool plain;       // without folder part
    bool withFolder;  // folder part allowed
};

// The rows pin the limits of both modes. 255 characters pass and 256 fail. A separator flips the
// answer between the modes, so x\y is false without and true with a folder part, while a part made
// of dots alone fails in both, as in ..\x or x/.. here. \xe4 is one CP1252 byte, an accepted
// letter.
TEST(IsValidFileName, Table) {
    const NameCase cases[] = {
        {"", false, false},          {" a", false, false},       {"a ", false, false},
        {"a*b", false, false},       {"a?b", false, false},      {"a\"b", false, false},
        {"a/b", false, true},        {"a<b", false, false},      {"a>b", false, false},
        {"a|b", false, false},       {"it's", false, false},     {std::string(256, 'x'), false, false},
        {std::string(255, 'x'), true, true}, {"x\\y", false, true}, {"c:x", false, true},
        {"Gruss", true, true},       {"a b", true, true},        {"\xe4rger", true, true},
        {".", false, false},         {"..", false, false},       {"...", false, false},
        {".a", true, true},          {"a.b", true, true},        {"..\\x", false, false},
        {"x\\..", false, false},      {"/daten/eigene/neu", false, true}, {"../x", false, false},
        {"x/..", false, false},      {"/a*b/c", false, false},
    };
    // EXPECT lets the loop run on after a mismatch, and the printed name tells which row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidFileName(c.name, false), c.plain) << "'" << c.name << "'";
        EXPECT_EQ(IsValidFileName(c.name, true), c.withFolder) << "'" << c.name << "'";
    }
}

class NameDialogs : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget exists, and SetUp runs before the
    // test body builds a dialog.
    void SetUp() override { (void)gui::test::App(); }
    // Declared in the fixture, so it outlives the dialog that refers to it and starts without
    // messages in each test.
    gui::ScriptedMessageSink sink;
};

TEST_F(NameDialogs, NewNameRefusesBadNameAndStaysOpen) {
    TNeuDlg dlg(sink, "Warnung");
    dlg.show();
    dlg.NameEdit->setText(QStringLiteral("a\\b"));
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    // ASSERT stops here on a wrong count, because the next lines index the first message.
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, "Ung\xfcltiger Name.");
    EXPECT_EQ(sink.shown()[0].caption, "Warnung");
    EXPECT_TRUE(dlg.isVisible());
    dlg.NameEdit->setText(QStringLiteral("Gruss"));
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Name(), "Gruss");
}

TEST_F(NameDialogs, RenameAllowsFolderButRefusesBlank) {
    TUmbenennenDlg dlg(sink, "Warnung");
    dlg.Fill({"Projekt", "Allgemein", "<explizit>"}, 1, "Allgemein", "alt");
    dlg.show();
    EXPECT_EQ(dlg.NewFolder(), 1);
    // The leading blank alone makes this name bad, since folder parts are allowed here.
    dlg.NeuEdit->setText(QStringLiteral(" neu"));
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, "Ung\xfcltiger Name.");
    EXPECT_TRUE(dlg.isVisible());
    // Colon and backslashes pass in this dialog, whereas the new-name dialog refuses a\b.
    dlg.NeuEdit->setText(QStringLiteral("d:\\x\\neu"));
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.NewName(), "d:\\x\\neu");
}

}  // namespace
}  // namespace tavrix::designer
