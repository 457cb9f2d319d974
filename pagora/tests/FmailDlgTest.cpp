// The forwarding dialog driven with QTest over temporary stores: settings and histories, the
// deferred time, the tabs and transfer types, the archive, the job file and the transfers.
#include <gtest/gtest.h>

#include <QtCore/QUrl>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTimeEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include "Archiv.h"
#include "Codec.h"
#include "FileChooser.h"
#include "Fmail.h"
#include "GuiTestApp.h"
#include "LoopbackServers.h"
#include "MessageSink.h"
#include "TestSupport.h"
#include "tavrix/platform/Registry.h"

using namespace tavrix;
using namespace tavrix::pagora;
using platform::RegRoot;
namespace fs = std::filesystem;

namespace {

// 10 March 2026, 10:00:00 local time.
platform::Clock::SystemTime AtTen() {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026.
    tm.tm_year = 126, tm.tm_mon = 2, tm.tm_mday = 10, tm.tm_hour = 10;
    // Lets mktime decide on summer time, so the hour stays ten in whatever zone the test runs.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Turns a UTF-8 literal into the bytes the dialog hands to the message sink. Needed for expected
// texts with umlauts, as plain ASCII is the same in both.
std::string Cp(const char* utf8) { return gui::FromQString(QString::fromUtf8(utf8)).bytes; }

// Fixture that gives each test its own registry files, fax, spool folder and clock, and replaces
// message boxes, file chooser, modal dialogs and the viewer with scripted ones. The usual order is
// to write settings with Dword, Str or Multi, call Open(), work the widgets, Send(), then read
// back the store, the sink or the spool folder.
class Forwarding : public ::testing::Test {
protected:
    void SetUp() override {
        gui::test::App();
        ::setenv("TAVRIX_REGISTRY", (dir_ / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
        // Has to follow the two setenv calls, so that the next instance() uses this test's files
        // and not those of an earlier test.
        platform::Registry::reset();
        // The explicit length keeps the zero byte and what follows it; as a plain C string the
        // content would end after "Sfff".
        runtime::test::WriteFile(fax_, std::string("Sfff\0the fax", 12));
        fs::create_directories(spool_);
    }
    // Runs before the members are destroyed, so the registry is let go before its folder is
    // removed.
    void TearDown() override { platform::Registry::reset(); }
    platform::Registry& Reg() { return platform::Registry::instance(); }
    // The settings have to be in the store before Open(), since the dialog starts out from them.
    void Dword(const char* name, uint32_t v) { ASSERT_TRUE(Reg().setDword(RegRoot::CurrentUser, FaxSendKey, name, v)); }
    void Str(const char* name, const std::string& v) { ASSERT_TRUE(Reg().setString(RegRoot::CurrentUser, FaxSendKey, name, v)); }
    void Multi(const char* name, const std::vector<std::string>& v) {
        ASSERT_TRUE(Reg().setMultiSz(RegRoot::CurrentUser, FaxSendKey, name, v));
    }
    // The job file type with a folder: nothing needs a server.
    void JobFileType() {
        Dword("TransferType", 4);
        Str("DestDir", spool_);
    }

    // The services point into the fixture and the callbacks capture this, so a dialog must not
    // outlive the test that opened it.
    FMailServices Services() {
        FMailServices s;
        s.Sink = &sink_;
        s.Chooser = &chooser_;
        // onDialog_ is looked up at the time of the call, so a test may set it after Open().
        // Without one, any subdialog counts as rejected.
        s.Run = [this](QDialog& d) { return onDialog_ ? onDialog_(d) : int(QDialog::Rejected); };
        // Records the file and reports success instead of starting a viewer.
        s.Open = [this](const QUrl& u) {
            opened_.push_back(u.toLocalFile().toStdString());
            return true;
        };
        s.Clock = &clock_;
        return s;
    }
    // Shows the dialog without a modal loop, so the test itself can click and type. The caller
    // owns it, and destroying it is what ends the dialog and writes its settings.
    std::unique_ptr<TFMailDlg> Open(ForwardRequest r) {
        auto d = std::make_unique<TFMailDlg>(Services());
        d->SetRequest(r);
        d->show();
        return d;
    }
    std::unique_ptr<TFMailDlg> Open() {
        ForwardRequest r;
        r.FaxFile = fax_;
        return Open(r);
    }
    // Presses "   Fax senden" and waits for the transfer's end.
    bool Send(TFMailDlg& d) {
        // The spy must exist before the click, or an early end of the transfer could be missed.
        QSignalSpy done(&d, &TFMailDlg::SendFinished);
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        // False stands for three outcomes: nothing was started, the transfer did not end within 60
        // seconds, or it ended without success. Tests that care which one also check messages or
        // the status line.
        if (!d.Sending()) return false;
        EXPECT_FALSE(d.BitBtn1->isEnabled()) << "no second send while one is under way";
        if (!done.wait(60000)) return false;
        return done.front().front().toBool();
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const auto& m : sink_.shown()) out.push_back(m.text);
        return out;
    }
    std::vector<std::string> SpoolFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(spool_)) out.push_back(e.path().filename().string());
        // Directory order is unspecified. Sorted, the .ini of a job comes before the .sff of the
        // same name.
        std::sort(out.begin(), out.end());
        return out;
    }

    runtime::test::TempDir dir_;
    // Both paths are built from dir_, which therefore has to be declared first.
    std::string fax_ = dir_ / "Eingang.sff", spool_ = dir_ / "spool";
    // Stands still at ten o'clock until a test advances it, which makes default dates and job file
    // names predictable.
    platform::ManualClock clock_{AtTen()};
    gui::ScriptedMessageSink sink_;
    gui::ScriptedFileChooser chooser_;
    std::function<int(QDialog&)> onDialog_;
    std::vector<std::string> opened_;
};

// A value handed in beats the stored one, and the stored one beats the default of 10. In the
// request, -1 means not given.
TEST_F(Forwarding, RetriesFieldFromTheStoreAndTheCommandLine) {
    struct Case {
        int stored;  // -1: missing
        int handedIn;
        int shown;
    };
    int store = 0;
    for (const Case c : {Case{-1, -1, 10}, Case{4, -1, 4}, Case{4, 7, 7}, Case{-1, 7, 7}}) {
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ / ("user" + std::to_string(++store) + ".db")).c_str(), 1);
        // Each case gets a store of its own, because a closing dialog writes its retries and the
        // next "missing" case would find them.
        platform::Registry::reset();
        if (c.stored >= 0) Dword("Retries", static_cast<uint32_t>(c.stored));
        ForwardRequest r;
        r.FaxFile = fax_;
        r.Retries = c.handedIn;
        EXPECT_EQ(Open(r)->SpinEdit1->value(), c.shown) << c.stored << " " << c.handedIn;
    }
}

