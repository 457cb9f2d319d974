// The read-out, text-to-speech and background music elements: blocks, bad lines, editing and
// pasting into another project.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ModelTestSupport.h"
#include "ProjectFileSupport.h"
#include "ReadOutElement.h"
#include "SpeechElements.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::designer::test {
namespace {

// ---- Read-out --------------------------------------------------------------------------------

class ReadOut : public ModelTest {
protected:
    // The settings lists must be filled before a test creates an element, because a new element
    // takes its characters from them. Languages 0 and 1 get entries here; the other lists stay as
    // the base left them.
    void SetUp() override {
        ModelTest::SetUp();
        main.Config.ReadChars[0] = {{'1', {"eins", 2}}, {'*', {"stern", 2}}};
        main.Config.ReadChars[1] = {{'1', {"one", 2}}};
    }
    tVorleseElement& Make() { return New<tVorleseElement>(tVorleseElement::Type); }
    // A block of the element's own lines loaded into a new element.
    tVorleseElement& Loaded(const std::string& lines) {
        auto& e = Make();
        EXPECT_EQ(Load(e, "element 1 of read_type\r\n" + lines + "end\r\n"), 0) << lines;
        return e;
    }
    // Keeps the order of the list and drops the file references, so a test can compare characters
    // alone.
    static std::vector<char> Chars(const std::vector<tReadCharEntry>& list) {
        std::vector<char> chars;
        for (const tReadCharEntry& e : list) chars.push_back(e.Char);
        return chars;
    }
};

TEST_F(ReadOut, NewElementTakesTheSettingsCharacters) {
    auto& e = Make();
    // The number after z is the language. The currency line appears because a new element's QX_EUR
    // differs from QX_Euro, the value that is left out of the file.
    EXPECT_EQ(OwnLines(e),
              "  expression='\"\"'\r\n  mode=aschars\r\n  z 0 '1' 'eins' 2\r\n  z 0 '*' 'stern' 2\r\n"
              "  z 1 '1' 'one' 2\r\n  currency='QX_EUR'\r\n");
    // Mode words are case-sensitive: an unknown one keeps the mode and is no bad line.
    EXPECT_TRUE(e.ParseParam(Tokens("  mode=AsNumber")));
    EXPECT_EQ(e.Mode, tVorleseElement::AsChars);
    EXPECT_TRUE(e.ParseParam(Tokens("  mode=asdatewithoutyear")));
    EXPECT_EQ(e.Mode, tVorleseElement::AsDateWithoutYear);
}

// An empty language or currency line means the default, as the service reads it; so does a
// block without a currency line once read (a new element's own currency is a constant).
TEST_F(ReadOut, EmptyOrMissingLanguageAndCurrencyReadAsTheFilesDefaults) {
    struct Case {
        const char* lines;
        const char* language;
        const char* currency;
    } cases[] = {
        {"  language=''\r\n  currency=''\r\n", "QX_German", "QX_Euro"},
        {"  language='QX_English'\r\n  currency='QX_USD'\r\n", "QX_English", "QX_USD"},
        {"  language='QX_English'\r\n", "QX_English", "QX_Euro"},
        {"", "QX_German", "QX_Euro"},
    };
    for (const Case& c : cases) {
        auto& e = Loaded(c.lines);
        e.AfterLoad();
        EXPECT_EQ(e.Language, c.language) << c.lines;
        EXPECT_EQ(e.Currency, c.currency) << c.lines;
        // Written back, the defaults stay out of the file.
        const std::string lines = OwnLines(e);
        // Both sides are truth values, so one check covers both directions: the line must be there
        // for QX_USD and must be missing for QX_Euro.
        EXPECT_EQ(lines.find("currency=") != std::string::npos, std::string(c.currency) != "QX_Euro") << lines;
        EXPECT_EQ(lines.find("language=") != std::string::npos, std::string(c.language) != "QX_German") << lines;
    }
}

TEST_F(ReadOut, TablesAreWrittenInTheirOrderAndOnlyAsOverrides) {
    // Entry 4 of language 0 is loaded below with exactly its default name and folder, to show that
    // such a line creates no override.
    const tFileRef def = runtime::DefaultNumberTable(0)[4];
    // The lines are deliberately out of order. Writing groups them as z, l and c and sorts each
    // group by language, and l and c then by number, so "l 0 2" comes before "l 0 9" although it
    // was read later.
    auto& e = Loaded("  c 1 3 'cent' 0\r\n  l 2 7 'sieben' 1\r\n  z 2 'b' 'bee' 0\r\n  l 0 9 'neun' 0\r\n"
                     "  z 0 'a' 'ah' 0\r\n  l 0 4 '" + def.Name + "' " + std::to_string(def.Folder) + "\r\n"
                     "  l 0 2 'zwei' 0\r\n  c 0 19 'x' 0\r\n  language='QX_English'\r\n  currency='QX_Euro'\r\n");
    EXPECT_FALSE(e.NumberWords[0].HasOverride(4));
    // Entry 4 and the currency are missing here because both equal their defaults. The settings
    // characters '1' and '*' are gone as well, since the block has z lines of its own.
    EXPECT_EQ(OwnLines(e),
              "  expression='\"\"'\r\n  mode=aschars\r\n  z 0 'a' 'ah' 0\r\n  z 2 'b' 'bee' 0\r\n"
              "  l 0 2 'zwei' 0\r\n  l 0 9 'neun' 0\r\n  l 2 7 'sieben' 1\r\n  c 0 19 'x' 0\r\n  c 1 3 'cent' 0\r\n"
              "  language='QX_English'\r\n");
}

TEST_F(ReadOut, CharacterLinesReplaceTheSettingsLists) {
    // One z line, even for language 3, empties the settings lists of all languages, and the next
    // one appends. Lines of the l and c tables leave the characters alone. The older "5 with" form
    // replaces the list of language 0 and keeps the '1' of language 1.
    struct Case {
        const char* lines;
        std::array<std::vector<char>, 6> chars;
    } cases[] = {
        {"  z 3 'x' 'ix' 0\r\n  z 3 'y' 'ypsilon' 0\r\n", {{{}, {}, {}, {'x', 'y'}, {}, {}}}},
        {"  l 1 3 'drei' 0\r\n  c 2 1 'y' 0\r\n", {{{'1', '*'}, {'1'}, {}, {}, {}, {}}}},
        {"  5 with 'fuenf' 2\r\n  6 with 'sechs' 2\r\n", {{{'5', '6'}, {'1'}, {}, {}, {}, {}}}},
    };
    for (const Case& c : cases) {
        auto& e = Loaded(c.lines);
        // All six lists are compared, so a list that was wrongly kept or cleared in another
        // language shows up too.
        for (size_t l = 0; l < 6; ++l) EXPECT_EQ(Chars(e.CharLists[l]), c.chars[l]) << c.lines << " language " << l;
    }
}

TEST_F(ReadOut, OlderLinesAndQuotesReadBack) {
    // After the C++ escapes the file text holds '\'' and '\\', which stand for one quote and one
    // backslash. The older "number 12 with" line carries no language and lands in language 0.
    auto& e = Loaded("  number 12 with 'x' 0\r\n  z 0 '\\'' 'quote' 0\r\n  z 0 '\\\\' 'back' 0\r\n");
    const std::string lines = OwnLines(e);
    EXPECT_NE(lines.find("  l 0 12 'x' 0\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("  z 0 '\\'' 'quote' 0\r\n  z 0 '\\\\' 'back' 0\r\n"), std::string::npos) << lines;
    auto& again = Make();
    // Reading the written block into a second element shows that the escapes survive a full round
    // trip and not just the first reading.
    ASSERT_EQ(Load(again, Block(e)), 0);
    EXPECT_TRUE(again.IsEqual(&e));
    EXPECT_EQ(Chars(again.CharLists[0]), (std::vector<char>{'\'', '\\'}));
}

TEST_F(ReadOut, LinesWithoutAPlaceInTheTablesAreRefused) {
    // The first three rows are the last valid places: number 87 for language 0, 76 for language 5,
    // and 19 in the currency table. One step further is refused, as are language 6, negative
    // indexes, an empty character, a folder that is no number and an unknown letter.
    struct Case {
        const char* line;
        bool taken;
    } cases[] = {
        {"  l 0 87 'a' 0", true},        {"  l 5 76 'a' 0", true},          {"  c 5 19 'a' 0", true},
        {"  z 6 'a' 'b' 0", false},      {"  z -1 'a' 'b' 0", false},        {"  l 0 88 'a' 0", false},
        {"  l 5 77 'a' 0", false},       {"  c 0 20 'a' 0", false},          {"  l 1 -1 'a' 0", false},
        {"  l x 1 'a' 0", false},        {"  l 0 1 'a' x", false},           {"  z 0 '' 'leer' 0", false},
        {"  '' with 'leer' 0", false},   {"  number 88 with 'a' 0", false},  {"  number -1 with 'a' 0", false},
        {"  q 0 1 'a' 0", false},
    };
    for (const Case& c : cases) {
        auto& e = Make();
        // The whole block is kept as text so that a refused line can be shown to have changed
        // nothing, not even part of an entry.
        const std::string before = Block(e);
        EXPECT_EQ(e.ParseParam(Tokens(c.line)), c.taken) << c.line;
        if (!c.taken) {
            EXPECT_EQ(Block(e), before) << c.line;
        }
    }
}

TEST_F(ReadOut, EditTakesTheModeFromButtonsAndBoxes) {
    auto& e = Make();
    // OK without a change makes Edit return true but takes no undo snapshot.
    dialogs.vorlese = [](TVorleseDlg&) { return tDialogResult::OK; };
    EXPECT_TRUE(e.Edit(10, 10));
    EXPECT_TRUE(undo.snapshots.empty());

    // The year box chooses between AsDate and AsDateWithoutYear, and the seconds box between
    // AsTimeSec and AsTime.
    struct Case {
        bool datum, jahr, zeit, sek;
        int32_t mode;
    } cases[] = {
        {true, false, false, false, tVorleseElement::AsDateWithoutYear},
        {true, true, false, false, tVorleseElement::AsDate},
        {false, false, true, true, tVorleseElement::AsTimeSec},
        {false, false, true, false, tVorleseElement::AsTime},
    };
    for (const Case& c : cases) {
        // The handler refers to the loop's case, so it is set anew in each pass and Edit must run
        // within the same pass.
        dialogs.vorlese = [&](TVorleseDlg& d) {
            d.ZiffernRadioButton = false;
            d.DatumRadioButton = c.datum, d.JahrCheckBox = c.jahr;
            d.ZeitRadioButton = c.zeit, d.SekCheckBox = c.sek;
            return tDialogResult::OK;
        };
        ASSERT_TRUE(e.Edit(10, 10));
        EXPECT_EQ(e.Mode, c.mode);
        // The line end belongs to the search text; without it a mode word would also match as the
        // beginning of a longer one.
        EXPECT_NE(OwnLines(e).find(std::string("mode=") + tVorleseElement::ModeWord(c.mode) + "\r\n"),
                  std::string::npos);
    }
}

TEST_F(ReadOut, TableEditorChangesStayOnlyWithOk) {
    auto& e = Make();
    // The dialog reaches the tables through pointers, so its changes are made during the dialog
    // and not when the fields are taken over.
    dialogs.vorlese = [](TVorleseDlg& d) {
        (*d.NumberWords)[1].SetEntry(3, {"three", 0});
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(10, 10));
    EXPECT_EQ(undo.snapshots.size(), 1u);
    EXPECT_TRUE(e.NumberWords[1].HasOverride(3));
    // Cancel takes back what the editors changed and records nothing.
    const auto chars = e.CharLists;
    // The handler changes three tables in different ways. Setting number 3 back to its default
    // removes the override made above, so Cancel has to restore an override as well as take away
    // added entries.
    dialogs.vorlese = [](TVorleseDlg& d) {
        (*d.CharLists)[4].push_back({'7', {"siete", 0}});
        (*d.NumberWords)[1].SetEntry(3, runtime::DefaultNumberTable(1)[3]);
        (*d.CurrencyWords)[0].SetEntry(1, {"cent", 0});
        return tDialogResult::Cancel;
    };
    // Edit returns true on Cancel too, so its result does not tell whether something changed; the
    // snapshot count does.
    ASSERT_TRUE(e.Edit(10, 10));
    EXPECT_EQ(undo.snapshots.size(), 1u);
    EXPECT_EQ(e.CharLists, chars);
    EXPECT_EQ(e.NumberWords[1].GetEntry(3), (tFileRef{"three", 0}));
    EXPECT_FALSE(e.CurrencyWords[0].HasOverride(1));
}

TEST_F(ReadOut, SearchLooksAtTheTextsNotTheTables) {
    auto& e = Make();
    e.Name = "n";
    e.StringList = "liste";
    // This hits the currency of a new element. The next search shows that part of a text is enough
    // and that case does not matter.
    EXPECT_TRUE(e.Search("QX_EUR"));
    EXPECT_TRUE(e.Search("LIST"));
    // "eins" is in the character list that SetUp provides, so the miss shows that the tables are
    // left out.
    EXPECT_FALSE(e.Search("eins"));
}

TEST_F(ReadOut, AnOverrideEqualToTheDefaultIsNoOverride) {
    auto& a = Make();
    auto& b = Make();
    a.NumberWords[0].SetEntry(6, {"x", 0});
    EXPECT_FALSE(a.IsEqual(&b));
    // Storing the default again must drop the override. If it stayed as an entry with the same
    // value, the two elements would still differ.
    a.NumberWords[0].SetEntry(6, runtime::DefaultNumberTable(0)[6]);
    EXPECT_TRUE(a.IsEqual(&b));
    b.CurrencyWords[3].SetEntry(2, {"y", 1});
    EXPECT_FALSE(a.IsEqual(&b));
    a.CurrencyWords[3].SetEntry(2, {"y", 1});
    EXPECT_TRUE(a.IsEqual(&b));
}

// A line the tables have no place for is reported with its number by the project reader.
TEST_F(ProjectFileTest, ReadOutLinesWithoutAPlaceAreReportedWithTheirNumber) {
    // Each of these lines is refused for its language or number, not for its form.
    for (const char* bad :
         {"  z 6 'a' 'b' 0", "  l 0 88 'a' 0", "  l 5 77 'a' 0", "  c 0 20 'a' 0", "  l 1 -1 'a' 0"}) {
        SCOPED_TRACE(bad);
        // Windows and prompts are cleared in each pass, so the single message counted below
        // belongs to this line alone.
        main.Windows.FreeAll();
        prompts.shown.clear();
        tProjectModel* w = LoadText(Lines({"voice_version='III/338'", "project 'p'", "", "element 1 of read_type",
                                           "  l 0 87 'letzte' 0", bad, "end", "end_project", ""}));
        // A bad line does not stop the reading: the project is still returned, with its element.
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].text, "Datei fehlerhaft: Fehlerhafte Zeile, Zeilennr.: 6");
        ASSERT_GE(w->Elements().Count(), 1);
        const auto* e = dynamic_cast<const tVorleseElement*>(&w->Elements()[0]);
        ASSERT_NE(e, nullptr);
        // The valid line before the bad one keeps its effect; 87 is the last number language 0 has
        // room for.
        EXPECT_EQ(e->NumberWords[0].GetEntry(87), (tFileRef{"letzte", 0}));
    }
}

// ---- Pasting into another project --------------------------------------------------------------

class ReadOutPaste : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The process id and the test name keep parallel runs apart, and removing the folder first
        // clears what an aborted run with the same name left behind.
        root = std::filesystem::path(::testing::TempDir()) /
               ("designer_readout_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        for (const char* dir : {"a/wave", "b/wave", "comwave"}) std::filesystem::create_directories(root / dir);
        paths = std::make_unique<platform::PathMapper>(root.string());
        // The project folders are given in Windows form; the path mapper finds them below the
        // temporary root, where "a\" is the folder a.
        source.BuildFolderLists("a\\", "");
        source.Paths = paths.get();
        target.BuildFolderLists("b\\", "");
        target.Paths = paths.get();
        // Each file holds its own path as content. secret.wav lies in the root, outside both
        // projects.
        for (const char* f : {"a/wave/ansage.wav", "a/wave/eins.wav", "a/wave/fuenf.wav", "secret.wav"})
            std::ofstream(root / f) << f;
        // The default recording for number 0 goes into the common folder, so the test can see that
        // pasting leaves that folder as it is.
        const tFileRef common = runtime::DefaultNumberTable(0)[0];
        std::ofstream(root / "comwave" / (common.Name + ".wav")) << "default";
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::vector<std::string> Files(const char* dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root / dir))
            names.push_back(entry.path().filename().string());
        // The order in which a directory is listed is unspecified, so the names are sorted before
        // they are compared with fixed lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path root;
    std::unique_ptr<platform::PathMapper> paths;
    // Both projects hold a plain pointer to the path mapper. Being declared after it, they are
    // destroyed before it.
    tProjectModel source, target;
};

