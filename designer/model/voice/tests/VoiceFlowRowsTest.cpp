// The output rows of the DTMF menu, digit string and compare elements: layout, hit order,
// hints, and how links follow deletes, copies and edits.
#include <algorithm>

#include "RecordingCanvas.h"
#include "VoiceFlowSupport.h"

namespace tavrix::designer::test {
namespace {

TEST(OutputRow, BoxesLabelsAndLinkStarts) {
    const tOutputRow row(100, 100, 50, 50, 12, 12, 4);
    EXPECT_EQ(row.Left(), 101);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(row.Box(k), (tBox{101 + 12 * k, 182, 113 + 12 * k, 194}));
        EXPECT_EQ(row.LabelBox(k), (tBox{101 + 12 * k, 166, 117 + 12 * k, 182}));
        EXPECT_EQ(row.LinkStart(k), (tPoint{107 + 12 * k, 188}));
    }
    // Wider than the picture: the left edge passes the picture's, truncating toward zero.
    EXPECT_EQ(tOutputRow(100, 100, 50, 50, 12, 12, 5).Left(), 95);
    EXPECT_EQ(tOutputRow(0, 0, 50, 50, 12, 12, 5).Left(), -5);
    EXPECT_EQ(tOutputRow(0, 0, 51, 50, 12, 12, 5).Left(), -4);
    // Shared columns go to the winner; outside every box nothing.
    EXPECT_EQ(row.Hit(113, 188, tRowWinner::Right), 1);
    EXPECT_EQ(row.Hit(113, 188, tRowWinner::Left), 0);
    EXPECT_EQ(row.Hit(112, 182, tRowWinner::Right), 0);
    EXPECT_EQ(row.Hit(149, 194, tRowWinner::Right), 3);
    EXPECT_EQ(row.Hit(150, 188, tRowWinner::Right), -1);
    EXPECT_EQ(row.Hit(120, 195, tRowWinner::Left), -1);
}

// Painted at a zoom, each output keeps its scaled origin and takes the scaled picture size.
TEST(OutputRow, ZoomedBoxes) {
    const tOutputRow row(100, 100, 50, 50, 12, 12, 4);
    struct {
        int zoom;
        tBox firstOutput, lastOutput, lastLabel;
        int font;
    } cases[] = {
        {50, {50, 91, 56, 97}, {68, 91, 74, 97}, {68, 83, 76, 91}, 8},
        {100, {101, 182, 113, 194}, {137, 182, 149, 194}, {137, 166, 153, 182}, 16},
        {200, {202, 364, 226, 388}, {274, 364, 298, 388}, {274, 332, 306, 364}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(ZoomedOutputBox(row.Box(0), c.zoom), c.firstOutput);
        EXPECT_EQ(ZoomedOutputBox(row.Box(3), c.zoom), c.lastOutput);
        EXPECT_EQ(ZoomedLabelBox(row.LabelBox(3), c.zoom), c.lastLabel);
        EXPECT_EQ(LabelFontHeight(c.zoom), c.font);
    }
}

class Rows : public VoiceFlowTest {};

TEST_F(Rows, DTMFRowOfEnabledKeysAndEnd) {
    auto& e = New<tDTMFElement>(3, 100, 100);
    tFileElement& a = Target();
    tFileElement& b = Target();
    e.KeyEnabled[1] = e.KeyEnabled[2] = e.KeyEnabled[11] = true;
    e.EndMode = 1;
    e.Targets[11] = &a;
    e.NextElement = &b;
    std::vector<std::string> labels;
    for (int o : e.ShownOutputs()) labels.push_back(tDTMFElement::Label(o));
    EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "#", "E"}));
    EXPECT_EQ(e.Row().Left(), 101);
    EXPECT_EQ(e.Row().LinkStart(2), (tPoint{131, 188}));  // "#"
    EXPECT_EQ(e.HitTestOutput(131, 188, false), 2);
    EXPECT_EQ(e.HitOutput, 11);
    EXPECT_EQ(e.HitTestOutput(143, 188, false), 2);
    EXPECT_EQ(e.HitOutput, tDTMFElement::EndOutput);

    // Key 5 joins between 2 and #: the row moves left, the links stay with their keys.
    e.KeyEnabled[5] = true;
    EXPECT_EQ(e.Row().Left(), 95);
    EXPECT_EQ(e.HitTestOutput(125, 188, false), 1);  // 5 at 119-131, free
    EXPECT_EQ(e.HitOutput, 5);
    EXPECT_EQ(e.HitTestOutput(137, 188, false), 2);  // # at 131-143
    EXPECT_EQ(e.HitOutput, 11);
    EXPECT_EQ(e.Row().LinkStart(3), (tPoint{137, 188}));
}