TEST_F(Forwarding, RetriesAndArchiveAreWrittenWhenTheDialogEnds) {
    ASSERT_TRUE(SaveArchive({{"eins", "/a/1.sff"}, {"zwei", "/a/2.sff"}}));
    {
        // The inner scope destroys the dialog, and that alone must write the changes: nothing is
        // sent and no button confirms them.
        auto d = Open();
        d->SpinEdit1->setValue(6);
        d->CheckListBox1->setCurrentRow(0);
        QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);  // "eins" down
    }
    EXPECT_EQ(LoadFaxSend().Retries, 6);
    const std::vector<ArchiveEntry> a = LoadArchive();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].Description, "zwei");
    EXPECT_EQ(a[1].Description, "eins");
}

TEST_F(Forwarding, HistoriesMoveToTheTopAndKeepTen) {
    JobFileType();
    Multi("DialedNums", {"1", "2", "3"});
    ForwardRequest r;
    r.FaxFile = fax_;
    r.Number = "3";
    // The temporary dialog lives to the end of the statement, so it is gone before the store is
    // read on the next line.
    ASSERT_TRUE(Send(*Open(r)));
    // A number already in the list moves to the front instead of appearing twice; the others keep
    // their order.
    EXPECT_EQ(LoadFaxSend().DialedNums, (std::vector<std::string>{"3", "1", "2"}));

    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("0" + std::to_string(i));
    Multi("DialedNums", ten);
    r.Number = "new";
    clock_.advance(std::chrono::milliseconds(1));  // the job file takes a new name
    ASSERT_TRUE(Send(*Open(r)));
    const std::vector<std::string> after = LoadFaxSend().DialedNums;
    // "new" in front of the ten stored numbers makes eleven, so the last one has to go.
    ASSERT_EQ(after.size(), 10u);
    EXPECT_EQ(after.front(), "new");
    EXPECT_EQ(after.back(), "08") << "the oldest, 09, is dropped";
}