TEST_F(ReadOutPaste, ProjectPromptsFollowDefaultsAndEscapesDoNot) {
    tElementList sourceList;
    auto& from = static_cast<tVorleseElement&>(*main.CreateElement(tVorleseElement::Type, false, &sourceList, &source));
    from.SpeechRef = {"ansage", 0};
    // Seen from a\wave, the second name leads two folders up to the secret.wav in the root. The
    // file exists, so its absence from the target is not just a missing source.
    from.CharLists[0] = {{'1', {"eins", 0}}, {'2', {"..\\..\\secret", 0}}};
    from.NumberWords[0].SetEntry(5, {"fuenf", 0});
    tFileElement* to = main.CreateElement(tVorleseElement::Type, false, &list, &target);
    // Source and target belong to different projects, and WithProject is false; this is the call
    // that brings the recordings along.
    to->Assign(&from, false);
    // The references are taken over unchanged, including the one whose file is not copied.
    EXPECT_TRUE(to->IsEqual(&from));
    // Three recordings arrive: the announcement, the one from the character list and the one from
    // the number override. Neither secret.wav nor the default recording is among them.
    EXPECT_EQ(Files("b/wave"), (std::vector<std::string>{"ansage.wav", "eins.wav", "fuenf.wav"}));
    EXPECT_EQ(Files("comwave").size(), 1u);
}

