// The kit's services: codec, text lists, help, launcher, trash and the path helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Codec.h"
#include "FileChooser.h"
#include "GuiTestApp.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "PathHelpers.h"
#include "ProcessLauncher.h"
#include "TempFolder.h"
#include "TextLists.h"
#include "tavrix/platform/CodePage.h"
#include "Tips.h"
#include "Trash.h"

namespace tavrix::gui {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

// Windows-1252 leaves five byte values without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D). The
// codec must carry these through as well, or stored texts containing them would change on a plain
// load and save.
TEST(Codec, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    // The counter is an int because an 8-bit counter can never reach 256. Byte 0 goes in first, so
    // the string has a NUL inside and only its length of 256 marks its end.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const Cp1252Text back = FromQString(ToQString(all));
    EXPECT_EQ(back.unmapped, 0u);
    EXPECT_EQ(back.bytes, all);
}

TEST(Codec, GermanTextAndTheEuroSignRoundTripOtherCharactersAreReported) {
    // 0x80 tells Windows-1252 from Latin-1: the first has the euro sign there, the second a
    // control character. 0xF6 is the same letter in both and would not show the difference.
    EXPECT_EQ(ToQString("L\xF6schen \x80"), QString::fromUtf8("Löschen €"));
    const Cp1252Text text = FromQString(QString::fromUtf8("Löschen €"));
    EXPECT_TRUE(text.ok());
    EXPECT_EQ(text.bytes, "L\xF6schen \x80");
    const Cp1252Text foreign = FromQString(QString::fromUtf8("Ansage 日本"));
    EXPECT_FALSE(foreign.ok());
    // The count goes by characters, not by UTF-8 bytes: the two foreign characters take six bytes
    // and still count as 2.
    EXPECT_EQ(foreign.unmapped, 2u);
}

// A path from outside, as a command line or a second start gives it: one conversion to the
// native form (absolute, canonical) and the stored form (Windows-1252, backslashes).
TEST(PathFromOutside, UmlautsReachTheStoredFormOnceAndForeignBytesAreRefused) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "D\u00e4ten/M\u00fc\u00dfig");
    std::filesystem::create_directory_symlink(dir / "D\u00e4ten", dir / "link");
    // The temporary folder may itself be reached through a link. The result is canonical, so the
    // expected paths have to start from the resolved root too.
    const std::string root = std::filesystem::canonical(dir.path()).string();
    // The expected stored root is built the same way for each row: code page first, then every
    // slash turned into a backslash.
    std::string stored = platform::fromUtf8(root).bytes;
    for (char& c : stored)
        if (c == '/') c = '\\';
    // The rows in order: a plain existing folder; the same folder through a link with "." and ".."
    // steps; a file in a folder "neu" that does not exist, whose existing part is still resolved;
    // a drive path, which stays as given instead of being joined to the current folder; valid
    // UTF-8 with letters Windows-1252 lacks, which keeps its native form but has no stored one;
    // and bytes that are not UTF-8, which give neither form.
    const struct {
        std::string given;
        QString native;         // empty: refused outright
        std::string stored;     // empty: no stored form
        const char* error;      // how the refusal begins
    } cases[] = {
        {dir / "D\u00e4ten/M\u00fc\u00dfig", QString::fromStdString(root + "/D\u00e4ten/M\u00fc\u00dfig"),
         stored + "\\D\xe4ten\\M\xfc\xdfig", ""},
        {dir / "link/./M\u00fc\u00dfig/../M\u00fc\u00dfig", QString::fromStdString(root + "/D\u00e4ten/M\u00fc\u00dfig"),
         stored + "\\D\xe4ten\\M\xfc\xdfig", ""},
        {dir / "neu/\u00c4rger.trx", QString::fromStdString(root + "/neu/\u00c4rger.trx"),
         stored + "\\neu\\\xc4rger.trx", ""},
        {"D:\\Projekte\\M\u00fc\u00dfig.trx", QString::fromUtf8("D:\\Projekte\\M\u00fc\u00dfig.trx"),
         "D:\\Projekte\\M\xfc\xdfig.trx", ""},
        {dir / "\u0141\u00f3d\u017a.sff", QString::fromStdString(root + "/\u0141\u00f3d\u017a.sff"), "",
         "Der Pfad \u201e"},
        {dir / "M\xfc\xdfig.trx", QString(), "", "Der Pfad \u201e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const OutsidePath p = PathFromOutside(c.given);
        EXPECT_EQ(p.native, c.native);
        EXPECT_EQ(p.stored, c.stored);
        // An empty error in the row means success is expected, so one comparison covers both the
        // accepted and the refused rows.
        EXPECT_EQ(p.ok(), *c.error == '\0') << p.error.toStdString();
        EXPECT_TRUE(*c.error == '\0' || p.error.startsWith(QString::fromUtf8(c.error))) << p.error.toStdString();
    }
    // Bytes that are no text cannot be shown as text, so the message spells them out: byte 0xFC
    // appears as the four characters \xfc.
    EXPECT_TRUE(PathFromOutside(dir / "M\xfc\xdfig.trx").error.contains(QStringLiteral("/M\\xfc\\xdfig.trx\u201c ist kein "
                                                                                          "g\u00fcltiges UTF-8")));
    // The name is valid UTF-8, so this refusal must blame the code page and not the encoding of
    // the input.
    EXPECT_TRUE(PathFromOutside(dir / "\u0141\u00f3d\u017a.sff").error.contains(QStringLiteral("Windows-1252")));
}