// Covers which texts tick the deferred box and what the two fields show. The box needs a usable
// date; a time alone only fills the time field.
TEST_F(Forwarding, DeferredSendingFromTheCommandLineAtTen) {
    struct Case {
        const char *date, *time;
        bool ticked;
        QDate day;
        QTime at;
    };
    // "1224" takes its year from the clock, while "20251224" is accepted although it lies before
    // the clock's day. "000000" without a date counts as no time and leaves ten o'clock. "2512"
    // would be month 25, so it is dropped and today stays.
    const Case cases[] = {
        {"", "0900", false, QDate(2026, 3, 10), QTime(9, 0)},
        {"1224", "0900", true, QDate(2026, 12, 24), QTime(9, 0)},
        {"", "000000", false, QDate(2026, 3, 10), QTime(10, 0)},
        {"20251224", "143000", true, QDate(2025, 12, 24), QTime(14, 30)},
        {"2512", "", false, QDate(2026, 3, 10), QTime(10, 0)},
    };
    for (const Case& c : cases) {
        ForwardRequest r;
        r.FaxFile = fax_;
        r.DateText = c.date;
        r.TimeText = c.time;
        auto d = Open(r);
        EXPECT_EQ(d->CheckBox1->isChecked(), c.ticked) << c.date << " " << c.time;
        EXPECT_EQ(d->DateTimePicker1->date(), c.day) << c.date << " " << c.time;
        EXPECT_EQ(d->DateTimePicker2->time(), c.at) << c.date << " " << c.time;
    }
}

TEST_F(Forwarding, SettingsTabAndFixedIds) {
    // This setting hides the settings tab, but a missing gateway overrides it: the tab stays
    // visible and is opened so that the gap can be filled.
    Dword("DontShowConfig", 1);
    auto d = Open();
    EXPECT_EQ(d->PageControl1->currentIndex(), 2) << "the gateway is missing";
    EXPECT_TRUE(d->PageControl1->isTabVisible(2));

    Str("GateWay", "gw@example.org");
    Dword("DontChangeIDs", 1);
    // The second dialog is built and shown before the assignment destroys the first, so it starts
    // from the store as set just above.
    d = Open();
    EXPECT_EQ(d->PageControl1->currentIndex(), 0);
    EXPECT_FALSE(d->PageControl1->isTabVisible(2));
    EXPECT_FALSE(d->ComboBox3->isEnabled());
    EXPECT_FALSE(d->ComboBox4->isEnabled());
    // Fixed IDs lock two of the fields; the number to dial stays editable.
    EXPECT_TRUE(d->ComboBox2->isEnabled());
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Fax über Email versenden (Eingang.sff)"));
}

