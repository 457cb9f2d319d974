/*
 * Drives the export wizard through its own buttons and lists, then reads the resulting archive
 * back with libzip and compares members, contents, modes and message texts. The fixture builds a
 * small data folder with two project folders, common files and one global-variable file, and
 * replaces the speech engine by a function that writes small context files. Messages go to a
 * scripted sink instead of message boxes, so their wording and order can be checked. Tests change
 * files or env_ before they construct the form, because the form takes its env by value.
 */
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <gtest/gtest.h>
#include <zip.h>

#include <map>

#include "GuiTestApp.h"
#include "MessageSink.h"
#include "TempFolder.h"
#include "Txexpdlg.h"
#include "Txprjexp.h"

namespace tavrix::designer {
namespace {
namespace fs = std::filesystem;
using gui::test::ReadBytes;
using gui::test::WriteBytes;

// Members and their contents as libzip's own reader sees them.
std::map<std::string, std::string> ArchiveContents(const std::string& archive) {
    // An archive that cannot be opened gives an empty map, so a comparison of member names fails
    // with a readable difference.
    std::map<std::string, std::string> out;
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        // Sized from the member's uncompressed length, so one read is asked for the whole content.
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out[zip_get_name(za, i, 0)] = data;
    }
    // Closes the archive without writing anything back, which is enough after reading.
    zip_discard(za);
    return out;
}

// The order is that of the map, not of the archive: names sort by byte, so "Kunde/..." comes
// before "comglobs/...".
std::vector<std::string> Names(const std::map<std::string, std::string>& m) {
    std::vector<std::string> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

// Shared data folder, message sink and environment for the wizard tests. The context function
// captures the fixture, so a form must not outlive its test.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed.
        gui::test::App();
        // Contexts in reverse order and keys in mixed case show the sorting and the
        // case-insensitive match; the four-token last line must be ignored.
        put("Kunde/Kunde.trx", "version = '400'\r\ncontext = 'b'\r\nCONTEXT = 'a'\r\nglobalvarfile = 'kglob'\r\nx = y z\r\n");
        put("Kunde/Zweit.trx", "context = 'a'\r\nglobalvarfile = ''\r\n");
        // Names the same global file as Kunde.trx, which must still be stored once.
        put("Bank/Bank.trx", "Context = 'c'\r\nglobalvarfile = 'kglob'\r\n");
        // The file's content is its folder's name, so a mixed-up member would show.
        for (const char* sub : {"wave", "wavein", "sff", "db", "misc"}) put(std::string("Kunde/") + sub + "/f.x", sub);
        // This file and "other/o.x" belong in the archive only with "all subfolders"; "notes.txt"
        // lies directly in the project folder and belongs in neither variant.
        put("Kunde/wave/deep/g.x", "deep");
        put("Kunde/other/o.x", "other");
        put("Kunde/notes.txt", "beside the project files");
        put("Bank/db/t.dbf", "table");
        put("comwave/c1.wav", "c1");
        put("comwave/c2.wav", "c2");
        // Lower case on disk, to show that the file is found although the looked-up name is in
        // upper case.
        put("comglobs/kglob.glo", "g '1'");
        // A folder without project files; the wizard must not offer it.
        fs::create_directories(dir_.path() / "leer");
        env_.dataFolder = QString::fromStdString(dir_.path().string() + "/");
        env_.asrDatabase = 200;
        env_.sink = &sink_;
        // Stands in for the speech engine: it notes the order of the calls, refuses the context
        // "bad" with code 17 before writing anything, and writes a small file for the others.
        env_.exportContext = [this](int32_t db, const std::string& ctx, const std::string& file) {
            exported_.push_back(ctx);
            EXPECT_EQ(db, 200);
            if (ctx == "bad") return 17;
            WriteBytes(file, "[SETUP]\r\nNAME=" + ctx + "\r\n");
            // Context "b" also leaves a folder beside its file: for "ctxexp/1.stp", dropping the
            // extension gives "ctxexp/1".
            if (ctx == "b") {
                fs::path sub = fs::path(file).replace_extension();
                fs::create_directories(sub);
                WriteBytes((sub / "words.dat").string(), "w");
            }
            return 0;
        };
    }
    // Creates the missing parent folders first, so tests can name files at any depth.
    void put(const std::string& rel, const std::string& text) {
        fs::create_directories((dir_.path() / rel).parent_path());
        WriteBytes(dir_ / rel, text);
    }
    // Looks nodes up by their visible text. Without a file name it returns the folder node; with
    // no match it returns null.
    static QTreeWidgetItem* Node(QTreeWidget* tree, const QString& folder, const QString& file = {}) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* f = tree->topLevelItem(i);
            if (f->text(0) != folder) continue;
            if (file.isEmpty()) return f;
            for (int j = 0; j < f->childCount(); ++j)
                if (f->child(j)->text(0) == file) return f->child(j);
        }
        return nullptr;
    }
    // Selects a node and presses the add button; a folder node brings in its projects. The ASSERT
    // leaves only this helper, not the calling test.
    static void Choose(TExportForm& form, const QString& folder, const QString& file = {}) {
        QTreeWidgetItem* node = Node(form.TreeView1, folder, file);
        ASSERT_NE(node, nullptr);
        form.TreeView1->setCurrentItem(node);
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    }
    // Two steps from the first page to the last. A project must have been chosen before, since the
    // button is disabled until then.
    static void ToLastPage(TExportForm& form) {
        QTest::mouseClick(form.WeiterButton, Qt::LeftButton);
        QTest::mouseClick(form.WeiterButton, Qt::LeftButton);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : sink_.shown()) out.push_back(s.text);
        return out;
    }
    // The scratch files must be gone after success and after a cancelled or failed archive alike.
    void ExpectCleanedUp() {
        EXPECT_FALSE(fs::exists(dir_.path() / "projects.dat"));
        EXPECT_FALSE(fs::exists(dir_.path() / "ctxexp"));
    }

    // env_ points into dir_ and at sink_, so these members are declared together and live as long
    // as the test.
    gui::test::TempFolder dir_;
    gui::ScriptedMessageSink sink_;
    tExportEnv env_;
    std::vector<std::string> exported_;
};