TEST(TextLists, FixtureGivesItsTextsByNumber) {
    runtime::TAnyLanguage list;
    std::string error;
    // The ":/" prefix reads from the resources compiled into the program, so the test does not
    // depend on the current folder. ASSERT stops here, as the lookups below mean nothing without a
    // loaded list.
    ASSERT_TRUE(LoadTextList(QStringLiteral(":/tavrix/guitest/text/fixture.txt"), list, error)) << error;
    EXPECT_EQ(list.Text(0), "Initialisiere System");
    EXPECT_EQ(list.Text(3), "ZELO32.DLL konnte nicht geladen werden. Grund: ");  // one blank at the end
    // The literal is split after \xD6 because a hex escape takes in every hex digit that follows,
    // and the "ff" of the next word would become part of it.
    EXPECT_EQ(list.Text(4), "Spracherkennung: Fehler beim \xD6" "ffen der Datenbank.");
    EXPECT_EQ(list.Text(1), "");   // not listed
    EXPECT_EQ(list.Text(99), "");  // beyond the list
}

TEST(TextLists, BrokenListsFailWithTheirLine) {
    TempFolder dir;
    struct Case {
        const char* bytes;
        const char* line;
    };
    for (const Case& c : {Case{"0=a\n1=b\n0=c\n", "line 3"}, Case{"0=a\nkein Text\n", "line 2"}}) {
        WriteBytes(dir / "bad.txt", c.bytes);
        runtime::TAnyLanguage list;
        // A new error string in each pass keeps the message of the first list from satisfying the
        // check on the second.
        std::string error;
        EXPECT_FALSE(LoadTextList(QString::fromStdString(dir / "bad.txt"), list, error)) << c.bytes;
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
    runtime::TAnyLanguage list;
    std::string error;
    EXPECT_FALSE(LoadTextList(QStringLiteral(":/no/such/list.txt"), list, error));
    // The same missing list is reported in two ways: LoadTextList returns false and fills the
    // error, RequireTextList throws, for callers that cannot go on without the texts.
    EXPECT_THROW(RequireTextList(QStringLiteral(":/no/such/list.txt")), std::runtime_error);
}

// Every list compiled into the program must load: a broken one fails here, not at run time.
TEST(TextLists, EveryCompiledListLoads) {
    EXPECT_EQ(BrokenTextLists(), QStringList());
    int count = 0;
    // An empty list of broken files would also result if no list were found at all. Counting the
    // .txt files in the whole resource tree shows that there was something to check; the lower
    // bound of 3 lets new lists be added freely.
    QDirIterator it(QStringLiteral(":/"), {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) count += it.next().isEmpty() ? 0 : 1;
    EXPECT_GE(count, 3);  // the kit's lists and the fixture are all seen
    EXPECT_EQ(KitText(kWarningCaption), "Warnung");
}

TEST(Tips, Tips1HoldsItsTwentyTextsInOrder) {
    const TTips tips = MakeTips1();
    EXPECT_EQ(tips.Title, "SDK");
    EXPECT_EQ(tips.Header, "Tips und Tricks");
    EXPECT_FALSE(tips.ShowAtStart);
    // ASSERT, not EXPECT: the checks below index up to 19 and would read past the end of a shorter
    // list.
    ASSERT_EQ(tips.TipsCount(), 20);
    // The comparison is exact, blanks included, such as the two after "Stringausdrücke". A change
    // to a tip's wording has to be made here as well.
    const char* expected[] = {
        "Sie können mit dem Server und dem SDK gleichzeitig arbeiten. Zum Aktualisieren eines Projektes speichern Sie es im SDK ab, deaktivieren den Server und drücken den Knopf 'Aktualisieren'. Danach nicht vergessen, den Server wieder zu aktivieren.",
        "Der Menüpunkt 'System/Systeminformationen' im Server zeigt Ihnen die Fähigkeiten Ihrer CAPI an.",
        "Globale Variablen behalten auch nach Projektende ihren Wert. Lokale Variablen werden nach Projektende gelöscht.",
        "Globale Variablen sind auch im Server editierbar.",
        "Im Einstellungsdialog vom Projekt-Start werden globale Variablen definiert.",
        "Der Parser für Ausrücke im C-Stil hat auch Boolsche Operationen. Mehr dazu in der Online-Hilfe unter Variablen und Ausdrücke.",
        "Probieren Sie doch einmal die Stringlisten-Variablen aus. Die Beschreibung dieses mächtigen Typs finden Sie in der Hilfe unter Variablen und Ausdrücke.",
        "Füllen Sie eine Stringliste mit den Namen von Ansagen eines bestimmten Ordners (siehe Hilfe).",
        "Stringausdrücke  können mit der Funktion int() in Integerausdrücke umgewandelt werden.",
        "Integerausdrücke  können mit der Funktion str() in Stringausdrücke umgewandelt werden.",
        "Wurde ein Anruf mit dem Rufende-Element beendet, können danach noch Elemente angesprungen werden, die keine Verbindung benötigen, also z.B. die Elemente Ausführen, Verzweigung, Datenbank-Zugriff etc.",
        "Wurde ein Anruf mit dem Rufende-Element beendet, kann mit dem Ruf-Element ein neuer Ruf begonnen werden.",
        "Um große Projekte übersichtlicher zu gestalten, können Teilprobleme in Gruppen zusammengefaßt werden.",
        "Vergeben Sie erklärende Element-Bezeichner. So sind Ihre Projekte einfacher zu verstehen.",
        "Mit dem Element 'Befehlszeile ausführen' können Sie aufgrund eines Anrufes weitere Windowsprogramme anstarten. In Verbindung mit der passenden Hardware wäre es so z.B. möglich, Ihre Kaffeemaschine per Telefon zu aktivieren.",
        "Ansagen werden in verschiedenen Ordnern abgelegt. Dabei befinden sich Ansagen, die nur für das Projekt gelten sollen im Projektordner. Ansagen, die für alle Projekte zu Verfügung stehen, sind im Ordner 'Allgemein'.",
        "Das Programm Pagora.exe zeigt Ihnen Fax-Dateien im SFF-Format an. Diese Dateien werden vom Druckertreiber MO-FAX erzeugt, der automatisch mitinstalliert wird.",
        "Im Datenbankenteil können Sie Datenbanken im dBase-Format kreieren und bearbeiten. Über ODBC-Treiber können auch andere Datenbankformate bearbeitet werden.",
    };
    // The table holds the first 18 tips, and the last two are checked on their own below. The
    // expected texts are UTF-8 and the tips Windows-1252 bytes, so both are turned into QString
    // before they are compared.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(ToQString(tips.Tips[static_cast<size_t>(i)]), QString::fromUtf8(expected[i])) << "tip " << i + 1;
    EXPECT_NE(tips.Tips[18].find("https://"), std::string::npos);
    // A tip of a single blank still counts; dropping it as empty would make the count 19.
    EXPECT_EQ(tips.Tips[19], " ");
}

// Gives each test its own folder tree, message sink and recording opener, so no help page is
// opened on the desktop. Launchers from Launcher() hold a callback into the fixture and must not
// outlive it.
class Help : public ::testing::Test {
protected:
    void SetUp() override { test::App(); }
    TempFolder dir;
    ScriptedMessageSink sink;
    std::vector<QUrl> opened;
    // The opener reads this flag at each call through the captured fixture, so a test can change
    // it before or after it builds the launcher.
    bool openerWorks = true;
    HelpLauncher Launcher() {
        return HelpLauncher(QStringLiteral("TavrixSDK"), QString::fromStdString(dir / "data"),
                            {"Fehler beim Anzeigen der Hilfe", "Warnung"}, sink,
                            [this](const QUrl& url) {
                                opened.push_back(url);
                                return openerWorks;
                            },
                            {QString::fromStdString(dir / "share/tavrix/help")});
    }
    // Creates a page below the test folder and returns its full path, for use as the expected
    // address. The content does not matter, as the recording opener never reads it.
    std::string Page(const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(dir / folder);
        WriteBytes(dir / (folder + "/" + name), "<html></html>");
        return dir / (folder + "/" + name);
    }
};

TEST_F(Help, InstalledPageComesFirstThenTheFallbackFolder) {
    const std::string installed = Page("share/tavrix/help/TavrixSDK", "1000.html");
    // Page 1000 exists in both places on purpose: with one copy alone, either search order would
    // pass. Page 3512 exists only below "data" and so shows the fallback.
    Page("data/TavrixSDK", "1000.html");
    const std::string fallback = Page("data/TavrixSDK", "3512.html");
    const std::string index = Page("share/tavrix/help/TavrixSDK", "index.html");
    HelpLauncher help = Launcher();
    EXPECT_TRUE(help.ShowContext(1000));
    EXPECT_TRUE(help.ShowContext(3512));
    EXPECT_TRUE(help.ShowIndex());
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(installed)));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(QString::fromStdString(fallback)));
    EXPECT_EQ(opened[2], QUrl::fromLocalFile(QString::fromStdString(index)));
    EXPECT_TRUE(sink.shown().empty());
}