TEST_F(Forwarding, TypeAndTabChangesCheckThePage) {
    Dword("TransferType", 3);
    Str("HTTPServer", "http://gw.example/fax");
    auto d = Open();
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Fax über HTTP versenden (Eingang.sff)"));
    d->PageControl1->setCurrentIndex(2);
    // A letter o in place of a zero makes the port no number.
    d->Edit19->setText("8o");
    d->ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"HTTP-Port fehlerhaft"}));
    // The check runs before the change takes effect. On failure the type box goes back to 3, and
    // the page and the settings stay with it.
    EXPECT_EQ(d->ComboBox1->currentIndex(), 3);
    EXPECT_EQ(d->Notebook1->currentIndex(), 3);
    EXPECT_EQ(d->Settings().TransferType, 3);

    // Leaving the tab checks strictly: a ticked user name needs a name or a password.
    d->Edit19->setText("8080");
    d->CheckBox3->setChecked(true);
    d->Edit24->clear();
    d->Edit25->clear();
    d->PageControl1->setCurrentIndex(0);
    // The sink keeps earlier messages, so the newest is the last one.
    EXPECT_EQ(Shown().back(), Cp("Username/Passwort dürfen nicht leer sein!"));
    // A refused change puts the tab back to the settings, so the user stays on the page with the
    // error.
    EXPECT_EQ(d->PageControl1->currentIndex(), 2);
    // A name without a password is enough to pass.
    d->Edit24->setText("alice");
    d->PageControl1->setCurrentIndex(0);
    EXPECT_EQ(d->PageControl1->currentIndex(), 0);
    // What was typed reaches the settings once the tab has been left successfully.
    EXPECT_EQ(d->Settings().HTTPPort, 8080);
    EXPECT_EQ(d->Settings().Username, "alice");

    // A good page lets the type change; the new page is filled from the settings.
    d->PageControl1->setCurrentIndex(2);
    d->ComboBox1->setCurrentIndex(4);
    EXPECT_EQ(d->Notebook1->currentIndex(), 4);
    EXPECT_EQ(d->Settings().TransferType, 4);
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Fax über Dateisystem versenden (Eingang.sff)"));
    // The answer must be queued before the click, since the chooser is asked during it.
    chooser_.Answer(QString::fromStdString(spool_));
    QTest::mouseClick(d->Button1, Qt::LeftButton);
    EXPECT_EQ(d->Edit20->text().toStdString(), spool_);
}

// The stored flag follows the state of the password field for types 1 to 3: masked gives true,
// made readable by the double click gives false. Types 0 and 4 write true even where 0 was stored.
TEST_F(Forwarding, CryptedIsWrittenAsThePasswordFieldShowsIt) {
    struct Case {
        int type;
        bool unmask;  // double click on "Passwort"
        uint32_t stored;
        bool written;
    };
    // Type 1 appears with and without the double click from the same stored 1, so the difference
    // comes from the click alone. Type 3 shows that a stored 0 stays 0 when the field is not
    // touched.
    for (const Case c : {Case{0, false, 0, true}, Case{4, false, 0, true}, Case{1, false, 1, true}, Case{1, true, 1, false},
                         Case{2, true, 1, false}, Case{3, false, 0, false}}) {
        Dword("TransferType", static_cast<uint32_t>(c.type));
        Dword("Crypted", c.stored);
        // Every type sends to nowhere (port 1 refuses) or to the spool folder.
        Str("GateWay", "gw@example.org");
        Str("OwnAddress", "me@example.org");
        Str("SMTPServer", "127.0.0.1");
        Str("POP3Server", "127.0.0.1");
        Dword("SMTPPort", 1);
        Dword("POP3Port", 1);
        Str("HTTPServer", "http://127.0.0.1:1/fax");
        Dword("HTTPPort", 1);
        Str("DestDir", spool_);
        auto d = Open();
        // The labels exist for types 1 to 3, hence the index type-1. The cases with a double click
        // must stay within that range.
        if (c.unmask) QTest::mouseDClick(d->PasswordLabels[static_cast<size_t>(c.type - 1)], Qt::LeftButton);
        // The result does not matter here, because the settings are written even when the transfer
        // fails.
        Send(*d);
        // Read while the dialog is still open, so this sees what sending wrote and not what
        // closing writes.
        EXPECT_EQ(LoadFaxSend().Crypted, c.written) << "type " << c.type;
    }
}