// The basic case: one project chosen singly, one through its folder, and one of the two common
// recordings.
TEST_F(ExportTest, MembersFollowTheArchiveTable) {
    TExportForm form(env_);
    Choose(form, "Kunde", "Kunde");
    Choose(form, "Bank");
    ToLastPage(form);
    form.WaveListBox->findItems("c2.wav", Qt::MatchExactly).at(0)->setSelected(true);
    form.DateiEdit->setText(QString::fromStdString(dir_ / "out.PRJ"));
    QTest::mouseClick(form.FertigButton, Qt::LeftButton);

    const auto members = ArchiveContents(dir_ / "out.PRJ");
    // "wave/deep", "other" and "notes.txt" are absent because "all subfolders" is off, and
    // "c1.wav" because it was not selected.
    EXPECT_EQ(Names(members),
              (std::vector<std::string>{"Bank/Bank.trx", "Bank/db/t.dbf", "Kunde/Kunde.trx", "Kunde/db/f.x",
                                        "Kunde/misc/f.x", "Kunde/sff/f.x", "Kunde/wave/f.x", "Kunde/wavein/f.x",
                                        "comglobs/kglob.glo", "comwave/c2.wav", "ctxexp/0.stp", "ctxexp/1.stp",
                                        "ctxexp/1/words.dat", "ctxexp/2.stp", "projects.dat"}));
    // Three contexts from two projects, sorted to a, b, c, get the positions 0 to 2. The context
    // file contents below prove that number and name belong together.
    EXPECT_EQ(members.at("projects.dat"), "[dirs]\r\nBank\r\nKunde\r\n[contexts]\r\n0\r\n1\r\n2\r\n");
    EXPECT_EQ(members.at("ctxexp/0.stp"), "[SETUP]\r\nNAME=a\r\n");
    EXPECT_EQ(members.at("ctxexp/1.stp"), "[SETUP]\r\nNAME=b\r\n");
    EXPECT_EQ(members.at("ctxexp/2.stp"), "[SETUP]\r\nNAME=c\r\n");
    // The engine is asked once per context, although two of the project files in the folder name
    // "a".
    EXPECT_EQ(exported_, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(sink_.shown().size(), 1u);
    EXPECT_EQ(sink_.shown()[0].text, "Exportdatei erfolgreich erstellt! " + (dir_ / "out.PRJ"));
    EXPECT_EQ(sink_.shown()[0].caption, "Information");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ExpectCleanedUp();
}

// Two projects of one folder with the subfolder search on: deeper files are taken, and the folder
// is listed once.
TEST_F(ExportTest, AllSubfoldersAtEveryDepthAndOneFolderForTwoProjects) {
    env_.asrDatabase = 0;  // no speech database: no contexts at all
    TExportForm form(env_);
    Choose(form, "Kunde", "Kunde");
    Choose(form, "Kunde", "Zweit");
    ToLastPage(form);
    form.AllDirsCheckBox->setChecked(true);
    form.DateiEdit->setText("bare.PRJ");  // lands in the data folder
    QTest::mouseClick(form.FertigButton, Qt::LeftButton);

    const auto members = ArchiveContents(dir_ / "bare.PRJ");
    EXPECT_EQ(Names(members),
              (std::vector<std::string>{"Kunde/Kunde.trx", "Kunde/Zweit.trx", "Kunde/db/f.x", "Kunde/misc/f.x",
                                        "Kunde/other/o.x", "Kunde/sff/f.x", "Kunde/wave/deep/g.x", "Kunde/wave/f.x",
                                        "Kunde/wavein/f.x", "comglobs/kglob.glo", "projects.dat"}));
    // The heading "[contexts]" stays even when no position follows it.
    EXPECT_EQ(members.at("projects.dat"), "[dirs]\r\nKunde\r\n[contexts]\r\n");
    EXPECT_TRUE(exported_.empty());
    ExpectCleanedUp();
}

// Links planted in a project folder: one to a private key of the user who exports, two to "."
// with "all subfolders" checked. The export ends, takes only what lies inside the project and
// names what it left out in its final box.
TEST_F(ExportTest, LinksOutOfTheProjectOrIntoALoopAreLeftOutAndNamed) {
    env_.asrDatabase = 0;
    const gui::test::TempFolder home;  // the exporting user's home, outside the data folder
    const fs::path key = home.path() / ".ssh/id_rsa";
    fs::create_directories(key.parent_path());
    WriteBytes(key.string(), "PRIVATE KEY");
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    // The links cover different cases: a file outside the project, two loops inside a subfolder, a
    // folder outside, and a common file that points outside.
    fs::create_symlink(key, dir_.path() / "Kunde/wave/key.wav");
    fs::create_symlink(".", dir_.path() / "Kunde/wave/l1");
    fs::create_symlink(".", dir_.path() / "Kunde/wave/l2");
    fs::create_symlink(home.path(), dir_.path() / "Kunde/homelink");
    fs::create_symlink(key, dir_.path() / "comwave/c3.wav");
    // The same links are tried without and with "all subfolders". The second round writes over the
    // archive of the first.
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all);
        // Emptied so that the count of messages below applies to this round alone.
        sink_ = {};
        TExportForm form(env_);
        Choose(form, "Kunde", "Kunde");
        ToLastPage(form);
        form.AllDirsCheckBox->setChecked(all);
        EXPECT_TRUE(form.WaveListBox->findItems("c3.wav", Qt::MatchExactly).isEmpty());  // never offered
        form.DateiEdit->setText("x.PRJ");
        QTest::mouseClick(form.FertigButton, Qt::LeftButton);

        const auto members = ArchiveContents(dir_ / "x.PRJ");
        // Searches the contents rather than the names, so the key would be noticed under any
        // member name.
        for (const auto& [name, data] : members) EXPECT_EQ(data.find("PRIVATE KEY"), std::string::npos) << name;
        EXPECT_FALSE(members.count("Kunde/wave/key.wav"));
        EXPECT_TRUE(members.count("Kunde/wave/f.x"));
        ASSERT_EQ(texts().size(), 1u);
        const std::string out = "\nNicht exportiert, Verkn\xFCpfung aus dem Ordner hinaus: ";
        std::string expected = "Exportdatei erfolgreich erstellt! " + (dir_ / "x.PRJ");
        // "homelink" comes first because the list of subfolders is made before their masks are
        // searched. Without "all subfolders" only the five fixed folders are looked at, so it is
        // not met at all.
        if (all) expected += out + "Kunde/homelink";
        expected += out + "Kunde/wave/key.wav";
        if (all)
            expected += "\nNicht exportiert, Verkn\xFCpfung in eine Schleife oder auf einen schon genommenen Ordner: "
                        "Kunde/wave/l1"
                        "\nNicht exportiert, Verkn\xFCpfung in eine Schleife oder auf einen schon genommenen Ordner: "
                        "Kunde/wave/l2";
        EXPECT_EQ(texts()[0], expected);
        ExpectCleanedUp();
    }
}