// Painted: the key characters and "E" above their outputs, the base connector not at all, and a
// link from the middle of every output that has a target (a key without one keeps its place).
TEST_F(Rows, DTMFPaintsItsRowAndTheLinksOfItsOutputs) {
    auto& e = New<tDTMFElement>(3, 100, 100);
    const tPicture pic{1, 50, 50}, out{2, 12, 12};
    e.Picture = &pic;
    e.OutputPicture = &out;
    tFileElement& a = Target();
    e.KeyEnabled[1] = e.KeyEnabled[2] = e.KeyEnabled[11] = true;
    e.EndMode = 1;
    e.Targets[11] = &a;
    for (int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        project.Zoom = zoom;
        auto z = [zoom](int v) { return v * zoom / 100; };
        RecordingCanvas canvas;
        e.PaintOutputs(canvas, false);
        const auto outputs = canvas.Pictures(2);
        ASSERT_EQ(outputs.size(), 4u);
        EXPECT_EQ(outputs[0].Box.Left, z(101));
        EXPECT_EQ(outputs[3].Box.Left, z(137));
        EXPECT_EQ(outputs[3].Box.Top, z(182));
        ASSERT_EQ(canvas.texts.size(), 4u);
        const char* labels[] = {"1", "2", "#", "E"};
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(canvas.texts[k].Text, labels[k]);
        EXPECT_EQ(canvas.texts[2].Box.Left, z(125));
        EXPECT_EQ(canvas.texts[2].Box.Top, z(166));
        EXPECT_EQ(canvas.texts[2].Height, z(16));
    }
    project.Zoom = 100;
    RecordingCanvas links;
    e.PaintLinks(links, false);
    ASSERT_FALSE(links.lines.empty());
    // "#" is the only output with a target: a segment starts at its link start, none at key 1's.
    const bool fromHash = std::any_of(links.lines.begin(), links.lines.end(),
                                      [](const auto& l) { return l.From == tPoint{131, 188}; });
    EXPECT_TRUE(fromHash);
    for (const auto& l : links.lines) EXPECT_NE(l.From.X, 107) << "key 1 has no target";
}

TEST_F(Rows, BordersAndHints) {
    auto& d = New<tDTMFElement>(3, 100, 100);
    d.KeyEnabled[1] = d.KeyEnabled[2] = d.KeyEnabled[11] = true;
    d.EndMode = 1;
    d.HitTestOutput(113, 188, false);
    EXPECT_EQ(d.HitOutput, 2);
    d.HitTestOutput(112, 188, false);
    EXPECT_EQ(d.HitOutput, 1);
    tFileElement& two = Target();
    d.Targets[2] = &two;
    EXPECT_TRUE(d.HintTargetAt(113, 188, false));
    EXPECT_EQ(d.HintTarget, &two);

    auto& c = New<tVergleichElement>(9, 100, 100);
    EXPECT_EQ(c.Row().Box(0), (tBox{113, 182, 125, 194}));  // "J" of a new element
    EXPECT_EQ(c.Row().Box(1), (tBox{125, 182, 137, 194}));  // "N"
    c.Expressions = {"a", "b", "c"};
    std::vector<std::string> labels;
    for (int k = 0; k < c.Row().Count(); ++k) labels.push_back(c.Label(k));
    EXPECT_EQ(labels, (std::vector<std::string>{"J", "0", "1", "N"}));
    tFileElement& zero = Target();
    c.ThenElements[1] = &zero;
    EXPECT_EQ(c.HitTestOutput(113, 188, false), 1);  // the left output: "J", free
    EXPECT_EQ(c.HitOutput, 1);
    EXPECT_TRUE(c.HintTargetAt(113, 188, true));  // the hint: "0"
    EXPECT_EQ(c.HintTarget, &zero);
    c.HitTestOutput(137, 188, false);  // between "1" and "N"
    EXPECT_EQ(c.HitOutput, 3);
    c.HitTestOutput(138, 188, false);
    EXPECT_EQ(c.HitOutput, 0);
    c.Expressions[3] = "d";
    EXPECT_EQ(c.Row().Left(), 95);
}

}  // namespace
}  // namespace tavrix::designer::test