TEST_F(Help, StartPageAndATestsOpenerInPlaceOfTheDesktops) {
    const std::string start = Page("share/tavrix/help/TavrixServer", "inhalt.html");
    std::vector<QUrl> recorded;
    SetDefaultHelpOpener([&recorded](const QUrl& url) {
        recorded.push_back(url);
        return true;
    });
    HelpLauncher help(QStringLiteral("TavrixServer"), {}, {"Fehler", "Warnung"}, sink, DefaultHelpOpener(),
                      {QString::fromStdString(dir / "share/tavrix/help")});
    // Resetting the default before the launcher is used shows that the launcher keeps the opener
    // it was built with. It also keeps the default from holding a lambda that refers to the local
    // "recorded" once the test is over.
    SetDefaultHelpOpener({});
    EXPECT_TRUE(help.ShowContents());
    EXPECT_EQ(recorded, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(start))});
    EXPECT_TRUE(sink.shown().empty());
}

TEST_F(Help, FailureShowsTheCallersWarning) {
    Page("share/tavrix/help/TavrixSDK", "1000.html");
    openerWorks = false;
    HelpLauncher help = Launcher();
    EXPECT_FALSE(help.ShowContext(1000));  // the desktop cannot open it
    EXPECT_FALSE(help.ShowContext(4711));  // no page anywhere
    // Only page 1000 reached the opener. Page 4711 was not found, so the launcher warned without
    // calling it.
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(sink.shown().size(), 2u);
    // The second line names the page, to open it by hand.
    EXPECT_EQ(sink.shown()[0].text, "Fehler beim Anzeigen der Hilfe\n" + dir / "share/tavrix/help/TavrixSDK/1000.html");
    // For a page found nowhere, the message names the place in the installed folder, not the one
    // in the fallback folder.
    EXPECT_EQ(sink.shown()[1].text, "Fehler beim Anzeigen der Hilfe\n" + dir / "share/tavrix/help/TavrixSDK/4711.html");
    for (const auto& m : sink.shown()) {
        EXPECT_EQ(m.caption, "Warnung");
        EXPECT_EQ(m.icon, MsgIcon::Warning);
        EXPECT_EQ(m.buttons, MsgButtons::Ok);
    }
}