// ---- Text to speech --------------------------------------------------------------------------

class TextToSpeech : public ModelTest {
protected:
    tTTSElement& Make() { return New<tTTSElement>(tTTSElement::Type); }
};

TEST_F(TextToSpeech, NewElementWritesEveryLine) {
    // Values equal to their defaults are written too. Texts such as '"German"' are expressions, so
    // the double quotes are part of the value inside the single quotes of the file.
    EXPECT_EQ(OwnLines(Make()),
              "  src 0\r\n  dst 1\r\n  srcfile '\"\"' 0\r\n  dstfile '\"\"' 0\r\n  srcexpr '\"\"'\r\n"
              "  language '\"German\"'\r\n  voice '\"Anna\"'\r\n  context '\"Text\"'\r\n  speed '5'\r\n"
              "  pitch '5'\r\n  volume '5'\r\n  pause '5'\r\n  format '0'\r\n  generate '0'\r\n  parse '1'\r\n"
              "  dictfile '\"\"' 0\r\n");
}

TEST_F(TextToSpeech, EmptiedValuesAreNotWrittenAndReadBackAsDefaults) {
    auto& e = Make();
    e.SrcFile.Name.clear();
    e.Language.clear();
    e.Speed.clear();
    e.Parse = false;
    const std::string lines = OwnLines(e);
    EXPECT_EQ(lines.find("srcfile"), std::string::npos);
    EXPECT_EQ(lines.find("language"), std::string::npos);
    // The flag has to be written even when it is off. Its default is on, so a missing line would
    // read back as true.
    EXPECT_NE(lines.find("  parse '0'\r\n"), std::string::npos);
    auto& again = Make();
    ASSERT_EQ(Load(again, Block(e)), 0);
    // An emptied value does not survive saving: its line is missing, and the new element keeps the
    // default it started with.
    EXPECT_EQ(again.SrcFile.Name, "\"\"");
    EXPECT_EQ(again.Language, "\"German\"");
    EXPECT_EQ(again.Speed, "5");
    EXPECT_FALSE(again.Parse);
}

