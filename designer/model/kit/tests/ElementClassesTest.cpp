// The element classes built so far: their field tables, blocks, editing and file copies.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "HangUpEntryElement.h"
#include "ModelTestSupport.h"
#include "PlaceholderElements.h"
#include "ReadOutElement.h"
#include "SpeechElements.h"
#include "WordElements.h"
#include "tavrix/platform/PathMap.h"
#include "txelemenCore.h"
#include "txelemenStart.h"
#include "txelemenDatei.h"
#include "txelemenDatenbank.h"
#include "txelemenExec.h"
#include "txelemenGemischt.h"
#include "txelemenPopUp.h"
#include "txelemenSQL.h"
#include "txelemenSysFile.h"
#include "txelemenText.h"
#include "txelemenEreignis.h"
#include "txelemenFTP.h"
#include "txelemenHTTP.h"
#include "txelemenKonferenz.h"
#include "txelemenMail.h"
#include "txelemenN4H.h"

namespace tavrix::designer::test {
namespace {

// ---- Every class, every field ------------------------------------------------------------------
// Later element classes join the list below.

template <class E>
class FieldTable : public ModelTest {
protected:
    // Builds the element under the class's own type number, so the same three tests run unchanged
    // for each class of the list.
    E& Make() { return New<E>(E::Type); }
};

using ClassesWithFields =
    ::testing::Types<tWaveOutElement, tRufBeendenElement, tExchangeElement, tNotesElement, tACDElement,
                     tStartElement, tVorleseElement, tTTSElement, tHintergrundElement, tWortErkennenElement,
                     tWortVerzweigungElement,
                     tSQLElement, tExecElement, tPopUpElement, tSysFileElement, tTextElement, tDatenbankElement,
                     tDateiElement, tGemischtElement, tEreignisElement, tExtEventElement, tKonferenzElement,
                     tSMTPElement, tPOP3Element, tFTPElement, tN4HElement, tHTTPElement>;
TYPED_TEST_SUITE(FieldTable, ClassesWithFields);

// Changes one field (or one part of a file reference) of e; false when i is past the last.
template <class E>
bool ChangeField(E& e, size_t i) {
    // k numbers the changeable parts across the whole table. A file reference takes two numbers,
    // name and then folder; any other field takes one. With a string, a reference and an integer
    // in that order, i = 0 changes the string, 1 the name, 2 the folder and 3 the integer.
    size_t k = 0;
    for (const tField<E>& f : E::Fields()) {
        bool done = false;
        std::visit(
            [&](auto m) {
                auto& v = e.*m;
                using V = std::remove_cvref_t<decltype(v)>;
                // k++ has to run for a field that doesn't match as well, or the later numbers
                // would shift. The && keeps the change itself back until k reaches i.
                if constexpr (std::is_same_v<V, std::string>) done = k++ == i && (v += "x", true);
                else if constexpr (std::is_same_v<V, int32_t>) done = k++ == i && (++v, true);
                else if constexpr (std::is_same_v<V, bool>) done = k++ == i && (v = !v, true);
                else {
                    // The second k++ runs only when the name was not the part asked for, so a
                    // reference that is passed over moves k on by two.
                    if (k++ == i) done = (v.Name += "x", true);
                    else if (k++ == i) done = (++v.Folder, true);
                }
            },
            f.Value);
        // Leaving at the first hit keeps it to one change per call, which the tests need to name
        // the field that failed.
        if (done) return true;
    }
    // Ends the callers' loops, which use this function as their condition.
    return false;
}

// The changes pile up in e: in round i the parts 0 to i differ from a new element. The copy must
// first equal e and then differ once its own part i is changed again. A field missing from IsEqual
// fails the second check; one missing only from Assign fails the first.
TYPED_TEST(FieldTable, EveryFieldTakesPartInIsEqualAndAssign) {
    auto& e = this->Make();
    size_t i = 0;
    for (; ChangeField(e, i); ++i) {
        auto copy = e.Create();
        copy->Assign(&e, true);
        EXPECT_TRUE(copy->IsEqual(&e)) << i;
        auto& c = static_cast<TypeParam&>(*copy);
        // The copy has the same table, so i reaches the same part. Without a change here the
        // comparison below would say nothing about the field.
        ASSERT_TRUE(ChangeField(c, i));
        EXPECT_FALSE(c.IsEqual(&e)) << "field " << i;
    }
    // With an empty table the loop would check nothing and still pass.
    EXPECT_GT(i, 0u);
}

TYPED_TEST(FieldTable, SavedBlockReadsBackEqual) {
    auto& e = this->Make();
    // The condition does the work. Each field is moved off its initial value, so one that is lost
    // in writing or reading can't hide behind a matching default.
    for (size_t i = 0; ChangeField(e, i); ++i) {
    }
    e.Name = "n";
    auto fresh = e.Create();
    auto& f = static_cast<TypeParam&>(*fresh);
    // Load answers 0 when no line was refused, otherwise the number of the refused line.
    ASSERT_EQ(ModelTest::Load(f, ModelTest::Block(e)), 0) << ModelTest::Block(e);
    // The text comparison also covers the common lines, such as the name. It can't notice a field
    // that is never written, because both blocks would lack it; the field comparison after it
    // does.
    EXPECT_EQ(ModelTest::Block(f), ModelTest::Block(e));
    EXPECT_TRUE(FieldsEqual(f, e, TypeParam::Fields()));
}

// A line break in any text field is written as a blank and cannot start a line of its own.
TYPED_TEST(FieldTable, TextFieldsNeverBreakTheirLine) {
    for (const tField<TypeParam>& field : TypeParam::Fields()) {
        // A new element per field keeps the text with the line breaks in one field at a time, so a
        // failure points at its key.
        auto& e = this->Make();
        // Holds all three kinds of break: CR LF, a lone LF and a lone CR. Written raw, its second
        // line would close the block and its third would look like the head of another element.
        const std::string evil = "a\r\nend\nelement 2 of exec_type\rb";
        bool text = true;
        std::visit(
            [&](auto m) {
                auto& v = e.*m;
                using V = std::remove_cvref_t<decltype(v)>;
                // A file reference carries its text in Name. Number and flag fields can't hold a
                // line break and are skipped below.
                if constexpr (std::is_same_v<V, std::string>) v = evil;
                else if constexpr (std::is_same_v<V, tFileRef>) v.Name = evil;
                else text = false;
            },
            field.Value);
        if (!text) continue;
        const std::string block = ModelTest::Block(e);
        EXPECT_EQ(block.find("\r\nelement 2"), std::string::npos) << field.Key;
        // The closing "\r\nend\r\n" is 7 characters long, so the first "\r\nend" has to start at
        // size - 7. An earlier one would come from the field's text.
        EXPECT_EQ(block.find("\r\nend"), block.size() - 7) << field.Key;
        auto fresh = e.Create();
        ASSERT_EQ(ModelTest::Load(static_cast<TypeParam&>(*fresh), block), 0) << field.Key;
        // Writing what was read must give the same bytes again: the blanks put in for the breaks
        // are stable and a second save changes nothing more.
        EXPECT_EQ(ModelTest::Block(static_cast<TypeParam&>(*fresh)), block) << field.Key;
    }
}

// ---- Play element ----------------------------------------------------------------------------

class PlayElement : public ModelTest {};

// The new element's expression is a pair of double quotes, not an empty text, and is therefore
// written. The announcement has no name and gets no line.
TEST_F(PlayElement, NewElementWritesTheEmptyExpressionOnly) {
    auto& e = New<tWaveOutElement>(1);
    EXPECT_EQ(OwnLines(e), "  wavefile='\"\"' 0\r\n");
    e.Speech = {"hallo", 2};
    // An empty name suppresses the line even though the folder is 1; the name alone decides.
    e.WaveFile = {"", 1};
    EXPECT_EQ(OwnLines(e), "  speech='hallo' 2\r\n");
}

// The keyword is read in any case and words after the folder are ignored, but a missing or
// non-numeric folder refuses the line. A name of 300 characters is cut to 255.
TEST_F(PlayElement, Lines) {
    const std::string longName(300, 's');
    struct Case {
        std::string line;
        bool taken;
        std::string speech;
        int folder;
    } cases[] = {
        {"  speech='gruss' 1", true, "gruss", 1},
        {"  SPEECH = 'gruss' 1 extra", true, "gruss", 1},
        {"  speech='gruss'", false, "", 0},
        {"  speech='gruss' x", false, "", 0},
        {"  speech 'gruss' 1", false, "", 0},
        {"  speech='" + longName + "' 3", true, longName.substr(0, 255), 3},
    };
    for (const Case& c : cases) {
        // Starting from a new element, a refused line must leave the empty name and folder 0, so a
        // name taken before the folder proved bad would show up.
        tWaveOutElement e(&main);
        EXPECT_EQ(e.ParseParam(Tokens(c.line)), c.taken) << c.line;
        EXPECT_EQ(e.Speech.Name, c.speech);
        EXPECT_EQ(e.Speech.Folder, c.folder);
    }
    tWaveOutElement e(&main);
    ASSERT_TRUE(e.ParseParam(Tokens("wavefile='\"liste\"' 2")));
    // Only the outer single quotes belong to the file format. The double quotes are part of the
    // expression and stay in the value.
    EXPECT_EQ(e.WaveFile, (tFileRef{"\"liste\"", 2}));
}

TEST_F(PlayElement, SearchByAnnouncementOrExpressionInAnyCase) {
    auto& e = New<tWaveOutElement>(1);
    // Replaces the default name "Ansage abspielen", in which the search for "Ansage" below would
    // otherwise succeed.
    e.Name = "x";
    e.Speech = {"Begruessung", 0};
    e.WaveFile = {"\"Musik\" + Var$", 0};
    for (const char* hit : {"GRUESS", "musik", "VAR$", "x"}) EXPECT_TRUE(e.Search(hit)) << hit;
    for (const char* miss : {"", "Ansage", "zz"}) EXPECT_FALSE(e.Search(miss)) << miss;
}

TEST_F(PlayElement, EditTakesTheDialogBack) {
    auto& e = New<tWaveOutElement>(1, 100, 100);
    e.WaveFile = {"\"a\"", 1};
    // The script runs inside Edit. Its checks see what the element put into the dialog, and its
    // assignments are what Edit takes back after OK.
    dialogs.play = [&](TPlayDlg& d) {
        EXPECT_EQ(d.BezeichnerEdit, "Ansage abspielen");
        EXPECT_EQ(d.WaveFolders, project.WaveFolders);
        EXPECT_EQ(d.WaveFileEdit, "\"a\"");
        d.BezeichnerEdit = std::string(45, 'n');
        // The announcement comes back as one reference. The expression is put together from two
        // places: the text from WaveFileEdit and only the folder from WaveRef, so the name
        // "ignored" must not appear in the element.
        d.SpeechRef = {"neu", 2};
        d.WaveFileEdit = "\"b\"";
        d.WaveRef = {"ignored", 3};
        return tDialogResult::OK;
    };
    // (10, 10) lies outside the picture at (100, 100): Edit answers false and opens no dialog.
    EXPECT_FALSE(e.Edit(10, 10));
    EXPECT_EQ(dialogs.shown, 0);
    EXPECT_TRUE(e.Edit(120, 120));
    // The 45 characters typed are cut to 40, the same limit that applies when a name is read from
    // a file.
    EXPECT_EQ(e.Name, std::string(40, 'n'));
    EXPECT_EQ(e.Speech, (tFileRef{"neu", 2}));
    EXPECT_EQ(e.WaveFile, (tFileRef{"\"b\"", 3}));
    ASSERT_EQ(undo.snapshots.size(), 1u);
    EXPECT_EQ(undo.elements[0], &e);
    // The snapshot must be taken before the dialog's values are stored. It still has the empty
    // announcement, which is what an undo has to restore.
    EXPECT_EQ(static_cast<tWaveOutElement&>(*undo.snapshots[0]).Speech.Name, "");
}

// Pasting into another project copies the announcement along, and only where it must.
class PlayPaste : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Process id and test name give each test its own directory, so tests running at the same
        // time don't disturb each other's files.
        root = std::filesystem::path(::testing::TempDir()) /
               ("designer_paste_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process id may have left, since the tests
        // compare complete directory listings.
        std::filesystem::remove_all(root);
        for (const char* dir : {"a/wave", "a/wavein", "b/wave", "b/wavein", "comwave"})
            std::filesystem::create_directories(root / dir);
        paths = std::make_unique<platform::PathMapper>(root.string());
        source.BuildFolderLists("a\\", "");
        source.Paths = paths.get();
        target.BuildFolderLists("b\\", "");
        target.Paths = paths.get();
        // Each file contains its own relative path, so a copy shows which file it was made from.
        // secret.wav lies above the projects' folders and must not be reached.
        for (const char* f : {"a/wave/gruss.wav", "a/wavein/rec.wav", "comwave/common.wav", "secret.wav"})
            std::ofstream(root / f) << f;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Pastes a play element with the announcement from source into target.
    void Paste(const tFileRef& speech) {
        tElementList sourceList;
        // The two elements differ in their project. That difference is what makes the assignment
        // below look for files to copy.
        tFileElement* from = main.CreateElement(1, false, &sourceList, &source);
        static_cast<tWaveOutElement*>(from)->Speech = speech;
        tFileElement* to = main.CreateElement(1, false, &list, &target);
        // The paste passes false to Assign, whereas the snapshots in these tests pass true.
        to->Assign(from, false);
        // The reference itself is taken over unchanged, even where no file follows it. From then
        // on it is resolved in the target's folders.
        EXPECT_EQ(static_cast<tWaveOutElement*>(to)->Speech, speech);
    }
    std::vector<std::string> Files(const char* dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root / dir))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order; sorting makes the result comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path root;
    std::unique_ptr<platform::PathMapper> paths;
    tProjectModel source, target;
};

TEST_F(PlayPaste, ProjectFilesFollowUnderTheWaveName) {
    // Whatever extension the reference has, the file looked for is the .wav: "gruss.mp3" copies
    // gruss.wav, and "rec" without an extension copies rec.wav. Folder 0 is the project's wave
    // folder, folder 1 its wavein folder.
    Paste({"gruss.mp3", 0});
    EXPECT_EQ(Files("b/wave"), std::vector<std::string>{"gruss.wav"});
    std::ifstream in(root / "b/wave/gruss.wav");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "a/wave/gruss.wav");
    Paste({"rec", 1});
    EXPECT_EQ(Files("b/wavein"), std::vector<std::string>{"rec.wav"});
}