TEST_F(Forwarding, ArchiveEntriesAndTheirButtons) {
    // The two files are never created; the archive holds just descriptions and paths.
    ASSERT_TRUE(SaveArchive({{"eins", dir_ / "1.sff"}, {"zwei", dir_ / "2.sff"}}));
    auto d = Open();
    // Answers both uses of the description form: editing "eins" gives "Eins neu", and any other
    // text, as when the fax is archived, gives "Neu".
    onDialog_ = [](QDialog& dlg) {
        auto* form = qobject_cast<TArchivForm*>(&dlg);
        if (!form) return int(QDialog::Rejected);
        EXPECT_EQ(dlg.windowTitle(), "Archivbeschreibung");
        form->Edit1->setText(form->Edit1->text() == "eins" ? "Eins neu" : "Neu");
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(d->BitBtn3, Qt::LeftButton);
    ASSERT_EQ(d->CheckListBox1->count(), 3);
    // The new entry goes to the end of the list, under the description typed in the form and with
    // the path of the fax itself.
    EXPECT_EQ(d->ArchiveEntries()[2].Description, "Neu");
    EXPECT_EQ(d->ArchiveEntries()[2].FileName, fax_);
    EXPECT_FALSE(d->BitBtn3->isEnabled()) << "archived once per dialog";

    const auto buttons = [&] {
        std::string s;
        for (QWidget* b : {d->SpeedButton2, d->SpeedButton1, d->SpeedButton5, d->SpeedButton4, d->SpeedButton6})
            s += b->isEnabled() ? '1' : '0';
        return s;  // up, down, edit, remove, view
    };
    // Without a selected row no button has anything to work on.
    EXPECT_EQ(buttons(), "00000");
    d->CheckListBox1->setCurrentRow(0);
    // The first row cannot go up, and further down the last row cannot go down.
    EXPECT_EQ(buttons(), "01111");
    d->CheckListBox1->setCurrentRow(2);
    EXPECT_EQ(buttons(), "10111");
    d->CheckListBox1->setCurrentRow(0);
    QTest::mouseClick(d->SpeedButton5, Qt::LeftButton);
    EXPECT_EQ(d->CheckListBox1->item(0)->text(), "Eins neu");
    QTest::mouseClick(d->SpeedButton1, Qt::LeftButton);
    // The selection moves along with the entry, so "eins" is now in the middle and both directions
    // are open.
    EXPECT_EQ(d->CheckListBox1->currentRow(), 1);
    EXPECT_EQ(buttons(), "11111");
    // Moves the entry back to the top. Viewing it then has to open 1.sff, which proves that path
    // and description travel together.
    QTest::mouseClick(d->SpeedButton2, Qt::LeftButton);
    QTest::mouseClick(d->SpeedButton6, Qt::LeftButton);
    EXPECT_EQ(opened_, (std::vector<std::string>{dir_ / "1.sff"}));
    QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(opened_.back(), fax_) << "Vorschau";

    // One and two ticks check the singular and the plural wording of the status line.
    d->CheckListBox1->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(d->Panel1->text(), QString::fromUtf8("1 Dokument als Anhang ausgewählt"));
    d->CheckListBox1->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(d->Panel1->text(), QString::fromUtf8("2 Dokumente als Anhang ausgewählt"));

    d->CheckListBox1->setCurrentRow(1);
    QTest::mouseClick(d->SpeedButton4, Qt::LeftButton);  // "zwei" removed
    // Removing an entry leaves no row selected, so all the buttons go off again.
    EXPECT_EQ(buttons(), "00000");
    // Ends the dialog, which writes the archive; before this the changes are only checked in the
    // dialog.
    d.reset();
    const std::vector<ArchiveEntry> a = LoadArchive();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].Description, "Eins neu");
    EXPECT_EQ(a[1].Description, "Neu");
}

