// The project file and the view file: the reader, the writer and their failures.
#include <sys/stat.h>

#include <cerrno>

#include "GroupElements.h"
#include "HangUpEntryElement.h"
#include "ProjectFileSupport.h"
#include "txelemenCore.h"
#include "txelemenStart.h"

namespace tavrix::designer::test {
namespace {

const std::string Head = Lines({"voice_version='III/338'", "project 'p'", ""});
const std::string Tail = Lines({"end_project", ""});
const std::string FormatPrefix = "Datei fehlerhaft: ";

std::string BadLine(int n) { return FormatPrefix + "Fehlerhafte Zeile, Zeilennr.: " + std::to_string(n); }
std::string UnexpectedEnd(int n) { return FormatPrefix + "Unerwartetes Dateiende, Zeilennr.: " + std::to_string(n); }

// ---- Round trip ------------------------------------------------------------------------------

TEST_F(ProjectFileTest, FixtureReadsAndWritesBackByteForByte) {
    // The fixture is compared as raw bytes further down, so any change in the writer's spacing,
    // order, escaping or line ends shows up here.
    const std::string fixture = Fixture("roundtrip.trx");
    ASSERT_FALSE(fixture.empty());
    WriteFile("r/r.trx", fixture);
    tProjectModel* w = main.LoadProject("r\\r.trx", false);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(prompts.shown.empty()) << Texts()[0];
    ASSERT_EQ(w->Elements().Count(), 11);
    ASSERT_EQ(w->Groups.Count(), 2);
    EXPECT_EQ(w->Groups[0].Name, "Begr\xfc\xdfung 'A' \\B");
    // The literal is split after \xdf because a hex escape takes in every hex digit that follows;
    // joined up, the e of the name would become part of the escape.
    EXPECT_EQ(w->Elements()[1].Name, "Gr\xfc\xdf" "e 'x' \\y");
    // The casts are to references, so an element of another type throws std::bad_cast and fails
    // the test at once.
    auto& start = dynamic_cast<tStartElement&>(w->Elements()[0]);
    EXPECT_EQ(start.GlobalVarFile, "glob\\al.glo");
    EXPECT_EQ(start.StrVar, "mit blank");
    EXPECT_EQ(start.TransferCompleteEvent, "tc=ev");
    EXPECT_EQ(start.NextElement, &w->Elements()[1]);
    auto& call = dynamic_cast<tGruppeElement&>(w->Elements()[6]);
    EXPECT_EQ(call.Group, &w->Groups[1]);
    // The numbers in a goto are resolved inside the group's own list: the target is the group's
    // second element, not the project's.
    EXPECT_EQ(w->Groups[1].Elements[0].NextElement, &w->Groups[1].Elements[1]);
    EXPECT_EQ(w->DiagramWidth, 3000);
    EXPECT_EQ(main.RecentFiles, std::vector<std::string>{"r\\r.trx"});

    // The undo event gives the save something to clear, so the check that Modified() is false
    // afterwards tests the save and not just a freshly loaded project.
    w->UndoList.Add(std::make_unique<tUndoEvent>());
    ASSERT_TRUE(main.SaveProject(*w));
    EXPECT_EQ(ReadFile("r/r.trx"), fixture);
    // The backup holds what was on disk before the save. Here nothing that is written to the file
    // had changed, so backup and new file are both equal to the fixture.
    EXPECT_EQ(ReadFile("r/r.bak"), fixture);
    EXPECT_FALSE(Exists("r/r.trx.tmp"));
    EXPECT_FALSE(w->Modified());
}

TEST_F(ProjectFileTest, SavingKeepsTheModeOfTheFile) {
    for (const unsigned mode : {0640u, 0600u, 0664u}) {
        SCOPED_TRACE(mode);
        // The name uses the decimal value of the mode, so 0640 gives the folder m416. A separate
        // path per mode matters because LoadProject hands back a project that is already open, and
        // no window is closed between the rounds.
        const std::string name = "m" + std::to_string(mode);
        WriteFile(name + "/" + name + ".trx", Head + Tail);
        const std::string native = Native(name + "/" + name + ".trx");
        // chmod sets the bits exactly, whereas the mode of a newly created file also depends on
        // the umask of the process.
        ASSERT_EQ(::chmod(native.c_str(), mode), 0);
        tProjectModel* w = main.LoadProject(name + "\\" + name + ".trx", false);
        ASSERT_NE(w, nullptr);
        // Element 0 is the hang-up entry that loading added, since the file has no elements.
        // Moving it makes the saved text differ, so the search for xpos=123 proves that the file
        // was really rewritten and did not keep its mode by being left alone.
        w->Elements()[0].XPos = 123;
        ASSERT_TRUE(main.SaveProject(*w));
        struct stat st {};
        ASSERT_EQ(::stat(native.c_str(), &st), 0);
        // The mask drops the file type bits of st_mode and keeps the permission bits together with
        // setuid, setgid and sticky.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_NE(ReadFile(name + "/" + name + ".trx").find("xpos=123"), std::string::npos);
    }
}

TEST_F(ProjectFileTest, NewProjectFrame) {
    WriteFile("n/n.trx", Head + Tail);
    tProjectModel* w = main.LoadProject("n\\n.trx", false);
    ASSERT_NE(w, nullptr);
    // The missing hang-up entry is added at the bottom centre and written at the next save.
    ASSERT_EQ(w->Elements().Count(), 1);
    EXPECT_EQ(w->Elements()[0].XPos, 400);
    EXPECT_EQ(w->Elements()[0].YPos, 525);
    ASSERT_TRUE(main.SaveProject(*w));
    // The whole file is compared, so the default size of 6200 by 4400 and the number of blank
    // lines between the sections are part of the expected format. The last empty string stands for
    // a blank line after end_project.
    EXPECT_EQ(ReadFile("n/n.trx"),
              Lines({"voice_version='III/338'", "project 'p'", "", "width=6200", "height=4400", "", "",
                     "element 1 of disconn_type", "  name='Aufgelegt'", "  xpos=400", "  ypos=525", "end", "",
                     "", "end_project", ""}));
}

TEST_F(ProjectFileTest, ProjectAndGroupNamesAreEscaped) {
    // After C++ has taken its own escapes, the file holds a\'b and g\\h. Reading removes one
    // level, giving a'b and g\h, and saving has to put it back.
    tProjectModel* w = LoadText(Lines({"voice_version='III/338'", "project 'a\\'b'", ""}) +
                                Lines({"group 0 'g\\\\h'", "group_end"}) + Tail);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Caption, "p\\a'b");
    EXPECT_EQ(w->Groups[0].Name, "g\\h");
    ASSERT_TRUE(main.SaveProject(*w));
    const std::string saved = ReadFile("p/p.trx");
    // The line ends around the search text make it match a complete line, so extra characters
    // before or after the name would fail too.
    EXPECT_NE(saved.find("\r\nproject 'a\\'b'\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\ngroup 0 'g\\\\h'\r\n"), std::string::npos) << saved;
}

// ---- Version line ----------------------------------------------------------------------------

TEST_F(ProjectFileTest, VersionLineDecidesEscapes) {
    // Cases with escapes set read a backslash pair as one backslash. III/1000 is expected to load
    // without escapes although 1000 is greater than 338, and III/2a5 has no plain number at all,
    // so a simple numeric comparison in place of the present decision would break this table.
    const struct {
        const char* first;  // nullptr: no version line
        bool escapes;
    } cases[] = {
        {"voice_version='III/338'", true}, {"voice_version='III/313'", false},
        {"voice_version='III/2a5'", false}, {"voice_version='III/1000'", false},
        {"voice_version='IV/1'", true},     {"voice_version='V1'", true},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first ? c.first : "none");
        // LoadText uses the same path each time, and an open project is returned again instead of
        // being read, so the window of the previous case has to go first.
        main.Windows.FreeAll();
        // Without a version line the project line is the first line of the file. The element name
        // is a\\b in the file, which loads as a\b with escapes and unchanged without them.
        const std::string text = (c.first ? Lines({c.first}) : "") + Lines({"project 'p'"}) +
                                 Lines({"element 1 of waveout_type", "  name='a\\\\b'", "end"}) + Tail;
        tProjectModel* w = LoadText(text);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(prompts.shown.empty());
        EXPECT_EQ(w->Elements()[0].Name, c.escapes ? "a\\b" : "a\\\\b");
    }
}

