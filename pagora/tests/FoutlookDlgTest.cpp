// The number picker over vCard files, and its button in the forwarding dialog.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include <cstdlib>

#include "Fmail.h"
#include "Foutlook.h"
#include "GuiTestApp.h"
#include "MessageSink.h"
#include "TestSupport.h"
#include "tavrix/platform/Registry.h"

using namespace tavrix;
using namespace tavrix::pagora;

namespace {

// Three cards in two vCard versions. The first has no FN, so its list name comes from N, which
// puts the family name first where the list shows "Max Muster". Its fax value carries a "Name@"
// part that Number() leaves out and the property table keeps. The second writes each ü as =FC, its
// Latin-1 byte. The third has only a voice number and so must not appear in the list.
const char* const kCustomers =
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Muster;Max\r\nTEL;WORK;FAX:Name@+49 30 123\r\nTEL;WORK;VOICE:+49 30 999\r\n"
    "EMAIL;INTERNET:max@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FCller\r\n"
    "TEL;FAX:+49 30 456\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nur Telefon\r\nTEL;TYPE=VOICE:+49 30 777\r\nEMAIL;TYPE=INTERNET:smtp@example.org\r\nEND:VCARD\r\n";
const char* const kSuppliers = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Papier AG\r\nTEL;TYPE=fax:tel:+49 69 1\r\nEND:VCARD\r\n";

// Writes both contact files afresh for each test and answers the picker's dialogs through
// onDialog_ instead of a modal loop.
class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        gui::test::App();
        runtime::test::WriteFile(customers_, kCustomers);
        runtime::test::WriteFile(suppliers_, kSuppliers);
    }
    // The argument is the list name remembered from the last use. The lambda holds the fixture and
    // looks onDialog_ up when it is called, so a test can set its own handler after the picker has
    // been made.
    std::unique_ptr<TFOutlookDlg> Make(const std::string& used) {
        auto d = std::make_unique<TFOutlookDlg>(ReadContactLists({customers_, suppliers_}), used,
                                                [this](QDialog& dlg) { return onDialog_(dlg); });
        d->show();
        return d;
    }
    static QStringList Items(const QListWidget* l) {
        QStringList out;
        for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
        return out;
    }
    QPoint Centre(TFOutlookDlg& d, int row) { return d.ListBox1->visualItemRect(d.ListBox1->item(row)).center(); }

    // Declared before the two paths, whose initialisers are built from it.
    runtime::test::TempDir dir_;
    std::string customers_ = dir_ / "Kunden.vcf", suppliers_ = dir_ / "Lieferanten.vcf";
    std::function<int(QDialog&)> onDialog_ = [](QDialog&) { return int(QDialog::Rejected); };
};

TEST_F(Picker, ListsFromTheFilesAndTheOneUsedLast) {
    auto d = Make("Lieferanten");
    ASSERT_EQ(d->ComboBox5->count(), 2);
    EXPECT_EQ(d->ComboBox5->itemText(0), "Kunden");
    EXPECT_EQ(d->ComboBox5->currentText(), "Lieferanten");
    EXPECT_EQ(Items(d->ListBox1), QStringList{"Papier AG"});
    // A remembered name that matches no file falls back to the first list.
    d = Make("Verschwunden");
    EXPECT_EQ(d->ComboBox5->currentIndex(), 0);
    EXPECT_EQ(Items(d->ListBox1), (QStringList{"Max Muster", QString::fromUtf8("Jürgen Müller")}))
        << "only fax numbers; a quoted-printable Latin-1 name reads correctly";
    d->ComboBox5->setCurrentIndex(1);
    EXPECT_EQ(Items(d->ListBox1), QStringList{"Papier AG"});
}

