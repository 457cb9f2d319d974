// The word recognition and word branch elements: blocks, editing, and the branch's row of
// exits with its hit tests, hints and links.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ModelTestSupport.h"
#include "RecordingCanvas.h"
#include "WordElements.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::designer::test {
namespace {

// ---- Word recognition ------------------------------------------------------------------------

class WordElement : public ModelTest {
protected:
    tWortErkennenElement& Make() { return New<tWortErkennenElement>(tWortErkennenElement::Type); }
};

// The speech line appears although nothing was set, because its default text is a pair of quotes;
// the other four lines have no write rule.
TEST_F(WordElement, NewElementWritesItsFiveLines) {
    EXPECT_EQ(OwnLines(Make()), "  speech='\"\"' 0\r\n  context=''\r\n  timeout=5\r\n  border=0\r\n  maxerror=3\r\n");
}

TEST_F(WordElement, WordsKeepTheirOrderBesideTheDynamicVocabulary) {
    auto& e = Make();
    // The word lines are mixed with other fields on purpose: their order must survive, and they
    // must end up together when saved.
    ASSERT_EQ(Load(e, "element 1 of word_type\r\n  word='drei'\r\n  wordlistvar='liste'\r\n  word='eins'\r\n"
                      "  dynamic_words\r\n  word='zwei'\r\n  variable='a\\'b'\r\n  reacttime='500'\r\n"
                      "  dtmfsense='0'\r\nend\r\n"),
              0);
    EXPECT_EQ(e.Words, (std::vector<std::string>{"drei", "eins", "zwei"}));
    EXPECT_EQ(e.Variable, "a'b");
    // reacttime and dtmfsense were loaded with their default values, so they are missing from the
    // saved lines.
    EXPECT_EQ(OwnLines(e),
              "  speech='\"\"' 0\r\n  variable='a\\'b'\r\n  wordlistvar='liste'\r\n  word='drei'\r\n  word='eins'\r\n"
              "  word='zwei'\r\n  context=''\r\n  timeout=5\r\n  border=0\r\n  maxerror=3\r\n  dynamic_words\r\n");
    // Loads the saved block into a second element and compares. Removing one word must then break
    // the equality, which shows that IsEqual looks beyond the field table.
    auto& again = Make();
    ASSERT_EQ(Load(again, Block(e)), 0);
    EXPECT_TRUE(again.IsEqual(&e));
    again.Words.pop_back();
    EXPECT_FALSE(again.IsEqual(&e));
    EXPECT_TRUE(e.Search("ZWE"));
}

TEST_F(WordElement, NumbersAreConvertedBeforeAnythingIsTaken) {
    auto& e = Make();
    // The name is valid and only one number is not, so a name that got through would show that
    // fields were taken too early.
    dialogs.wort = [](TWortDlg& d) {
        d.BezeichnerEdit = "neu";
        d.SchwellwertEdit = "viel";
        return tDialogResult::OK;
    };
    // Edit reports true even though the input was refused; the unchanged name and the missing undo
    // snapshot show the refusal.
    ASSERT_TRUE(e.Edit(10, 10));
    EXPECT_NE(e.Name, "neu");
    EXPECT_TRUE(undo.snapshots.empty());
}

TEST_F(WordElement, AReactionTimeThatIsNoNumberReachesTheDialogAs500) {
    auto& e = Make();
    // Sets the text by a parsed line, as a loaded file would, because the dialog itself can only
    // deliver a number.
    ASSERT_TRUE(e.ParseParam(Tokens("  reacttime='bald'")));
    int shown = 0;
    dialogs.wort = [&](TWortDlg& d) {
        shown = d.ReactTime;
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(10, 10));
    EXPECT_EQ(shown, 500);
    // Confirming the dialog unchanged is enough to replace the stored text by the number shown.
    EXPECT_EQ(e.ReactTime, "500");
    EXPECT_EQ(undo.snapshots.size(), 1u);
}

// Pasting into another project copies the five announcement and tone files.
TEST_F(WordElement, PasteCopiesItsFilesWherePathsDiffer) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folders.
    const auto root = std::filesystem::path(::testing::TempDir()) / ("designer_word_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    for (const char* dir : {"a/wave", "a/wavein", "b/wave", "b/wavein", "comwave"})
        std::filesystem::create_directories(root / dir);
    // Three files lie in the source project's wave folder, one in its wavein and one in the common
    // folder.
    for (const char* f : {"a/wave/frage.wav", "a/wavein/piep.wav", "comwave/ton.wav", "a/wave/hilfe.wav",
                          "a/wave/falsch.wav"})
        std::ofstream(root / f) << f;
    platform::PathMapper paths(root.string());
    tProjectModel source, target;
    source.BuildFolderLists("a\\", "");
    source.Paths = &paths;
    target.BuildFolderLists("b\\", "");
    target.Paths = &paths;
    // Both elements go through the same steps, since each has its own Assign with the same five
    // references.
    for (int type : {tWortErkennenElement::Type, tWortVerzweigungElement::Type}) {
        tElementList sourceList, targetList;
        auto* from = main.CreateElement(type, false, &sourceList, &source);
        ASSERT_TRUE(from->ParseParam(Tokens("  speech='frage' 0")));
        ASSERT_TRUE(from->ParseParam(Tokens("  signal='piep' 1")));
        ASSERT_TRUE(from->ParseParam(Tokens("  signal2='ton' 2")));
        ASSERT_TRUE(from->ParseParam(Tokens("  timeout_help='hilfe' 0")));
        // This name carries its own path, written with doubled backslashes for the quoted form
        // inside a C++ literal.
        ASSERT_TRUE(from->ParseParam(Tokens("  error_help='..\\\\a\\\\wave\\\\falsch' 0")));
        main.CreateElement(type, false, &targetList, &target)->Assign(from, false);
        std::vector<std::string> copied;
        for (const char* dir : {"b/wave", "b/wavein"})
            for (const auto& entry : std::filesystem::directory_iterator(root / dir))
                copied.push_back(std::string(dir) + "/" + entry.path().filename().string());
        std::sort(copied.begin(), copied.end());
        // Three of the five arrive: neither the file from the common folder nor the one named with
        // a path shows up in the target's folders.
        EXPECT_EQ(copied, (std::vector<std::string>{"b/wave/frage.wav", "b/wave/hilfe.wav", "b/wavein/piep.wav"}))
            << type;
        // Empties the target folders, so that the second type cannot pass on files the first one
        // copied.
        for (const char* dir : {"b/wave", "b/wavein"})
            for (const auto& entry : std::filesystem::directory_iterator(root / dir)) std::filesystem::remove(entry);
    }
    std::filesystem::remove_all(root);
}

// ---- Word branch -----------------------------------------------------------------------------

class WordBranch : public ModelTest {
protected:
    // The exit coordinates expected further down are worked out from this default position of 100,
    // 100.
    tWortVerzweigungElement& Make(int x = 100, int y = 100) {
        return New<tWortVerzweigungElement>(tWortVerzweigungElement::Type, x, y);
    }
};

TEST_F(WordBranch, RowOfExitsUnderThePicture) {
    auto& e = Make();
    EXPECT_TRUE(e.ShownExits().empty());
    e.Words[3] = "drei";
    e.Words[17] = "siebzehn";
    auto exits = e.ShownExits();
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(exits[0].Label, "3");
    EXPECT_EQ(exits[1].Label, "h");
    // Two exits of 12 make a row of 24 under a picture 50 wide: 100 + (50 - 24) / 2 = 113. The top
    // is 100 + 50 + 32 = 182.
    EXPECT_EQ((std::array{exits[0].Left, exits[0].Top, exits[0].Right, exits[0].Bottom}),
              (std::array{113, 182, 125, 194}));
    EXPECT_EQ((std::array{exits[1].Left, exits[1].Top, exits[1].Right, exits[1].Bottom}),
              (std::array{125, 182, 137, 194}));
    // Label boxes are 16 wide and the exits 12, so neighbouring labels overlap by 4.
    EXPECT_EQ((std::array{exits[0].LabelLeft, exits[0].LabelTop, exits[0].LabelRight, exits[0].LabelBottom}),
              (std::array{113, 166, 129, 182}));
    EXPECT_EQ((std::array{exits[1].LabelLeft, exits[1].LabelTop, exits[1].LabelRight, exits[1].LabelBottom}),
              (std::array{125, 166, 141, 182}));
    EXPECT_EQ(exits[0].LinkStart, (tPoint{119, 188}));
    EXPECT_EQ(exits[1].LinkStart, (tPoint{131, 188}));

    e.TimeoutType = 1;
    exits = e.ShownExits();
    ASSERT_EQ(exits.size(), 3u);
    // The third exit widens the row to 36 and moves all of them: 100 + (50 - 36) / 2 = 107.
    EXPECT_EQ(exits[0].Left, 107);
    EXPECT_EQ(exits[2].Label, "E");
    EXPECT_EQ(exits[2].Number, tWortVerzweigungElement::EndExit);
    // These are the first and the last number that become a letter.
    EXPECT_EQ(tWortVerzweigungElement::ExitLabel(10), "a");
    EXPECT_EQ(tWortVerzweigungElement::ExitLabel(31), "v");
}

// Painted at zoom 100 and 200: a label and a picture per shown exit where ShownExits puts them,
// the base connector not at all, and links only from exits that have a target.
TEST_F(WordBranch, PaintsItsRowOfExitsAndTheirLinks) {
    auto& e = Make();
    // The second picture's id, 2, is what picks the exits out of the recorded pictures below.
    const tPicture pic{1, 50, 50}, out{2, 12, 12};
    e.Picture = &pic;
    e.OutputPicture = &out;
    e.Words[3] = "drei";
    e.Words[17] = "siebzehn";
    e.TimeoutType = 1;
    auto& target = New<tWortVerzweigungElement>(tWortVerzweigungElement::Type, 400, 400);
    e.Targets[17] = &target;
    // Taken once in diagram units; the canvas values must be these times the zoom.
    const auto exits = e.ShownExits();
    for (int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        project.Zoom = zoom;
        RecordingCanvas canvas;
        e.PaintOutputs(canvas, false);
        const auto pictures = canvas.Pictures(2);
        // Equal counts also show that no further output picture, such as the goto connector, was
        // painted.
        ASSERT_EQ(pictures.size(), exits.size());
        ASSERT_EQ(canvas.texts.size(), exits.size());
        for (size_t k = 0; k < exits.size(); ++k) {
            EXPECT_EQ(canvas.texts[k].Text, exits[k].Label);
            EXPECT_EQ(pictures[k].Box.Left, exits[k].Left * zoom / 100);
            EXPECT_EQ(pictures[k].Box.Top, exits[k].Top * zoom / 100);
            EXPECT_EQ(canvas.texts[k].Box.Top, exits[k].LabelTop * zoom / 100);
        }
    }
    // LinkStart is in diagram units, so the lines can be compared with it directly only at zoom
    // 100.
    project.Zoom = 100;
    RecordingCanvas links;
    e.PaintLinks(links, false);
    auto startsAt = [&](tPoint p) {
        return std::any_of(links.lines.begin(), links.lines.end(), [&](const auto& l) { return l.From == p; });
    };
    // Only slot 17 has a target. The link has to start at the second exit, which proves that
    // unlinked exits still count for the position.
    EXPECT_TRUE(startsAt(exits[1].LinkStart));
    EXPECT_FALSE(startsAt(exits[0].LinkStart));
    EXPECT_FALSE(startsAt(exits[2].LinkStart));
}

TEST_F(WordBranch, PressesHintsAndLinks) {
    auto& e = Make();
    auto& seventeen = New(1, 400, 400);
    auto& end = New(1, 500, 500);
    e.Words[3] = "drei";
    e.Words[17] = "siebzehn";
    e.Targets[17] = &seventeen;
    // The shared column: the left exit takes the press, the right one shows its target.
    EXPECT_EQ(e.HitTestOutput(125, 188, false), 1);
    EXPECT_EQ(e.HitOutput, 3);
    EXPECT_TRUE(e.HintTargetAt(125, 188, true));
    EXPECT_EQ(e.HintTarget, &seventeen);
    // The base goto output is neither hit nor a hint source.
    const tPoint go = e.GotoConnectorTopLeft();
    // A press beside the exits gives 0 and resets HitOutput, which still held 3 from the press
    // before.
    EXPECT_EQ(e.HitTestOutput(go.X + 1, go.Y + 1, false), 0);
    EXPECT_EQ(e.HitOutput, -1);
    EXPECT_FALSE(e.HintTargetAt(go.X + 1, go.Y + 1, true));

    e.TimeoutType = 1;  // row: 107 .. 143, the end exit from 131
    EXPECT_EQ(e.HitTestOutput(140, 188, false), 1);
    EXPECT_EQ(e.HitOutput, tWortVerzweigungElement::EndExit);
    // The press just before chose the end exit, so the link goes into NextElement and not into a
    // word slot.
    e.SetLink(&end);
    EXPECT_EQ(e.NextElement, &end);
    EXPECT_EQ(e.HitTestOutput(140, 188, false), 2);

    // The same point hit word 3 earlier; the end exit has since moved the row 6 to the left.
    // Unlinking answers 2 because a link was there.
    EXPECT_EQ(e.HitTestOutput(125, 188, true), 2);  // word 17's exit now spans 119..131
    EXPECT_EQ(e.HitOutput, 17);
    EXPECT_EQ(e.Targets[17], nullptr);
    // The exit stays chosen after unlinking, so the link can be set again without another press.
    e.SetLink(&seventeen);
    EXPECT_EQ(e.Targets[17], &seventeen);
}

TEST_F(WordBranch, NewBlockAndWordLines) {
    auto& e = Make();
    std::string expected = "  speech='\"\"' 0\r\n";
    for (int i = 0; i < 32; ++i) expected += "  on " + std::to_string(i) + " '' goto 0\r\n";
    expected += "  context=''\r\n  timeout=5\r\n  timeout_type=0\r\n  error_type=0\r\n  border=0\r\n  maxerror=3\r\n";
    EXPECT_EQ(OwnLines(e), expected);

    // The refused lines cover a slot number past either end, a missing goto, and a target, mask or
    // slot number that is no number. Keywords are accepted in any case.
    struct Case {
        const char* line;
        bool taken;
    } cases[] = {
        {"  on 5 'fuenf' goto 0 1026", true}, {"  on 6 'sechs' goto 2", true}, {"  on 7 goto 3", true},
        {"  ON 8 'acht' GOTO 0", true},       {"  on 32 'x' goto 0", false},   {"  on -1 'x' goto 0", false},
        {"  on 9 'x' to 0", false},           {"  on 9 'x' goto y", false},    {"  on 9 'x' goto 0 z", false},
        {"  on x goto 1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(e.ParseParam(Tokens(c.line)), c.taken) << c.line;
    EXPECT_EQ(e.DtmfMasks[5], 1026);
    EXPECT_EQ(e.Words[7], "");
    // The line said "goto 3"; positions are kept counting from 0.
    EXPECT_EQ(e.TargetIndexes[7], 2);
    EXPECT_EQ(e.TargetIndexes[6], 1);
    const std::string lines = OwnLines(e);
    // Word 6 was read with "goto 2" but is saved with 0, because ResolveLinks has not run and the
    // pointer is still null.
    EXPECT_NE(lines.find("  on 5 'fuenf' goto 0 1026\r\n  on 6 'sechs' goto 0\r\n"), std::string::npos);
}

TEST_F(WordBranch, ClearedWordsKeepTheirTargets) {
    auto& e = Make();
    auto& target = New(1, 400, 400);  // number 2 in the list
    e.Words[3] = "drei";
    e.Targets[3] = &target;
    EXPECT_NE(OwnLines(e).find("  on 3 'drei' goto 2\r\n"), std::string::npos);
    e.Words[3].clear();
    // An empty word hides its exit but keeps its target, so a new word in the same slot brings the
    // link back.
    EXPECT_TRUE(e.ShownExits().empty());
    EXPECT_NE(OwnLines(e).find("  on 3 '' goto 2\r\n"), std::string::npos);
    e.Words[3] = "wieder";
    ASSERT_EQ(e.ShownExits().size(), 1u);
    EXPECT_EQ(e.ShownExits()[0].Target, &target);

    // The end exit hides with the time-out type, the goto line stays.
    e.NextElement = &target;
    e.TimeoutType = 1;
    EXPECT_EQ(e.ShownExits().size(), 2u);
    e.TimeoutType = 0;
    EXPECT_EQ(e.ShownExits().size(), 1u);
    // The goto line comes from NextElement, whatever the time-out type is.
    EXPECT_NE(Block(e).find("  goto 2\r\n"), std::string::npos);

    // Reading back resolves the word targets by position.
    auto& again = Make();
    ASSERT_EQ(Load(again, Block(e)), 0);
    // Loading alone only fills the indexes; the pointers asserted next come from this call. It
    // resolves "goto 2" against the same list, so it finds the same element.
    ASSERT_TRUE(again.ResolveLinks());
    EXPECT_EQ(again.Targets[3], &target);
    EXPECT_EQ(again.NextElement, &target);
}

TEST_F(WordBranch, DeletingAndRemappingReachAllSlots) {
    auto& e = Make();
    auto& a = New(1, 400, 400);
    auto& b = New(1, 500, 500);
    e.Targets[0] = &a;   // an empty word's slot
    e.Targets[31] = &a;
    e.Words[4] = "vier";
    e.Targets[4] = &b;
    // With Clear false the link is only reported, as the next line checks.
    EXPECT_TRUE(e.RemoveLinkTo(&a, false));
    EXPECT_EQ(e.Targets[0], &a);
    // After the remapping slots 0, 4 and 31 all lead to b, so the removal below has to clear
    // several slots at once, the first and the last among them.
    tElementMapping mapping{{&a, &b}};
    e.RemapLinks(mapping);
    EXPECT_EQ(e.Targets[0], &b);
    EXPECT_EQ(e.Targets[31], &b);
    EXPECT_TRUE(e.RemoveLinkTo(&b, true));
    EXPECT_EQ(e.Targets[0], nullptr);
    EXPECT_EQ(e.Targets[4], nullptr);
    EXPECT_EQ(e.Targets[31], nullptr);
    EXPECT_FALSE(e.RemoveLinkTo(&b, true));
}

TEST_F(WordBranch, SearchLooksAtWordsAndTextsButNotTheReactionTime) {
    auto& e = Make();
    e.Name = "n";
    e.Words[30] = "Dreissig";
    e.TimeoutHelpRef.Name = "zeitHilfe";
    e.WaveOffset = "offs";
    e.ReactTime = "777";
    // The pair of quotes is found in the speech field's default text, the others in a word, a help
    // file name and the wave offset, each regardless of case.
    for (const char* hit : {"DREISS", "hilfe", "OFFS", "\"\""}) EXPECT_TRUE(e.Search(hit)) << hit;
    EXPECT_FALSE(e.Search("777"));
}

TEST_F(WordBranch, EditTakesWordsAndMasksButNeverTargets) {
    auto& e = Make();
    auto& target = New(1, 400, 400);
    e.Targets[2] = &target;
    dialogs.wortVerzweigung = [](TWortVerzweigungDlg& d) {
        // 40 characters go in to show the cut to 32.
        d.WoerterStringGrid[2] = std::string(40, 'w');
        d.WoerterMasks[2] = 0x10000;
        d.DauerEndeRadioButton = true;
        // Both buttons are set by hand as no real dialog links them; only DauerAnsageRadioButton
        // is read back.
        d.DauerAnsageRadioButton = false;
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(110, 110));
    EXPECT_EQ(e.Words[2], std::string(32, 'w'));
    EXPECT_EQ(e.DtmfMasks[2], 0x10000);
    EXPECT_EQ(e.TimeoutType, 1);
    EXPECT_EQ(e.Targets[2], &target);
    EXPECT_EQ(undo.snapshots.size(), 1u);

    dialogs.wortVerzweigung = [](TWortVerzweigungDlg& d) {
        d.WoerterStringGrid[5] = "neu";
        // One number that cannot be read is enough to refuse the new word as well.
        d.MaxfehlerEdit = "oft";
        return tDialogResult::OK;
    };
    ASSERT_TRUE(e.Edit(110, 110));
    EXPECT_EQ(e.Words[5], "");
    // The one snapshot is still that of the first edit; the refused one added none.
    EXPECT_EQ(undo.snapshots.size(), 1u);
}

}  // namespace
}  // namespace tavrix::designer::test