// The permission bits each member carries (as unzip restores them).
std::map<std::string, unsigned> MemberModes(const std::string& archive) {
    std::map<std::string, unsigned> out;
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // For members marked as Unix, the upper 16 bits of the attributes hold the file mode:
        // 0100640 masked with 0777 leaves 0640.
        if (zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX)
            out[zip_get_name(za, i, 0)] = (attributes >> 16) & 0777;
    }
    zip_discard(za);
    return out;
}

// A link "a" to the project folder itself, with "all subfolders": the project is stored once,
// under its own names. The recordings' group-only mode stays with them, and the archive that
// holds them is no wider.
TEST_F(ExportTest, ALinkToTheProjectFolderStoresNothingTwiceAndModesStay) {
    env_.asrDatabase = 0;
    fs::create_symlink(".", dir_.path() / "Kunde/a");
    // Two different modes, so that a single fixed mode for the members could not pass.
    fs::permissions(dir_.path() / "Kunde/wave/f.x", fs::perms(0640));
    fs::permissions(dir_.path() / "Kunde/db/f.x", fs::perms(0600));
    TExportForm form(env_);
    Choose(form, "Kunde", "Kunde");
    ToLastPage(form);
    form.AllDirsCheckBox->setChecked(true);
    form.DateiEdit->setText("x.PRJ");
    QTest::mouseClick(form.FertigButton, Qt::LeftButton);

    const auto members = ArchiveContents(dir_ / "x.PRJ");
    EXPECT_EQ(Names(members),
              (std::vector<std::string>{"Kunde/Kunde.trx", "Kunde/db/f.x", "Kunde/misc/f.x", "Kunde/other/o.x",
                                        "Kunde/sff/f.x", "Kunde/wave/deep/g.x", "Kunde/wave/f.x", "Kunde/wavein/f.x",
                                        "comglobs/kglob.glo", "projects.dat"}));
    const auto modes = MemberModes(dir_ / "x.PRJ");
    EXPECT_EQ(modes.at("Kunde/wave/f.x"), 0640u);
    EXPECT_EQ(modes.at("Kunde/db/f.x"), 0600u);
    // Compared with the file on disk, because its mode depends on the umask of the test run.
    EXPECT_EQ(modes.at("Kunde/Kunde.trx"), static_cast<unsigned>(fs::status(dir_ / "Kunde/Kunde.trx").permissions()));
    // Passes if the archive has no permission bit outside 0640; a narrower mode such as 0600 is
    // accepted too.
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir_ / "x.PRJ").permissions()) & ~0640u, 0u);
    ASSERT_FALSE(texts().empty());
    // The link is not dropped silently: the final box names it.
    EXPECT_NE(texts()[0].find("Kunde/a"), std::string::npos) << texts()[0];
}

