// The communication, controller and system information dialogs: alone and through the main
// window's menu entries against the scripted service.
#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

#include <filesystem>

#include "AdminHarness.h"
#include "Codec.h"
#include "FakeService.h"
#include "TextLists.h"
#include "Txctrls.h"
#include "Txstell.h"
#include "rejectdlg.h"
#include "tavrix/platform/Registry.h"
#include "txCapiInf.h"
#include "txKommEinrichten.h"
#include "txRecDef.h"

namespace tavrix::admin::test {
namespace {

namespace fs = std::filesystem;
using gui::U8;

// Each named bit adds its own piece of text, and every piece except the speech one carries its
// leading ", ". A word without bit 0 therefore yields a text that starts with a comma, as 1u << 1
// does with ", FAX G3", and the dialogs show it in that form.
TEST(CapabilityTextTest, NamesInTheirOrder) {
    // Speech and echo are handed in by the caller; the echo text has to bring its own separator,
    // the speech text none.
    const QString speech = QStringLiteral("Sprache"), echo = U8(", Echo-Unterdrückung");
    struct Case {
        uint32_t word;
        QString text;
    };
    const Case cases[] = {
        {0, QString()},
        {1u << 1, QStringLiteral(", FAX G3")},
        {1u | (1u << 28), U8("Sprache, Echo-Unterdrückung")},
        {(1u << 7), QStringLiteral(", Hold & Retrieve")},
        // bits 12 and 16 come after 22 and 23
        {1u | (1u << 12) | (1u << 16) | (1u << 22) | (1u << 23),
         QStringLiteral("Sprache, DCE/DTE, Conferencing, ECT, 3PTY")},
        {(1u << 13) | (1u << 27) | (1u << 31), QString()},  // bits without a name
        {(1u << 26) | (1u << 25) | (1u << 24) | (1u << 11), QStringLiteral(", V.42bis, Message Waiting, MCID, CCBS")},
    };
    for (const Case& c : cases) EXPECT_EQ(CapabilityText(c.word, speech, echo), c.text) << c.word;
}

// Drives the dialogs directly, with no service behind them. Messages go to the sink and help
// requests to the vector, so a test can count both.
class SettingsDialogTest : public ::testing::Test {
protected:
    // Runs before a test body builds its dialog, because Qt allows widgets only once the
    // application object exists.
    void SetUp() override { App(); }
    // The returned function keeps a pointer to the fixture. That holds because the dialogs are
    // locals of the test body and are gone before the fixture is.
    std::function<void(int)> Help() {
        return [this](int id) { helped.push_back(id); };
    }
    HookSink sink;
    std::vector<int> helped;
};

TEST_F(SettingsDialogTest, CommunicationRefusesNumbersOutsideAWord) {
    TKommEinrichtenDlg dlg(sink, Help());
    // The loaded values are all in range, so each case below fails only through the one edit it
    // changes.
    tKommRecords r;
    r.popup.port = 6868;
    r.n4h.objectaddress = 5;
    r.n4h.moduleaddress = 6;
    dlg.Load(r);
    struct Case {
        QLineEdit* edit;
        QString text;
        const char* field;
    };
    const Case cases[] = {
        {dlg.PopupPortEdit, "70000", "TCP/IP-Port"}, {dlg.PopupPortEdit, "-1", "TCP/IP-Port"},
        {dlg.ObjectAddrEdit, "65536", "Eigene Objektadresse"}, {dlg.ModuleAddrEdit, "abc", "Eigene Moduladresse"},
        {dlg.ModuleAddrEdit, "", "Eigene Moduladresse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Restored at the end of the round; otherwise the next case would start with two invalid
        // edits and the message might name the wrong field.
        const QString before = c.edit->text();
        c.edit->setText(c.text);
        // The sink keeps its messages across rounds, so a refusal shows as one more than before
        // and not as a count of one.
        const size_t shown = sink.shown().size();
        dlg.OKBtn->click();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        // Fatal on purpose: back() on the next line needs at least one message.
        ASSERT_EQ(sink.shown().size(), shown + 1);
        EXPECT_NE(sink.shown().back().text.find(c.field), std::string::npos) << sink.shown().back().text;
        c.edit->setText(before);
    }
    // 65535 is the largest value of a 16-bit word, the upper edge that must still pass; 65536 was
    // refused above.
    dlg.PopupPortEdit->setText(QStringLiteral("65535"));
    EXPECT_TRUE(dlg.Validate().empty());
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    dlg.Store(r);
    EXPECT_EQ(r.popup.port, 65535);
}

TEST_F(SettingsDialogTest, CommunicationCaptionMaskAndEnabling) {
    TKommEinrichtenDlg dlg(sink, Help());
    tKommRecords r;
    r.n4h.DllVersion = "---";
    // A set cryptpass loads as a masked password edit. The double click further down lifts the
    // mask, and Store then writes the flag back as false.
    r.n4h.cryptpass = true;
    dlg.Load(r);
    EXPECT_EQ(dlg.PageControl1->tabText(0), QStringLiteral("Net4Home (---)"));
    EXPECT_EQ(dlg.ClientPassEdit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dlg.ObjectAddrEdit->isEnabled());
    // The record was loaded with the bus switched off, so the address edit starts disabled;
    // ticking the box enables it at once, without another Load.
    dlg.UseN4HCheckBox->click();
    EXPECT_TRUE(dlg.ObjectAddrEdit->isEnabled());
    EXPECT_TRUE(dlg.GroupBox1->isEnabled());

    QTest::mouseDClick(dlg.Label18, Qt::LeftButton);
    EXPECT_EQ(dlg.ClientPassEdit->echoMode(), QLineEdit::Normal);
    dlg.Store(r);
    EXPECT_FALSE(r.n4h.cryptpass);
    EXPECT_TRUE(r.n4h.enabled);

    // Uncut, the caption would have 91 characters: 10 for "Net4Home (", 80 for the version and 1
    // for the bracket. The limit must come off the version, so that the closing bracket stays.
    r.n4h.DllVersion = std::string(80, 'v');
    dlg.Load(r);
    EXPECT_EQ(dlg.PageControl1->tabText(0).size(), TKommEinrichtenDlg::kCaptionLimit);
    EXPECT_TRUE(dlg.PageControl1->tabText(0).endsWith(QStringLiteral("v)")));
    dlg.Button2->click();
    // Comparing the whole vector also proves that one click asks for help only once.
    EXPECT_EQ(helped, std::vector<int>{TKommEinrichtenDlg::kHelpContext});
}

TEST_F(SettingsDialogTest, ControllerTabsKeepEditsUntilStored) {
    TCtrlForm dlg(Help());
    // The first number is the channels a controller has, the second the channels in use. The
    // panels add them up over the list: 2 + 30 = 32 in total, 2 + 10 = 12 used.
    std::vector<service::Controller> list{{2, 2, "ISDN1", 1 | (1 << 28)}, {30, 10, "S2M", 1 << 1}};
    dlg.Load(list);
    ASSERT_EQ(dlg.TabSet->count(), 2);
    EXPECT_EQ(dlg.TabSet->tabText(0), QStringLiteral("Controller 1"));
    EXPECT_EQ(dlg.TabSet->tabText(1), QStringLiteral("Controller 2"));
    EXPECT_EQ(dlg.ControllerPanel->text(), QStringLiteral("2"));
    EXPECT_EQ(dlg.BKanaeleGesamtPanel->text(), QStringLiteral("32"));
    EXPECT_EQ(dlg.GenutztPanel->text(), QStringLiteral("12"));
    // The box offers zero up to all channels, so 2 channels give 3 entries and the index equals
    // the number of channels. The second controller's 30 give 31 in the same way.
    ASSERT_EQ(dlg.BKanaeleComboBox->count(), 3);
    EXPECT_EQ(dlg.BKanaeleComboBox->itemText(2), QStringLiteral("2"));
    EXPECT_EQ(dlg.ProtokollLabel->text(), U8("Sprache, Echo-Unterdrückung"));

    dlg.BKanaeleComboBox->setCurrentIndex(1);
    dlg.KennungEdit->setText(QStringLiteral("ABCDEFGHIJKLMN"));  // the edit holds 12
    // Changing the tab reuses the same edits for the other controller, so the dialog has to put
    // away the pending input of the first one before it fills them again.
    dlg.TabSet->setCurrentIndex(1);
    EXPECT_EQ(dlg.BKanaeleComboBox->count(), 31);
    EXPECT_EQ(dlg.KennungEdit->text(), QStringLiteral("S2M"));
    EXPECT_EQ(dlg.ProtokollLabel->text(), QStringLiteral(", FAX G3"));
    dlg.TabSet->setCurrentIndex(0);
    EXPECT_EQ(dlg.BKanaeleComboBox->currentIndex(), 1);
    // Store is called with the first tab still showing, so it has to cover the edits on screen as
    // well as the other controllers. The second one was only looked at and must come back equal to
    // what was loaded.
    const auto stored = dlg.Store();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].used_bchannels, 1);
    EXPECT_EQ(stored[0].string, "ABCDEFGHIJKL");
    EXPECT_EQ(stored[1], list[1]);