// Waits for a file the child writes in one step (written aside, then renamed).
std::string WaitForFile(const std::string& path) {
    // Waits at most 1000 times 10 ms, about ten seconds. Existence is enough of a signal because
    // the rename puts the finished file in place at once.
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadBytes(path);
}

TEST(Launcher, ArgumentsArriveUnchangedWithoutAShell) {
    TempFolder dir;
    // A shell would alter each of these: split at the blank, strip the quotes, end the command at
    // the semicolon, run the command in brackets.
    const std::vector<std::string> args{"a b", "\"q\"", "x;y", "$(id)"};
    std::vector<std::string> argv{GUI_TEST_CHILD, "args", dir / "out"};
    argv.insert(argv.end(), args.begin(), args.end());
    const LaunchResult r = LaunchDetached(argv);
    ASSERT_TRUE(r.ok()) << r.error;
    std::string expected;
    // The child closes each argument with a NUL, which no argument can contain, so "a b" as one
    // argument differs from "a" and "b". It has to be the character '\0'; the literal "\0" would
    // append nothing.
    for (const auto& a : args) expected += a + '\0';
    EXPECT_EQ(WaitForFile(dir / "out"), expected);
}

TEST(Launcher, ProgramNameIsLookedUpOnPath) {
    TempFolder dir;
    const std::filesystem::path child(GUI_TEST_CHILD);
    // Copied into a string because the pointer from getenv may no longer hold once setenv changes
    // the variable.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (child.parent_path().string() + ":" + oldPath).c_str(), 1);
    const LaunchResult r = LaunchDetached({child.filename().string(), "args", dir / "out", "ok"});
    ::setenv("PATH", oldPath.c_str(), 1);
    // Checked only after PATH is put back: a failing ASSERT leaves the function at once, and later
    // tests would run with the changed PATH.
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(WaitForFile(dir / "out"), std::string("ok") + '\0');
}