TEST_F(PlayPaste, NothingIsCopiedWhereThePathsAgreeOrLeadOutside) {
    Paste({"common", 2});                     // the same common folder
    Paste({"c:\\x\\gruss.wav", 3});          // explicit path
    // Two steps up from a/wave is the root, where secret.wav does exist. Nothing is copied because
    // of the path, not because the file is missing.
    Paste({"..\\..\\secret", 0});             // climbs out of the folder
    // This too names an existing file, a/wavein/rec.wav. A reference has to stay inside the folder
    // its number selects.
    Paste({"..\\wavein\\rec", 0});         // into another folder of the project
    Paste({"\\secret", 0});                   // rooted
    Paste({"missing", 0});                    // no such file: not reported
    // Checked once after all six pastes, so a single stray copy from any of them fails here.
    EXPECT_TRUE(Files("b/wave").empty());
    EXPECT_TRUE(Files("b/wavein").empty());
    EXPECT_EQ(Files("comwave"), std::vector<std::string>{"common.wav"});
}

// A snapshot belongs to the same project as its element, so its references already lead to the
// right files and taking one for undo must leave the disk alone.
TEST_F(PlayPaste, ASnapshotInTheSameProjectCopiesNothing) {
    tFileElement* e = main.CreateElement(1, false, &list, &source);
    static_cast<tWaveOutElement*>(e)->Speech = {"gruss", 0};
    auto snapshot = e->Create();
    snapshot->Assign(e, true);
    EXPECT_EQ(Files("a/wave"), std::vector<std::string>{"gruss.wav"});
    EXPECT_TRUE(Files("b/wave").empty());
}