    // Loading an empty list over a filled one must remove the old tabs and lock the edits, since
    // no controller is left to take the input.
    dlg.Load({});
    EXPECT_EQ(dlg.TabSet->count(), 0);
    EXPECT_FALSE(dlg.KennungEdit->isEnabled());
    EXPECT_FALSE(dlg.BKanaeleComboBox->isEnabled());
    EXPECT_TRUE(dlg.Store().empty());
}

// Shared by the dialog test and the scripted service. DbDllVersion is left unset here, which
// decides what the database panel shows.
service::CapiSysInfoRec SampleInfo() {
    service::CapiSysInfoRec info;
    info.LibMajor = 3;
    info.LibMinor = 1;
    info.CapiMajor = 2;
    info.CapiMinor = 0;
    info.ManufacturerMajor = 4;
    info.ManufacturerMinor = 7;
    info.Manufacturer = "Morvane";
    info.SerialNumber = "0815";
    info.ControllerTotal = 2;
    info.BChannelTotal = 32;
    info.Functions = 1 | 2;
    // The low byte holds the major and the next byte the minor version, so this word reads as 6.1.
    info.WindowsVersion = 6 | (1 << 8);
    info.ComputerName = "dienstrechner";
    info.DbVersion = 5;
    info.DbInterfaceLevel = 9;
    return info;
}

TEST_F(SettingsDialogTest, SystemInformationFromTheRecord) {
    service::CapiSysInfoRec info = SampleInfo();
    TCapiInfoDlg local(false, Help());
    local.Load(info);
    EXPECT_EQ(local.HerstellerLabel->text(), QStringLiteral("Morvane"));
    EXPECT_EQ(local.CapiVLabel->text(), QStringLiteral("2.0"));
    EXPECT_EQ(local.VersionLabel->text(), QStringLiteral("4.7"));
    EXPECT_EQ(local.SeriennummerLabel->text(), QStringLiteral("0815"));
    EXPECT_EQ(local.ControllerLabel->text(), QStringLiteral("2"));
    EXPECT_EQ(local.KanaeleLabel->text(), QStringLiteral("32"));
    EXPECT_EQ(local.ZeloLabel->text(), QStringLiteral("3.1"));
    // Functions is 3, bits 0 and 1, which gives the speech text followed by ", FAX G3".
    EXPECT_EQ(local.ProtokollLabel->text(), QStringLiteral("Sprache, FAX G3"));
    EXPECT_EQ(local.VPanel->text(), QStringLiteral("Linux 6.1"));
    // Without a DbDllVersion the panel falls back to the version and interface level, 5 and 9;
    // once the text is set, as below, it takes their place.
    EXPECT_EQ(local.BDEPanel->text(), QStringLiteral("5/9"));
    EXPECT_EQ(local.ServicePanel->text(), QStringLiteral("Lokal"));
    // The local dialog names the machine the test runs on, not the ComputerName of the record. The
    // remote one shows the record's name in ServicePanel.
    EXPECT_EQ(local.ServerPanel->text(), gui::ToQString(runtime::GetComputerNameStr()));

    info.DbDllVersion = "Tavrix dBase 0.1.0 (dBase III/IV)";
    TCapiInfoDlg remote(true, Help());
    remote.Load(info);
    EXPECT_EQ(remote.ServicePanel->text(), QStringLiteral("Remote an: dienstrechner"));
    EXPECT_EQ(remote.BDEPanel->text(), QStringLiteral("Tavrix dBase 0.1.0 (dBase III/IV)"));
}

// Through the main window against the scripted service.
class AdminSettingsTest : public ::testing::Test {
protected:
    // The order matters: the directory and variables come first, then the registry reset, then the
    // records the fake holds, then the server, and the connection last, so that the main window
    // finds everything in place when it connects.
    void SetUp() override {
        App();
        std::string tmpl = (fs::temp_directory_path() / "tavrix-admin-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer it is given, so it needs the writable
        // string and not a temporary.
        dir_ = ::mkdtemp(tmpl.data());
        ::setenv("TAVRIX_RUN", dir_.c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_REGISTRY", (dir_ + "/machine.db").c_str(), 1);
        // Comes after the variables are set, so that registry state from an earlier test is not
        // carried into this directory.
        platform::Registry::reset();
        service::N4H n4h;
        n4h.clientpass = "geheim";
        n4h.moduleaddress = 300;
        n4h.objectaddress = 400;
        n4h.tcpaddress = "bus.local";
        n4h.tcpport = "3478";
        n4h.DllVersion = "1.2.3";
        n4h.cryptpass = true;
        // The fake holds records in packed form under their names, which lets the tests compare
        // what was sent byte by byte.
        fake_.held["N4H"] = Packed(n4h);
        fake_.held["IPKonfig"] = Packed(service::IPKonfig{true, false, true, false, true});
        // Packs into three flag bytes followed by the port, which therefore starts at offset 3.
        fake_.held["PopupKonfig"] = Packed(service::PopupKonfig{true, true, false, 4000});
        fake_.held["CapiSysInfoRec"] = Packed(SampleInfo());
        fake_.controllers = {Packed(service::Controller{2, 2, "ISDN1", 1}),
                             Packed(service::Controller{30, 30, "S2M", 3})};
        server_ = std::make_unique<FakeServer>(fake_, dir_);
        ASSERT_TRUE(h_.Connect());
    }
    // The window goes before the server it is connected to, and the directory goes last, when
    // nothing uses it any more. The error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        h_.form.reset();
        server_.reset();
        platform::Registry::reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    TServerForm& F() { return *h_.form; }
    // Waits until every call made so far has been answered.
    void Settle() {
        bool done = false;
        F().Service()->AfterQueued([&] { done = true; });
        // The wait keeps the event loop running, without which no answer would be delivered. A
        // fatal assertion here leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    }

    std::string dir_;
    FakeService fake_;
    std::unique_ptr<FakeServer> server_;
    Harness h_;
};

TEST_F(AdminSettingsTest, CommunicationSendsBackWhatItDoesNotShow) {
    // The hook receives each dialog the window opens and its return value counts as the dialog's
    // result. The cast to a reference throws if another dialog turns up.
    h_.onDialog = [](QDialog& d) {
        auto& dlg = dynamic_cast<TKommEinrichtenDlg&>(d);
        EXPECT_EQ(dlg.PageControl1->tabText(0), QStringLiteral("Net4Home (1.2.3)"));
        EXPECT_EQ(dlg.ObjectAddrEdit->text(), QStringLiteral("400"));
        dlg.OKBtn->click();
        return dlg.result();
    };
    ASSERT_TRUE(F().KommunikationAction->isEnabled());
    F().KommunikationAction->trigger();
    Settle();
    // One wait covers only the calls made before it. The sends that follow OK are made later,
    // while answers are being handled, so they need a second one.
    Settle();
    auto sent = fake_.Sent();
    // Copied inside Locked because the fake is shared with the running server.
    const auto held = fake_.Locked([&] { return fake_.held; });
    // The user changed nothing, so each record must return byte for byte, including fields that
    // have no control in the dialog.
    EXPECT_EQ(sent["N4H"], held.at("N4H"));
    EXPECT_EQ(sent["IPKonfig"], held.at("IPKonfig"));
    EXPECT_EQ(sent["PopupKonfig"], held.at("PopupKonfig"));
    const auto calls = fake_.Calls();
    const auto at = std::find(calls.begin(), calls.end(), "Setze_N4H");
    // The three sends must be the very last calls. If Setze_N4H is missing, the distance is 0 and
    // this line passes, but the comparison below then fails on an empty list.
    ASSERT_LE(std::distance(at, calls.end()), 3);
    EXPECT_EQ(std::vector<std::string>(at, calls.end()),
              (std::vector<std::string>{"Setze_N4H", "Setze_IP_Konfig", "Setze_Popup_Konfig"}));

    h_.onDialog = [](QDialog& d) {
        auto& dlg = dynamic_cast<TKommEinrichtenDlg&>(d);
        dlg.PopupPortEdit->setText(QStringLiteral("6868"));
        dlg.OKBtn->click();
        return dlg.result();
    };
    F().KommunikationAction->trigger();
    Settle();
    Settle();
    sent = fake_.Sent();
    std::string expected = held.at("PopupKonfig");
    // 6868 is 0x1AD4, stored low byte first: 0xD4 at offset 3, 0x1A at offset 4. All other bytes
    // must match the record the service held.
    expected[3] = '\xD4';
    expected[4] = '\x1A';
    EXPECT_EQ(sent["PopupKonfig"], expected);
}

TEST_F(AdminSettingsTest, CommunicationRefusedOrCancelledSendsNothing) {
    h_.onDialog = [](QDialog& d) {
        auto& dlg = dynamic_cast<TKommEinrichtenDlg&>(d);
        dlg.PopupPortEdit->setText(QStringLiteral("70000"));
        // The refused OK leaves the dialog open, so it can still be cancelled; neither step may
        // lead to a send.
        dlg.OKBtn->click();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        dlg.CancelBtn->click();
        return dlg.result();
    };
    F().KommunikationAction->trigger();
    Settle();
    Settle();
    EXPECT_TRUE(fake_.Sent().empty());
    EXPECT_EQ(fake_.Count("Setze_Popup_Konfig"), 0);
}

TEST_F(AdminSettingsTest, ControllersSentAfterOkOnly) {
    h_.onDialog = [](QDialog& d) {
        auto& dlg = dynamic_cast<TCtrlForm&>(d);
        dlg.Button4->click();
        return dlg.result();
    };
    F().ControllerAction->trigger();
    // The dialog opens only some time after the trigger, so its appearance is awaited first.
    // Without this, an empty Sent() could merely mean that nothing had happened yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h_.dialogs.empty(); }, 10000));
    Settle();
    EXPECT_TRUE(fake_.Sent().empty());
    EXPECT_EQ(h_.dialogs.back(), "tavrix::admin::TCtrlForm");

    // Taken after the cancelled run, so the check at the end counts only the message of the
    // accepted one.
    const size_t shown = h_.sink.shown().size();
    h_.onDialog = [](QDialog& d) {
        auto& dlg = dynamic_cast<TCtrlForm&>(d);
        EXPECT_EQ(dlg.TabSet->count(), 2);
        dlg.BKanaeleComboBox->setCurrentIndex(1);
        dlg.KennungEdit->setText(QStringLiteral("ABCDEFGHIJKLMN"));
        dlg.TabSet->setCurrentIndex(1);
        dlg.Button3->click();
        return dlg.result();
    };
    F().ControllerAction->trigger();
    // Each controller is sent as a record of its own, so the wait is for both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_.Sent().size() == 2; }, 10000));
    auto sent = fake_.Sent();
    ASSERT_EQ(sent.size(), 2u);
    const std::string first = sent["Controller0"];
    ASSERT_EQ(first.size(), service::Controller::kSize);
    // In the packed record the used channels start at offset 4. Offset 8 holds the length of the
    // text and the text itself starts at 9, so 14 typed letters arrive as length 12 and
    // "ABCDEFGHIJKL".
    EXPECT_EQ(first[4], 1);
    EXPECT_EQ(first[8], 12);
    EXPECT_EQ(first.substr(9, 12), "ABCDEFGHIJKL");
    // The second tab was opened but not edited, so its record must equal the held one.
    EXPECT_EQ(sent["Controller1"], fake_.Locked([&] { return fake_.controllers.at(1); }));
    ASSERT_EQ(h_.sink.shown().size(), shown + 1);
    EXPECT_EQ(h_.sink.shown().back().text, F().Text(0));
}

TEST_F(AdminSettingsTest, SystemInformationOpensFromTheMenu) {
    QString service;
    h_.onDialog = [&](QDialog& d) {
        // Copied out while the dialog is still alive; a non-empty string then also tells the wait
        // below that the dialog was opened.
        service = dynamic_cast<TCapiInfoDlg&>(d).ServicePanel->text();
        return static_cast<int>(QDialog::Accepted);
    };
    F().SystemInfoAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isEmpty(); }, 10000));
    EXPECT_EQ(service, QStringLiteral("Lokal"));