TEST_F(Forwarding, WithoutAFaxFileNothingIsSent) {
    JobFileType();
    // An empty request has no fax file. Sending must stop with a single message before anything is
    // written, and there is nothing to archive either.
    auto d = Open(ForwardRequest{});
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(d->Sending());
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_TRUE(SpoolFiles().empty());
    EXPECT_FALSE(d->BitBtn3->isEnabled());
}

TEST_F(Forwarding, JobFilePairFromTheDialog) {
    JobFileType();
    ForwardRequest r;
    r.FaxFile = fax_;
    r.Number = "0301234";
    // The line breaks are dropped, so the rest stays inside the headline value. It comes out as
    // "anumber=666" and does not form a second number line.
    r.Headline = "a\r\nnumber=666";
    r.StationId = "+49 30 1";
    r.Retries = 5;
    // A day before the clock's is still written as the deferred time, exactly as given.
    r.DateText = "20251224";
    r.TimeText = "143000";
    auto d = Open(r);
    ASSERT_TRUE(Send(*d));
    EXPECT_EQ(d->result(), QDialog::Accepted) << "a sent fax closes the dialog";
    const std::vector<std::string> files = SpoolFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex("fax[0-9A-F]{8}\\.ini"))) << files[0];
    // The first 11 characters are "fax" and the eight hex digits, the stem both files of a job
    // share.
    EXPECT_EQ(files[1], files[0].substr(0, 11) + ".sff");
    EXPECT_EQ(runtime::test::ReadFile(spool_ + "/" + files[1]), runtime::test::ReadFile(fax_));
    // Compares the whole file, so the order of the keys and the CR LF line ends count too.
    // Computer and user differ by machine and are taken from the functions that supply them.
    EXPECT_EQ(runtime::test::ReadFile(spool_ + "/" + files[0]),
              "[faxcontrol]\r\nnumber=0301234\r\nheadline=anumber=666\r\nstationid=+49 30 1\r\nretries=5\r\ncomputer=" +
                  JobComputerName() + "\r\nuser=" + JobUserName() + "\r\ndeferred=20251224143000\r\n");
}

TEST_F(Forwarding, FailedJobFileKeepsTheDialogOpen) {
    Dword("TransferType", 4);
    // A folder that does not exist makes writing the job file fail.
    Str("DestDir", dir_ / "no-such-folder");
    auto d = Open();
    EXPECT_FALSE(Send(*d));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Fehler beim Erzeugen der Nachricht"}));
    EXPECT_EQ(d->Panel1->text(), QString::fromUtf8("Fehler beim Versenden den Fax-Dokuments!"));
    // The button is enabled again, so the user can correct the folder and send once more from the
    // same dialog.
    EXPECT_TRUE(d->BitBtn1->isEnabled());
    EXPECT_EQ(LoadFaxSend().DestDir, dir_ / "no-such-folder") << "settings are written all the same";
}