// A file whose last line is "end_project", with one line end or none, is whole.
TEST_F(ProjectFileTest, EndProjectAsTheLastLineLoads) {
    const std::string body = Head + Lines({"element 1 of waveout_type", "end"});
    // The body already ends with a line end, so the loop varies just what follows end_project:
    // nothing, CR LF, LF alone or CR alone.
    for (const std::string end : {"", "\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(end));
        main.Windows.FreeAll();
        prompts.shown.clear();
        tProjectModel* w = LoadText(body + "end_project" + end);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(prompts.shown.empty()) << Texts()[0];
        // The count is the element from the file plus the hang-up entry that loading adds.
        EXPECT_EQ(w->Elements().Count(), 2);
    }
}

// ---- Reader errors ---------------------------------------------------------------------------

TEST_F(ProjectFileTest, FormatErrorsNameTheirLine) {
    const struct {
        const char* what;
        std::string text;
        std::string message;
        int elements;  // read before the error, the added hang-up entry included
    } cases[] = {
        {"file ends in a block", Head + Lines({"element 1 of waveout_type", "  xpos=1"}), UnexpectedEnd(5), 2},
        // Empty lines count; a line with byte 5 and its successor count as one.
        {"rejected line", Head + Lines({"", "element 1 of waveout_type", "  xpos=1", "a\x05", "  bogus line x",
                                        "end"}) + Tail,
         BadLine(7), 2},
        {"xpos no integer", Head + Lines({"element 1 of waveout_type", "  xpos=1x", "end"}) + Tail, BadLine(5), 2},
        {"goto no integer", Head + Lines({"element 1 of waveout_type", "  goto z", "end"}) + Tail, BadLine(5), 2},
        {"width no integer", Head + Lines({"width=9a"}) + Tail, BadLine(4), 1},
        {"grid no integer", Head + Lines({"grid=x"}) + Tail, BadLine(4), 1},
        // Sides the canvas cannot show (at 200 % wider than the widest widget).
        {"width too large", Head + Lines({"width=2000000000"}) + Tail, BadLine(4), 1},
        {"width just too large", Head + Lines({"width=8388608"}) + Tail, BadLine(4), 1},
        {"width zero", Head + Lines({"width=0"}) + Tail, BadLine(4), 1},
        {"width negative", Head + Lines({"width=-5"}) + Tail, BadLine(4), 1},
        {"height too large", Head + Lines({"", "height=2000000000"}) + Tail, BadLine(5), 1},
        {"height zero", Head + Lines({"height=0"}) + Tail, BadLine(4), 1},
        {"height negative", Head + Lines({"height=-5"}) + Tail, BadLine(4), 1},
        {"group number no integer", Head + Lines({"group x 'g'", "group_end"}) + Tail, BadLine(4), 1},
        {"group out of position", Head + Lines({"group 1 'g'", "group_end"}) + Tail, BadLine(4), 1},
        {"three tokens, no version", Lines({"a = b", "project 'p'"}) + Tail, BadLine(1), 1},
        {"no project line", Lines({"voice_version='III/338'", "projekt 'p'"}) + Tail, BadLine(2), 1},
        {"intvar in capitals", Head + Lines({"element 1 of start_type", "  INTVAR x", "end"}) + Tail, BadLine(5),
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        main.Windows.FreeAll();
        prompts.shown.clear();
        main.RecentFiles.clear();
        tProjectModel* w = LoadText(c.text);
        // A format error does not discard the project: the caller still gets a window with what
        // was read up to the bad line, together with exactly one warning.
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text, c.message);
        EXPECT_EQ(prompts.shown[0].caption, "Warnung");
        EXPECT_EQ(prompts.shown[0].icon, tPromptIcon::Warning);
        EXPECT_EQ(w->Elements().Count(), c.elements);
        // A project that could not be read to its end is not entered in the recent files, although
        // its window stays open.
        EXPECT_TRUE(main.RecentFiles.empty());
        EXPECT_EQ(main.Windows.Count(), 1);
    }
}

// Such a window holds only what was read: its first save asks before it replaces the file.
TEST_F(ProjectFileTest, APartlyReadProjectAsksBeforeItsFirstSave) {
    const std::string text = Lines({"voice_version='III/338'", "projekt 'p'"}) + Tail;
    const struct {
        tPromptAnswer answer;
        // Cancel has to run before OK. The OK round leaves p.bak on disk and nothing in the loop
        // deletes it, so in the other order the check for the missing backup would find that file.
        bool saved;
    } cases[] = {{tPromptAnswer::Cancel, false}, {tPromptAnswer::OK, true}};
    tProjectModel* w = nullptr;
    for (const auto& c : cases) {
        main.Windows.FreeAll();
        w = LoadText(text);
        ASSERT_NE(w, nullptr);
        // This drops the warning from loading, so the count of one below covers just the question
        // asked by the save.
        prompts.shown.clear();
        prompts.answer = c.answer;
        EXPECT_EQ(main.SaveProject(*w), c.saved);
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text, "Die Projektdatei wurde nicht vollst\xE4ndig gelesen. Trotzdem speichern?");
        EXPECT_EQ(prompts.shown[0].caption, "Warnung");
        EXPECT_EQ(prompts.shown[0].icon, tPromptIcon::Warning);
        // Both sides are bool: the file must be unchanged exactly when the save was refused, and
        // changed when it was confirmed.
        EXPECT_EQ(ReadFile("p/p.trx") == text, !c.saved);
        EXPECT_EQ(Exists("p/p.bak"), c.saved);
    }
    // Once confirmed, later saves go without the question; a fully read project never asks.
    prompts.shown.clear();
    // w is still the window confirmed with OK in the last round, which is why it is declared
    // outside the loop. The same window must now save without a prompt.
    EXPECT_TRUE(main.SaveProject(*w));
    main.Windows.FreeAll();
    w = LoadText(ReadFile("p/p.trx"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(main.SaveProject(*w));
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ProjectFileTest, OneLineFileOpensNoWindow) {
    for (const std::string& text : {std::string("project 'p'"), std::string(), Lines({"project 'p'"})}) {
        prompts.shown.clear();
        EXPECT_EQ(LoadText(text), nullptr);
        EXPECT_EQ(Texts(), std::vector<std::string>{UnexpectedEnd(1)}) << text;
        EXPECT_EQ(main.Windows.Count(), 0);
    }
}

TEST_F(ProjectFileTest, BodyForms) {
    // These are forms the reader accepts without a warning: keywords in capitals, blanks around
    // the equals sign, a block of unknown type, element numbers out of order, a stray group_end
    // and a line it does not know. The block of unknown type is skipped as a whole, its name and
    // goto included.
    tProjectModel* w = LoadText(
        Head + Lines({"WIDTH=900", "Height = 700", "grid=15", "grid_visible=TRUE", "element 1 of teleport_type",
                      "  name='lost'", "  goto 1", "end", "element 5 of waveout_type", "  name='a'", "  goto 3",
                      "end", "element 3 of waveout_type", "  name='b'", "  goto 1", "end",
                      "element 9 OF WAVEOUT_TYPE", "  name='c'", "end", "group_end", "something else"}) +
        Tail);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(prompts.shown.empty()) << Texts()[0];
    EXPECT_EQ(w->DiagramWidth, 900);
    EXPECT_EQ(w->DiagramHeight, 700);
    EXPECT_EQ(w->Grid, 15);
    EXPECT_TRUE(w->GridVisible);
    ASSERT_EQ(w->Elements().Count(), 4);  // a, b, c and the added hang-up entry
    const tElementList& l = w->Elements();
    EXPECT_EQ(l[0].Name, "a");
    // A goto counts the elements that were kept, starting at 1, and ignores the numbers in their
    // headers. The kept list is a, b, c, so goto 3 in a leads to c although b's header says 3, and
    // goto 1 in b leads to a although the skipped block was headed 1.
    EXPECT_EQ(l[0].NextElement, &l[2]);
    EXPECT_EQ(l[1].NextElement, &l[0]);
    EXPECT_EQ(l[2].Name, "c");
}

TEST_F(ProjectFileTest, OpenFailuresThroughTheFileLayer) {
    struct Failing : ProjectFileSystem {
        int error = 0;
        // The override returns the error code straight away and leaves the text untouched, so
        // every case fails before any parsing.
        int ReadAll(const std::string&, std::string&) override { return error; }
    } files;
    main.Files = &files;
    // EACCES and EPERM share one message without a system text, while the other codes append a
    // description of the error. The path is shown in full although it was passed relative to the
    // data folder.
    const struct {
        int error;
        std::string message;
    } cases[] = {
        {EACCES, "Dateizugriff nicht gestattet: D:\\p\\p.trx"},
        {EPERM, "Dateizugriff nicht gestattet: D:\\p\\p.trx"},
        {ENOENT, "Datei konnte nicht geladen werden:D:\\p\\p.trx\nDatei oder Ordner nicht vorhanden"},
        {EIO, "Datei konnte nicht geladen werden:D:\\p\\p.trx\nEin-/Ausgabefehler"},
    };
    for (const auto& c : cases) {
        files.error = c.error;
        prompts.shown.clear();
        EXPECT_EQ(main.LoadProject("p\\p.trx", false), nullptr);
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text, c.message);
        EXPECT_EQ(prompts.shown[0].caption, "Warnung");
        // Failing to open shows the information icon under the caption Warnung; format errors use
        // the warning icon with the same caption.
        EXPECT_EQ(prompts.shown[0].icon, tPromptIcon::Information);
    }
    EXPECT_EQ(main.Windows.Count(), 0);
}

TEST_F(ProjectFileTest, OpenProjectIsReturnedAgainAndPathsInsideTheDataFolderBecomeRelative) {
    tProjectModel* w = LoadText(Head + Tail);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ProjectFile, "D:\\p\\p.trx");
    EXPECT_EQ(w->ProjectName, "p");
    EXPECT_EQ(w->Caption, "p\\p");
    EXPECT_EQ(w->WaveFolders[1], "D:\\p\\wavein\\");
    EXPECT_EQ(w->MiscFolders, (std::vector<std::string>{"D:\\p\\misc\\", "D:\\commisc\\", "D:\\p\\sff\\",
                                                         "D:\\comsff\\"}));
    EXPECT_EQ(main.LoadProject("p\\p.trx", false), w);
    // One folder below the data folder, the full path is reduced to p\p.trx before the lookup, so
    // both spellings find the same window and OpenedByFullPath stays false.
    EXPECT_EQ(main.LoadProject("D:\\p\\p.trx", true), w);
    EXPECT_EQ(main.Windows.Count(), 1);
    EXPECT_FALSE(w->OpenedByFullPath);

    // Two levels below the data folder the path stays full and is not a recent file.
    WriteFile("x/y/q.trx", Head + Tail);
    tProjectModel* deep = main.LoadProject("D:\\x\\y\\q.trx", true);
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(deep->OpenedByFullPath);
    EXPECT_EQ(main.RecentFiles, std::vector<std::string>{"p\\p.trx"});
}