// "projects.dat" planted as a link to a file of the user who exports: never written through.
TEST_F(ExportTest, AProjectsDatLinkIsNeverWrittenThrough) {
    const gui::test::TempFolder home;
    const std::string profile = home / ".profile";
    WriteBytes(profile, "the user's own");
    // The link exists before the export starts, so opening "projects.dat" for writing has to fail.
    fs::create_symlink(profile, dir_.path() / "projects.dat");
    TExportForm form(env_);
    Choose(form, "Kunde", "Kunde");
    ToLastPage(form);
    form.DateiEdit->setText("x.PRJ");
    QTest::mouseClick(form.FertigButton, Qt::LeftButton);
    // This is the sole message: Export returns after the warning, without a closing box and
    // without an archive.
    EXPECT_EQ(texts(), std::vector<std::string>{"Projektbeschreibung konnte nicht erstellt werden ! " +
                                                (dir_ / "projects.dat") + " (Das ist eine symbolische Verkn\xFCpfung)"});
    EXPECT_EQ(ReadBytes(profile), "the user's own");
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "projects.dat"));  // not the export's to remove
    EXPECT_FALSE(fs::exists(dir_ / "x.PRJ"));
}

// Missing pieces cost a warning each while the rest is still exported.
TEST_F(ExportTest, MissingGlobalsAndRefusedContextsAreReportedAndLeftOut) {
    put("Bank/Bank.trx", "context = 'bad'\r\ncontext = 'c'\r\nglobalvarfile = 'fehlt'\r\n");
    put("old.PRJ", "not even a zip");  // replaced whole
    TExportForm form(env_);
    Choose(form, "Bank", "Bank");
    ToLastPage(form);
    form.DateiEdit->setText("old.PRJ");
    QTest::mouseClick(form.FertigButton, Qt::LeftButton);

    // Global files are handled before contexts, which fixes the order of the warnings. With no
    // file matching in another case, the warning shows the upper-case name.
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "Globale Variablen - Datei existiert nicht: " + (dir_ / "comglobs/FEHLT.GLO"),
                           "Kontext bad konnte nicht exportiert werden. Fehlercode 17",
                           "Exportdatei erfolgreich erstellt! " + (dir_ / "old.PRJ")}));
    EXPECT_EQ(sink_.shown()[0].caption, "Warnung");
    const auto members = ArchiveContents(dir_ / "old.PRJ");
    EXPECT_EQ(Names(members), (std::vector<std::string>{"Bank/Bank.trx", "Bank/db/t.dbf", "ctxexp/1.stp", "projects.dat"}));
    // The refused "bad" keeps position 0 here although "ctxexp/0.stp" is not in the archive; "c"
    // stays number 1.
    EXPECT_EQ(members.at("projects.dat"), "[dirs]\r\nBank\r\n[contexts]\r\n0\r\n1\r\n");
    ExpectCleanedUp();
}

