// What the operator reads during a call: the line's status lines and call-state reports, on the
// real telephony library over the simulated exchange. One call per case; each case's project
// reaches one status line whose wording is checked as the operator reads it, and no line of
// any case reads as a placeholder or glues a text to what follows it.
#include <regex>

#include <sys/stat.h>

#include "RunningLog.h"
#include "DovecotPop3.h"
#include "SmallFileSystem.h"
#include "TxparseVars.h"
#include "event_elements_fixture.h"
#include "tavrix/desktopdb/DesktopDb.h"
#include "txLineCallFiles.h"

namespace tavrix::service::test {
namespace {

// Status lines and the texts of the call-state reports.
class ReportingAdmin : public LineStatus {
public:
    // The base handles the report before mu is taken, so nothing it does runs under this lock. The
    // text is then kept for the test, in the order the reports come.
    void Projektausgabe(int32_t line, int32_t kind, const std::string& text, const std::string& project,
                        const std::string& caller, const std::string& duration, int32_t count) override {
        StatusAdmin::Projektausgabe(line, kind, text, project, caller, duration, count);
        std::lock_guard lock(mu);
        reportTexts.push_back(text);
    }
    // Hands out a copy made under the lock, so a test can search or print it while the engine goes
    // on adding lines. A later call may therefore return more than an earlier one; the test below
    // takes one last copy once the lines are idle and checks that.
    std::vector<std::string> Status() {
        std::lock_guard lock(mu);
        return status;
    }
    std::vector<std::string> ReportTexts() {
        std::lock_guard lock(mu);
        return reportTexts;
    }
    // Guarded by mu and never emptied, so a report stays findable however late a test looks for
    // it. Tests read it through ReportTexts().
    std::vector<std::string> reportTexts;
};

// Needed first because the cases hold pointers to functions taking this class, while the class
// itself takes tStatusCase as its test parameter.
class StatusLinesE2e;

// One row of the table below. The functions are plain pointers, so their lambdas can capture
// nothing and reach files, settings and servers through the fixture they are handed. All patterns
// are regular expressions searched within a line, so a pattern that must cover the whole line
// needs its own ^ and $.
struct tStatusCase {
    const char* name;
    void (*setup)(StatusLinesE2e&);
    std::vector<std::string> status;   // patterns, each to be found in as many status lines as listed
    std::vector<std::string> reports;  // patterns of call-state report texts
    // Read once the call is over. The log is there only if the case turned the protocol on for the
    // project, through ExtendedLog() or its own Number() entry.
    std::vector<std::string> extlog = {};  // patterns of lines of the call's extended log
    bool serviceHangsUp = false;            // the project ends the call, not the caller
    // Runs while the engine still exists, before TearDown; null where the patterns say enough.
    void (*after)(StatusLinesE2e&) = nullptr;  // checks once the call is over
};
// Found by the test framework when it prints a parameter; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const tStatusCase& c, std::ostream* os) { *os << c.name; }

// Base of the table-driven test and of GlobalsE2e. The helpers that cases use are public, those of
// the base through the using lines, because the case lambdas are not members of the class.
class StatusLinesE2e : public ServiceFixture, public ::testing::WithParamInterface<tStatusCase> {
public:
    using ServiceFixture::Number;
    using ServiceFixture::WriteProject;
    // The called project "haupt" with the given elements after its start; it ends waiting for
    // keys in "Warten" (goto 99 in a block).
    void Main(const std::vector<std::string>& blocks, const std::string& startExtra = "") {
        // Start takes number 1 and goes on to 2, so the caller's blocks must be numbered from 2
        // without gaps. With two blocks the list holds three entries here, and "Warten" becomes
        // element 4.
        std::vector<std::string> all = {Block(1, "start_type", "Start", StartLines(startExtra))};
        all.insert(all.end(), blocks.begin(), blocks.end());
        // Links name elements by their place in the file: "99" in a block is the last one.
        const std::string wait = std::to_string(all.size() + 1);
        // The wait keeps the call up after the blocks have run, so that the caller's hang-up ends
        // it and not the project.
        all.push_back(Block(static_cast<int>(all.size() + 1), "dtmf_type", "Warten", {"speech='' 0", "end_time='999'"}));
        // The search text includes the line end, so "goto 999" would not match, while "errorgoto
        // 99" does and is led to "Warten" as well. With wait "4", the two characters after "goto "
        // are replaced; the search resumes behind "goto ", so a replaced link is not found again
        // even if the number were 99 itself.
        std::string text = ProjectText("haupt", all);
        for (size_t at = 0; (at = text.find("goto 99\r\n", at)) != std::string::npos; at += 5)
            text.replace(at + 5, 2, wait);
        // The file is written under the folder and name that the number entry refers to.
        // ExtendedLog() makes the same entry again with the protocol added, so the cases call it
        // after Main().
        WriteProject("st/haupt.trx", text);
        Number(1, "200", "st\\haupt.trx", {{"waittime", "0"}});
    }
    // Writes the file that Call() names. The project returns at once, so the calling project goes
    // on with the link given to Call(). startExtra adds a line to its start element, such as a
    // global-variable file of its own.
    void SubProject(const std::string& startExtra = "") {
        WriteProject("st/unter.trx",
                     ProjectText("unter", {Block(1, "start_type", "Start", StartLines(startExtra)),
                                           Block(2, "return_type", "Zurueck", {})}));
    }
    // An empty extra adds nothing; otherwise the start element would get a blank line among its
    // properties.
    static std::vector<std::string> StartLines(const std::string& extra) {
        std::vector<std::string> lines = {"goto 2"};
        if (!extra.empty()) lines.push_back(extra);
        return lines;
    }
    // Element n of the calling project. The error link 99 gets its real number in Main(), so the
    // block works only as one of Main()'s blocks; a sub-project that cannot be called then still
    // leaves the call waiting in "Warten". In the project file the path carries two backslashes,
    // where Number() is given one.
    static std::string Call(int n, int next) {
        return Block(n, "project_type", "Rufen",
                     {"goto " + std::to_string(next), "errorgoto 99", "projectfile='st\\\\unter.trx'",
                      "projectname='unter'", "strparam '\"\"'", "intparam '0'"});
    }
    // Replaces the whole file, as an operator's editor would, and binary mode keeps the \r\n as
    // written. The stream is closed at the end of the statement, so the text is on disk before the
    // next step. The folder must exist already: a failed open is not reported here.
    void GlobalFile(const std::string& name, const std::string& text) {
        std::ofstream(data_ + "comglobs/" + name, std::ios::binary) << text;
    }
    std::string GlobalPath(const std::string& name) const { return data_ + "comglobs/" + name; }
    // The global-variable folder on a file system that is full (false: none can be mounted).
    bool FullGlobalsFolder() {
        // The folder has to exist as the place to mount on, and files put there earlier would be
        // hidden by the mount, so the cases write EINS.GLO after this call. On false the case's
        // setup returns early, and the test then skips with the reason that disk_ keeps.
        fs::create_directories(data_ + "comglobs");
        disk_ = std::make_unique<testsupport::SmallFileSystem>(data_ + "comglobs", 64);
        return disk_->ok();
    }
    // Needs FullGlobalsFolder() first, as disk_ is null until then. The variable file must be
    // written before this or MakeReadOnly(), since the disk takes no more afterwards.
    void FillGlobalsFolder() { disk_->Fill(); }
    bool GlobalsFolderReadOnly() { return disk_->MakeReadOnly(); }
    // A log that does not exist reads as an empty text, so a search in it fails the check and
    // shows what was there.
    static std::string RunningLogText() {
        std::ifstream in(runtime::RunningLogFile(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Counts the global Zahl up by one: the project's end saves it.
    static std::string CountUp() { return Block(2, "assignment_type", "Zaehlen", {"goto 99", "assign Zahl = 'Zahl + 1'"}); }
    std::string DataFolder() const { return data_; }
    // The save that failed left EINS.GLO as it was and said so, with the line, in the running log.
    void ExpectGlobalsKeptAndSaid() const {
        // The save runs after the call's end, so the file and the log may be judged only when it
        // has finished. Read sooner, EINS.GLO would hold the 6 in any case and prove nothing.
        runtime::WaitForVarFileSaves();
        std::ifstream in(GlobalPath("EINS.GLO"), std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The call had counted Zahl from 6 to 7. The old 6 with its line end intact shows that the
        // failed save neither cut the file nor left half of a new one.
        EXPECT_EQ(kept, "Zahl '6'\r\n");
        const std::string log = RunningLogText();
        EXPECT_TRUE(std::regex_search(log, std::regex("line \\d+: global variables: Datei kann nicht geschrieben werden: "
                                                      ".*EINS\\.GLO: ")))
            << log;
    }
    // The call's extended log is kept in "st/misc/extprot.txt".
    void ExtendedLog() { Number(1, "200", "st\\haupt.trx", {{"waittime", "0"}, {"protocol", "1"}}); }
    // A POP3 server on loopback holding one message; its port.
    int Pop3WithMessage(const std::string& message) {
        // In a folder of its own under the temporary folder: the server's own accounts must reach it.
        std::string where = (fs::temp_directory_path() / "tavrix-pop3-XXXXXX").string();
        // mkdtemp fills the X's of where in place and returns null on failure; the name is then
        // left empty, and TearDown has no folder to remove.
        pop3Dir_ = ::mkdtemp(where.data()) ? where : "";
        pop3_ = std::make_unique<testsupport::DovecotPop3>(fs::path(pop3Dir_) / "pop3", "");
        // Delivered as a maildir expects: written under tmp, then renamed into new. The rename is
        // one step within a file system, so the server cannot pick up a message that is half
        // written.
        const fs::path tmp = pop3_->maildir / "tmp" / "m1";
        std::ofstream(tmp, std::ios::binary) << message;
        // The message gets the owner and group of the maildir, so that the account serving it can
        // read it. The result of chown is dropped on purpose: without the right to change owners
        // the file simply keeps the test's own.
        struct stat st {};
        ::stat(pop3_->maildir.c_str(), &st);
        [[maybe_unused]] const int r = ::chown(tmp.c_str(), st.st_uid, st.st_gid);
        fs::rename(tmp, pop3_->maildir / "new" / "m1");
        // A server that is not up is noted with its own log, and setup goes on; the case then
        // fails on its missing status line too.
        EXPECT_TRUE(pop3_->Up()) << pop3_->Log();
        return pop3_->port;
    }
    // Waits for the call's files to be written before reading. Lines are split at \n and lose a
    // closing \r, so a raw line break inside a logged text would show up as a further line, which
    // the case with the mail attachment relies on. A missing file gives an empty list, which suits
    // the cases without log patterns.
    std::vector<std::string> ExtendedLogLines() const {
        (void)WaitForCallFiles();
        std::ifstream in(data_ + "st/misc/extprot.txt", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
        }
        return lines;
    }

protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        UseTwoControllers(1);
    }
    void TearDown() override {
        // The order matters. The engine goes first: it holds a pointer to admin_, which is
        // destroyed before the base class, and it may still use files on the small disk. The mail
        // server goes before the folder it serves from.
        StopEngine();
        disk_.reset();  // before the data folder goes
        pop3_.reset();
        if (!pop3Dir_.empty()) {
            // With an error code the removal cannot throw, so what cannot be deleted does not stop
            // the base's own cleanup.
            std::error_code ec;
            fs::remove_all(pop3Dir_, ec);
        }
        ServiceFixture::TearDown();
    }
    // Counts lines, not hits: a line that matches twice counts once. Texts and patterns are
    // compared byte by byte, with umlauts as single Latin-1 bytes such as \xFC.
    static size_t Matching(const std::vector<std::string>& lines, const std::string& pattern) {
        const std::regex r(pattern);
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_search(l, r); }));
    }
    // Every pattern found as often as it is listed.
    static bool AllSeen(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
        // Only identical patterns add up: one listed twice needs two matching lines, while
        // different patterns may share a line, as the two "Projekt gestartet" patterns of
        // SubProjectCallAndReturn do. Further matches do no harm, and an empty list is met at
        // once.
        for (const std::string& p : patterns)
            if (Matching(lines, p) < static_cast<size_t>(std::count(patterns.begin(), patterns.end(), p)))
                return false;
        return true;
    }
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    }