TEST_F(PlayPaste, FileNamesResolveInTheirLists) {
    tFileElement* e = main.CreateElement(1, false, &list, &source);
    // Only the last extension is replaced: "x.y.mp3" becomes "x.y.wav", not "x.wav". A folder
    // number outside the list, here 3 or -1, gives an empty name.
    EXPECT_EQ(e->WaveFileName({"x.y.mp3", 1}), "a\\wavein\\x.y.wav");
    EXPECT_EQ(e->WaveFileName({"x", 3}), "");
    EXPECT_EQ(e->WaveFileName({"x", -1}), "");
    // Fax names are given the extension .sff in the same way, while database names below keep the
    // one they have.
    EXPECT_EQ(e->FaxFileName({"f.tif", 1}), "comsff\\f.sff");
    EXPECT_EQ(e->DatabaseFileName({"kunden.dbf", 0}), "a\\db\\kunden.dbf");
    EXPECT_EQ(e->DatabaseFileName({"kunden.dbf", 2}), "");
    // Without a project there are no folder lists to resolve in; the answer is an empty name, not
    // a crash.
    e->Project = nullptr;
    EXPECT_EQ(e->WaveFileName({"x", 0}), "");
}

// ---- Hang-up element -------------------------------------------------------------------------

class HangUp : public ModelTest {
protected:
    tRufBeendenElement& Make() { return New<tRufBeendenElement>(5, 100, 100); }
    void Answer(const char* name, const char* seconds, tDialogResult result) {
        // The arguments are captured by copy because the script runs later, inside Edit, when this
        // call has long returned. Each script also checks that the dialog opens with the initial 3
        // seconds.
        dialogs.rufBeenden = [=](TRufBeendenDlg& d) {
            EXPECT_EQ(d.SekEdit, "3");
            d.BezeichnerEdit = name;
            d.SekEdit = seconds;
            return result;
        };
    }
};