// Cancels from the progress hook, at a point where a user's click could arrive between two steps.
TEST_F(ExportTest, CancelInTheProgressWindowStopsTheWrite) {
    put("Kunde/wave/big.wav", std::string(2'000'000, 'x'));
    std::vector<QString> counts;
    env_.progressStep = [&](TExportDlg& dlg) {
        // The label is read before the step updates it, so the third entry still shows the count
        // from the second step.
        counts.push_back(dlg.AnzLabel->text());
        if (counts.size() == 3) QTest::mouseClick(dlg.Button4, Qt::LeftButton);
    };
    TExportForm form(env_);
    Choose(form, "Kunde");
    ToLastPage(form);
    QTest::mouseClick(form.FertigButton, Qt::LeftButton);
    // A cancel gives the closing message alone, with no archive error before it.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Abbruch ! Exportdatei unvollst\xE4ndig !"}));
    // An ASSERT, since the next line reads the third element.
    ASSERT_GE(counts.size(), 3u);
    EXPECT_EQ(counts[2], "Datei 2");
    EXPECT_EQ(form.ItemCount, 2);
    // No file name was typed, so the suggested name counts; a cancelled export must not leave that
    // file behind.
    EXPECT_FALSE(fs::exists(dir_ / "Kunde.PRJ"));
    ExpectCleanedUp();
}

