// The number-type dialog: the value's bits, the defaults box and a plan text that is no item.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include "GuiTestApp.h"
#include "MessageSink.h"
#include "numtypedlg.h"

namespace tavrix::gui {
namespace {

// Member order carries the fixture: sink and help are declared before dlg, so they exist when dlg
// is built and outlive it, help being what its callback writes to.
class NumType : public ::testing::Test {
protected:
    // The comma expression runs test::App() and drops its result. Qt needs the application object
    // before a widget is constructed.
    NumType() : dlg((test::App(), sink), "Warnung", [this](int id) { help.push_back(id); }) {}
    ScriptedMessageSink sink;
    std::vector<int> help;
    TNumTypeForm dlg;
};

// The low byte holds the type's index, the next byte the plan's, and bit 31 marks own values. Type
// 2 with plan 1 and the box unticked gives 0x80000000 | 1 << 8 | 2 = 0x80000102.
TEST_F(NumType, ValuesThroughTheControls) {
    struct Case {
        const char* what;
        int32_t loaded;
        bool untick;
        int type, plan;  // chosen after loading, -1 = untouched
        int32_t stored;
    };
    const Case cases[] = {
        {"defaults", 0, false, -1, -1, 0},
        {"own national ISDN", 0, true, 2, 1, static_cast<int32_t>(0x80000102u)},
        {"bits kept without bit 31", 0x00000102, false, -1, -1, 0x00000102},
        {"own values reopened", static_cast<int32_t>(0x80000904u), false, -1, -1, static_cast<int32_t>(0x80000904u)},
        {"plan 15", 0, true, 0, 15, static_cast<int32_t>(0x80000F00u)},
    };
    for (const Case& c : cases) {
        dlg.Load(c.loaded);
        // Bit 31 makes the int32_t negative, so the test for it is done unsigned.
        const bool own = (static_cast<uint32_t>(c.loaded) & 0x80000000u) != 0;
        EXPECT_EQ(dlg.CheckBox1->isChecked(), !own) << c.what;
        EXPECT_EQ(dlg.ComboBox1->isEnabled(), own) << c.what;
        EXPECT_EQ(dlg.ComboBox2->isEnabled(), own) << c.what;
        EXPECT_EQ(dlg.ComboBox1->currentIndex(), c.loaded & 0xFF) << c.what;
        // The mask also drops the sign bits a negative value brings along: 0x80000904 gives 9.
        EXPECT_EQ(dlg.ComboBox2->currentIndex(), (c.loaded >> 8) & 0xFF) << c.what;
        if (c.untick) dlg.CheckBox1->click();
        EXPECT_EQ(dlg.ComboBox1->isEnabled(), !dlg.CheckBox1->isChecked()) << c.what;
        if (c.type >= 0) dlg.ComboBox1->setCurrentIndex(c.type);
        if (c.plan >= 0) dlg.ComboBox2->setCurrentIndex(c.plan);
        // One dialog serves all rows, so an earlier Accepted must not count for this one.
        dlg.setResult(QDialog::Rejected);
        dlg.Button3->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(dlg.NumberType, c.stored) << c.what;
    }
    EXPECT_TRUE(sink.shown().empty());
    EXPECT_EQ(dlg.ComboBox1->count(), 8);
    EXPECT_EQ(dlg.ComboBox2->count(), 16);
    EXPECT_EQ(dlg.ComboBox1->itemText(2), QStringLiteral("Nationale Rufnummer"));
    EXPECT_EQ(dlg.ComboBox2->itemText(1), QStringLiteral("ISDN/Telephony"));
}

TEST_F(NumType, TypedPlanTextMustNameAnItem) {
    dlg.Load(static_cast<int32_t>(0x80000000u));
    // keyClicks() adds to the text that stands there, and Load() has put an item's name in.
    dlg.ComboBox2->lineEdit()->clear();
    QTest::keyClicks(dlg.ComboBox2->lineEdit(), QStringLiteral("privat"));  // an item, spelt in lower case
    dlg.Button3->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // "Privat" has index 9, hence 9 << 8 = 0x900 beside bit 31.
    EXPECT_EQ(dlg.NumberType, static_cast<int32_t>(0x80000900u));

    dlg.Load(static_cast<int32_t>(0x80000100u));
    dlg.setResult(QDialog::Rejected);
    dlg.ComboBox2->lineEdit()->clear();
    QTest::keyClicks(dlg.ComboBox2->lineEdit(), QStringLiteral("Mobil"));
    // Validate() only reports: after this call and the press below, the sink still holds a single
    // message.
    EXPECT_EQ(dlg.Validate().size(), 1u);
    dlg.Button3->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.NumberType, static_cast<int32_t>(0x80000100u));  // unchanged
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, "Das Feld \"Zu verwendender Rufnummer-Plan:\" enth\xe4lt keinen g\xfcltigen Eintrag.");
    EXPECT_EQ(sink.shown()[0].caption, "Warnung");

    // With the defaults ticked the plan does not matter: the last chosen item stays.
    dlg.CheckBox1->click();
    // Plan 1 from the load survives the refused text, and ticking the box clears bit 31, which
    // leaves 0x100.
    dlg.Button3->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.NumberType, 0x00000100);
}

TEST_F(NumType, HelpAndCancel) {
    dlg.Load(0);
    dlg.Button5->click();
    EXPECT_EQ(help, std::vector<int>{4010});
    dlg.CheckBox1->click();
    dlg.ComboBox1->setCurrentIndex(3);
    dlg.Button4->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // The edits above would have given 0x80000003 with OK.
    EXPECT_EQ(dlg.NumberType, 0);
}

}  // namespace
}  // namespace tavrix::gui
