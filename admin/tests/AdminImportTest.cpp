// The project import: the import window on its own (a recorded context installer), and the
// main window's "&Projekt importieren..." against the real service in this process.
#include <gtest/gtest.h>

#include "SmallFileSystem.h"
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <QtCore/QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "AdminHarness.h"
#include "Tximpcon.h"
#include "Txprjexp.h"
#include "Txprjimp.h"
#include "asrapi.h"
#include "rpc_fixture.h"
#include "txReg.h"

namespace tavrix::admin::test {
namespace {
namespace fs = std::filesystem;

struct Member {
    std::string name, content;
    bool link = false;
};

void WriteZip(const std::string& archive, const std::vector<Member>& members) {
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& m : members) {
        void* copy = malloc(m.content.size() + 1);
        memcpy(copy, m.content.data(), m.content.size());
        const zip_int64_t idx = zip_file_add(za, m.name.c_str(), zip_source_buffer(za, copy, m.content.size(), 1),
                                             ZIP_FL_ENC_UTF_8);
        ASSERT_GE(idx, 0) << m.name;
        if (m.link) zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

const std::string kOutside = "Eintrag au\xDF" "erhalb des Datenverzeichnisses abgewiesen: ";
const std::string kLink = "Symbolische Verkn\xFCpfung abgewiesen: ";
const std::string kNotPlain = "Keine gew\xF6hnliche Datei am Ziel, abgewiesen: ";
const std::string kTooLong = "Name zu lang f\xFCr das Dateisystem, abgewiesen: ";
const std::string kDiskFull = "Datentr\xE4ger voll, nicht geschrieben: ";
const std::string kNoDescription = "Projektbeschreibung ung\xFCltig!";

const std::vector<Member> kExport = {
    {"Kunde/Kunde.trx", "project"},
    {"Kunde/wave/a.wav", "wave"},
    {"Bank/Bank.trx", "bank"},
    {"comwave/c.wav", "common"},
    {"projects.dat", "[dirs]\r\nKunde\r\nBank\r\nkunde\r\n[contexts]\r\n1\r\n0\r\n"},
    {"ctxexp/0.stp", "[SETUP]\r\nNAME=a\r\n"},
    {"ctxexp/1.stp", "[SETUP]\r\nNAME=b\r\n"},
};

// The import window on a temporary data folder inside a parent folder that must stay unchanged.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::string tmpl = (fs::temp_directory_path() / "tavrix-import-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        voice_ = root_ / "data";
        fs::create_directories(voice_);
        env_.voiceDir = voice_.string() + "/";
        env_.sink = &sink_;
        env_.chooser = &chooser_;
        env_.run = [this](QDialog& d) {
            auto& c = dynamic_cast<TImportConfirmDlg&>(d);
            asked_.push_back(c.DateiLabel->text().toStdString());
            const int answer = answers_.empty() ? int(TImportConfirmDlg::kYes) : answers_.front();
            if (!answers_.empty()) answers_.erase(answers_.begin());
            return answer;
        };
        env_.installContext = [this](const std::string& ctx) {
            installed_.push_back(ctx);
            return ctx == "1" ? std::string("Kontext kaputt") : std::string();
        };
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    bool Import(const std::string& archive) {
        chooser_.Answer(QString::fromStdString(archive));
        TImportForm form(env_);
        form.show();
        const bool r = form.Importieren();
        lastLabel_ = form.Label7->text().toStdString();
        return r;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& s : sink_.shown()) t.push_back(s.text);
        return t;
    }
    std::set<std::string> ParentListing() const {
        std::set<std::string> s;
        for (const auto& e : fs::directory_iterator(root_)) s.insert(e.path().filename().string());
        return s;
    }