TEST_F(Forwarding, MailStatusTextsReachTheStatusLineInOrder) {
    test::SmtpCapture smtp(dir_ / "smtp");
    ASSERT_TRUE(smtp.ok());
    Dword("TransferType", 1);
    Str("SMTPServer", "127.0.0.1");
    Dword("SMTPPort", static_cast<uint32_t>(smtp.port));
    Str("Username", "alice");
    // The first attempt must fail at the login, the second succeeds with the password typed in
    // below.
    Str("Password", "wrong");
    Str("OwnAddress", "me@example.org");
    Str("GateWay", "gw@example.org");
    ForwardRequest r;
    r.FaxFile = fax_;
    r.Number = "0301234";
    auto d = Open(r);
    QSignalSpy status(d.get(), &TFMailDlg::StatusChanged);
    EXPECT_FALSE(Send(*d));
    ASSERT_EQ(Shown().size(), 1u);
    // Checks just the beginning; the detail after the line break comes from the failed connection
    // and is not fixed here.
    EXPECT_EQ(Shown()[0].rfind("Fehler beim Herstellen der SMTP-Verbindung:\n", 0), 0u) << Shown()[0];
    EXPECT_EQ(d->Panel1->text(), QString::fromUtf8("Fehler beim Versenden den Fax-Dokuments!"));

    // Drops the texts of the failed attempt, so the list below belongs to the second one.
    status.clear();
    d->PageControl1->setCurrentIndex(2);
    d->Edit6->setText("secret");
    // Leaving the settings tab takes the new password over, so the next send uses it.
    d->PageControl1->setCurrentIndex(0);
    ASSERT_TRUE(Send(*d));
    std::vector<std::string> texts;
    for (const auto& args : status) texts.push_back(args.front().toString().toStdString());
    // Success is reported before the connection is closed, so the last text in the status line is
    // about the disconnect.
    EXPECT_EQ(texts, (std::vector<std::string>{"Starte Fax-Versand...", "Verbindungsaufbau mit SMTP-Server...",
                                               "Verbunden mit SMTP-Server...", "Sende Fax als Email...",
                                               "Versand erfolgreich...", "Trenne von SMTP-Server...",
                                               "Getrennt von SMTP-Server..."}));
    EXPECT_NE(smtp.Message(1).find("Subject: FAX:0301234"), std::string::npos);
    EXPECT_EQ(LoadFaxSend().Password, "secret");
}

TEST_F(Forwarding, HttpCarriesTheTickedDocumentsAndReportsInCp1252) {
    test::HttpCapture http(dir_ / "http");
    ASSERT_TRUE(http.ok());
    runtime::test::WriteFile(dir_ / "a.doc", "first");
    runtime::test::WriteFile(dir_ / "b.doc", "second");
    // off.doc is in the archive but neither ticked nor created, so it must not turn up in the
    // request.
    ASSERT_TRUE(SaveArchive({{"a", dir_ / "a.doc"}, {"aus", dir_ / "off.doc"}, {"b", dir_ / "b.doc"}}));
    Dword("TransferType", 3);
    Str("HTTPServer", http.Url("/status/500"));
    Dword("HTTPPort", static_cast<uint32_t>(http.port));
    auto d = Open();
    d->CheckListBox1->item(0)->setCheckState(Qt::Checked);
    d->CheckListBox1->item(2)->setCheckState(Qt::Checked);
    EXPECT_FALSE(Send(*d));
    ASSERT_EQ(Shown().size(), 1u);
    // The text is in code page 1252, where DC is the capital U umlaut. The literal is split
    // because the b after it is a hex digit and would be read as part of the escape.
    EXPECT_EQ(Shown()[0], "Fehler beim \xDC" "bermitteln des Faxauftrags zum Server:\n500 Internal Server Error");
    // The status line shows the server's answer alone, without the sentence from the message box.
    EXPECT_EQ(d->Panel1->text(), "500 Internal Server Error");

    // The ticks are not set again: they have to survive the failed send.
    d->PageControl1->setCurrentIndex(2);
    d->Edit17->setText(QString::fromStdString(http.Url("/fax")));
    d->PageControl1->setCurrentIndex(0);
    ASSERT_TRUE(Send(*d));
    const std::string body = http.Body(1);
    size_t parts = 0;
    // Counts the file parts of the form: the fax itself and the two ticked documents make three.
    // Moving on by one character finds the next part.
    for (size_t at = body.find("name=\"Filename\""); at != std::string::npos; at = body.find("name=\"Filename\"", at + 1))
        ++parts;
    EXPECT_EQ(parts, 3u);
    // The documents are sent in archive order.
    EXPECT_LT(body.find("filename=\"a.doc\""), body.find("filename=\"b.doc\""));
    EXPECT_EQ(body.find("off.doc"), std::string::npos);
}