// libzip's code, and in German what it means, the file and the system's reason.
TEST_F(ExportTest, ZipErrorShowsLibzipsCodeAndAGermanReason) {
    TExportForm form(env_);
    Choose(form, "Kunde", "Kunde");
    ToLastPage(form);
    // The target folder does not exist, so libzip cannot create its temporary file there.
    form.DateiEdit->setText(QString::fromStdString(dir_ / "no-such-folder/x.PRJ"));
    QTest::mouseClick(form.FertigButton, Qt::LeftButton);
    const auto shown = texts();
    ASSERT_EQ(shown.size(), 2u);
    // The code is taken from libzip's constant rather than written as a number; the rest is the
    // German meaning, the file and the system's reason.
    EXPECT_EQ(shown[0], "Abbruch ! Fehler beim Erstellen der Exportdatei: " + std::to_string(ZIP_ER_TMPOPEN) +
                            " Die tempor\xE4re Datei kann nicht angelegt werden: " + (dir_ / "no-such-folder/x.PRJ") +
                            ": Datei oder Ordner nicht vorhanden");
    EXPECT_EQ(shown[1], "Abbruch ! Exportdatei unvollst\xE4ndig !");
    ExpectCleanedUp();
}

// The project description that cannot be written is named, and why.
TEST_F(ExportTest, ADescriptionThatCannotBeWrittenIsNamedWithItsReason) {
    // A folder under that name cannot be opened for writing, which forces the failure without
    // touching permissions.
    fs::create_directory(dir_.path() / "projects.dat");
    TExportForm form(env_);
    Choose(form, "Kunde", "Kunde");
    ToLastPage(form);
    form.DateiEdit->setText(QString::fromStdString(dir_ / "out.PRJ"));
    QTest::mouseClick(form.FertigButton, Qt::LeftButton);
    EXPECT_EQ(texts().at(0), "Projektbeschreibung konnte nicht erstellt werden ! " + (dir_ / "projects.dat") +
                                 " (Das ist ein Ordner)");
    EXPECT_FALSE(fs::exists(dir_ / "out.PRJ"));
}

// "Projekte" and "Ende" each show a picture beside their explanation.
TEST_F(ExportTest, TheProjectsAndEndPagesHaveTheirPicture) {
    TExportForm form(env_);
    for (int page : {0, 2}) {
        SCOPED_TRACE(page);
        bool pictured = false;
        // One label with a picture is enough for the page to pass.
        for (const QLabel* l : form.Notebook1->widget(page)->findChildren<QLabel*>())
            pictured = pictured || !l->pixmap().isNull();
        EXPECT_TRUE(pictured);
    }
}