TEST_F(ProjectFileTest, RecentFilesKeepFourNewestFirst) {
    for (const char* f : {"a", "b", "c", "d", "b", "e"}) main.AddRecentFile(f);
    // After a, b, c, d the list is d, c, b, a. Adding b again moves it to the front without a
    // duplicate, giving b, d, c, a, and e then pushes out a, the oldest.
    EXPECT_EQ(main.RecentFiles, (std::vector<std::string>{"e", "b", "d", "c"}));
}

// ---- Saving ----------------------------------------------------------------------------------

class SaveTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        // Group 0 gets a window of its own and group 1 does not, because a save treats the undo
        // lists of open and closed groups differently.
        old_ = Head + Lines({"group 0 'open'", "group_end", "group 1 'closed'", "group_end"}) + Tail;
        w_ = LoadText(old_);
        ASSERT_NE(w_, nullptr);
        // old_ is taken from disk again, so the later checks compare with the exact bytes the save
        // has to keep or back up.
        old_ = ReadFile("p/p.trx");
        // A change in the project, one in an open group's window, one kept by a closed group.
        w_->UndoList.Add(std::make_unique<tUndoEvent>());
        // groupWindow_ is a separate model standing for the window of group 0, with its own undo
        // list. It has to be attached before a save through it can reach the project.
        AttachGroupWindow(groupWindow_, *w_, w_->Groups[0], 0);
        groupWindow_.UndoList.Add(std::make_unique<tUndoEvent>());
        w_->Groups[1].UndoList.Add(std::make_unique<tUndoEvent>());
        // The new position is the marker the tests search for: xpos=123 in p.trx means that the
        // new content was written.
        w_->Elements()[0].XPos = 123;
    }
    void TearDown() override {
        DetachGroupWindow(groupWindow_);
        ProjectFileTest::TearDown();
    }
    tProjectModel* w_ = nullptr;
    tProjectModel groupWindow_;
    std::string old_;
};