    // The engine reports into this object through the options' Admin pointer, so it must outlive
    // the engine; TearDown sees to that.
    ReportingAdmin admin_;
    // Null unless a case asked for a small disk, so its users test the pointer before asking
    // whether the mount worked.
    std::unique_ptr<testsupport::SmallFileSystem> disk_;
    std::unique_ptr<testsupport::DovecotPop3> pop3_;
    std::string pop3Dir_;
};

// Runs one case: setup, engine, one offered call, the wait for its lines, the hang-up, and the
// checks once the lines are idle again. The waits are assertions with the status lines as their
// message, so a failure shows how far the call came.
TEST_P(StatusLinesE2e, TheOperatorReadsAWordedStatusLine) {
    const tStatusCase& c = GetParam();
    // Projects, numbers and files are put in place before the engine is created. An ASSERT inside
    // a setup lambda leaves only that lambda; the test itself goes on.
    c.setup(*this);
    // The skip has to stand here: inside the setup lambda it would end just the lambda and the
    // call would still be made.
    if (disk_ && !disk_->ok()) GTEST_SKIP() << disk_->skipReason;
    TTavrixService::tOptions o;
    o.Admin = &admin_;
    TTavrixService& e = CreateEngine(o);
    Tick(1);
    ASSERT_TRUE(e.LinesEnabled);
    // A call offered before the lines listen would find nobody to take it, so the offer waits for
    // both controllers.
    ASSERT_TRUE(Pump([&] { return ListeningOn({1, 2}); })) << Sim().Request({{"cmd", "apps"}}).dump();
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    // Fails at once if no one was told of the call, instead of running into the long wait for
    // status lines below.
    ASSERT_GT(Sim().LastReply().value("listeners", 0), 0) << Sim().LastReply().dump();
    // The call's own lines, then its end as the operator sees it.
    std::vector<std::string> during = c.status;
    // The line "Anruf beendet" comes after the hang-up, so waiting for it here would never end
    // well. In EndOfCall this empties the list, and the wait for "answered" alone holds back the
    // hang-up. The full list is checked at the end.
    std::erase_if(during, [](const std::string& p) { return p.find("Anruf beendet") != std::string::npos; });
    // The one place where the report texts are checked; they must come while the call is up.
    ASSERT_TRUE(Pump([&] { return AllSeen(admin_.Status(), during) && AllSeen(admin_.ReportTexts(), c.reports); }))
        << Joined(admin_.Status()) << "reports:\n" << Joined(admin_.ReportTexts());
    // The caller hangs up once the line has taken the call, not while it is still offered.
    ASSERT_TRUE(Pump([&] { return Sim().WaitFor("answered", call, 1ms).has_value(); })) << Joined(admin_.Status());
    // Where the project hangs up by itself the caller has nothing left to end, and the test just
    // waits for the lines.
    if (!c.serviceHangsUp) {
        ASSERT_TRUE(Sim().Hangup(call)) << Joined(admin_.Status());
    }
    // Waits for all lines, not just the one that took the call: StartFromAnotherLine runs a second
    // project on another line, and its extended log is read next.
    ASSERT_TRUE(Pump([&] {
        for (tLine& l : e.Lines)
            if (l.ProjectState() != psIdle) return false;
        return true;
    })) << Joined(admin_.Status());
    const std::vector<std::string> status = admin_.Status();
    EXPECT_TRUE(AllSeen(status, c.status)) << Joined(status);
    EXPECT_TRUE(AllSeen(ExtendedLogLines(), c.extlog)) << Joined(ExtendedLogLines());
    // Comes after ExtendedLogLines() has waited for the call's files, so the case's own checks
    // find them complete.
    if (c.after) c.after(*this);
    // These hold for whatever the case produced, not just for the lines it listed. ": :" shows a
    // text left empty between two separators. The last pattern would catch "gestartetMontag," but
    // not "gestartet: Montag,", where a blank stands before the weekday.
    for (const std::string& s : status) {
        EXPECT_EQ(s.find("(frei)"), std::string::npos) << s;
        EXPECT_EQ(s.find(": :"), std::string::npos) << s;
        // A text glued to the time stamp or a number: a letter directly before a weekday or digit.
        EXPECT_FALSE(std::regex_search(s, std::regex("[a-z\xE4\xF6\xFC](Montag|Dienstag|Mittwoch|Donnerstag|Freitag|Samstag|Sonntag),")))
            << s;
    }
}

// The lambda at the end makes each case's name part of its test's name, so names must be unique
// and hold only letters, digits or underscores. Members a case leaves out take their defaults: no
// log patterns, the caller hangs up, no further checks.
INSTANTIATE_TEST_SUITE_P(
    Calls, StatusLinesE2e,
    ::testing::Values(
        tStatusCase{"SubProjectCallAndReturn",
                    [](StatusLinesE2e& f) {
                        // The report texts follow the way in, "->unter", and the way back,
                        // "haupt". The literal with "zur\xFC" is split because a hex escape takes
                        // in all hex digits that follow, and the c of "ck" is one.
                        f.Main({StatusLinesE2e::Call(2, 99)});
                        f.SubProject();
                    },
                    {"^\\d+: Projekt gestartet: \\w+,\\d\\d\\.\\d\\d um ", "^\\d+: Projekt gestartet: \\w+,",
                     "^\\d+: Rufen: rufe Unterprojekt unter$", "^\\d+: unter: Unterprojekt beendet, zur\xFC" "ck$",
                     "^\\d+: Projekt gewechselt: \\w+,\\d\\d\\.\\d\\d um "},
                    {"^->unter$", "^haupt$"}},
        tStatusCase{"RecordingStart",
                    [](StatusLinesE2e& f) {
                        // The awaited line is written when the recording starts, so the caller can
                        // hang up without sitting through maxtime.
                        f.Main({Block(2, "wavein_type", "Aufnahme",
                                      {"goto 99", "errorgoto 99", "wavefile='\"nachricht\"' 0", "maxtime='20'"})});
                    },
                    {"^\\d+: Aufnahme: Aufnahme in .*nachricht"},
                    {}},
        tStatusCase{"EndOfCall", [](StatusLinesE2e& f) { f.Main({Block(2, "hold_type", "Punkt", {"goto 99"})}); },
                    {"^\\d+: Anruf beendet: \\w+,\\d\\d\\.\\d\\d um \\d\\d:\\d\\d:\\d\\d$"},
                    {}},
        tStatusCase{"StartFromAnotherLine",
                    [](StatusLinesE2e& f) {
                        // aktproid 7 finds the second project by its active_id. Either line may do
                        // the starting, hence [12].
                        f.Main({Block(2, "act_event_type", "Starten",
                                      {"goto 99", "errorgoto 99", "action 0", "aktproid '7'", "aktprostr '\"\"'",
                                       "aktproint '0'", "aktprolinevar 'Linie'"})});
                        f.WriteProject("st/aktiv.trx",
                                       ProjectText("aktiv", {Block(1, "start_type", "Start", {"goto 2"}),
                                                             Block(2, "hold_type", "Ende", {})}));
                        // Only this entry has the protocol on, and both projects lie in "st", so
                        // the extended log that the test reads comes from the started project and
                        // not from the caller's.
                        f.Number(2, "300", "st\\aktiv.trx", {{"active", "1"}, {"active_id", "7"}, {"protocol", "1"}});
                    },
                    {"^\\d+: Starten: aktiver Start, Projekt 7:"},
                    {"^< Start von Leitung [12] >$"},
                    // The started project's extended log names how it was started, not a call.
                    {"^< Start von Leitung [12] > f\xFCr Projekt aktiv$"}},
        tStatusCase{"BadHttpUrlExpression",
                    [](StatusLinesE2e& f) {
                        // The + has no right-hand side, so the address cannot be evaluated. Port
                        // and file are well formed, which leaves the address as the one part the
                        // reason can name.
                        f.Main({Block(2, "http_type", "Holen",
                                      {"goto 99", "errorgoto 99", "action 4", "httpgetserver '\"http://x\" +'",
                                       "httpgetport '80'", "httpgetfile '\"a.bin\"'"})});
                    },
                    {"^\\d+: Holen, Grund: Fehler im Ausdruck der Adresse$"},
                    {}},
        tStatusCase{"TablePack",
                    [](StatusLinesE2e& f) {
                        f.Main({Block(2, "database_type", "Packen",
                                      {"goto 99", "errorgoto 99", "database='kunden' 0", "navigate=dnNo",
                                       "action=daPack"})});
                        // The element names the table without folder or extension; the test puts
                        // it into the db folder beside the project. It has one text field and no
                        // records, as the case checks the announcement of the packing and not its
                        // result.
                        fs::create_directories(f.DataFolder() + "st/db");
                        desktopdb::CreateTable(f.DataFolder() + "st/db/kunden.dbf", {{"NAME", 'C', 20, 0}}, false);
                    },
                    {"^\\d+: Packen: packe Tabelle$"},
                    {}},
        tStatusCase{"ExtendedLogHeaderNamesCalledNumberThenCaller",
                    [](StatusLinesE2e& f) {
                        // The caller is offered as 0301234. The pattern allows any digits before
                        // 301234, so it does not depend on how the leading zero is shown.
                        f.Main({Block(2, "hold_type", "Punkt", {"goto 99"})});
                        f.ExtendedLog();
                    },
                    {},
                    {},
                    {"^Anruf an 200 von \\d*301234 f\xFCr Projekt "}},
        tStatusCase{"ListAssignmentsSayWhatTheyDid",
                    [](StatusLinesE2e& f) {
                        // The three assignments take the three ways a list can change: filled with
                        // file names, given one more entry, and emptied. Each has its own wording.
                        f.Main({Block(2, "assignment_type", "Liste",
                                      {"goto 99", "assign L! = '\"*\";comwave,name,up'", "assign L! = '\"eins\"'",
                                       "assign L! = '0'"})});
                    },
                    {"^\\d+: Liste: L! um Dateinamen erg\xE4nzt$", "^\\d+: Liste: \"eins\" angeh\xE4ngt an L!$",
                     "^\\d+: Liste: L! geleert$"},
                    {}},
        tStatusCase{"ReadOutLanguageOutOfRange",
                    [](StatusLinesE2e& f) {
                        // '9' is a well-formed expression whose value is out of range; it is
                        // reported with the same words as an expression that cannot be evaluated.
                        f.Main({Block(2, "read_type", "Lesen",
                                      {"goto 99", "errorgoto 99", "expression='\"21\"'", "mode=asnumber",
                                       "language='9'"})});
                    },
                    {"^\\d+: Lesen, Grund: Fehler im Ausdruck der Sprache$"},
                    {}},
        tStatusCase{"ReadOutCurrencyOutOfRange",
                    [](StatusLinesE2e& f) {
                        // As with the language, the amount itself is fine and only the currency's
                        // value is out of range.
                        f.Main({Block(2, "read_type", "Lesen",
                                      {"goto 99", "errorgoto 99", "expression='\"12\"'", "mode=asamount",
                                       "currency='99'"})});
                    },
                    {"^\\d+: Lesen, Grund: Fehler im Ausdruck der W\xE4hrung$"},
                    {}},
        tStatusCase{"ReadOutAnnouncementMissing",
                    [](StatusLinesE2e& f) {
                        // Language and currency are left out, so neither can be the fault, and the
                        // reading gets as far as its first announcement, which the test has not
                        // provided.
                        f.Main({Block(2, "read_type", "Lesen",
                                      {"goto 99", "errorgoto 99", "expression='\"21\"'", "mode=asnumber"})});
                    },
                    {"^\\d+: Lesen, Grund: Ansage kann nicht abgespielt werden: "},
                    {}},
        tStatusCase{"FileActionsAnnouncedBeforeTheyRun",
                    [](StatusLinesE2e& f) {
                        // The steps build on each other: "neu" is made so that it can be removed.
                        // Deleting the missing file must not count as an error, or the link to 99
                        // would be taken and "Umbenennen" would never report. Renaming the same
                        // missing file does fail, and says so with a reason.
                        f.Main({Block(2, "fileio_type", "Anlegen", {"goto 3", "errorgoto 99", "action 4", "createdir '\"neu\"'"}),
                                Block(3, "fileio_type", "Entfernen", {"goto 4", "errorgoto 99", "action 5", "removedir '\"neu\"'"}),
                                Block(4, "fileio_type", "Loeschen", {"goto 5", "errorgoto 99", "action 1", "delfile '\"fehlt.txt\"'"}),
                                Block(5, "fileio_type", "Umbenennen",
                                      {"goto 99", "errorgoto 99", "action 2", "rensrc '\"fehlt.txt\"'", "rentar '\"da.txt\"'"})});
                    },
                    {"^\\d+: Anlegen: lege Ordner an: .*neu$", "^\\d+: Entfernen: l\xF6sche Ordner .*neu$",
                     "^\\d+: Loeschen: l\xF6sche Datei .*fehlt\\.txt$", "^\\d+: Loeschen: Datei ist nicht vorhanden$",
                     "^\\d+: Umbenennen: benenne um: .*fehlt\\.txt->.*da\\.txt$",
                     "^\\d+: Umbenennen, Grund: Datei kann nicht umbenannt werden: Code "},
                    {}},
        tStatusCase{"TemplateSourceMissing",
                    [](StatusLinesE2e& f) {
                        f.Main({Block(2, "fileio_type", "Vorlage",
                                      {"goto 99", "errorgoto 99", "action 10", "parsesrc '\"fehlt.txt\"'",
                                       "parsedest '\"aus.txt\"'"})});
                    },
                    {"^\\d+: Vorlage, Grund: Quelldatei der Vorlage kann nicht gelesen werden: fehlt\\.txt: ist nicht vorhanden$"},
                    {}},
        tStatusCase{"TemplateOntoItself",
                    [](StatusLinesE2e& f) {
                        // The two names differ only in case and must be taken as one file.
                        f.Main({Block(2, "fileio_type", "Vorlage",
                                      {"goto 99", "errorgoto 99", "action 10", "parsesrc '\"t.txt\"'",
                                       "parsedest '\"T.TXT\"'"})});
                        // The source exists, so the reason of the case before, a missing source,
                        // cannot be the answer here.
                        std::ofstream(f.DataFolder() + "t.txt", std::ios::binary) << "{QX_Line}";
                    },
                    {"^\\d+: Vorlage, Grund: Quelle und Ziel der Vorlage sind dieselbe Datei$"},
                    {}},
        tStatusCase{"AbsoluteSubProjectFolder",
                    [](StatusLinesE2e& f) {
                        // The data folder's name ends in a slash, so the first parent_path()
                        // removes just that slash and the second the folder itself: /a/b/data/
                        // gives /a/b/abs/, a folder beside the data folder and outside it.
                        const std::string abs = fs::path(f.DataFolder()).parent_path().parent_path().string() + "/abs/";
                        f.Main({Block(2, "project_type", "Rufen",
                                      {"goto 99", "errorgoto 99", "projectfile='" + abs + "unter.trx'",
                                       "projectname='unter'", "strparam '\"\"'", "intparam '0'"})});
                        fs::create_directories(abs);
                        // Written directly because the folder lies outside the data folder. The
                        // project shows its own folder through an assignment; the pattern demands
                        // an absolute path with no empty part, so a doubled slash would fail it.
                        std::ofstream(abs + "unter.trx", std::ios::binary)
                            << ProjectText("unter", {Block(1, "start_type", "Start", {"goto 2"}),
                                                     Block(2, "assignment_type", "Zeigen",
                                                           {"goto 3", "assign Ordner$ = 'QX_ProjectDir$'"}),
                                                     Block(3, "return_type", "Zurueck", {})});
                    },
                    {"^\\d+: Zeigen: Ordner\\$= \"/(?:[^\"/]+/)+abs/\"$"},
                    {}},
        // A peer's line break stays inside its line: a POP3 attachment whose name decodes to a
        // line break and a line shaped like another element's status line.
        tStatusCase{"APeersLineBreakStaysInItsStatusLine",
                    [](StatusLinesE2e& f) {
                        // In the encoded name =0D=0A is a line break and each underscore a blank,
                        // so it decodes to "a", a break and "  Zeigen: ...". The status line must
                        // show the break as the visible characters \r\n, and the UTF-8 pair C3 A4
                        // as the one byte \xE4.
                        const int port = f.Pop3WithMessage(
                            "From: x@example.org\r\nSubject: h\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                            "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                            "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                            "filename=\"=?utf-8?Q?a=0D=0A__Zeigen:_Statuszeile:_gef=C3=A4lscht?=\"\r\n\r\nevil\r\n--b--\r\n");
                        // The first element logs in at the port the test server was given, the
                        // second fetches the message and its attachment over that session.
                        f.Main({Block(2, "pop3_type", "Anmelden",
                                      {"goto 3", "errorgoto 99", "action 0", "connectserver '\"127.0.0.1\"'",
                                       "connectport '" + std::to_string(port) + "'", "connectuser '\"bob\"'",
                                       "connectpass '\"pw\"'", "connecttimeout '20'"}),
                                Block(3, "pop3_type", "Holen",
                                      {"goto 99", "errorgoto 99", "action 4", "bodyindex '1'", "bodytimeout '20'",
                                       "attachpath '\"" + f.DataFolder() + "\"'", "bodyattachvar 'Anhaenge!'"})});
                        f.ExtendedLog();
                    },
                    {"^\\d+: Holen, Grund: .*\"a\\\\r\\\\n  Zeigen: Statuszeile: gef\xE4lscht\"$"},
                    {},
                    {"Holen, Grund: .*\"a\\\\r\\\\n  Zeigen: Statuszeile: gef\xE4lscht\"$"},
                    false,
                    [](StatusLinesE2e& f) {
                        // rfind with position 0 looks at the start of the line only. A break
                        // written raw would have made a log line beginning with "  Zeigen".
                        for (const std::string& l : f.ExtendedLogLines()) EXPECT_NE(l.rfind("  Zeigen", 0), 0u) << l;
                    }},
        tStatusCase{"HangUpElementSaysTheLineIsDisconnected",
                    [](StatusLinesE2e& f) { f.Main({Block(2, "disconnect_type", "Auflegen", {})}); },
                    {"^\\d+: Auflegen: Verbindung getrennt$"},
                    {},
                    {},
                    true},
        tStatusCase{"HoldingAndReleasingEvents",
                    [](StatusLinesE2e& f) {
                        // The release follows the holding in the same call, and its line also says
                        // that what was held back is dropped, not handed on.
                        f.Main({Block(2, "act_event_type", "Halten", {"goto 3", "errorgoto 99", "action 8"}),
                                Block(3, "act_event_type", "Freigeben", {"goto 99", "errorgoto 99", "action 9"})});
                    },
                    {"^\\d+: Halten: Ereignisse werden zur\xFC" "ckgehalten$",
                     "^\\d+: Freigeben: Ereignisse freigegeben, zur\xFC" "ckgehaltene verworfen$"},
                    {}},
        tStatusCase{"MiscActionsNameWhatTheyShowAndWhatFailed",
                    [](StatusLinesE2e& f) {
                        // Both links of an element lead to the next one, so a failure does not end
                        // the chain and one call shows all the reasons. "Drucken" has a broken
                        // file expression and a good printer, "Drucker" the reverse, so each must
                        // name its own fault.
                        f.Main({Block(2, "misc_type", "Zeigen",
                                      {"goto 3", "errorgoto 3", "action 0", "status '\"Hallo\"'", "project '\"Welt\"'"}),
                                Block(3, "misc_type", "Pause", {"goto 4", "errorgoto 4", "action 1", "wait2 'Zahl +'"}),
                                Block(4, "misc_type", "Wandeln",
                                      {"goto 5", "errorgoto 5", "action 2", "sfftotifffile='\"a\" +' 0"}),
                                Block(5, "misc_type", "Drucken",
                                      {"goto 6", "errorgoto 6", "action 3", "sffprintfile='\"a\" +' 0",
                                       "sffprinter='\"p\"'"}),
                                Block(6, "misc_type", "Drucker",
                                      {"goto 99", "errorgoto 99", "action 3", "sffprintfile='\"fax\"' 0",
                                       "sffprinter='\"p\" +'"})});
                    },
                    {"^\\d+: Zeigen: Statuszeile: Hallo$", "^\\d+: Zeigen: Projektanzeige: Welt$",
                     "^\\d+: Pause, Grund: Fehler im Ausdruck: Zahl \\+$",
                     "^\\d+: Wandeln, Grund: Fehler im Ausdruck der SFF-Datei$",
                     "^\\d+: Drucken, Grund: Fehler im Ausdruck der zu druckenden Faxdatei$",
                     "^\\d+: Drucker, Grund: Fehler im Ausdruck des Druckers$"},
                    {}},
        tStatusCase{"MiscVariablesAndVolumeNameTheirOwnFault",
                    [](StatusLinesE2e& f) {
                        // A name ending in $ is a text variable, which cannot take a number. The
                        // fax and wave files named here are not created, yet the variable is the
                        // reason expected, so it has to be judged before the file. "Zaehlen" has a
                        // proper number variable and therefore gets as far as the missing file.
                        f.Main({Block(2, "misc_type", "Seiten",
                                      {"goto 3", "errorgoto 3", "action 4", "sffpagesfile='\"fax\"' 0", "pages 'S$'"}),
                                Block(3, "misc_type", "Aufloesung",
                                      {"goto 4", "errorgoto 4", "action 5", "sffresfile='\"fax\"' 0",
                                       "resolution 'R$'"}),
                                Block(4, "misc_type", "Umwandeln",
                                      {"goto 5", "errorgoto 5", "action 6", "convsrcfile='\"t\"' 0",
                                       "convtarfile='\"fax\"' 0", "resolution 'R$'"}),
                                Block(5, "misc_type", "Lautstaerke",
                                      {"goto 6", "errorgoto 6", "action 7", "wavvolfile='\"w\"' 0", "volume 'Zahl +'"}),
                                Block(6, "misc_type", "Dauer",
                                      {"goto 7", "errorgoto 7", "action 8", "wavlenfile='\"w\"' 0", "duration 'D$'"}),
                                Block(7, "misc_type", "Zaehlen",
                                      {"goto 99", "errorgoto 99", "action 4", "sffpagesfile='\"fehlt\"' 0",
                                       "pages 'Seiten'"})});
                    },
                    {"^\\d+: Seiten, Grund: Variable f\xFCr die Seitenzahl ist keine Zahlenvariable$",
                     "^\\d+: Aufloesung, Grund: Variable f\xFCr die Aufl\xF6sung ist keine Zahlenvariable$",
                     "^\\d+: Umwandeln, Grund: Variable f\xFCr die Aufl\xF6sung ist keine Zahlenvariable$",
                     "^\\d+: Lautstaerke, Grund: Fehler im Ausdruck der Lautst\xE4rke$",
                     "^\\d+: Dauer, Grund: Variable f\xFCr die Dauer ist keine Zahlenvariable$",
                     "^\\d+: Zaehlen: z\xE4hle Seiten von fehlt$",
                     "^\\d+: Zaehlen, Grund: Datei kann nicht gelesen werden: .*fehlt\\.sff: ist nicht vorhanden$"},
                    {}},
        tStatusCase{"DuplicatedGlobal",
                    [](StatusLinesE2e& f) {
                        // Both files define Zahl, so the clash arises when the sub-project brings
                        // in its own file during the call. The projects write the file names in
                        // lower case while the disk has them in capitals.
                        f.GlobalFile("EINS.GLO", "Zahl '1'\r\n");
                        f.GlobalFile("ZWEI.GLO", "Zahl '2'\r\n");
                        f.Main({StatusLinesE2e::Call(2, 99)}, "globalvarfile='eins.glo'");
                        f.SubProject("globalvarfile='zwei.glo'");
                    },
                    {"^\\d+: Globale Variable ist schon vorhanden: Zahl$"},
                    {}},
        // A global-variable file that cannot be read (here a named pipe) is said when the project
        // loads and at the end of the call (in its extended log), and never written over.
        tStatusCase{"UnreadableGlobals",
                    [](StatusLinesE2e& f) {
                        // The folder must be there before mkfifo can make the pipe. Opening a pipe
                        // that has no writer for reading would normally block, so the engine has
                        // to notice what it is instead of waiting on it.
                        fs::create_directories(f.DataFolder() + "comglobs");
                        ASSERT_EQ(::mkfifo(f.GlobalPath("EINS.GLO").c_str(), 0600), 0);
                        f.Main({StatusLinesE2e::CountUp()}, "globalvarfile='eins.glo'");
                        f.ExtendedLog();
                    },
                    {},
                    {},
                    {"Datei kann nicht gelesen werden: .*EINS\\.GLO: nicht gespeichert$"},
                    false,
                    [](StatusLinesE2e& f) {
                        // lstat looks at the entry itself. Had the save put a new file in its
                        // place, the entry would now be a regular file.
                        struct stat st {};
                        ASSERT_EQ(::lstat(f.GlobalPath("EINS.GLO").c_str(), &st), 0);
                        EXPECT_TRUE(S_ISFIFO(st.st_mode));
                        // The log must hold both messages: the one about reading the file and the
                        // one given for the line.
                        const std::string log = StatusLinesE2e::RunningLogText();
                        EXPECT_NE(log.find("EINS.GLO cannot be read"), std::string::npos) << log;
                        EXPECT_NE(log.find("global variables: Datei kann nicht gelesen werden"), std::string::npos) << log;
                    }},
        // A save that fails on a read-only or a full disk is said in the running log (the file
        // is written after the call's end), and the file keeps what it held.
        tStatusCase{"GlobalsOnAReadOnlyDisk",
                    [](StatusLinesE2e& f) {
                        // Without a mount the rest would change the real folder, so setup stops
                        // here and the test skips.
                        if (!f.FullGlobalsFolder()) return;
                        f.GlobalFile("EINS.GLO", "Zahl '6'\r\n");
                        // Made read-only after the file is written; the call can still load Zahl
                        // and count it to 7, and just the save fails.
                        ASSERT_TRUE(f.GlobalsFolderReadOnly());
                        f.Main({StatusLinesE2e::CountUp()}, "globalvarfile='eins.glo'");
                    },
                    {"^\\d+: Zaehlen: "},  // the call changed Zahl before the caller hangs up
                    {},
                    {},
                    false,
                    [](StatusLinesE2e& f) { f.ExpectGlobalsKeptAndSaid(); }},
        tStatusCase{"GlobalsOnAFullDisk",
                    [](StatusLinesE2e& f) {
                        if (!f.FullGlobalsFolder()) return;
                        f.GlobalFile("EINS.GLO", "Zahl '6'\r\n");
                        // Filled after the file is written, so the file itself is whole and it is
                        // the new version that finds no room.
                        f.FillGlobalsFolder();
                        f.Main({StatusLinesE2e::CountUp()}, "globalvarfile='eins.glo'");
                    },
                    {"^\\d+: Zaehlen: "},  // the call changed Zahl before the caller hangs up
                    {},
                    {},
                    false,
                    [](StatusLinesE2e& f) { f.ExpectGlobalsKeptAndSaid(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The global-variable file is shared with the operator: what the call changed is saved, what
// the operator wrote into the file during the call stays, and a text holding a quote is saved
// whole.
class GlobalsE2e : public StatusLinesE2e {
protected:
    // One call to "haupt"; once its assignments ran, duringCall does what the operator does.
    void RunCall(const std::function<void()>& duringCall) {
        // Starts the engine and call as the table-driven test does, but must not use GetParam():
        // these tests are plain TEST_Fs and have no parameter.
        TTavrixService::tOptions o;
        o.Admin = &admin_;
        TTavrixService& e = CreateEngine(o);
        Tick(1);
        ASSERT_TRUE(Pump([&] { return ListeningOn({1, 2}); })) << Sim().Request({{"cmd", "apps"}}).dump();
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0301234"}});
        ASSERT_GE(call, 0) << Sim().LastReply().dump();
        // The status line of "Zaehlen" proves that the variables were loaded and changed. An edit
        // made now falls between the engine's reading and its saving, which is the moment these
        // tests are about.
        ASSERT_TRUE(Pump([&] { return AllSeen(admin_.Status(), {"^\\d+: Zaehlen: "}); })) << Joined(admin_.Status());
        duringCall();
        ASSERT_TRUE(Pump([&] { return Sim().WaitFor("answered", call, 1ms).has_value(); })) << Joined(admin_.Status());
        ASSERT_TRUE(Sim().Hangup(call));
        ASSERT_TRUE(Pump([&] {
            for (tLine& l : e.Lines)
                if (l.ProjectState() != psIdle) return false;
            return true;
        })) << Joined(admin_.Status());
        // The save follows the call's end, so without this wait the tests might read the file
        // before it is written.
        runtime::WaitForVarFileSaves();
    }
    std::string Global(const std::string& name) const {
        std::ifstream in(GlobalPath(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The element must keep the name "Zaehlen", since RunCall() waits for its status line. Extra
    // assignments run in the same element, after the count.
    static std::string Counting(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> lines = {"goto 99", "assign Zahl = 'Zahl + 1'"};
        lines.insert(lines.end(), extra.begin(), extra.end());
        return Block(2, "assignment_type", "Zaehlen", lines);
    }
};

TEST_F(GlobalsE2e, AnEditDuringTheCallStaysAndAQuoteIsSavedWhole) {
    // The operator's version replaces the file during the call. The save puts in what the call
    // changed, Zahl from 1 to 2 and Kunde$, and keeps the rest as found: I_COUNT stays at the
    // operator's 22, not the 500 loaded at the start, and the new line Neu remains.
    GlobalFile("EINS.GLO", "Zahl '1'\r\nKunde$ ''\r\nI_COUNT '500'\r\n");
    // In the project the quote inside the text is escaped with a backslash; in the variable file
    // it is doubled, as O''Brien.
    Main({Counting({"assign Kunde$ = '\"O\\'Brien & Co\"'"})}, "globalvarfile='eins.glo'");
    RunCall([&] { GlobalFile("EINS.GLO", "Zahl '1'\r\nKunde$ ''\r\nI_COUNT '22'\r\nNeu '3'\r\n"); });
    EXPECT_EQ(Global("EINS.GLO"), "Zahl '2'\r\nKunde$ 'O''Brien & Co'\r\nI_COUNT '22'\r\nNeu '3'\r\n")
        << RunningLogText();
    runtime::tVarListExt read;
    // Reading the saved file back gives all four variables, and the doubled quote is a single one
    // again.
    ASSERT_EQ(runtime::LoadVarFile(GlobalPath("EINS.GLO"), read, false), 4);
    EXPECT_EQ(runtime::AsStrVar(read.FindVar("Kunde$"))->Value.Str(), "O'Brien & Co");
}

// A text too large for a variable is said when the file is read and its line is never written
// over, cut or emptied.
TEST_F(GlobalsE2e, ATextOverTheBoundStaysInTheFileAndIsSaid) {
    // One byte over the limit, the smallest text that must be refused.
    const std::string big = "Gross$ '" + std::string(runtime::MaxStringBytes + 1, 'x') + "'";
    GlobalFile("EINS.GLO", big + "\r\nZahl '1'\r\n");
    Main({Counting()}, "globalvarfile='eins.glo'");
    RunCall([] {});
    // The line that could not be read does not stop the next one: Zahl is still counted from 1 to
    // 2. The texts are compared inside EXPECT_TRUE so that a failure prints the file's size and
    // not its huge content.
    EXPECT_TRUE(Global("EINS.GLO") == big + "\r\nZahl '2'\r\n") << Global("EINS.GLO").size();
    const std::string log = RunningLogText();
    EXPECT_TRUE(std::regex_search(log, std::regex("global variables .*EINS\\.GLO: .*Variable Gross\\$.*not read")))
        << log;
}

}  // namespace
}  // namespace tavrix::service::test