    fs::path root_, voice_;
    tImportEnv env_;
    gui::ScriptedMessageSink sink_;
    gui::ScriptedFileChooser chooser_;
    std::vector<int> answers_;
    std::vector<std::string> asked_, installed_;
    std::string lastLabel_;
};

TEST_F(ImportTest, UnpacksCreatesFoldersInstallsContextsAndCleansUp) {
    WriteZip((root_ / "x.PRJ").string(), kExport);
    Put(voice_ / "Bank/db/keep.dbf", "kept");
    Put(voice_ / "export.zip", "");
    ASSERT_TRUE(Import((root_ / "x.PRJ").string()));
    EXPECT_EQ(chooser_.requests().at(0).initial.toStdString(), env_.voiceDir + "export.zip");
    EXPECT_EQ(chooser_.requests().at(0).filter.toStdString(), "Import-Dateien (*.prj)|*.prj|alle Dateien  (*.*)|*.*");
    EXPECT_EQ(Read(voice_ / "Kunde/wave/a.wav"), "wave");
    EXPECT_EQ(Read(voice_ / "Bank/db/keep.dbf"), "kept");
    for (const char* folder : {"Kunde", "Bank"})
        for (const char* sub : {"wave", "wavein", "sff", "db", "misc"})
            EXPECT_TRUE(fs::is_directory(voice_ / folder / sub)) << folder << "/" << sub;
    EXPECT_FALSE(fs::exists(voice_ / "kunde"));  // a folder listed twice is handled once
    EXPECT_EQ(installed_, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Kontext kaputt"}));  // shown, and the import went on
    EXPECT_EQ(sink_.shown().at(0).caption, "Warnung");
    EXPECT_FALSE(fs::exists(voice_ / "ctxexp"));
    EXPECT_FALSE(fs::exists(voice_ / "projects.dat"));
    EXPECT_EQ(lastLabel_, "ctxexp/1.stp");
    EXPECT_TRUE(asked_.empty());
}

TEST_F(ImportTest, ConfirmationPerExistingMember) {
    WriteZip((root_ / "x.PRJ").string(), {{"a.txt", "new"}, {"b.txt", "new"}, {"c.txt", "new"}, {"d.txt", "new"},
                                          {"e.txt", "new"}, {"projects.dat", "[dirs]\r\n[contexts]\r\n"}});
    for (const char* f : {"a.txt", "b.txt", "c.txt", "d.txt"}) Put(voice_ / f, "old");
    answers_ = {TImportConfirmDlg::kYes, TImportConfirmDlg::kNo, TImportConfirmDlg::kAll};
    ASSERT_TRUE(Import((root_ / "x.PRJ").string()));
    EXPECT_EQ(asked_, (std::vector<std::string>{(voice_ / "a.txt").string(), (voice_ / "b.txt").string(),
                                                (voice_ / "c.txt").string()}));
    EXPECT_EQ(Read(voice_ / "a.txt"), "new");
    EXPECT_EQ(Read(voice_ / "b.txt"), "old");
    EXPECT_EQ(Read(voice_ / "c.txt"), "new");
    EXPECT_EQ(Read(voice_ / "d.txt"), "new");  // "Alle": not asked
    EXPECT_EQ(Read(voice_ / "e.txt"), "new");

    // "Alle" held for that import only; "Abbrechen" skips every later member.
    asked_.clear();
    answers_ = {TImportConfirmDlg::kNo, QDialog::Rejected};
    WriteZip((root_ / "y.PRJ").string(), {{"a.txt", "newer"}, {"ctxexp/0.stp", "x"}, {"b.txt", "newer"},
                                          {"c.txt", "newer"}, {"f.txt", "new"}, {"projects.dat", "[dirs]\r\n"}});
    EXPECT_FALSE(Import((root_ / "y.PRJ").string()));
    EXPECT_EQ(asked_.size(), 2u);
    EXPECT_EQ(Read(voice_ / "a.txt"), "new");
    EXPECT_EQ(Read(voice_ / "b.txt"), "old");
    EXPECT_EQ(Read(voice_ / "c.txt"), "new");
    EXPECT_FALSE(fs::exists(voice_ / "f.txt"));
    EXPECT_FALSE(fs::exists(voice_ / "ctxexp"));
    EXPECT_TRUE(installed_.empty());
}

TEST_F(ImportTest, NoArchiveNoZipAndNoDescription) {
    // Each names the file and says why in German.
    const std::string cannot = "Projektfile konnte nicht ge\xF6" "ffnet werden!\n";
    EXPECT_FALSE(Import(""));  // the chooser's "" still is a choice: an archive that cannot open
    EXPECT_EQ(Texts().back(), cannot + "9 Die Datei ist nicht vorhanden");

    // A named pipe chosen as the archive (say one called "export.zip" in the data folder, the
    // proposed name) is no archive and holds nothing up.
    ASSERT_EQ(::mkfifo((voice_ / "export.zip").c_str(), 0600), 0);
    EXPECT_FALSE(Import((voice_ / "export.zip").string()));
    EXPECT_EQ(Texts().back(), cannot + (voice_ / "export.zip").string() +
                                  ": 11 Die Datei kann nicht ge\xF6" "ffnet werden: Keine gew\xF6hnliche Datei");
    fs::remove(voice_ / "export.zip");

    Put(voice_ / "projects.dat", "[dirs]\r\nKunde\r\n");
    Put(root_ / "no.PRJ", "no zip at all");
    EXPECT_FALSE(Import((root_ / "no.PRJ").string()));
    EXPECT_EQ(Texts().back(), cannot + (root_ / "no.PRJ").string() + ": 19 Das ist kein Zip-Archiv");
    EXPECT_TRUE(fs::exists(voice_ / "projects.dat"));  // nothing removed

    fs::remove(voice_ / "projects.dat");
    WriteZip((root_ / "x.PRJ").string(), {{"Kunde/Kunde.trx", "p"}, {"ctxexp/0.stp", "s"}});
    EXPECT_FALSE(Import((root_ / "x.PRJ").string()));  // no description: no success
    EXPECT_EQ(Texts().back(), "Projektbeschreibung ung\xFCltig!");
    EXPECT_EQ(Read(voice_ / "Kunde/Kunde.trx"), "p");
    EXPECT_FALSE(fs::exists(voice_ / "Kunde/wave"));
    EXPECT_TRUE(installed_.empty());

    TImportForm form(env_);  // the chooser has no more answers: cancelled
    EXPECT_FALSE(form.Importieren());
}

TEST_F(ImportTest, HostileMembersAndLinesAreRefusedInOneBox) {
    fs::create_directories(root_ / "outside");
    WriteZip((root_ / "evil.PRJ").string(),
             {{"../evil.txt", "e"},
              {"/abs/x", "e"},
              {"a\\..\\..\\b", "e"},
              {"sub/../../c", "e"},
              {"lnk", "../outside", true},
              {"ok.txt", "fine"},
              {"projects.dat", "[dirs]\r\n..\r\n/etc\r\nGut\r\n[contexts]\r\n../x\r\n0\r\n"}});
    const auto before = ParentListing();
    ASSERT_TRUE(Import((root_ / "evil.PRJ").string()));
    EXPECT_EQ(Texts(), (std::vector<std::string>{kOutside + "../evil.txt\n" + kOutside + "/abs/x\n" + kOutside +
                                                 "a\\..\\..\\b\n" + kOutside + "sub/../../c\n" + kLink + "lnk\n" +
                                                 kOutside + "..\n" + kOutside + "/etc\n" + kOutside + "../x"}));
    EXPECT_EQ(installed_, (std::vector<std::string>{"0"}));
    EXPECT_EQ(Read(voice_ / "ok.txt"), "fine");
    EXPECT_TRUE(fs::is_directory(voice_ / "Gut/wave"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(voice_ / "lnk")));
    EXPECT_EQ(ParentListing(), before);
    EXPECT_TRUE(fs::is_empty(root_ / "outside"));
    EXPECT_FALSE(fs::exists("/abs/x"));
    EXPECT_FALSE(fs::exists("/etc/wave"));
}

// An import that wrote nothing did not work, whatever the reason the members stayed out.
TEST_F(ImportTest, AnArchiveOfWhichNothingLandedImportedNothing) {
    WriteZip((root_ / "refused.PRJ").string(), {{"../evil.txt", "e"}, {"/abs/x", "e"}, {"lnk", "../x", true}});
    EXPECT_FALSE(Import((root_ / "refused.PRJ").string()));
    EXPECT_EQ(Texts(), (std::vector<std::string>{kOutside + "../evil.txt\n" + kOutside + "/abs/x\n" + kLink + "lnk"}));

    Put(voice_ / "a.txt", "old");
    WriteZip((root_ / "kept.PRJ").string(), {{"a.txt", "new"}});
    answers_ = {TImportConfirmDlg::kNo};
    EXPECT_FALSE(Import((root_ / "kept.PRJ").string()));
    EXPECT_EQ(Read(voice_ / "a.txt"), "old");
    EXPECT_EQ(Texts().size(), 1u);  // and no word about a missing description
}

// Names the file system cannot hold and what lies at a target are refused with their own
// reason; the program goes on to the end. A named pipe called "projects.dat" never holds it.
TEST_F(ImportTest, LongNamesAndAPipeNeitherEndNorHoldTheProgram) {
    const std::string longName(256, 'n');
    std::string deep;
    for (int i = 0; i < 20; ++i) deep += std::string(250, static_cast<char>('a' + i)) + "/";
    deep += "x.txt";
    ASSERT_EQ(::mkfifo((voice_ / "projects.dat").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((voice_ / "pipe.wav").c_str(), 0600), 0);
    WriteZip((root_ / "x.PRJ").string(), {{"Kunde/" + longName, "l"},
                                          {deep, "d"},
                                          {"pipe.wav", "p"},
                                          {"Kunde/Kunde.trx", "p"},
                                          {"projects.dat", "[dirs]\r\nKunde\r\n" + longName + "\r\n"}});
    // Should the program block on the pipe after all, a writer comes after a while and the test
    // fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool done = false, rescued = false;
    std::thread guard([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
        rescued = true;
        const int fd = ::open((voice_ / "projects.dat").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    const bool result = Import((root_ / "x.PRJ").string());
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    guard.join();
    EXPECT_FALSE(rescued) << "the import waited on the named pipe";
    EXPECT_FALSE(result);  // without its description the import is not done
    EXPECT_EQ(Texts(), (std::vector<std::string>{kTooLong + "Kunde/" + longName + "\n" + kTooLong + deep + "\n" +
                                                 kNotPlain + "pipe.wav\n" + kNotPlain + "projects.dat\n" +
                                                 kNoDescription}));
    EXPECT_EQ(Read(voice_ / "Kunde/Kunde.trx"), "p");
}

// Ten thousand refused members: one box, counted past its first lines.
TEST_F(ImportTest, ManyRefusalsAreShownOnce) {
    std::vector<Member> members;
    for (int i = 0; i < 10000; ++i) members.push_back({"../r" + std::to_string(i), "x"});
    members.push_back({"ok.txt", "fine"});
    members.push_back({"projects.dat", "[dirs]\r\n[contexts]\r\n"});
    WriteZip((root_ / "many.PRJ").string(), members);
    EXPECT_TRUE(Import((root_ / "many.PRJ").string()));
    ASSERT_EQ(Texts().size(), 1u);
    const std::string box = Texts()[0];
    EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), int(TImportForm::kReportLines));
    EXPECT_EQ(box.substr(0, kOutside.size() + 4), kOutside + "../r");
    EXPECT_NE(box.find("\nweitere Eintr\xE4ge: 9980"), std::string::npos) << box.substr(box.size() - 60);
    EXPECT_EQ(Read(voice_ / "ok.txt"), "fine");
}

// "Abbrechen" of the import window, pressed while the members go by, stops the import there.
TEST_F(ImportTest, TheCancelButtonStopsTheImportAtAnyPoint) {
    std::vector<Member> members;
    for (int i = 0; i < 5000; ++i) members.push_back({"../r" + std::to_string(i), "x"});
    members.push_back({"a.txt", std::string(1 << 20, 'a')});  // several blocks: cancelled half-way
    for (int i = 5000; i < 10000; ++i) members.push_back({"../r" + std::to_string(i), "x"});
    members.push_back({"ok.txt", "fine"});
    WriteZip((root_ / "many.PRJ").string(), members);
    Put(voice_ / "a.txt", "old");

    // The user answers "Ja" to overwriting a.txt and presses "Abbrechen" right afterwards.
    TImportForm* shown = nullptr;
    env_.run = [&shown](QDialog&) {
        QTimer::singleShot(0, shown, [&shown] { QTest::mouseClick(shown->Button4, Qt::LeftButton); });
        return int(TImportConfirmDlg::kYes);
    };
    chooser_.Answer(QString::fromStdString((root_ / "many.PRJ").string()));
    TImportForm cancelled(env_);
    shown = &cancelled;
    cancelled.show();
    EXPECT_FALSE(cancelled.Importieren());
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_EQ(Read(voice_ / "a.txt"), "old");
    EXPECT_FALSE(fs::exists(voice_ / "ok.txt"));
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("\nweitere Eintr\xE4ge: 4980"), std::string::npos);
    for (const auto& e : fs::directory_iterator(voice_)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// A full disk: the member is not written, the old file stays, the import stops, says why and
// does not report itself done.
TEST_F(ImportTest, AFullDiskIsSaidAndTheImportIsNotDone) {
    fs::create_directories(voice_ / "Kunde");
    testsupport::SmallFileSystem disk(voice_ / "Kunde", 64);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason << ": full disk not tried";
    Put(voice_ / "Kunde/Kunde.trx", "old project");
    disk.Fill();
    WriteZip((root_ / "x.PRJ").string(), {{"first.txt", "1"},
                                          {"Kunde/Kunde.trx", std::string(300000, 'p')},
                                          {"later.txt", "2"},
                                          {"projects.dat", "[dirs]\r\nKunde\r\n"}});
    answers_ = {TImportConfirmDlg::kYes};
    EXPECT_FALSE(Import((root_ / "x.PRJ").string()));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Import unvollst\xE4ndig!\n" + kDiskFull + "Kunde/Kunde.trx"}));
    EXPECT_EQ(Read(voice_ / "Kunde/Kunde.trx"), "old project");
    EXPECT_EQ(Read(voice_ / "first.txt"), "1");
    EXPECT_FALSE(fs::exists(voice_ / "later.txt"));  // the import stopped there
    EXPECT_FALSE(fs::exists(voice_ / "projects.dat"));
    for (const auto& e : fs::directory_iterator(voice_ / "Kunde"))
        EXPECT_TRUE(e.path().filename() == "Kunde.trx" || e.path().filename().string().starts_with(".ballast")) << e.path();
}

TEST_F(ImportTest, ConfirmationDialogCaptionsAndButtons) {
    TImportConfirmDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("Bestätigen"));
    EXPECT_EQ(dlg.Button1->text(), "Ja");
    EXPECT_EQ(dlg.Button2->text(), "Alle");
    EXPECT_EQ(dlg.Button3->text(), "Nein");
    EXPECT_EQ(dlg.Button4->text(), "Abbrechen");
    TImportForm form(env_);
    EXPECT_EQ(form.windowTitle(), "Projekte importieren");
}

// The main window's menu item against the real service: the service installs each context with
// its own engine (here the runtime's engine stand-in) and answers with an empty message.
class AdminImportServiceTest : public service::test::RpcFixture {
protected:
    void SetUp() override {
        RpcFixture::SetUp();
        App();
    }
    void TearDown() override {
        h_.reset();
        RpcFixture::TearDown();
    }
    void StartService() {
        UseFakeLibrary(1, 2);
        service::TTavrixService::tOptions options;
        options.Admin = &rpcAdmin_;
        StartEngineThread(std::move(options));
        service::tRpcSettings s;
        s.SocketPath = run_ + "/service.sock";
        s.CallbackDeadline = std::chrono::seconds(2);
        server_ = std::make_unique<service::tServiceRpcServer>(callback_, rpcAdmin_);
        const auto st = server_->Start(*engine_, s);
        ASSERT_TRUE(st.ok()) << st.message();
    }
    // Imports archive through the main window, the service using engine; the boxes shown.
    std::vector<std::string> ImportArchive(const char* engine, const std::string& archive) {
        runtime::WriteRegString("\\ZELO32\\MISC\\ASRDLL", engine);
        StartService();
        h_ = std::make_unique<Harness>(dir_ + "/QXshutdown.log");
        EXPECT_TRUE(h_->Connect()) << ::testing::PrintToString(h_->Texts());
        TServerForm& f = *h_->form;
        EXPECT_EQ(f.VoiceDir, data_);
        h_->chooser.Answer(QString::fromStdString(archive));
        f.ImportAction->trigger();
        EXPECT_FALSE(fs::exists(data_ + "ctxexp"));
        EXPECT_FALSE(fs::exists(data_ + "projects.dat"));
        const auto texts = h_->Texts();
        EXPECT_FALSE(texts.empty());
        if (!texts.empty()) {
            EXPECT_EQ(texts.back(), f.Text(kRestartNeeded));
        }
        return texts;
    }
    std::vector<std::string> ImportThroughMainWindow(const char* engine) {
        WriteZip(dir_ + "/x.PRJ", kExport);
        auto texts = ImportArchive(engine, dir_ + "/x.PRJ");
        EXPECT_EQ(Read(data_ + "Kunde/Kunde.trx"), "project");
        EXPECT_TRUE(fs::is_directory(data_ + "Bank/misc"));
        return texts;
    }
    std::unique_ptr<Harness> h_;
};

TEST_F(AdminImportServiceTest, ImportedContextsAreInstalledByTheService) {
    const auto texts = ImportThroughMainWindow(FAKE_ASR_PATH);
    EXPECT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);  // no message per context
}

TEST_F(AdminImportServiceTest, AnArchiveOfRefusedMembersGivesNoSuccessNote) {
    WriteZip(dir_ + "/refused.PRJ", {{"../evil.txt", "e"}, {"lnk", "../x", true}});
    StartService();
    h_ = std::make_unique<Harness>(dir_ + "/QXshutdown.log");
    ASSERT_TRUE(h_->Connect()) << ::testing::PrintToString(h_->Texts());
    h_->chooser.Answer(QString::fromStdString(dir_ + "/refused.PRJ"));
    h_->form->ImportAction->trigger();
    const auto texts = h_->Texts();
    ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);  // the two refusals in one box
    EXPECT_EQ(texts[0], kOutside + "../evil.txt\n" + kLink + "lnk");
    EXPECT_FALSE(fs::exists(dir_ + "/evil.txt"));
}

// An archive whose description cannot be read says so once, and never that it was done.
TEST_F(AdminImportServiceTest, AnUnreadableDescriptionGivesNoSuccessNote) {
    StartService();
    h_ = std::make_unique<Harness>(dir_ + "/QXshutdown.log");
    ASSERT_TRUE(h_->Connect()) << ::testing::PrintToString(h_->Texts());
    size_t shown = 0;
    for (const std::vector<Member>& archive :
         {std::vector<Member>{{"Ohne/Ohne.trx", "p"}},
          std::vector<Member>{{"Ordner/Ordner.trx", "p"}, {"projects.dat/x", "a folder, no file"}}}) {
        SCOPED_TRACE(archive.size());
        WriteZip(dir_ + "/nodesc.PRJ", archive);
        h_->chooser.Answer(QString::fromStdString(dir_ + "/nodesc.PRJ"));
        h_->form->ImportAction->trigger();
        const auto texts = h_->Texts();
        ASSERT_EQ(texts.size(), shown + 1) << ::testing::PrintToString(texts);
        EXPECT_EQ(texts.back(), kNoDescription);
        shown = texts.size();
    }
}

TEST_F(AdminImportServiceTest, TheServicesMessageIsShownAndTheNextContextFollows) {
    // This engine cannot register the context's user: the service answers with its message.
    const auto texts = ImportThroughMainWindow(FAKE_ASR_OTHER_PATH);
    ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);  // both messages in one box
    const auto lines = QString::fromStdString(texts[0]).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << texts[0];
    EXPECT_TRUE(lines[0].contains(QLatin1Char('0')));
    EXPECT_TRUE(lines[1].contains(QLatin1Char('1')));
}

// The real speech engine from end to end: the designer's export wizard exports a context of the
// engine's store on one machine, the import has the service install it into the store of
// another, and the engine lists it there with its words.
class RealEngine {
public:
    explicit RealEngine(const std::string& store) {
        ::setenv("TAVRIX_ASR_DATA", store.c_str(), 1);
        EXPECT_EQ(runtime::LoadAsrEngine(ASR_ENGINE_PATH), 0);
        db = runtime::asrDbOpen("ASR1500 - Telephone");
    }
    ~RealEngine() {
        if (db >= 200) runtime::asrDbClose(db);
        runtime::UnloadAsrEngine();  // the service loads its own
        ::unsetenv("TAVRIX_ASR_DATA");
    }
    bool ok() const { return db >= 200; }
    // The list asrUsrGetInfo or asrCtxGetWords answers.
    template <class Call>
    static std::vector<std::string> List(Call call) {
        uint32_t size = 0;
        if (call(nullptr, &size) != 0) return {};
        std::string buffer(size, '\0');
        EXPECT_EQ(call(buffer.data(), &size), 0);
        std::vector<std::string> out;
        for (const char* p = buffer.data(); *p; p += std::strlen(p) + 1) out.emplace_back(p);
        return out;
    }
    int32_t db = 0;
};

TEST_F(AdminImportServiceTest, TheWizardsExportOfTheRealEngineIsInstalledByTheService) {
    const std::string designerData = dir_ + "/designer/";
    Put(designerData + "Kunde/Kunde.trx", "context = 'Bestellung'\r\n");
    Put(designerData + "Kunde/wave/a.wav", "wave");
    {
        RealEngine asr(dir_ + "/designer-asr");
        if (!asr.ok()) GTEST_SKIP() << "no English model installed: " << asr.db;
        ASSERT_EQ(runtime::asrCtxCreate(asr.db, "tavrix", "English", "General", "Bestellung"), 0);
        const int32_t h = runtime::asrCtxOpen(asr.db, "tavrix", "Bestellung", 1);
        ASSERT_GE(h, 200);
        for (const char* w : {"yes", "no"}) ASSERT_EQ(runtime::asrCtxAddWordEx(h, 0, "English", w, 0, 0, 0, 0), 0);
        runtime::asrCtxClose(h, 1);

        gui::ScriptedMessageSink sink;
        designer::tExportEnv env;
        env.dataFolder = QString::fromStdString(designerData);
        env.asrDatabase = asr.db;  // no exporter given: the loaded engine's own
        env.sink = &sink;
        designer::TExportForm wizard(env);
        const auto found = wizard.TreeView1->findItems("Kunde", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        wizard.TreeView1->setCurrentItem(found[0]);
        QTest::mouseClick(wizard.SpeedButton1, Qt::LeftButton);
        QTest::mouseClick(wizard.WeiterButton, Qt::LeftButton);
        QTest::mouseClick(wizard.WeiterButton, Qt::LeftButton);
        wizard.DateiEdit->setText(QString::fromStdString(dir_ + "/real.PRJ"));
        QTest::mouseClick(wizard.FertigButton, Qt::LeftButton);
        ASSERT_EQ(sink.shown().size(), 1u);
        EXPECT_EQ(sink.shown()[0].text, "Exportdatei erfolgreich erstellt! " + dir_ + "/real.PRJ");
    }

    ::setenv("TAVRIX_ASR_DATA", (dir_ + "/service-asr").c_str(), 1);
    const auto texts = ImportArchive(ASR_ENGINE_PATH, dir_ + "/real.PRJ");
    EXPECT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);  // no message for the context
    EXPECT_EQ(Read(data_ + "Kunde/Kunde.trx"), "context = 'Bestellung'\r\n");
    EXPECT_EQ(Read(data_ + "Kunde/wave/a.wav"), "wave");

    RealEngine asr(dir_ + "/service-asr");
    ASSERT_TRUE(asr.ok());
    EXPECT_EQ(RealEngine::List([&](char* b, uint32_t* n) { return runtime::asrUsrGetInfo(asr.db, "tavrix", 0, b, n); }),
              std::vector<std::string>{"Bestellung"});
    const int32_t h = runtime::asrCtxOpen(asr.db, "tavrix", "Bestellung", 0);
    ASSERT_GE(h, 200);
    EXPECT_EQ(RealEngine::List([&](char* b, uint32_t* n) { return runtime::asrCtxGetWords(h, 1, 0, b, n); }),
              (std::vector<std::string>{"yes", "no"}));
    runtime::asrCtxClose(h, 0);
}

}  // namespace
}  // namespace tavrix::admin::test