TEST_F(SaveTest, SuccessEmptiesTheUndoListsOfProjectAndOpenGroups) {
    ASSERT_TRUE(main.SaveProject(groupWindow_));  // a group window saves its project
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(ReadFile("p/p.bak"), old_);
    EXPECT_NE(ReadFile("p/p.trx").find("xpos=123"), std::string::npos);
    EXPECT_TRUE(w_->UndoList.Empty());
    EXPECT_TRUE(groupWindow_.UndoList.Empty());
    // The event kept by the closed group survives the save, and for that reason the project still
    // counts as modified afterwards.
    EXPECT_EQ(w_->Groups[1].UndoList.Count(), 1);
    EXPECT_TRUE(w_->Modified());
}

// Each flag breaks one step of a save and leaves the others to the real file layer. With no flag
// set it behaves like ProjectFileSystem.
struct FaultyFiles : ProjectFileSystem {
    bool failCreate = false, failWrite = false, failRename = false;
    std::unique_ptr<tOutFile> Create(const std::string& path) override {
        if (failCreate) {
            // The expected message for this case ends with the system text for a full disk, so
            // errno has to be set before the null return.
            errno = ENOSPC;
            return nullptr;
        }
        auto real = ProjectFileSystem::Create(path);
        if (!failWrite) return real;
        // Writes half the data, then reports a full disk.
        struct Half : tOutFile {
            std::unique_ptr<tOutFile> real;
            bool Write(std::string_view d) override {
                // Half of the data really reaches the file, so the checks for an intact p.trx and
                // no leftover p.trx.tmp run against a write that had begun.
                real->Write(d.substr(0, d.size() / 2));
                return false;
            }
            bool Close() override { return real->Close(); }
        };
        auto h = std::make_unique<Half>();
        h->real = std::move(real);
        return h;
    }
    bool Rename(const std::string& from, const std::string& to) override {
        // Just the rename to the backup fails. Renames to other names still work, so the save can
        // be completed after the user agrees to go on without a backup.
        if (failRename && to.ends_with(".bak")) return false;
        return ProjectFileSystem::Rename(from, to);
    }
};