TEST_F(HangUp, TimeoutLine) {
    auto& e = Make();
    EXPECT_EQ(OwnLines(e), "  timeout=3\r\n");
    ASSERT_TRUE(e.ParseParam(Tokens("timeout = 0")));
    EXPECT_EQ(OwnLines(e), "  timeout=0\r\n");
    // Stricter than the play element's lines: the equals sign is required and nothing may follow
    // the number. A refused line leaves the 0 read before.
    for (const char* bad : {"timeout 5", "timeout=5 6", "timeout=x"}) EXPECT_FALSE(e.ParseParam(Tokens(bad))) << bad;
    EXPECT_EQ(e.Timeout, 0);
    EXPECT_FALSE(e.Search("3"));
}

// An undo is recorded only when OK brings a valid and different value. Seconds that are not an
// integer, such as "7 s" or an empty text, drop the whole edit, so the new name is lost as well;
// -2 is an integer and is taken.
TEST_F(HangUp, EditRecordsAnUndoOnlyForAChange) {
    struct Case {
        const char* name;
        const char* seconds;
        tDialogResult result;
        size_t undos;
        const char* nameAfter;
        int timeoutAfter;
    } cases[] = {
        {"Auflegen", "3", tDialogResult::OK, 1, "Auflegen", 3},
        {"Ruf beenden", "3", tDialogResult::OK, 0, "Ruf beenden", 3},
        {"Auflegen", "7", tDialogResult::Cancel, 0, "Ruf beenden", 3},
        {"Auflegen", "7 s", tDialogResult::OK, 0, "Ruf beenden", 3},
        {"Auflegen", "", tDialogResult::OK, 0, "Ruf beenden", 3},
        {"Ruf beenden", "-2", tDialogResult::OK, 1, "Ruf beenden", -2},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty list and no snapshots, so the count belongs to this case
        // alone.
        list.FreeAll();
        undo.snapshots.clear();
        auto& e = Make();
        Answer(c.name, c.seconds, c.result);
        // True means that the point hit the element. It says nothing about whether a value
        // changed, so it also holds for Cancel and for bad input.
        EXPECT_TRUE(e.Edit(125, 125)) << c.seconds;
        EXPECT_EQ(undo.snapshots.size(), c.undos) << c.name << " " << c.seconds;
        EXPECT_EQ(e.Name, c.nameAfter);
        EXPECT_EQ(e.Timeout, c.timeoutAfter);
    }
}