TEST_F(TextToSpeech, Lines) {
    // A file line needs both name and folder number, and the form with "=" is refused here. Keys
    // match in either case, as DST shows; a format that is no number or a speed without a value is
    // refused.
    struct Case {
        const char* line;
        bool taken;
    } cases[] = {
        {"  srcfile 'text' 4", true}, {"  srcfile 'text'", false}, {"  srcfile 'text' x", false},
        {"  srcfile='text' 4", false}, {"  format 'x'", false},     {"  DST 0", true},
        {"  parse '0'", true},        {"  speed", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Make().ParseParam(Tokens(c.line)), c.taken) << c.line;
}

TEST_F(TextToSpeech, MemoIsOneLineAndTheDisabledStopBoxKeepsItsFlag) {
    auto& e = Make();
    e.StopOnDisconnect = true;
    // Starts as true so that the later check for false also proves that the dialog ran.
    bool enabled = true;
    dialogs.tts = [&](TTTSDlg& d) {
        enabled = d.OnDiscCheckBoxEnabled;
        // Holds all three kinds of line break. The pair CRLF must become one space, not two.
        d.QuelleMemo = "erste\r\nzweite\ndritte\rvierte";
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(10, 10));
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(e.StopOnDisconnect);
    EXPECT_EQ(e.SrcExpr, "erste zweite dritte vierte");
    EXPECT_EQ(undo.snapshots.size(), 1u);
    auto& again = Make();
    ASSERT_EQ(Load(again, Block(e)), 0);
    EXPECT_TRUE(again.IsEqual(&e));
}

TEST_F(TextToSpeech, SearchLooksAtNamesAndTextsOnly) {
    auto& e = Make();
    e.Name = "n";
    e.DictFile.Name = "lexikon";
    // "5" matches the default texts of speed, pitch, volume and pause, while the first two hits
    // come from the default voice and language despite different case.
    for (const char* hit : {"ANNA", "german", "LEXI", "5"}) EXPECT_TRUE(e.Search(hit)) << hit;
    EXPECT_FALSE(e.Search("1"));  // Dst and the other numbers are not searched
}

// ---- Background music ------------------------------------------------------------------------

class Background : public ModelTest {};

TEST_F(Background, BlockLinesAndTheHiddenStopFlag) {
    auto& e = New<tHintergrundElement>(tHintergrundElement::Type, 5, 5);
    EXPECT_EQ(OwnLines(e), "  action 0\r\n  file '\"\"' 0\r\n  volume 0\r\n");
    // The folder number is required, so a name alone is refused.
    EXPECT_FALSE(e.ParseParam(Tokens("  file 'musik'")));
    ASSERT_EQ(Load(e, "element 1 of background_type\r\n  stop_on_disconnect\r\n  file 'musik' 2\r\nend\r\n"), 0);
    dialogs.hintergrund = [](THintergrundDlg& d) {
        // Checks inside the handler see the values the element put into the dialog, before the
        // handler changes the action.
        EXPECT_EQ(d.WaveRef, (tFileRef{"musik", 2}));
        d.AktionComboBox = 1;
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(10, 10));
    EXPECT_EQ(e.Action, 1);
    // The handler does not touch the stop flag, so the value read from the block has to outlast OK
    // and be written again.
    EXPECT_TRUE(e.StopOnDisconnect);
    EXPECT_NE(Block(e).find("  stop_on_disconnect\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrix::designer::test