namespace tavrix::designer::test {
namespace {

TEST_F(Rows, DigitStringEndOutputBesideGoto) {
    auto& e = New<tKetteElement>(7, 100, 100);
    tFileElement& next = Target();
    tFileElement& end = Target();
    e.NextElement = &next;
    // Off: the base goto connector under the picture.
    EXPECT_EQ(e.HitTestOutput(119, 166, false), 2);
    EXPECT_EQ(e.HitTestOutput(125, 188, false), 0);
    e.UseEndOutput = true;
    EXPECT_EQ(e.HitTestOutput(119, 166, false), 0);
    EXPECT_EQ(e.GotoBox(), (tBox{113, 182, 125, 194}));
    EXPECT_EQ(e.EndBox(), (tBox{125, 182, 137, 194}));
    EXPECT_EQ(e.GotoLinkStart(), (tPoint{119, 188}));
    EXPECT_EQ(e.EndLinkStart(), (tPoint{131, 188}));
    EXPECT_EQ(e.HitTestOutput(125, 188, false), 1);
    EXPECT_EQ(e.HitOutput, 1);
    e.SetLink(&end);
    EXPECT_EQ(e.EndElement, &end);
    EXPECT_EQ(e.HitTestOutput(124, 188, false), 2);
    EXPECT_EQ(e.HitOutput, 0);
    EXPECT_TRUE(e.HintTargetAt(125, 188, true));
    EXPECT_EQ(e.HintTarget, &end);
    // The error output, beside the picture, is tested first.
    EXPECT_EQ(e.HitTestOutput(150, 125, false), 1);
    EXPECT_EQ(e.HitOutput, 2);
    e.SetLink(&end);
    EXPECT_EQ(e.ErrorElement, &end);
}

TEST_F(Rows, NewDTMFHasOnlyItsErrorOutput) {
    auto& e = New<tDTMFElement>(3, 100, 100);
    EXPECT_TRUE(e.ShownOutputs().empty());
    EXPECT_EQ(e.HitTestOutput(119, 166, false), 0);
    EXPECT_EQ(e.HitTestOutput(125, 188, false), 0);
    EXPECT_FALSE(e.HintTargetAt(119, 166, true));
    EXPECT_EQ(e.HitTestOutput(150, 125, false), 1);
    tFileElement& t = Target();
    e.SetLink(&t);
    EXPECT_EQ(e.ErrorElement, &t);
}

// On the column two outputs share, unlinking takes only the winner's link.
TEST_F(Rows, UnlinkOnASharedColumnClearsOnlyTheWinner) {
    auto& d = New<tDTMFElement>(3, 100, 100);
    tFileElement& a = Target();
    d.KeyEnabled[1] = d.KeyEnabled[2] = true;
    d.Targets[1] = &a;  // 1 at 113-125, 2 at 125-137
    EXPECT_EQ(d.HitTestOutput(125, 188, true), 1);
    EXPECT_EQ(d.Targets[1], &a);
    d.Targets[2] = &a;
    EXPECT_EQ(d.HitTestOutput(125, 188, true), 2);
    EXPECT_EQ(d.Targets[1], &a);
    EXPECT_EQ(d.Targets[2], nullptr);

    auto& k = New<tKetteElement>(7, 100, 100);
    k.UseEndOutput = true;
    k.NextElement = &a;
    EXPECT_EQ(k.HitTestOutput(125, 188, true), 1);
    EXPECT_EQ(k.NextElement, &a);

    auto& c = New<tVergleichElement>(9, 100, 100);  // "J" 113-125, "N" 125-137
    c.ThenElements[0] = &a;
    c.NextElement = &a;
    EXPECT_EQ(c.HitTestOutput(125, 188, true), 2);
    EXPECT_EQ(c.ThenElements[0], nullptr);
    EXPECT_EQ(c.NextElement, &a);
}

TEST_F(Rows, DeletingATargetClearsExactlyItsOutputs) {
    tFileElement& gone = Target();
    tFileElement& kept = Target();
    auto& d = New<tDTMFElement>(3);
    d.Targets = {&gone, &kept, &gone};
    d.NextElement = &gone;  // the end output, hidden
    auto& k = New<tKetteElement>(7);
    k.EndElement = &gone;   // end output off: still a link
    k.NextElement = &kept;
    auto& c = New<tVergleichElement>(9);
    c.ThenElements[0] = &kept;
    c.ThenElements[11] = &gone;
    c.ErrorElement = &gone;
    for (tFileElement* e : std::initializer_list<tFileElement*>{&d, &k, &c}) {
        EXPECT_TRUE(e->RemoveLinkTo(&gone, false));
        EXPECT_TRUE(e->RemoveLinkTo(&gone, true));
        EXPECT_FALSE(e->RemoveLinkTo(&gone, false));
    }
    EXPECT_EQ(d.Targets[0], nullptr);
    EXPECT_EQ(d.Targets[1], &kept);
    EXPECT_EQ(d.Targets[2], nullptr);
    EXPECT_EQ(d.NextElement, nullptr);
    EXPECT_EQ(k.EndElement, nullptr);
    EXPECT_EQ(k.NextElement, &kept);
    EXPECT_EQ(c.ThenElements[0], &kept);
    EXPECT_EQ(c.ThenElements[11], nullptr);
    EXPECT_EQ(c.ErrorElement, nullptr);
}

TEST_F(Rows, RemapRedirectsEverySlot) {
    tFileElement& a = Target();
    tFileElement& b = Target();
    tFileElement& a2 = Target();
    tFileElement& b2 = Target();
    const tElementMapping map{{&a, &a2}, {&b, &b2}};
    auto& d = New<tDTMFElement>(3);
    d.Targets.fill(&a);
    d.NextElement = &b;
    d.ErrorElement = &a;
    d.RemapLinks(map);
    for (tElement* t : d.Targets) EXPECT_EQ(t, &a2);
    EXPECT_EQ(d.NextElement, &b2);
    EXPECT_EQ(d.ErrorElement, &a2);
    auto& k = New<tKetteElement>(7);
    k.EndElement = &a;
    k.NextElement = &b;
    k.RemapLinks(map);
    EXPECT_EQ(k.EndElement, &a2);
    EXPECT_EQ(k.NextElement, &b2);
    auto& c = New<tVergleichElement>(9);
    c.ThenElements.fill(&b);
    c.RemapLinks(map);
    for (tElement* t : c.ThenElements) EXPECT_EQ(t, &b2);
}

// The twelfth expression has an output of its own ("10"), linked and hit like the others.
TEST_F(Rows, TwelfthExpressionHasAnOutput) {
    auto& c = New<tVergleichElement>(9, 100, 100);
    tFileElement& t = Target();
    for (size_t s = 0; s < 12; ++s) c.Expressions[s] = "e" + std::to_string(s);
    EXPECT_EQ(c.Row().Count(), 13);
    EXPECT_EQ(c.Label(11), "10");
    EXPECT_EQ(c.Label(12), "N");
    const tBox box = c.Row().Box(11);
    EXPECT_EQ(c.HitTestOutput(box.Left + 1, box.Top + 1, false), 1);
    EXPECT_EQ(c.HitOutput, 12);
    c.SetLink(&t);
    EXPECT_EQ(c.ThenElements[11], &t);
}

// The digit string with its end output and the compare element paint their rows as the DTMF
// menu does: a picture and a label per output, links from the outputs that have targets.
TEST_F(Rows, DigitStringAndComparePaintTheirRows) {
    const tPicture pic{1, 50, 50}, out{2, 12, 12};
    auto& k = New<tKetteElement>(7, 100, 100);
    auto& c = New<tVergleichElement>(9, 100, 300);
    for (tElement* e : std::initializer_list<tElement*>{&k, &c}) {
        e->Picture = &pic;
        e->OutputPicture = &out;
    }
    tFileElement& t = Target();

    RecordingCanvas single;
    k.PaintOutputs(single, false);
    EXPECT_EQ(single.Pictures(2).size(), 1u);  // end output off: the base connector alone
    EXPECT_TRUE(single.texts.empty());

    k.UseEndOutput = true;
    k.EndElement = &t;
    RecordingCanvas two;
    k.PaintOutputs(two, false);
    ASSERT_EQ(two.Pictures(2).size(), 2u);
    EXPECT_EQ(two.Pictures(2)[0].Box.Left, 113);  // X + W/2 - OW
    EXPECT_EQ(two.Pictures(2)[1].Box.Left, 125);  // X + W/2
    ASSERT_EQ(two.texts.size(), 2u);
    EXPECT_EQ(two.texts[0].Text, " ");
    EXPECT_EQ(two.texts[1].Text, "E");
    RecordingCanvas kLinks;
    k.PaintLinks(kLinks, false);
    EXPECT_TRUE(std::any_of(kLinks.lines.begin(), kLinks.lines.end(),
                            [](const auto& l) { return l.From == tPoint{131, 188}; }));

    c.Expressions[0] = "a";
    c.Expressions[1] = "b";
    c.ThenElements[1] = &t;
    RecordingCanvas row;
    c.PaintOutputs(row, false);
    ASSERT_EQ(row.Pictures(2).size(), 3u);
    ASSERT_EQ(row.texts.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row.texts[static_cast<size_t>(i)].Text, c.Label(i)) << i;
    RecordingCanvas cLinks;
    c.PaintLinks(cLinks, false);
    const tPoint start = c.Row().LinkStart(1);
    EXPECT_TRUE(std::any_of(cLinks.lines.begin(), cLinks.lines.end(),
                            [&](const auto& l) { return l.From == start; }));
    EXPECT_FALSE(std::any_of(cLinks.lines.begin(), cLinks.lines.end(),
                             [&](const auto& l) { return l.From == c.Row().LinkStart(0); }));
}

}  // namespace
}  // namespace tavrix::designer::test