// ---- Hang-up entry ---------------------------------------------------------------------------

class HangUpEntry : public ModelTest {};

// The name line is accepted but its value is dropped, so a file with another name still loads. The
// form is checked all the same: without the equals sign the line is refused.
TEST_F(HangUpEntry, AlwaysCalledAufgelegt) {
    auto& e = New<tAufgelegtElement>(24);
    for (const char* line : {"name='Sonstwas'", "NAME = ''"}) {
        EXPECT_TRUE(e.ParseParam(Tokens(line)));
        EXPECT_EQ(e.Name, "Aufgelegt");
    }
    EXPECT_FALSE(e.ParseParam(Tokens("name 'x'")));
    EXPECT_FALSE(e.ParseParam(Tokens("action 1")));
    EXPECT_EQ(OwnLines(e), "");
}

TEST_F(HangUpEntry, OnlyTheGotoOutputAndNoIncomingLink) {
    auto& e = New<tAufgelegtElement>(24, 100, 100);
    auto& other = New(1);
    // Sets a link that the unlinking hit below could remove. (150, 125) is the corner of the error
    // connector on other elements; here it must answer 0 and leave the link alone.
    e.ErrorElement = &other;
    EXPECT_EQ(e.HitTestOutput(150, 125, true), 0);
    EXPECT_FALSE(e.ErrorOutputHit);
    EXPECT_EQ(e.ErrorElement, &other);
    EXPECT_EQ(e.HitTestOutput(125, 170, false), 1);
    e.SetLink(&other);
    EXPECT_EQ(e.NextElement, &other);
    // (125, 125) is the middle of the picture, where an ordinary element accepts a link.
    EXPECT_FALSE(e.AcceptsLink(125, 125, false));
    EXPECT_FALSE(e.AcceptsLink(125, 125, true));
}