TEST_F(SaveTest, FailuresKeepTheOldFileAndTheUndoLists) {
    FaultyFiles files;
    main.Files = &files;
    const std::string notSaved = "Projekt-Datei konnte nicht gespeichert werden.";
    const struct {
        const char* what;
        // A pointer to member lets each row name the flag it sets, and the loop applies it with
        // files.*c.fault.
        bool FaultyFiles::*fault;
        std::vector<std::string> messages;
    } cases[] = {
        {"create", &FaultyFiles::failCreate, {notSaved + " (Kein Platz mehr auf dem Datentr\xe4ger)"}},
        {"write", &FaultyFiles::failWrite, {notSaved}},
        {"backup, cancelled", &FaultyFiles::failRename,
         {"Backup-Datei konnte nicht angelegt werden.  Trotzdem speichern?"}},
    };
    prompts.answer = tPromptAnswer::Cancel;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning a fresh object clears the flag of the previous case. main.Files stays valid
        // because the address of files does not change.
        files = FaultyFiles();
        files.*c.fault = true;
        prompts.shown.clear();
        EXPECT_FALSE(main.SaveProject(*w_));
        EXPECT_EQ(Texts(), c.messages);
        EXPECT_EQ(prompts.shown[0].caption, "Fehler beim Projekt speichern!");
        EXPECT_EQ(ReadFile("p/p.trx"), old_);
        EXPECT_FALSE(Exists("p/p.bak"));
        EXPECT_FALSE(Exists("p/p.trx.tmp"));
        // The undo events must outlive a failed save, since the changes they describe are still
        // not on disk. The unchanged state also lets all cases share one SetUp.
        EXPECT_EQ(w_->UndoList.Count(), 1);
        EXPECT_EQ(groupWindow_.UndoList.Count(), 1);
    }
    // The prompts are cleared in every round, so this looks at the last row, the backup question.
    // That row has to stay last in the table.
    EXPECT_EQ(prompts.shown[0].icon, tPromptIcon::Question);
    EXPECT_TRUE(prompts.shown[0].withCancel);

    // OK on the backup question saves without a backup.
    prompts.answer = tPromptAnswer::OK;
    // failRename is still set from the last round, so this save meets the same backup failure and
    // differs just in the answer.
    EXPECT_TRUE(main.SaveProject(*w_));
    EXPECT_NE(ReadFile("p/p.trx").find("xpos=123"), std::string::npos);
    EXPECT_TRUE(w_->UndoList.Empty());
}