// One of our programs named bare: beside the running program first, then on PATH, else the
// bare name (whose start then fails with its reason); a name with a folder stays as it is.
TEST(Launcher, OurProgramIsFoundBesideTheProgramThenOnPath) {
    TempFolder dir;
    const std::string beside = dir / "bin", onPath = dir / "path", empty = dir / "empty";
    for (const std::string& f : {beside, onPath, empty}) std::filesystem::create_directories(f);
    auto program = [](const std::string& path) {
        WriteBytes(path, "#!/bin/sh\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    };
    program(beside + "/both");
    program(onPath + "/both");
    program(beside + "/besideonly");
    program(onPath + "/pathonly");
    // Two entries that have the right name but cannot be started: a file without the execute
    // permission and a folder. Both must be passed over, which leaves the bare name.
    WriteBytes(beside + "/notexecutable", "x");
    std::filesystem::create_directories(beside + "/folder");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", onPath.c_str(), 1);
    const struct {
        std::string name, expected;
    } cases[] = {{"both", beside + "/both"},
                 {"besideonly", beside + "/besideonly"},
                 {"pathonly", onPath + "/pathonly"},
                 {"notexecutable", "notexecutable"},
                 {"folder", "folder"},
                 {"nowhere", "nowhere"},
                 {"/usr/bin/pagora", "/usr/bin/pagora"},
                 {"sub/pagora", "sub/pagora"}};
    for (const auto& c : cases) EXPECT_EQ(FindProgram(c.name, beside), c.expected) << c.name;
    // With nothing beside the program, the copy on PATH is taken; the first row above shows that
    // the other one wins when both exist.
    EXPECT_EQ(FindProgram("both", empty), onPath + "/both");
    ::setenv("PATH", oldPath.c_str(), 1);
    const LaunchResult r = LaunchDetached({FindProgram("nowhere", empty), "fax.sff"});
    EXPECT_EQ(r.errnum, ENOENT);
    // This function gives the German text for the user, while the error field checked in the next
    // test holds the system's own wording.
    EXPECT_EQ(LaunchFailureReason(r), "Datei oder Ordner nicht vorhanden");
}

TEST(Launcher, MissingProgramGivesItsReason) {
    // One name with a folder and one that is searched on PATH. Both must bring the failed start
    // back to the caller, although the program would run detached.
    for (const char* program : {"/nonexistent/editor", "tavrix-no-such-editor"}) {
        const LaunchResult r = LaunchDetached({program, "file"});
        EXPECT_FALSE(r.ok()) << program;
        EXPECT_EQ(r.error, std::strerror(ENOENT)) << program;
    }
}

// XDG_DATA_HOME decides where the user's trash lies. Pointing it below the test folder puts the
// trash in home-data/Trash and leaves the real one untouched.
class TrashTest : public ::testing::Test {
protected:
    TempFolder dir;
    void SetUp() override {
        test::App();
        ::setenv("XDG_DATA_HOME", (dir / "home-data").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
};

TEST_F(TrashTest, ProjectFolderLandsInTheTrashWithItsInfo) {
    std::filesystem::create_directories(dir / "data/Demo");
    WriteBytes(dir / "data/Demo/Demo.trx", "project");
    const TrashResult r = MoveToTrash(QString::fromStdString(dir / "data/Demo"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir / "data/Demo"));
    // The desktop trash layout has two halves: "files" takes the moved item, and "info" takes a
    // record of the same name plus ".trashinfo" that keeps the original path for restoring it.
    EXPECT_EQ(ReadBytes(dir / "home-data/Trash/files/Demo/Demo.trx"), "project");
    const std::string info = ReadBytes(dir / "home-data/Trash/info/Demo.trashinfo");
    EXPECT_NE(info.find("Path=" + (dir / "data/Demo")), std::string::npos) << info;
    EXPECT_EQ(r.trashedAs.toStdString(), dir / "home-data/Trash/files/Demo");
}

TEST_F(TrashTest, WhatCannotBeMovedReportsWhyAndStays) {
    const TrashResult missing = MoveToTrash(QString::fromStdString(dir / "data/none"));
    EXPECT_FALSE(missing.ok);
    // strerror answers in the encoding of the current locale, hence fromLocal8Bit and not
    // fromUtf8.
    EXPECT_TRUE(missing.error.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << missing.error.toStdString();
    // A trash that cannot be made (its place is taken by a file): the project stays.
    WriteBytes(dir / "home-data", "not a folder");
    std::filesystem::create_directories(dir / "data/Demo");
    const TrashResult blocked = MoveToTrash(QString::fromStdString(dir / "data/Demo"));
    EXPECT_FALSE(blocked.ok);
    EXPECT_FALSE(blocked.error.isEmpty());
    EXPECT_TRUE(std::filesystem::exists(dir / "data/Demo"));
    EXPECT_FALSE(std::filesystem::exists("files/Demo"));  // nothing went below the current folder
}

TEST(PathHelpers, MasksMatchIgnoringCase) {
    TempFolder dir;
    for (const char* name : {"Demo.TRX", "alt.trx", "SPNR1.LOG", "notes.txt"}) WriteBytes(dir / name, "");
    const QString folder = QString::fromStdString(dir.path().string());
    // The match ignores case but the order does not: "D" (0x44) sorts before "a" (0x61), so
    // Demo.TRX comes ahead of alt.trx.
    EXPECT_EQ(FindFilesNoCase(folder, QStringLiteral("*.trx")), (QStringList{"Demo.TRX", "alt.trx"}));
    EXPECT_EQ(FindFilesNoCase(folder, QStringLiteral("*.log")), QStringList{"SPNR1.LOG"});
    EXPECT_EQ(FindFilesNoCase(folder, QStringLiteral("spnr?.log")), QStringList{"SPNR1.LOG"});
    EXPECT_TRUE(FindFilesNoCase(folder, QStringLiteral("*.wav")).isEmpty());
}

// What the browsers list of a folder: only files lying inside it.
TEST(PathHelpers, LinksOutOfTheFolderAreNotListed) {
    TempFolder dir;
    WriteBytes(dir / "secret", "S");
    std::filesystem::create_directories(dir / "wave/sub");
    WriteBytes(dir / "wave/a.wav", "a");
    // Three links, three outcomes: key.wav leads out of the folder and is left out, same.wav leads
    // to a file inside and is listed, loop.wav leads to the folder itself and so counts as a
    // folder, not as a file, whatever its ending.
    std::filesystem::create_symlink(dir / "secret", dir / "wave/key.wav");
    std::filesystem::create_symlink("a.wav", dir / "wave/same.wav");
    std::filesystem::create_symlink(".", dir / "wave/loop.wav");
    const QString folder = QString::fromStdString(dir / "wave");
    EXPECT_EQ(FindFilesNoCase(folder, QStringLiteral("*.wav")), (QStringList{"a.wav", "same.wav"}));
    EXPECT_EQ(FolderEntries(folder, platform::WalkKind::Folder), (QStringList{"loop.wav", "sub"}));
}

TEST(PathHelpers, StoredPathsFindTheirFilesWhateverTheCase) {
    TempFolder dir;
    std::filesystem::create_directories(dir / "Data/Demo");
    WriteBytes(dir / "Data/Demo/Demo.TRX", "");
    platform::PathMapper mapper(dir / "Data");
    QString native;
    std::string error;
    // The stored path is taken relative to the mapper's root and each part is matched without
    // regard to case. The result carries the spelling on disk: "demo\demo.trx" becomes
    // Demo/Demo.TRX below Data.
    ASSERT_TRUE(StoredToNative(mapper, "demo\\demo.trx", native, error)) << error;
    EXPECT_EQ(native.toStdString(), dir / "Data/Demo/Demo.TRX");
    // Steps that climb above the root are refused with an error, so a stored path cannot name a
    // file outside the data folder.
    EXPECT_FALSE(StoredToNative(mapper, "..\\..\\etc\\passwd", native, error));
    EXPECT_FALSE(error.empty());
}

TEST(FileChooser, StoredFiltersBecomeQtFilters) {
    // The stored form alternates label and mask, split by "|". A label that already shows its
    // mask, like the second one, does not get it added again.
    EXPECT_EQ(ToQtFilter(QString::fromUtf8("Anwendungen|*.exe|alle Dateien (*.*)|*.*")),
              QString::fromUtf8("Anwendungen (*.exe);;alle Dateien (*.*)"));
    // Several masks of one label are split by semicolons in the stored form and by blanks in Qt's.
    EXPECT_EQ(ToQtFilter(QStringLiteral("Ansagen|*.wav;*.vox")), QStringLiteral("Ansagen (*.wav *.vox)"));
    ScriptedFileChooser chooser;
    chooser.Answer(QStringLiteral("/x/y.exe"));
    EXPECT_EQ(chooser.Choose({ChooserKind::OpenFile, QStringLiteral("c"), QString(), QString()}),
              QStringLiteral("/x/y.exe"));
    // Only one answer was queued and the first call used it up, so this call returns nullopt. Its
    // request is recorded all the same, which makes two.
    EXPECT_EQ(chooser.Choose({ChooserKind::Folder, QStringLiteral("c"), QString(), QString()}), std::nullopt);
    EXPECT_EQ(chooser.requests().size(), 2u);
}

}  // namespace
}  // namespace tavrix::gui