TEST_F(Picker, OkNeedsAnEntryAndTakesItsNumber) {
    auto d = Make("Kunden");
    EXPECT_FALSE(d->Button3->isEnabled());
    EXPECT_FALSE(d->E1->isEnabled());
    // Three pixels above the lower edge is below both rows, so this click hits no entry.
    QTest::mouseClick(d->ListBox1->viewport(), Qt::RightButton, {}, QPoint(5, d->ListBox1->viewport()->height() - 3));
    EXPECT_FALSE(d->PopupMenu1->isVisible()) << "beside the entries no menu opens";
    // A right click on a row also selects it, and the selection is what enables OK and the
    // properties entry.
    QTest::mouseClick(d->ListBox1->viewport(), Qt::RightButton, {}, Centre(*d, 0));
    EXPECT_TRUE(d->Button3->isEnabled());
    EXPECT_TRUE(d->E1->isEnabled());
    EXPECT_TRUE(d->PopupMenu1->isVisible());
    d->PopupMenu1->hide();
    QTest::mouseClick(d->Button3, Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Number(), "+49 30 123");
    EXPECT_EQ(d->ListName(), "Kunden");

    d = Make("Kunden");
    // An item view takes a double click only if the press before it was on the same row, so row 1
    // is pressed first.
    QTest::mousePress(d->ListBox1->viewport(), Qt::LeftButton, {}, Centre(*d, 1));
    QTest::mouseDClick(d->ListBox1->viewport(), Qt::LeftButton, {}, Centre(*d, 1));
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Number(), "+49 30 456") << "a number without \"@\" is taken whole";
}

TEST_F(Picker, PropertiesShowTheCard) {
    auto d = Make("Kunden");
    std::map<QString, QString> shown;
    // Runs inside trigger() below, so the map is filled by the time the expectations read it.
    onDialog_ = [&](QDialog& dlg) {
        auto* p = qobject_cast<TCardPropertiesDlg*>(&dlg);
        EXPECT_TRUE(p);
        // ASSERT_TRUE cannot stand here, since it returns without a value and the lambda has to
        // return an int.
        if (!p) return int(QDialog::Rejected);
        for (int r = 0; r < p->Properties->rowCount(); ++r)
            shown[p->Properties->item(r, 0)->text()] = p->Properties->item(r, 1)->text();
        EXPECT_EQ(p->Properties->editTriggers(), QAbstractItemView::NoEditTriggers);
        return int(QDialog::Rejected);
    };
    d->ListBox1->setCurrentRow(0);
    d->E1->trigger();
    EXPECT_EQ(shown[QStringLiteral("TEL (WORK,FAX)")], "Name@+49 30 123");
    EXPECT_EQ(shown[QStringLiteral("TEL (WORK,VOICE)")], "+49 30 999");
    EXPECT_EQ(shown[QStringLiteral("EMAIL (INTERNET)")], "max@example.org");
    EXPECT_EQ(shown[QStringLiteral("N")], "Max Muster");
}

TEST_F(Picker, ButtonOfTheForwardingDialog) {
    ::setenv("TAVRIX_REGISTRY", (dir_ / "machine.db").c_str(), 1);
    ::setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
    // Comes after both variables are set and before instance() is called, so the settings below go
    // to the databases in the temporary folder.
    platform::Registry::reset();
    auto& reg = platform::Registry::instance();
    gui::ScriptedMessageSink sink;
    FMailServices s;
    s.Sink = &sink;
    // Plays the user: first list, second row, OK. With kCustomers that is Jürgen Müller, so the
    // forwarding dialog must receive "+49 30 456".
    s.Run = [](QDialog& dlg) {
        auto* p = qobject_cast<TFOutlookDlg*>(&dlg);
        if (!p) return int(QDialog::Rejected);
        p->ComboBox5->setCurrentIndex(0);
        p->ListBox1->setCurrentRow(1);
        p->OkClick();
        return p->result();
    };
    // Builds a new dialog for each check, because the button is judged by the ContactFiles value
    // that stands when the dialog opens.
    const auto open = [&] {
        auto d = std::make_unique<TFMailDlg>(s);
        d->show();
        return d;
    };
    EXPECT_FALSE(open()->SpeedButton3->isEnabled()) << "no file configured";
    ASSERT_TRUE(reg.setMultiSz(platform::RegRoot::CurrentUser, FaxSendKey, "ContactFiles", {dir_ / "none.vcf"}));
    EXPECT_FALSE(open()->SpeedButton3->isEnabled()) << "none readable";
    // One readable file is enough. The missing one gets no list of its own, so index 0 is still
    // "Kunden".
    ASSERT_TRUE(reg.setMultiSz(platform::RegRoot::CurrentUser, FaxSendKey, "ContactFiles", {dir_ / "none.vcf", customers_}));
    auto d = open();
    ASSERT_TRUE(d->SpeedButton3->isEnabled());
    QTest::mouseClick(d->SpeedButton3, Qt::LeftButton);
    EXPECT_EQ(d->ComboBox2->currentText(), "+49 30 456");
    EXPECT_EQ(d->Settings().UsedStore, "Kunden");
    // The dialog goes before the registry it was opened with is reset.
    d.reset();
    platform::Registry::reset();
}

}  // namespace