TEST_F(HangUpEntry, EditOpensNothing) {
    auto& e = New<tAufgelegtElement>(24, 100, 100);
    // The hit is still reported as true, although there is nothing to edit.
    EXPECT_TRUE(e.Edit(125, 125));
    EXPECT_FALSE(e.Edit(10, 10));
    EXPECT_EQ(dialogs.shown, 0);
    EXPECT_TRUE(undo.snapshots.empty());
}

// ---- Placeholders ----------------------------------------------------------------------------

class Placeholders : public ModelTest {
protected:
    // Opens the element's dialog with a script that picks action and, where the dialog has
    // the box, the stop flag.
    void Answer(int action, bool stop, tDialogResult result = tDialogResult::OK) {
        // All three dialogs get a script because the tests go through the types 40, 41 and 46 with
        // one call. Only the last dialog has the stop box to set.
        dialogs.exchange = [=](TexchangeDlg& d) { return Pick(d, action, result); };
        dialogs.notes = [=](TnotesDlg& d) { return Pick(d, action, result); };
        dialogs.acd = [=](TACDDlg& d) {
            d.OnDiscCheckBox = stop;
            return Pick(d, action, result);
        };
    }
    template <class Dlg>
    static tDialogResult Pick(Dlg& d, int action, tDialogResult result) {
        // On opening, the page shown must match the selected action.
        EXPECT_EQ(d.Notebook1PageIndex, d.AktionComboBox);
        d.AktionComboBox = action;
        return result;
    }
};

TEST_F(Placeholders, NewExchangeWritesActionZero) {
    auto& e = New(40);
    EXPECT_EQ(OwnLines(e), "  action 0\r\n");
    // This line has no equals sign, unlike timeout; "action=2" is refused. The action is written
    // even when it is 0.
    EXPECT_TRUE(e.ParseParam(Tokens("ACTION 2")));
    EXPECT_FALSE(e.ParseParam(Tokens("action=2")));
    EXPECT_FALSE(e.ParseParam(Tokens("action two")));
    EXPECT_EQ(OwnLines(e), "  action 2\r\n");
}

TEST_F(Placeholders, StopFlagSurvivesEditWhereTheDialogHasNoBox) {
    for (int type : {40, 41, 46}) {
        list.FreeAll();
        tFileElement& e = New(type, 100, 100);
        // The flag is set as if read from a file. The unticked box then clears it for type 46,
        // while the other two dialogs know nothing of it and Edit has to preserve it.
        ASSERT_TRUE(e.ParseParam(Tokens("stop_on_disconnect")));
        Answer(0, false);
        EXPECT_TRUE(e.Edit(120, 120));
        EXPECT_EQ(e.StopOnDisconnect, type != 46) << type;
        EXPECT_EQ(Block(e).find("stop_on_disconnect") != std::string::npos, type != 46) << type;
    }
}

TEST_F(Placeholders, AnotherActionRecordsAnUndoEvent) {
    for (int type : {40, 41, 46}) {
        list.FreeAll();
        undo.snapshots.clear();
        tFileElement& e = New(type, 100, 100);
        Answer(0, false);
        e.Edit(120, 120);
        EXPECT_TRUE(undo.snapshots.empty()) << type;
        // Had the cancelled edit stored action 2 after all, the following OK with 2 would find no
        // change and record nothing, so the last count also proves that Cancel leaves the element
        // alone.
        Answer(2, false, tDialogResult::Cancel);
        e.Edit(120, 120);
        EXPECT_TRUE(undo.snapshots.empty()) << type;
        Answer(2, false);
        e.Edit(120, 120);
        EXPECT_EQ(undo.snapshots.size(), 1u) << type;
        EXPECT_EQ(OwnLines(e), "  action 2\r\n");
    }
}

TEST_F(Placeholders, FoundByNameOnly) {
    tFileElement& e = New(46);
    e.ParseParam(Tokens("action 1"));
    EXPECT_TRUE(e.Search("acd"));
    // The action is 1 at this point, yet its number is not searched.
    EXPECT_FALSE(e.Search("1"));
}

}  // namespace
}  // namespace tavrix::designer::test