// ---- View file -------------------------------------------------------------------------------

TEST_F(ProjectFileTest, ViewFileWritten) {
    tProjectModel* w = LoadText(Head + Tail);
    ASSERT_NE(w, nullptr);
    w->Grid = 10;
    w->GridVisible = true;
    w->WindowState = tWindowState::Normal;
    w->WindowLeft = 5;
    w->WindowTop = 6;
    w->WindowWidth = 700;
    w->WindowHeight = 500;
    main.SaveViewSettings(*w);
    // The state is 0 for a normal window and 2 for a maximized one. Position and size are written
    // for the normal window and left out for the maximized one, whose line also has two blanks
    // before the number.
    EXPECT_EQ(ReadFile("p/p.icf"), Lines({"grid 10", "grid_visible 1", "zoom 100", "windowstate 0", "left 5",
                                          "top 6", "width 700", "height 500", ""}));
    w->WindowState = tWindowState::Maximized;
    w->GridVisible = false;
    w->Zoom = 50;
    main.SaveViewSettings(*w);
    EXPECT_EQ(ReadFile("p/p.icf"), Lines({"grid 10", "grid_visible 0", "zoom 50", "windowstate  2", ""}));
}

TEST_F(ProjectFileTest, ViewFileRead) {
    // The line zoom x is skipped because x is no integer, and zoom 75 after it still applies. The
    // list has no empty string at its end, which makes height 480 the last line of the file.
    WriteFile("p/p.icf", Lines({"Grid 20", "grid 10", "grid_visible 1", "zoom x", "zoom 75", "windowstate 0",
                                "left 3", "top = 4", "width 640", "height 480"}));
    tProjectModel* w = LoadText(Head + Tail);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Grid, 10);
    EXPECT_TRUE(w->GridVisible);
    EXPECT_EQ(w->Zoom, 75);
    EXPECT_EQ(w->WindowState, tWindowState::Normal);
    EXPECT_EQ(w->WindowLeft, 3);
    EXPECT_EQ(w->WindowTop, 0);        // three tokens
    EXPECT_EQ(w->WindowWidth, 640);
    EXPECT_EQ(w->WindowHeight, 455);   // the file's last line is never applied

    // A missing view file changes nothing.
    main.Windows.FreeAll();
    std::filesystem::remove(Native("p/p.icf"));
    w = LoadText(Head + Tail);
    ASSERT_NE(w, nullptr);
    // These are the values of a new model: grid 0, zoom 100, maximized. None of the settings of
    // the window closed above may carry over.
    EXPECT_EQ(w->Grid, 0);
    EXPECT_EQ(w->Zoom, 100);
    EXPECT_EQ(w->WindowState, tWindowState::Maximized);
}