// Follows the enabled state of the buttons through the pages, including a project removed again
// and a step back.
TEST_F(ExportTest, WizardPagesAndButtons) {
    TExportForm form(env_);
    EXPECT_EQ(form.windowTitle(), "Projekt exportieren");
    // Only folders holding project files are offered; the common lists show their files.
    EXPECT_EQ(form.TreeView1->topLevelItemCount(), 2);
    // The two recordings in "comwave".
    EXPECT_EQ(form.WaveListBox->count(), 2);
    EXPECT_FALSE(form.WeiterButton->isEnabled());
    EXPECT_FALSE(form.ZurueckButton->isEnabled());
    EXPECT_FALSE(form.FertigButton->isEnabled());
    Choose(form, "Kunde", "Zweit");
    EXPECT_TRUE(form.WeiterButton->isEnabled());
    form.TreeView2->setCurrentItem(Node(form.TreeView2, "Kunde", "Zweit"));
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    EXPECT_EQ(form.TreeView2->topLevelItemCount(), 0);  // the emptied folder went too
    EXPECT_FALSE(form.WeiterButton->isEnabled());
    Choose(form, "Bank");
    Choose(form, "Kunde");
    Choose(form, "Kunde", "Kunde");  // already there
    // Choosing the folder brought both projects; choosing one of them again must not add a third
    // node.
    EXPECT_EQ(Node(form.TreeView2, "Kunde")->childCount(), 2);

    QTest::mouseClick(form.WeiterButton, Qt::LeftButton);
    EXPECT_EQ(form.Notebook1->currentIndex(), 1);
    EXPECT_TRUE(form.ZurueckButton->isEnabled());
    EXPECT_FALSE(form.FertigButton->isEnabled());
    // Both folders are chosen, so the current node is set explicitly before the last page; the
    // suggested archive is then expected to be "Kunde.PRJ".
    form.TreeView2->setCurrentItem(Node(form.TreeView2, "Kunde"));
    QTest::mouseClick(form.WeiterButton, Qt::LeftButton);
    EXPECT_EQ(form.Notebook1->currentIndex(), 2);
    EXPECT_EQ(form.DateiEdit->text(), env_.dataFolder + "Kunde.PRJ");
    EXPECT_FALSE(form.WeiterButton->isEnabled());
    EXPECT_TRUE(form.FertigButton->isEnabled());
    // Stepping back must take the finish button away again and bring the next button back.
    QTest::mouseClick(form.ZurueckButton, Qt::LeftButton);
    EXPECT_FALSE(form.FertigButton->isEnabled());
    EXPECT_TRUE(form.WeiterButton->isEnabled());
    QTest::mouseClick(form.WeiterButton, Qt::LeftButton);

    // An export already running ignores every further start.
    form.Busy = true;
    QTest::mouseClick(form.FertigButton, Qt::LeftButton);
    QTest::mouseClick(form.ZurueckButton, Qt::LeftButton);
    EXPECT_EQ(form.Notebook1->currentIndex(), 2);
    EXPECT_FALSE(fs::exists(dir_ / "Kunde.PRJ"));
    EXPECT_TRUE(sink_.shown().empty());
    form.Busy = false;
    // With Busy cleared the same click exports, which shows that the flag alone had held it back.
    QTest::mouseClick(form.FertigButton, Qt::LeftButton);
    EXPECT_TRUE(fs::exists(dir_ / "Kunde.PRJ"));
}

// The warning comes from constructing the form, before any click, and names the folder and the
// system's reason.
TEST_F(ExportTest, UnusableDataFolderWarnsAndLeavesTheWizardEmpty) {
    env_.dataFolder = QString::fromStdString(dir_ / "missing/");
    TExportForm form(env_);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Verzeichnis ung\xFCltig. " + (dir_ / "missing/") +
                                                 " (Datei oder Ordner nicht vorhanden)"}));
    EXPECT_EQ(form.TreeView1->topLevelItemCount(), 0);
}

TEST(ProjectReferences, OnlyKeyEqualsValueTriples) {
    gui::test::TempFolder dir;
    // In order: a valid context, a line with four tokens, a line whose operator is not "=", an
    // empty global name, a key in upper case, "X" repeating "x", and a last line without a line
    // end.
    WriteBytes(dir / "p.trx",
               "context = 'x'\r\ncontext = y z\r\ncontext == q\r\nglobalvarfile = ''\r\nGLOBALVARFILE = 'G'\r\n"
               "context = 'X'\r\ncontext = 'last'");
    tNoCaseSet contexts, globals;
    CollectProjectReferences(dir / "p.trx", true, contexts, globals);
    // "X" was merged into the earlier "x", and the unterminated last line was read.
    EXPECT_EQ(std::vector<std::string>(contexts.begin(), contexts.end()), (std::vector<std::string>{"last", "x"}));
    EXPECT_EQ(std::vector<std::string>(globals.begin(), globals.end()), (std::vector<std::string>{"G"}));
    tNoCaseSet none;
    // With the speech database closed, the same file yields no contexts.
    CollectProjectReferences(dir / "p.trx", false, none, globals);
    EXPECT_TRUE(none.empty());
    // A file that cannot be read leaves the sets as they were.
    CollectProjectReferences(dir / "missing.trx", true, none, globals);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tavrix::designer