    fake_.Locked([&] { fake_.failMethod = "Hole_CapiSysInfoRec"; });
    // The first run left "Lokal" here. Only after clearing does an empty string prove that the
    // failed call opened no dialog.
    service.clear();
    F().SystemInfoAction->trigger();
    ASSERT_TRUE(h_.WaitEnded());
    EXPECT_TRUE(service.isEmpty());
}

}  // namespace
}  // namespace tavrix::admin::test

namespace tavrix::admin::test {
namespace {

// "$" marks hexadecimal, and a text without it is read as decimal: 13311 is 0x33FF, one below the
// upper range. Valid are 1 to 8 and 0x3400 to 0x34FF, and the cases sit on and just outside these
// limits.
TEST(RejectCauseTest, AcceptedValuesAndForms) {
    struct Case {
        const char* text;
        int32_t value;  // -1: no number
        bool valid;
    };
    const Case cases[] = {{"$1", 1, true},       {"$8", 8, true},        {"$3400", 0x3400, true},
                          {"$34FF", 0x34FF, true}, {"13311", 0x33FF, false}, {"$3500", 0x3500, false},
                          {"0", 0, false},          {"9", 9, false},        {"abc", -1, false}};
    for (const Case& c : cases) {
        const auto v = ParseCause(QString::fromLatin1(c.text));
        EXPECT_EQ(v.value_or(-1), c.value) << c.text;
        // The left side guards the dereference: for "abc" there is no number and ValidCause is not
        // called.
        EXPECT_EQ(v && ValidCause(*v), c.valid) << c.text;
    }
    EXPECT_EQ(FormatCause(0x3401), QStringLiteral("$3401"));
    EXPECT_EQ(FormatCause(3), QStringLiteral("$3"));
}

class GeneralSettingsTest : public ::testing::Test {
protected:
    // The comma operator runs App() before the text list is loaded. SetUp would be too late, since
    // members are initialised before it.
    GeneralSettingsTest() : main_((App(), gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/main.txt")))) {}
    // Gives the default and every situation the same cause, so a test can tell its own changes
    // from the starting value. SituationCauses returns pointers into the record, so writing
    // through them changes s itself.
    static service::AllgEinstellRec Causes(int32_t all) {
        service::AllgEinstellRec s;
        s.reject_default = all;
        for (int32_t* c : SituationCauses(s)) *c = all;
        return s;
    }
    HookSink sink_;
    gui::ScriptedFileChooser chooser_;
    runtime::TAnyLanguage main_;
};

TEST_F(GeneralSettingsTest, RejectFormStopsAtTheFirstInvalidCause) {
    TRejectForm form(sink_, main_, {});
    form.Load(Causes(3), QStringLiteral("$3"));
    // An emptied edit is not an error: OK fills it with the default text passed to Load, here
    // "$3", and carries on checking.
    form.Edits[1]->clear();  // takes the default text
    form.Edits[2]->setText(QStringLiteral("$3500"));
    form.Edits[4]->setText(QStringLiteral("abc"));
    form.Button3->click();
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Edits[1]->text(), QStringLiteral("$3"));
    // Edits 2 and 4 are both invalid, yet only one message appears, because checking ends at the
    // first.
    ASSERT_EQ(sink_.shown().size(), 1u);
    EXPECT_EQ(sink_.shown().back().caption, "Achtung");
    form.Edits[2]->setText(QStringLiteral("$34FF"));
    form.Edits[4]->setText(QStringLiteral("$1"));
    form.Edits[5]->setText(QStringLiteral("9"));
    form.Button3->click();
    ASSERT_EQ(sink_.shown().size(), 2u);
    EXPECT_EQ(sink_.shown().back().caption, "Warnung");
    // The message is in a single-byte encoding, where \xfc is the u with umlaut.
    EXPECT_EQ(sink_.shown().back().text, "Die Ablehngr\xfcnde m\xfcssen zwischen $1 und $8 oder $3400 und $34ff liegen!");
    form.Edits[5]->setText(QStringLiteral("$3400"));
    form.Button3->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    service::AllgEinstellRec s;
    form.Store(s);
    // Shows which edits feed which fields: edit 2 ended as "$34FF" and edit 5 as "$3400", the two
    // ends of the upper range.
    EXPECT_EQ(s.TooManyRej, 0x34FF);
    EXPECT_EQ(s.OtherRej, 0x3400);
}

TEST_F(GeneralSettingsTest, DefaultColourWatchdogAndRestart) {
    TAllgemeineEinstellungenForm dlg(sink_, chooser_, main_, {}, [](QDialog&) { return 0; }, {});
    auto s = Causes(3);
    s.AsrAvailable = 2;
    s.UseASR = 1;
    dlg.Load(s);
    EXPECT_EQ(dlg.DefaultRejEDit->text(), QStringLiteral("$3"));
    EXPECT_EQ(dlg.DefaultRejEDit->palette().color(QPalette::Text), QColor(Qt::black));
    dlg.DefaultRejEDit->setText(QStringLiteral("$3401"));
    // Red does not mean invalid, as $3401 lies in the allowed range. It marks a value that departs
    // from the 3 found in every cause of the loaded record.
    EXPECT_EQ(dlg.DefaultRejEDit->palette().color(QPalette::Text), QColor(Qt::red));
    dlg.DefaultRejEDit->setText(QStringLiteral("x"));  // no number: the colour stays
    EXPECT_EQ(dlg.DefaultRejEDit->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_FALSE(dlg.Validate().empty());
    dlg.DefaultRejEDit->setText(QStringLiteral("$3"));

    // The box has one entry more than the engines available: 2 give 3 entries, and with none
    // available a single one is left, as for TTS.
    EXPECT_EQ(dlg.ASRComboBox->count(), 3);
    EXPECT_EQ(dlg.TTSComboBox->count(), 1);
    EXPECT_FALSE(dlg.WatchdogCheckbox->isEnabled());
    EXPECT_FALSE(dlg.Button1->isEnabled());
    service::AllgEinstellRec out;
    dlg.AmtsholungEdit->setText(QStringLiteral("0"));
    // The result tells whether a restart note is due. Changing the exchange digit is stored
    // without one, while moving UseASR from 1 to 2 below returns true.
    EXPECT_FALSE(dlg.Store(out));
    EXPECT_EQ(out.exchange, "0");
    dlg.ASRComboBox->setCurrentIndex(2);
    EXPECT_TRUE(dlg.Store(out));
    EXPECT_EQ(out.UseASR, 2);
}

TEST_F(AdminSettingsTest, GeneralSettingsRoundTripAndRestartNote) {
    service::AllgEinstellRec general;
    general.editor = "/usr/bin/mousepad";
    general.countdown = 12;
    general.threads_priority = 2;
    general.ASRTTSNumRej = 0x3422;
    general.AsrAvailable = 2;
    general.WatchdogPresent = true;
    general.watchdog = true;
    // The server is already running by now, so the record is swapped inside Locked.
    fake_.Locked([&] { fake_.general = general; });
    const size_t shown = h_.sink.shown().size();
    h_.onDialog = [](QDialog& d) {
        auto& dlg = dynamic_cast<TAllgemeineEinstellungenForm&>(d);
        EXPECT_TRUE(dlg.Button1->isEnabled());
        dlg.Button3->click();
        return dlg.result();
    };
    F().AllgemeinAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_.Sent().count("AllgEinstellRec") == 1; }, 10000));
    // OK without any edit must return the packed record unchanged and, as the next check shows,
    // without the restart note.
    EXPECT_EQ(fake_.Sent()["AllgEinstellRec"], Packed(general));
    EXPECT_EQ(h_.sink.shown().size(), shown);

    h_.onDialog = [](QDialog& d) {
        auto& dlg = dynamic_cast<TAllgemeineEinstellungenForm&>(d);
        dlg.ASRComboBox->setCurrentIndex(2);
        dlg.Button3->click();
        return dlg.result();
    };
    F().AllgemeinAction->trigger();
    // Waits for the message and not for the record, because Sent() still holds the one from the
    // first run under the same name. Settle then makes sure that the new record has arrived before
    // it is decoded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h_.sink.shown().size() == shown + 1; }, 10000));
    EXPECT_EQ(h_.sink.shown().back().text, F().Text(0));
    Settle();
    service::AllgEinstellRec sent;
    ASSERT_TRUE(service::DecodeRecord(fake_.Sent()["AllgEinstellRec"], sent).ok());
    EXPECT_EQ(sent.UseASR, 2);
}

}  // namespace
}  // namespace tavrix::admin::test