TEST_F(ProjectFileTest, TheLargestSideTheCanvasShowsIsRead) {
    // At 200 % this side becomes 16777214, while 8388608, rejected among the format errors, would
    // become 16777216. Together the two cases fix the limit to the exact unit.
    tProjectModel* w = LoadText(Head + Lines({"width=8388607", "height=1"}) + Tail);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(prompts.shown.empty()) << Texts()[0];
    EXPECT_EQ(w->DiagramWidth, 8388607);
    EXPECT_EQ(w->DiagramHeight, 1);
}

// A zoom the canvas does not know is skipped like a value that is no integer.
TEST_F(ProjectFileTest, ViewFileZoomOutsideTheCanvasZoomsIsSkipped) {
    // 30 is an ordinary looking zoom that is not among ZoomLevels, so checking for a positive
    // number is not enough. The two longest values are the limits of a 32-bit int.
    for (const char* zoom : {"100000", "0", "-100", "2147483647", "30", "-2147483648"}) {
        SCOPED_TRACE(zoom);
        main.Windows.FreeAll();
        // The empty string at the end is needed: the last line of a view file is not applied, so
        // without it grid 10 would be lost.
        WriteFile("p/p.icf", Lines({std::string("zoom ") + zoom, "grid 10", ""}));
        tProjectModel* w = LoadText(Head + Tail);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Zoom, 100);
        EXPECT_EQ(w->Grid, 10);  // the lines after it still count
    }
    for (int zoom : ZoomLevels) {
        main.Windows.FreeAll();
        WriteFile("p/p.icf", Lines({"zoom " + std::to_string(zoom), ""}));
        tProjectModel* w = LoadText(Head + Tail);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Zoom, zoom);
    }
}

TEST_F(ProjectFileTest, OpenCommandLoadsTheChosenProject) {
    WriteFile("p/p.trx", Head + Tail);
    // The lambda takes the place of the user in the dialog: it fills in the fields and returns the
    // button pressed. The relative FileName is then resolved against the data folder D:\.
    dialogs.laden = [](TLadenDlg& d) {
        EXPECT_EQ(d.DataFolder, "D:\\");
        d.NameEdit = "p";
        d.FileName = "p\\p.trx";
        return tDialogResult::OK;
    };
    tProjectModel* w = main.OpenProject();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ProjectFile, "D:\\p\\p.trx");
    dialogs.laden = [](TLadenDlg&) { return tDialogResult::Cancel; };
    // Cancel gives null even though the project opened above still has its window.
    EXPECT_EQ(main.OpenProject(), nullptr);
}

}  // namespace
}  // namespace tavrix::designer::test