// A server that takes the connection and never answers: "Abbrechen" ends the transfer and
// then the dialog, with no error box for what the user asked for.
TEST_F(Forwarding, CancelEndsATransferTheServerNeverAnswers) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays zero, so the system picks a free one on loopback; getsockname reads it back
    // for the server address.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The test never calls accept. The system completes the connection out of the backlog, so the
    // client is connected and waits for an answer that does not come.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int port = ntohs(a.sin_port);
    Dword("TransferType", 3);
    Str("HTTPServer", "http://127.0.0.1:" + std::to_string(port) + "/fax");
    Dword("HTTPPort", static_cast<uint32_t>(port));
    auto d = Open();
    QSignalSpy done(d.get(), &TFMailDlg::SendFinished);
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(d->Sending());
    // The request is under way once its connection waits at the server.
    pollfd p{listener, POLLIN, 0};
    // poll blocks this thread and no Qt events are handled meanwhile, so the transfer has to
    // connect without the dialog's event loop.
    ASSERT_EQ(::poll(&p, 1, 60000), 1);
    ASSERT_TRUE(d->Button4->isEnabled()) << "a transfer under way can be cancelled";
    QTest::mouseClick(d->Button4, Qt::LeftButton);
    // wait() runs the event loop, which lets the end of the transfer reach the dialog. The limit
    // is far shorter than for a normal send, as a cancel should not sit out a network timeout.
    ASSERT_TRUE(done.wait(15000)) << "the transfer did not end on cancel";
    EXPECT_FALSE(done.front().front().toBool());
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(Shown().empty());
    ::close(listener);
}

// Goes from the command line through the request to the dialog. It does not use the fixture, so it
// sets up and resets the registry itself.
TEST(ForwardMode, TheCommandLineFillsTheDialog) {
    gui::test::App();
    runtime::test::TempDir dir;
    ::setenv("TAVRIX_REGISTRY", (dir / "machine.db").c_str(), 1);
    ::setenv("TAVRIX_USER_REGISTRY", (dir / "user.db").c_str(), 1);
    platform::Registry::reset();
    runtime::test::WriteFile(dir / "fax.sff", "Sfff");
    const PagoraArgs args =
        ParseCommandLine({"/E", "/N:123", "/H:Firma_Muster", "/R:5", dir / "fax.sff"});
    ASSERT_EQ(args.Mode(), PagoraMode::Forward);
    FMailServices s;
    gui::ScriptedMessageSink sink;
    s.Sink = &sink;
    int runs = 0;
    // Stands in for the modal loop. The dialog is checked in here, while RunForwardMode is still
    // working with it.
    s.Run = [&](QDialog& d) {
        ++runs;
        auto* f = qobject_cast<TFMailDlg*>(&d);
        EXPECT_TRUE(f);
        // A failed EXPECT does not stop the callback, so this keeps the checks below from using a
        // null pointer.
        if (!f) return int(QDialog::Rejected);
        EXPECT_EQ(f->parentWidget(), nullptr);
        f->show();
        EXPECT_EQ(f->ComboBox2->currentText(), "123");
        // The underscore of /H:Firma_Muster is shown as a space.
        EXPECT_EQ(f->ComboBox3->currentText(), "Firma Muster");
        EXPECT_EQ(f->SpinEdit1->value(), 5);
        return int(QDialog::Rejected);
    };
    // The result is 0 although the dialog was rejected: closing it without sending is no error.
    EXPECT_EQ(RunForwardMode(ForwardRequestOf(args), s), 0);
    // Without this the test would pass even if no dialog came up, since the field checks sit
    // inside the callback.
    EXPECT_EQ(runs, 1);
    // Lets go of the registry before dir is removed at the end of the scope.
    platform::Registry::reset();
}

}  // namespace
