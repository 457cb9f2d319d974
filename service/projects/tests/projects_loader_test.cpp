// The project-file reader over the fixtures in tests/data/projects, the element type table,
// shared global variables, server DLLs, the number filter and the thread priorities.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <typeinfo>

#include "ParserVars.h"
#include "oisdn32Entries.h"
#include "projects_fixture.h"
#include "tavrix/platform/Registry.h"
#include "txElementFactory.h"
#include "txElementsCall.h"
#include "txElementsConference.h"
#include "txElementsCore.h"
#include "txElementsDll.h"
#include "txElementsMisc.h"
#include "txProjektNummer.h"

namespace tavrix::service {
namespace {

using testing::ProjectsTest;

// The 1-based number of the first line of a fixture that reads exactly text.
int LineOf(const std::string& fixture, const std::string& text) {
    // Opened in binary so that a stored carriage return reaches the check below unchanged. A
    // fixture that cannot be opened yields no lines and ends in -1, which the table test catches
    // with its ASSERT_GT.
    std::ifstream f(std::string(PROJECTS_FIXTURES) + "/" + fixture, std::ios::binary);
    std::string line;
    // Counts from 1 because the result is compared with the line number in the loader's error
    // text. The first match wins and indentation is not trimmed, so the text looked for must first
    // occur on the failing line itself.
    for (int n = 1; std::getline(f, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == text) return n;
    }
    return -1;
}

// Global because the trace hook takes a plain function pointer, which has no room for a capture. A
// test that reads it clears it first.
std::vector<std::string> comments;
int32_t RecordComment(int32_t handle, const char* text) {
    comments.push_back(std::to_string(handle) + " " + text);
    return 0;
}

const tElement& At(const tElementList& list, int i) { return list.Items(i); }

TEST_F(ProjectsTest, FixtureTable) {
    struct Case {
        const char* fixture;
        int errorLine;  // 0 = loads
        // May be null, for rows where only the error line matters.
        std::function<void(tProjektObj&, tProjektListe&)> check;
    };
    const Case cases[] = {
        {"basic.trx", 0,
         [](tProjektObj& p, tProjektListe&) {
             // A failing ASSERT in a check leaves just the lambda, so the folder checks at the end
             // of the loop still run for that fixture.
             ASSERT_EQ(p.Elements.Count(), 3);
             ASSERT_EQ(p.StartElement, &At(p.Elements, 0));
             EXPECT_EQ(p.StartElement->NextElement, &At(p.Elements, 1));
             EXPECT_EQ(p.StartElement->ErrorElement, &At(p.Elements, 2));
             EXPECT_EQ(p.ClosingSpeech, (runtime::tFileRef{"bye", 0}));
             EXPECT_EQ(p.Name, "basic");
         }},
        // "end_project" as the last line, ended by one line end: the file is whole.
        {"no_trailing_line.trx", 0,
         [](tProjektObj& p, tProjektListe&) { EXPECT_EQ(p.Elements.Count(), 2); }},
        {"ends_in_element.trx", LineOf("ends_in_element.trx", "goto 2"), nullptr},
        {"short_version.trx", 1, nullptr},
        {"bad_version.trx", 1, nullptr},
        {"no_project_line.trx", 2, nullptr},
        {"bad_goto.trx", LineOf("bad_goto.trx", "goto x"),
         [](tProjektObj& p, tProjektListe&) {
             // What was read before the error stays, with its links resolved.
             ASSERT_EQ(p.Elements.Count(), 2);
             EXPECT_EQ(At(p.Elements, 0).NextElement, &At(p.Elements, 1));
         }},
        {"goto_index.trx", 0,
         [](tProjektObj& p, tProjektListe&) {
             ASSERT_EQ(p.Elements.Count(), 3);
             ASSERT_NE(p.StartElement->NextElement, nullptr);
             EXPECT_EQ(p.StartElement->NextElement->Name, "Third");
         }},
        {"unknown_type.trx", 0,
         [](tProjektObj& p, tProjektListe&) {
             EXPECT_EQ(p.Elements.Count(), 1);
             // The unknown element is skipped without failing the load: one element remains in the
             // main list and one in the group, and the group's own is still read.
             ASSERT_EQ(p.Groups.Count(), 1);
             ASSERT_EQ(p.Groups.Items(0).Count(), 1);
             EXPECT_EQ(At(p.Groups.Items(0), 0).Name, "InGroup");
         }},
        {"self_call.trx", 0, [](tProjektObj&, tProjektListe& l) { EXPECT_EQ(l.Count(), 1); }},
        {"no_start.trx", 0,
         [](tProjektObj& p, tProjektListe&) { EXPECT_EQ(p.StartElement, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The test object lives through the whole table, so messages of the previous row would
        // otherwise satisfy the search for this row's error.
        messages.clear();
        tProjektListe list;
        // A marker value: a successful load must leave the caller's error text alone, which an
        // empty string could not show.
        std::string error = "unchanged";
        bool ok = false;
        EXPECT_NO_THROW(ok = LoadFixture(c.fixture, list, error));
        // The same cut at the last dot as in LoadFixture, so "bad_goto.trx" was installed and
        // loaded as "bad_goto\bad_goto.trx", the key for Find.
        const std::string name = std::string(c.fixture).substr(0, std::string(c.fixture).rfind('.'));
        tProjektObj* p = list.Find(name + "\\" + c.fixture);
        // Required of failing rows too: a project whose file has an error stays in the list with
        // what was read so far.
        ASSERT_NE(p, nullptr);
        if (c.errorLine == 0) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(error, "unchanged");
        } else {
            // Stops here when LineOf did not find its text (-1); otherwise the wrong number would
            // only show up as a confusing difference in the error text.
            ASSERT_GT(c.errorLine, 0);
            EXPECT_FALSE(ok);
            // The fixture's texts name their own numbers, so for "short_version.trx" this gives
            // "<42>: short_version, <312>1".
            const std::string expected = "<42>: " + name + ", <312>" + std::to_string(c.errorLine);
            EXPECT_EQ(error, expected);
            // The error is not only returned but also reported through the SystemMessage callback,
            // in the same wording.
            EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end());
        }
        if (c.check) c.check(*p, list);
        // Folders exist whatever the result; the lists keep the stored form.
        EXPECT_TRUE(std::filesystem::is_directory(data_ + "/" + name + "/wavein"));
        ASSERT_EQ(p->WaveDirs.size(), 3u);
        EXPECT_EQ(p->WaveDirs[1], std::string(kDataDir) + name + "\\wavein\\");
        // The order counts as well: the project's own folder stands before the common one, first
        // for misc, then for sff.
        EXPECT_EQ(p->TextDirs, (std::vector<std::string>{std::string(kDataDir) + name + "\\misc\\",
                                                         std::string(kDataDir) + "commisc\\",
                                                         std::string(kDataDir) + name + "\\sff\\",
                                                         std::string(kDataDir) + "comsff\\"}));
    }
}

// An event id or variable that is not one plain word stands quoted and escaped; a plain one
// may stand bare. Both read back as the same single value.
TEST_F(ProjectsTest, ExternalEventValuesReadQuotedOrBare) {
    WriteFile("ev/ev.trx", "voice_version='III/338'\r\nproject 'ev'\r\n\r\n"
                           "element 1 of start_type\r\n  name='S'\r\n  goto 2\r\nend\r\n\r\n"
                           "element 2 of ext_event_type\r\n  name='E'\r\n  id 'ev 1\\'x=\\\\'\r\n"
                           "  intvar Wert\r\n  strvar 'a b$'\r\n  disableevents\r\nend\r\n\r\n"
                           "element 3 of ext_event_type\r\n  name='F'\r\n  id abc\r\n  strvar 'T$'\r\nend\r\n\r\n"
                           "end_project\r\n\r\n");
    tProjektListe list;
    int32_t count = 0;
    std::string error;
    ASSERT_TRUE(tProjektObj::LoadFromFile(std::make_unique<tProjektObj>("ev\\ev.trx"), list, count, error, services))
        << error;
    const tProjektObj& p = list.Projekte.Items(0);
    ASSERT_EQ(p.Elements.Count(), 3);
    // The cast to a reference throws std::bad_cast if the keyword created another class, so the
    // test fails there instead of reading through a null pointer.
    const auto& quoted = dynamic_cast<const tExtEventElement&>(At(p.Elements, 1));
    EXPECT_EQ(quoted.EventId, "ev 1'x=\\");
    EXPECT_EQ(quoted.IntVar, "Wert");
    EXPECT_EQ(quoted.StrVar, "a b$");
    EXPECT_TRUE(quoted.DisableEvents);
    const auto& bare = dynamic_cast<const tExtEventElement&>(At(p.Elements, 2));
    EXPECT_EQ(bare.EventId, "abc");
    EXPECT_EQ(bare.StrVar, "T$");
}

// A conference that interconnects lines or joins a conference always stops at a hang-up; the
// list and energy actions keep what the file says.
TEST_F(ProjectsTest, ConferenceActionsBelowFourStopOnDisconnect) {
    // Builds one start element and then, for each action 0 to 7, a conference without and one with
    // the stop_on_disconnect line. They are all numbered 1 in the text; the checks below rely on
    // file order instead.
    std::string text = "voice_version='III/338'\r\nproject 'k'\r\n\r\nelement 1 of start_type\r\n  name='S'\r\nend\r\n";
    for (int action = 0; action < 8; ++action)
        for (bool line : {false, true})
            text += "\r\nelement 1 of conference_type\r\n  name='K'\r\n" +
                    std::string(line ? "  stop_on_disconnect\r\n" : "") + "  action " + std::to_string(action) +
                    "\r\nend\r\n";
    WriteFile("k/k.trx", text + "\r\nend_project\r\n\r\n");
    tProjektListe list;
    int32_t count = 0;
    std::string error;
    ASSERT_TRUE(tProjektObj::LoadFromFile(std::make_unique<tProjektObj>("k\\k.trx"), list, count, error, services))
        << error;
    const tProjektObj& p = list.Projekte.Items(0);
    // 1 start element plus 8 actions times 2 variants.
    ASSERT_EQ(p.Elements.Count(), 17);
    for (int i = 1; i < 17; ++i) {
        // Undoes the nesting of the two loops that wrote the text. Index 8 gives action 3 with the
        // line; index 9 gives action 4 without it, the first element expected not to stop.
        const int action = (i - 1) / 2;
        const bool line = (i - 1) % 2 == 1;
        const auto& k = dynamic_cast<const tKonferenzElement&>(At(p.Elements, i));
        EXPECT_EQ(k.Action, action);
        EXPECT_EQ(k.StopOnDisconnect, action < 4 || line) << action << " " << line;
    }
}

TEST_F(ProjectsTest, NoStartElementIsReported) {
    tProjektListe list;
    std::string error;
    ASSERT_TRUE(LoadFixture("no_start.trx", list, error));
    // A missing start element does not fail the load, it only produces this message. Comparing the
    // whole vector also rules out further messages.
    EXPECT_EQ(messages, std::vector<std::string>{"no_start: <39>no_start\\no_start.trx"});
}

// Two separate thresholds: escapes begin with 314, the legacy format ends with 317. Versions 314
// and 317 therefore have both, a file without a version line counts as older than either, and one
// of version IV as newer.
TEST_F(ProjectsTest, VersionDecidesEscapesAndLegacyFormat) {
    const struct {
        const char* fixture;
        bool escapes;
        bool legacy;
    } cases[] = {
        {"no_version.trx", false, true}, {"version_313.trx", false, true},
        {"version_314.trx", true, true}, {"version_317.trx", true, true},
        {"version_318.trx", true, false}, {"version_iv.trx", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        tProjektListe list;
        std::string error;
        ASSERT_TRUE(LoadFixture(c.fixture, list, error)) << error;
        const tProjektObj& p = list.Projekte.Items(0);
        ASSERT_EQ(p.Elements.Count(), 2);
        // In the loaded text this is one backslash when escapes are resolved and two when the
        // file's characters are taken as they stand.
        EXPECT_EQ(At(p.Elements, 0).Name, c.escapes ? "a\\b" : "a\\\\b");
        const auto& misc = dynamic_cast<const tGemischtElement&>(At(p.Elements, 1));
        EXPECT_EQ(misc.Action, 1);
        // The legacy flag is seen through its effect: in old files this misc action stops at a
        // hang-up, in newer ones it does not.
        EXPECT_EQ(misc.StopOnDisconnect, c.legacy);
    }
}

TEST_F(ProjectsTest, EveryTypeKeywordLoadsItsClassAndFlag) {
    tProjektListe list;
    std::string error;
    int32_t count = 0;
    ASSERT_TRUE(LoadFixture("all_types.trx", list, error, &count)) << error;
    const tProjektObj& p = list.Projekte.Items(0);
    const auto types = ElementTypes();
    // Table and fixture are compared position by position. A new element type needs a row in the
    // factory table, an element in all_types.trx and new counts here.
    ASSERT_EQ(types.size(), 47u);
    ASSERT_EQ(p.Elements.Count(), 47);
    EXPECT_EQ(count, 47);
    for (int i = 0; i < 47; ++i) {
        SCOPED_TRACE(types[static_cast<size_t>(i)].Keyword);
        // Row 0 holds type 1, and so on; a row put in at the wrong place breaks this before it
        // breaks the class comparison.
        EXPECT_EQ(types[static_cast<size_t>(i)].Number, i + 1);
        const tElement& e = At(p.Elements, i);
        EXPECT_EQ(e.Name, "E" + std::to_string(i + 1));
        const auto fresh = types[static_cast<size_t>(i)].Create();
        const tElement& made = *fresh;
        // typeid on a reference to a polymorphic object gives its real class, so a base or derived
        // class of the expected one fails, where a dynamic_cast could pass.
        EXPECT_EQ(typeid(e), typeid(made));
        // Comparing addresses works because no override is set for these keywords; FindElementType
        // would return the override's entry instead of the table row.
        EXPECT_EQ(FindElementType(types[static_cast<size_t>(i)].Keyword), &types[static_cast<size_t>(i)]);
    }
    // The group start (type 18) derives from the start element but never is the project's start.
    EXPECT_TRUE(dynamic_cast<const tstartelement*>(&At(p.Elements, 17)));
    // Index 3 is type 4, start_type. The group begin at index 17 would also pass as a start
    // element by its base class.
    EXPECT_EQ(p.StartElement, &At(p.Elements, 3));
    EXPECT_TRUE(list.UsesSpeechRecognition && list.UsesTextToSpeech && list.UsesConference &&
                list.UsesPopUp && list.UsesACD && list.UsesHomeBus);
    EXPECT_FALSE(list.NoAcceptElement);  // it holds a connecting element
    EXPECT_EQ(FindElementType("teleport_type"), nullptr);
}

TEST_F(ProjectsTest, KeywordFlags) {
    const struct {
        const char* keyword;
        // A pointer to member, so that one loop body can read a different flag of the list for
        // each keyword.
        bool tProjektListe::*flag;
    } cases[] = {
        {"word_type", &tProjektListe::UsesSpeechRecognition},
        {"word_branch_type", &tProjektListe::UsesSpeechRecognition},
        {"tts_type", &tProjektListe::UsesTextToSpeech},
        {"conference_type", &tProjektListe::UsesConference},
        {"popup_type", &tProjektListe::UsesPopUp},
        {"acd_type", &tProjektListe::UsesACD},
        {"n4h_type", &tProjektListe::UsesHomeBus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        // The same path is rewritten for each keyword; opening the stream for output discards the
        // previous text.
        WriteFile("f/f.trx", std::string("project 'f'\r\nelement 1 of start_type\r\nend\r\nelement 2 of ") +
                                 c.keyword + "\r\nend\r\nend_project\r\n\r\n");
        tProjektListe list;
        int32_t count = 0;
        std::string error;
        ASSERT_TRUE(tProjektObj::LoadFromFile(std::make_unique<tProjektObj>("f\\f.trx"), list, count, error,
                                              services));
        EXPECT_TRUE(list.*c.flag);
        // Neither the start element nor one of the listed keywords is a connecting element, so the
        // list has to report that there is none.
        EXPECT_TRUE(list.NoAcceptElement);
        // The bools add up as 0 or 1. With the wanted flag already known to be set, a sum of 1
        // proves that no other one came along.
        int set = list.UsesSpeechRecognition + list.UsesTextToSpeech + list.UsesConference + list.UsesPopUp +
                  list.UsesACD + list.UsesHomeBus;
        EXPECT_EQ(set, 1);
        // Loeschen empties the list and takes back the feature flag, so a reused list does not
        // carry over needs of projects it no longer holds.
        list.Loeschen();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_FALSE(list.*c.flag);
        EXPECT_TRUE(list.NoAcceptElement);  // kept until the next load sets it
    }
}

TEST_F(ProjectsTest, GroupsLinkWithinTheirOwnList) {
    tProjektListe list;
    std::string error;
    ASSERT_TRUE(LoadFixture("groups.trx", list, error)) << error;
    const tProjektObj& p = list.Projekte.Items(0);
    ASSERT_EQ(p.Groups.Count(), 2);
    const tElementList& g = p.Groups.Items(0);
    ASSERT_EQ(g.Count(), 2);
    const tElement& begin = At(g, 0);
    EXPECT_EQ(typeid(begin), typeid(tGruppenAnfangElement));
    // Element numbers are resolved inside the group, so next and error links point to the group's
    // second element and not to one of the same number in the main list.
    EXPECT_EQ(At(g, 0).NextElement, &At(g, 1));
    EXPECT_EQ(At(g, 0).ErrorElement, &At(g, 1));
    EXPECT_EQ(At(g, 1).NextElement, nullptr);  // "goto 3" exists only in the main list
    // Each element points back to the list that holds it, here the group's own.
    EXPECT_EQ(At(g, 1).Elements, &g);
    EXPECT_EQ(p.StartElement, &At(p.Elements, 0));
    const tElement& end = At(p.Groups.Items(1), 0);
    EXPECT_EQ(typeid(end), typeid(tGruppenEndeElement));
}

TEST_F(ProjectsTest, SubProjectsLoadIntoTheSameList) {
    Install("menu.trx", "sub/menu.trx");  // stored as "SUB\Menu.TRX"
    tProjektListe list;
    std::string error;
    int32_t count = 0;
    ASSERT_TRUE(LoadFixture("sub_case.trx", list, error, &count)) << error;
    // The count runs over the whole load: 2 elements of the calling project and 3 of the
    // sub-project.
    EXPECT_EQ(count, 2 + 3);
    ASSERT_EQ(list.Count(), 2);
    tProjektObj* sub = list.Find("SUB\\Menu.TRX");
    ASSERT_NE(sub, nullptr);
    // Names compare without regard to case, so a second spelling finds the same project instead of
    // adding another.
    EXPECT_EQ(list.Find("sub\\menu.trx"), sub);
    // Sorted by name, each project at its name's index.
    EXPECT_EQ(list.Names(0), "SUB\\Menu.TRX");
    EXPECT_EQ(list.Names(1), "sub_case\\sub_case.trx");
    EXPECT_EQ(&list.Projekte.Items(0), sub);
    EXPECT_EQ(sub->FileName, "SUB\\Menu.TRX");  // the stored text stays as written
    EXPECT_EQ(sub->Elements.Count(), 3);
    const tProjektObj* main = list.Find("sub_case\\sub_case.trx");
    EXPECT_EQ(dynamic_cast<const tProjektElement&>(At(main->Elements, 1)).ProjectFile, "SUB\\Menu.TRX");
    // Folders are built from the spelling in the project reference, not from the lower-case name
    // the file has on disk.
    EXPECT_EQ(sub->WaveDirs[0], std::string(kDataDir) + "SUB\\wave\\");
}

TEST_F(ProjectsTest, FailingSubProjectFailsTheWholeLoad) {
    tProjektListe list;
    std::string error;
    EXPECT_FALSE(LoadFixture("sub_fail.trx", list, error));
    // A missing file adds the system's reason in brackets to the stored path; the caller gets the
    // sub-project's error, not one of its own.
    EXPECT_EQ(error, std::string("<806>") + kDataDir + "missing\\missing.trx (Datei oder Ordner nicht vorhanden)");
    tProjektListe empty;
    int32_t count = 0;
    // An empty file name is refused before a project is put into the list, unlike a file with a
    // faulty line, whose project stays.
    EXPECT_FALSE(tProjektObj::LoadFromFile(std::make_unique<tProjektObj>(""), empty, count, error, services));
    EXPECT_EQ(error, "<805>");
    EXPECT_EQ(empty.Count(), 0);
}

// A hand-edited main list may hold a group's begin element before the start element; the
// start element (its goto, global-variable file and closing announcement) is still the start.
TEST_F(ProjectsTest, StartIsTheStartElementEvenAfterAGroupBegin) {
    // The two candidates differ in each value checked below. Taking the group's begin element as
    // start would give the link to "A", the file other.glo and the closing speech "other" 0.
    WriteFile("gb/gb.trx",
              "voice_version='III/338'\r\nproject 'gb'\r\n"
              "element 1 of group_begin_type\r\nname='B'\r\ngoto 3\r\nspeech='other' 0\r\n"
              "globalvarfile='other.glo'\r\nend\r\n"
              "element 2 of start_type\r\nname='S'\r\ngoto 4\r\nspeech='bye' 1\r\n"
              "globalvarfile='mine.glo'\r\nend\r\n"
              "element 3 of waveout_type\r\nname='A'\r\nend\r\n"
              "element 4 of waveout_type\r\nname='Target'\r\nend\r\n"
              "end_project\r\n\r\n");
    tProjektListe list;
    int32_t count = 0;
    std::string error;
    ASSERT_TRUE(tProjektObj::LoadFromFile(std::make_unique<tProjektObj>("gb\\gb.trx"), list, count, error,
                                          services))
        << error;
    const tProjektObj& p = list.Projekte.Items(0);
    ASSERT_EQ(p.StartElement, &At(p.Elements, 1));
    // The exact class is compared because the group begin element derives from tstartelement and
    // would pass a dynamic_cast.
    EXPECT_EQ(typeid(*p.StartElement), typeid(tstartelement));
    ASSERT_NE(p.StartElement->NextElement, nullptr);
    EXPECT_EQ(p.StartElement->NextElement->Name, "Target");
    // The name from the element is put in upper case and placed below the common comglobs folder
    // of the stored data directory.
    EXPECT_EQ(p.GlobalVarFile, std::string(kDataDir) + "comglobs\\MINE.GLO");
    EXPECT_EQ(p.ClosingSpeech, (runtime::tFileRef{"bye", 1}));
}

TEST_F(ProjectsTest, NumbersNamingOneGlobalFileShareItsVariables) {
    Install("globals_a.trx", "globals_a/globals_a.trx");
    Install("globals_b.trx", "globals_b/globals_b.trx");
    ProjektEinstellRec settings;
    settings.project = "globals_a\\globals_a.trx";
    tRufnummerObj first(settings);
    // Written in another case than the installed folder and file, so the load also depends on the
    // path lookup ignoring case.
    settings.project = "GLOBALS_B\\Globals_B.trx";
    tRufnummerObj second(settings);
    ASSERT_NE(first.Projekt, nullptr);  // an unloaded project for the entry's file
    EXPECT_EQ(first.Projekt->FileName, "globals_a\\globals_a.trx");
    EXPECT_EQ(first.Projekte->Count(), 0);
    EXPECT_EQ(first.ChangeHandle, nullptr);

    // The file is rewritten between the two loads so that the values tell which load set them:
    // Count ends as 2 from the second, Limit stays 5 from the first.
    WriteFile("comglobs/SHARED.GLO", "Count '1'\r\nLimit '5' CONST\r\n");
    std::string error;
    ASSERT_TRUE(first.LoadProjects(services, error)) << error;
    WriteFile("comglobs/SHARED.GLO", "Count '2'\r\nLimit '9' CONST\r\n");
    ASSERT_TRUE(second.LoadProjects(services, error)) << error;
    // After a load the number points into its own list; the unloaded project made by the
    // constructor is no longer the one in use.
    EXPECT_EQ(first.Projekt, &first.Projekte->Projekte.Items(0));
    EXPECT_EQ(first.Settings.ElementCount, 1);
    const tProjektObj& a = *first.Projekt;
    const tProjektObj& b = *second.Projekt;
    EXPECT_EQ(a.GlobalVarFile, std::string(kDataDir) + "comglobs\\SHARED.GLO");
    ASSERT_NE(a.GlobalVars, nullptr);
    // The same object, not equal copies: a variable changed under one number is seen under the
    // other. The count of 1 shows that one entry was made for both projects.
    EXPECT_EQ(a.GlobalVars, b.GlobalVars);
    EXPECT_EQ(services.GlobalVarFiles.Count(), 1);
    // Read again on every load; a constant keeps its first value.
    EXPECT_EQ(runtime::AsIntVar(a.GlobalVars->FindVar("Count"))->Value, 2);
    EXPECT_EQ(runtime::AsIntVar(a.GlobalVars->FindVar("Limit"))->Value, 5);

    // A failed reload leaves the number as it was.
    std::filesystem::remove(data_ + "/globals_a/globals_a.trx");
    // Comparing the pointer shows that the old project is kept, not replaced by a new one for the
    // same file.
    const tProjektObj* before = first.Projekt;
    EXPECT_FALSE(first.LoadProjects(services, error));
    EXPECT_EQ(first.Projekt, before);
}

TEST_F(ProjectsTest, OnePathMapperForProjectsAndScripts) {
    auto& reg = platform::Registry::instance();
    // Maps the drive letter D to a folder of the temporary directory, in the registry the fixture
    // has redirected.
    ASSERT_TRUE(reg.setString(platform::RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Drives", "D",
                              dir_ + "/d"));
    services.SetUpPathMapper(data_, reg);
    std::string native;
    ASSERT_TRUE(services.NativePath("D:\\Libs\\Y.txt", native));
    EXPECT_EQ(native, dir_ + "/d/Libs/Y.txt");
    // The function used by scripts must give the same result as the one used for projects, or a
    // file written by one would be missed by the other.
    EXPECT_EQ(runtime::NativeFilePath("D:\\Libs\\Y.txt"), native);
    ASSERT_TRUE(services.NativePath(std::string(kDataDir) + "menu\\x.trx", native));
    EXPECT_EQ(native, data_ + "/menu/x.trx");
    // Never above the data directory: such a sub-project is not read.
    EXPECT_FALSE(services.NativePath("..\\secret.trx", native));
    WriteFile("up/up.trx", "project 'up'\r\nelement 1 of project_type\r\nprojectfile='..\\x.trx'\r\nend\r\n"
                           "end_project\r\n\r\n");
    // The file really exists one level above the data directory, so the failure below comes from
    // the refused path and not from a missing file.
    WriteFile("../x.trx", "project 'x'\r\nend_project\r\n\r\n");
    tProjektListe list;
    int32_t count = 0;
    std::string error;
    EXPECT_FALSE(tProjektObj::LoadFromFile(std::make_unique<tProjektObj>("up\\up.trx"), list, count, error, services));
    // No system reason in brackets here, in contrast to a missing file: the path was never opened.
    EXPECT_EQ(error, std::string("<806>") + kDataDir + "..\\x.trx");
}

TEST_F(ProjectsTest, ServerDllLoadsOnceAndAFailedNameStaysFailed) {
    auto& reg = platform::Registry::instance();
    const char* key = "Software\\Morvane\\Tavrix\\Libraries";
    // The registry entry leads the name X.DLL to the test library, so no file of that name has to
    // exist.
    ASSERT_TRUE(reg.setString(platform::RegRoot::LocalMachine, key, "X.DLL", PROJECTS_TEST_DLL));
    tProjektListe first, second;
    std::string error;
    ASSERT_TRUE(LoadFixture("dll_a.trx", first, error)) << error;
    // Were the failed name tried again, it would now load.
    ASSERT_TRUE(reg.setString(platform::RegRoot::LocalMachine, key, "NOPE.DLL", PROJECTS_TEST_DLL));
    ASSERT_TRUE(LoadFixture("dll_b.trx", second, error)) << error;

    const auto& a = first.Projekte.Items(0);
    const auto& b = second.Projekte.Items(0);
    const auto& callA = dynamic_cast<const tDLLElement&>(At(a.Elements, 1));
    const auto& callB = dynamic_cast<const tDLLElement&>(At(b.Elements, 1));
    ASSERT_NE(callA.Module, nullptr);
    // Both lists get their library from the same services object, so the second project shares the
    // module already loaded.
    EXPECT_EQ(callA.Module, callB.Module);
    EXPECT_NE(callA.Module->symbol("projects_test_entry"), nullptr);
    EXPECT_EQ(callA.LoadError, 0);
    const auto& missingA = dynamic_cast<const tDLLElement&>(At(a.Elements, 2));
    const auto& missingB = dynamic_cast<const tDLLElement&>(At(b.Elements, 2));
    EXPECT_EQ(missingA.Module, nullptr);
    EXPECT_EQ(missingA.LoadError, 126);
    EXPECT_EQ(missingB.Module, nullptr);
    // One entry for the loaded name and one for the failed name. Remembering the failure is what
    // keeps the second project from trying again.
    EXPECT_EQ(services.ServerDlls.Count(), 2);
    // Only the first project reports the failed name; the second finds it recorded and adds no
    // message.
    EXPECT_EQ(messages, std::vector<std::string>{"dll_a: <37>NOPE.DLL<38>126"});

    // Freeing the service's DLLs traces each library that was loaded.
    comments.clear();
    runtime::ZELO32_COMMENT.set(reinterpret_cast<void*>(&RecordComment));
    services.ServerDlls.FreeAll();
    // The hook is global, so it is taken out again before other tests can call into the recorder.
    runtime::ZELO32_COMMENT.set(nullptr);
    // NOPE.DLL leaves no trace because there was nothing to free.
    EXPECT_EQ(comments, std::vector<std::string>{"0 FreeLibrary: X.DLL"});
}

TEST(NumberMatchesTest, Table) {
    // Ranges go by leading digits: "1500" fits 100-199 as its first three digits, 150, do, while
    // "15" is too short. A plain entry has to be equal, and a blank after the comma belongs to the
    // entry, so "10, 20" does not match "20".
    const struct {
        const char* filter;
        const char* number;
        bool match;
    } cases[] = {
        {"*", "", true},          {"*", "4711", true},       {"10,20", "20", true},
        {"10,20", "2", false},    {"10, 20", "20", false},   {"10-30", "2", false},
        {"10-30", "25", true},    {"10-30", "31", false},    {"100-199", "1500", true},
        {"100-199", "150", true}, {"100-199", "15", false},  {"", "", true},
        {"", "1", false},         {"5,100-199", "120", true}, {"1-2-3", "1-", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberMatches(c.filter, c.number), c.match) << c.filter << " / " << c.number;
}

TEST(ThreadPriorityTest, SettingsMapInOrderAndOthersAreIdle) {
    using P = tThreadPriority;
    const P expected[] = {P::Idle, P::Lowest, P::Lower, P::Normal, P::Higher, P::Highest, P::TimeCritical};
    // The setting is the index: 0 is Idle, 3 is Normal and 6 is TimeCritical. Values on either
    // side of that range fall back to Idle.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ThreadPriorityOf(i), expected[i]);
    EXPECT_EQ(ThreadPriorityOf(-1), P::Idle);
    EXPECT_EQ(ThreadPriorityOf(7), P::Idle);
}

TEST(ThreadPriorityTest, AppliesToTheCallingThreadOnly) {
    // On Linux the nice value belongs to the thread, so passing the thread id reads this thread's
    // own value and not one for the whole process.
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    int lowered = 0, policy = -1;
    bool lowest = false, idle = false;
    // Runs in a thread of its own because an unprivileged thread may be unable to undo a lowered
    // priority. The join makes the results written there visible before they are checked.
    std::thread([&] {
        lowest = ApplyThreadPriority(tThreadPriority::Lowest);
        lowered = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        idle = ApplyThreadPriority(tThreadPriority::Idle);
        policy = sched_getscheduler(0);
    }).join();
    // Starting from a nice value above 10, say 15, the step to 10 would raise the priority, which
    // can be refused without privileges, so the result is checked only from 10 down.
    if (before <= 10) {
        EXPECT_TRUE(lowest);
        EXPECT_EQ(lowered, 10);
    }
    EXPECT_TRUE(idle);
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), before);
}

}  // namespace
}  // namespace tavrix::service
