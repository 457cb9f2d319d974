// The router, the element paint slots (recorded), output rows, the canvas's size and raster,
// and print pagination.
#include <gtest/gtest.h>

#include <vector>

#include "DiagrammCanvas.h"
#include "DiagrammClip.h"
#include "DiagrammPrint.h"
#include "DiagrammRoute.h"
#include "DiagrammRows.h"
#include "ModelTestSupport.h"
#include "RecordingCanvas.h"
#include "txelemenStuetz.h"

namespace tavrix::designer::test {
namespace {

// One routing with its expected corners. An inner point may repeat the start, because the router
// keeps zero-length legs.
struct RouteCase {
    tPoint s, e;
    bool error;
    std::vector<tPoint> points;  // between S and E
};

class RouterTable : public ::testing::TestWithParam<RouteCase> {};

// The stagger is global, so it is set to 0 first and every case runs at offset 2. The final check
// shows that one routing advances it by exactly one step, error routes included.
TEST_P(RouterTable, FirstRoutingAfterReset) {
    const RouteCase& c = GetParam();
    RouteOffset = 0;
    const tRoute r = RouteConnection(c.s, c.e, c.error);
    ASSERT_EQ(r.Count, static_cast<int>(c.points.size()) + 2);
    EXPECT_EQ(r.Points[0], c.s);
    EXPECT_EQ(r.Points[r.Count - 1], c.e);
    for (size_t i = 0; i < c.points.size(); ++i) EXPECT_EQ(r.Points[i + 1], c.points[i]) << "point " << i + 1;
    EXPECT_EQ(RouteOffset, 2);
}

// Six normal routes, then six error routes, each taking a different path through the router. At
// offset 2 the drop is 12 and the side step 62, hence 100 + 12 = 112 and 100 + 62 = 162. The error
// case from (300, 100) to (100, 120) climbs to min(120, 100 - 40) = 60 before it crosses over.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouterTable,
    ::testing::Values(
        RouteCase{{100, 100}, {100, 300}, false, {{100, 112}, {100, 112}}},
        RouteCase{{100, 100}, {200, 105}, false, {{100, 105}, {200, 105}}},
        RouteCase{{100, 300}, {300, 100}, false, {{162, 300}, {162, 100}}},
        RouteCase{{100, 300}, {120, 200}, false, {{100, 300}, {160, 300}, {160, 200}}},
        RouteCase{{300, 300}, {100, 100}, false, {{238, 300}, {238, 100}}},
        RouteCase{{100, 300}, {90, 200}, false, {{100, 300}, {50, 300}, {50, 200}}},
        RouteCase{{300, 100}, {100, 120}, true, {{300, 60}, {100, 60}}},
        RouteCase{{300, 100}, {260, 300}, true, {{300, 300}}},
        RouteCase{{100, 100}, {300, 300}, true, {{300, 100}}},
        RouteCase{{100, 300}, {120, 250}, true, {{100, 250}}},
        RouteCase{{100, 300}, {120, 100}, true, {{100, 300}, {160, 300}, {160, 100}}},
        RouteCase{{300, 300}, {260, 100}, true, {{300, 100}, {260, 100}}}));

TEST(Router, ConsecutiveRoutingsStaggerTheShortLegAndErrorsAdvanceTheCycle) {
    RouteOffset = 0;
    std::vector<int> legs;
    for (int i = 0; i < 6; ++i) legs.push_back(RouteConnection({0, 0}, {0, 500}, false).Points[1].Y);
    EXPECT_EQ(legs, (std::vector<int>{12, 14, 16, 18, 10, 12}));
    // The loop ends at offset 2. This error route moves it to 4 without using it, so the next
    // normal route gets 6 and bends at 10 + 6 = 16.
    RouteConnection({0, 0}, {0, 500}, true);
    EXPECT_EQ(RouteConnection({0, 0}, {0, 500}, false).Points[1].Y, 16);
}

TEST(Router, ArrowsOnlyOnSegmentsLongerThanThirtyVerticalFirst) {
    EXPECT_EQ(SegmentDirection({0, 0}, {0, 30}), -1);
    EXPECT_EQ(SegmentDirection({0, 0}, {0, 31}), 1);
    EXPECT_EQ(SegmentDirection({0, 0}, {0, -31}), 0);
    EXPECT_EQ(SegmentDirection({0, 0}, {-31, 0}), 2);
    EXPECT_EQ(SegmentDirection({0, 0}, {30, 0}), -1);
    EXPECT_EQ(SegmentDirection({0, 0}, {31, 0}), 3);
    // Both distances exceed 30, and the vertical test comes first, so a diagonal reports down (1)
    // rather than right (3).
    EXPECT_EQ(SegmentDirection({0, 0}, {40, 40}), 1);
}

class PaintTest : public ModelTest {
protected:
    // RouteOffset outlives a test, so without this reset the expected coordinates would depend on
    // which tests ran before.
    void SetUp() override {
        ModelTest::SetUp();
        RouteOffset = 0;
    }
    // The lines drawn by one element's links, in order.
    std::vector<LineCall> LinksOf(tElement& e) {
        // Every call starts from a fresh canvas and offset 0, so the element's first link is
        // routed at offset 2 however often a test calls this.
        RecordingCanvas c;
        RouteOffset = 0;
        e.PaintLinks(c, false);
        pictures = c.pictures;
        return c.lines;
    }
    // Pictures of the latest LinksOf call only; each call replaces them, so check them before
    // asking for the next element.
    std::vector<PictureCall> pictures;
};

TEST_F(PaintTest, ElementPartsAtEveryZoom) {
    auto& e = New(1, 100, 100);
    e.Selected = true;
    for (int z : {25, 50, 75, 100, 200}) {
        project.Zoom = z;
        RecordingCanvas c;
        e.Paint(c, false);
        // Multiplies before dividing and truncates, as the painting does: 119 at zoom 75 is 8925 /
        // 100 = 89.
        const auto s = [z](int d) { return d * z / 100; };
        ASSERT_EQ(c.Pictures(1006).size(), 1u);
        const tRect box = c.Pictures(1006)[0].Box;
        EXPECT_EQ(box.Left, s(100));
        EXPECT_EQ(box.Right - box.Left, s(50)) << z;
        EXPECT_EQ(c.Pictures(1006)[0].Mode, tPictureMode::Transparent);
        ASSERT_EQ(c.frames.size(), 1u);
        // The frame follows the scaled picture box, but its line width stays 2 at every zoom.
        EXPECT_EQ(c.frames[0], (LineCall{{s(100), s(100)}, {s(150), s(150)}, 2}));
        ASSERT_EQ(c.texts.size(), 1u);
        const tRect name = c.texts[0].Box;
        // The name is centred under the picture's middle, 100 + 50 / 2 = 125. Halving and
        // truncation can shift it slightly, so one pixel of tolerance is allowed here, while the
        // top edge must match exactly.
        EXPECT_NEAR((name.Left + name.Right) / 2.0, s(125), 1.0) << z;
        EXPECT_EQ(name.Top, s(150));
        EXPECT_EQ(c.texts[0].Height, z == 100 ? 16 : s(16));
        ASSERT_EQ(c.Pictures(1002).size(), 1u);
        // The 12-wide output picture is centred under the 50-wide element, 100 + (50 - 12) / 2 =
        // 119, with its top 16 below the picture's bottom edge: 150 + 16 = 166.
        EXPECT_EQ(c.Pictures(1002)[0].Box.Left, s(119));
        EXPECT_EQ(c.Pictures(1002)[0].Box.Top, s(166));
        EXPECT_EQ(c.Pictures(1002)[0].Mode, tPictureMode::Opaque);
        ASSERT_EQ(c.Pictures(1009).size(), 1u);
        EXPECT_EQ(c.Pictures(1009)[0].Box.Left, s(150));
        EXPECT_EQ(c.Pictures(1009)[0].Box.Top, s(125));
    }
}

TEST_F(PaintTest, ConnectionStraightDownAtZoom100And200) {
    auto& a = New(1, 100, 100);
    auto& b = New(1, 100, 400);
    a.NextElement = &b;
    const auto lines = LinksOf(a);
    // Three segments of the route, then the two stubs.
    ASSERT_EQ(lines.size(), 5u);
    // The route starts at 182, below the first stub, and bends at 182 + 12 = 194. Both ends share
    // X 125, so the middle segment has no length and this is the only one longer than 30, which is
    // why a single arrow is expected.
    EXPECT_EQ(lines[2], (LineCall{{125, 194}, {125, 390}, 1}));
    EXPECT_EQ(lines[3], (LineCall{{125, 172}, {125, 182}, 1}));
    EXPECT_EQ(lines[4], (LineCall{{125, 390}, {125, 400}, 1}));
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].Resource, 1030);
    // The 5-wide arrow is centred on the segment: 125 - 2 = 123, and (194 + 390) / 2 - 2 = 290.
    EXPECT_EQ(pictures[0].Box.Left, 123);
    EXPECT_EQ(pictures[0].Box.Top, 290);

    project.Zoom = 200;
    const auto big = LinksOf(a);
    EXPECT_EQ(big[3], (LineCall{{250, 344}, {250, 364}, 2}));
    // The arrow's corner scales with the zoom, 123 * 2 = 246 and 290 * 2 = 580, while its size
    // stays 5.
    EXPECT_EQ(pictures[0].Box.Left, 246);
    EXPECT_EQ(pictures[0].Box.Top, 580);
    EXPECT_EQ(pictures[0].Box.Right - pictures[0].Box.Left, 5);
}

TEST_F(PaintTest, SupportPointsDrawLShapesThroughTheirCentres) {
    auto& a = New(1, 100, 100);
    auto& p1 = New<tStuetzElement>(6, 300, 300);
    auto& p2 = New<tStuetzElement>(6, 500, 400);
    auto& b = New(1, 700, 600);
    a.NextElement = &p1;
    p1.NextElement = &p2;
    p2.NextElement = &b;
    // Links meet a support point 13 right of and 10 below its position, so (300, 300) gives (313,
    // 310).
    const tPoint c1{313, 310};
    const tPoint c2{513, 410};
    // The element's link is drawn by the point it enters: across at the start's height, down.
    EXPECT_EQ(LinksOf(a), (std::vector<LineCall>{{{125, 172}, {313, 172}, 1}, {{313, 172}, c1, 1}}));
    // The legs are 188 and 138 units long, both above the arrow limit of 30, so each carries an
    // arrow.
    EXPECT_EQ(pictures.size(), 2u);
    EXPECT_EQ(LinksOf(p1), (std::vector<LineCall>{{c1, {513, 310}, 1}, {{513, 310}, c2, 1}}));
    // The last point: down to 10 above the input, across, into it; no arrow on the stub.
    EXPECT_EQ(LinksOf(p2), (std::vector<LineCall>{{c2, {513, 590}, 1}, {{513, 590}, {725, 590}, 1}, {{725, 590}, {725, 600}, 1}}));
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].Resource, 1030);
    EXPECT_EQ(pictures[0].Box.Left, 511);
    EXPECT_EQ(pictures[1].Resource, 1032);

    project.Zoom = 200;
    EXPECT_EQ(LinksOf(a)[0].Width, 2);
    EXPECT_TRUE(pictures.empty());  // no arrows into a point away from zoom 100
    EXPECT_EQ(LinksOf(p2)[0].Width, 2);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].Box.Left, 1026 - 2);  // unscaled arrow on the scaled midpoint
    EXPECT_EQ(pictures[0].Box.Right - pictures[0].Box.Left, 5);

    // The zoom is still 200 here. On paper the point's link is drawn with width 2, but without the
    // down arrow and without any text.
    RecordingCanvas paper;
    p2.Paint(paper, true);
    EXPECT_EQ(paper.lines[0].Width, 2);
    EXPECT_TRUE(paper.Pictures(1030).empty());
    EXPECT_TRUE(paper.texts.empty());
}

TEST_F(PaintTest, OutputRowGeometry) {
    auto& e = New(1, 100, 100);
    const tOutputRow two(e, 2);
    // Two 12-wide outputs under a 50-wide picture at X 100 begin at 100 + (50 - 24) / 2 = 113.
    // Their top is the picture's bottom plus the gap, 150 + 32 = 182.
    EXPECT_EQ(two.Box(0).Left, 113);
    EXPECT_EQ(two.Box(0).Right, 125);
    EXPECT_EQ(two.Box(1).Left, 125);
    EXPECT_EQ(two.Box(1).Right, 137);
    EXPECT_EQ(two.Box(0).Top, 182);
    EXPECT_EQ(two.Box(0).Bottom, 194);
    EXPECT_EQ(two.LabelBox(0).Left, 113);
    EXPECT_EQ(two.LabelBox(0).Top, 166);
    // Labels advance by the output width of 12 but are 16 wide, so neighbouring label boxes
    // overlap by 4: the second runs from 125 to 141.
    EXPECT_EQ(two.LabelBox(1).Right, 141);
    EXPECT_EQ(two.LabelBox(1).Bottom, 182);
    EXPECT_EQ(two.LinkStart(0), (tPoint{119, 188}));
    EXPECT_EQ(two.LinkStart(1), (tPoint{131, 188}));
    // X 125 is the right edge of box 0 and the left edge of box 1, and both edges count, so both
    // outputs are reported.
    EXPECT_EQ(two.HitBoxes(125, 190), (std::vector<int>{0, 1}));
    EXPECT_EQ(two.HitBoxes(112, 190), std::vector<int>{});
    EXPECT_EQ(tOutputRow(e, 4).Left(), 101);
    // Eighteen outputs are 216 wide, far more than the picture, so the row sticks out on the left:
    // 100 + (50 - 216) / 2 = 17.
    EXPECT_EQ(tOutputRow(e, 18).Left(), 17);
    e.XPos = -15;
    EXPECT_EQ(tOutputRow(e, 4).Left(), -14);
    project.Zoom = 50;
    RecordingCanvas c;
    PaintOutputRow(e, tOutputRow(e, 4), c, false, {"1", "2", "#", "E"});
    // Four outputs at X -15 begin at -15 + (50 - 48) / 2 = -14, which is -7 at zoom 50. Negative
    // positions are scaled, not clamped to 0.
    EXPECT_EQ(c.Pictures(1002)[0].Box.Left, -7);
    EXPECT_EQ(c.Pictures(1002)[0].Box.Right - c.Pictures(1002)[0].Box.Left, 6);
    EXPECT_EQ(c.texts[0].Height, 8);
    EXPECT_EQ(c.texts[0].Box.Right - c.texts[0].Box.Left, 8);

    // On paper: print mapping, font and label box 16 x the scale, pictures x the scale.
    project.PrintScale = 2;
    // The offset is subtracted before scaling, so -100 shifts the row right: the second output at
    // -14 + 12 = -2 lands at (-2 + 100) * 2 = 196.
    e.PrintOffsetX = -100;
    e.PrintOffsetY = 0;
    RecordingCanvas paper;
    PaintOutputRow(e, tOutputRow(e, 4), paper, true, {"1", "2", "#", "E"});
    EXPECT_EQ(paper.texts[1].Height, 32);
    EXPECT_EQ(paper.texts[1].Box.Left, (-14 + 12 + 100) * 2);
    EXPECT_EQ(paper.texts[1].Box.Top, (150 + 16) * 2);
    EXPECT_EQ(paper.texts[1].Box.Right - paper.texts[1].Box.Left, 32);
    const tRect pic = paper.Pictures(1002)[1].Box;
    EXPECT_EQ(pic.Left, (-14 + 12 + 100) * 2);
    EXPECT_EQ(pic.Top, (150 + 32) * 2);
    EXPECT_EQ(pic.Right - pic.Left, 24);
    EXPECT_EQ(paper.Pictures(1002)[1].Mode, tPictureMode::Opaque);

    // Links start at the middle of each box; outputs without a target draw nothing.
    auto& target = New(1, 400, 400);
    // Back to the first position and zoom 100, so that the link start computed above, (131, 188),
    // holds again.
    e.XPos = 100;
    project.Zoom = 100;
    RecordingCanvas links;
    RouteOffset = 0;
    PaintOutputRowLinks(e, tOutputRow(e, 2), links, false, {nullptr, &target});
    ASSERT_FALSE(links.lines.empty());
    // The two stubs are drawn after the route, so the last line but one is the stub leaving the
    // output. It must begin at the second output, since the first has no target.
    EXPECT_EQ(links.lines[links.lines.size() - 2].From, (tPoint{131, 188}));
}

TEST_F(PaintTest, CanvasSizeFollowsZoomAndDiagramSize) {
    TVoiceDiagramm d(project);
    int w = 0, h = 0;
    // Keeps only the latest reported size, so each check below sees the result of the change just
    // before it.
    d.OnResize = [&](int nw, int nh) { w = nw, h = nh; };
    EXPECT_EQ(d.PixelWidth(), 6200);
    EXPECT_EQ(d.PixelHeight(), 4400);
    d.SetZoom(200);
    EXPECT_EQ(w, 12400);
    EXPECT_EQ(h, 8800);
    d.SetZoom(25);
    EXPECT_EQ(w, 1550);
    EXPECT_EQ(h, 1100);
    d.SetZoom(50);
    // The width is given in diagram units and reported in pixels at the current zoom: 3000 * 50 /
    // 100 = 1500.
    d.SetDiagramWidth(3000);
    EXPECT_EQ(w, 1500);
    // The corners are given the wrong way round on both axes; normalizing swaps each pair, so Left
    // becomes 1 and Bottom 9.
    tRect r{5, 9, 1, 2};
    TVoiceDiagramm::NormalizeRect(r);
    EXPECT_EQ(r.Left, 1);
    EXPECT_EQ(r.Bottom, 9);
}

TEST(Pagination, PagesCoverTheElementsInHalfPageSteps) {
    tElementList none;
    // Without elements the bounds have no extent, and 0 / step + 1 still yields one page. The
    // title band of 48 comes off the height: 2970 - 48 = 2922.
    const tPrintLayout empty = PaginateDiagram(none, 210, 297);
    EXPECT_EQ(empty.Pages(), 1);
    EXPECT_EQ(empty.PageWidth, 2100);
    EXPECT_EQ(empty.PageHeight, 2922);
}

// A repaint of part of the canvas: what lies wholly outside its rectangle never reaches the
// surface, and a connection inside it is staggered as in a full paint although the
// connections routed before it were left out.
TEST_F(PaintTest, RepaintOfARectangleDrawsWhatMeetsItAsTheFullPaintDoes) {
    tProjectModel window;
    TVoiceDiagramm d(window);
    const auto add = [&](int x, int y) -> tFileElement& {
        tFileElement* e = main.CreateElement(1, false, &window.Elements(), &window);
        e->XPos = x;
        e->YPos = y;
        return *e;
    };
    tFileElement& a = add(0, 0);
    tFileElement& b = add(0, 300);
    tFileElement& c = add(0, 600);
    tFileElement& e = add(1000, 0);
    tFileElement& f = add(1000, 300);
    a.NextElement = &b;
    b.NextElement = &c;
    e.NextElement = &f;
    // In diagram units, this covers the right-hand pair and its link, while the whole left-hand
    // column lies outside.
    const tRect clip{900, 0, 1200, 400};
    const auto inClip = [](int x) { return x >= 900; };
    for (int zoom : {100, 50}) {
        window.Zoom = zoom;
        // PaintElements takes its rectangle in pixels, so the clip has to be scaled to the zoom
        // under test.
        const tRect pixels{clip.Left * zoom / 100, 0, clip.Right * zoom / 100, clip.Bottom * zoom / 100};
        RecordingCanvas full;
        d.PaintElements(full, false);
        RecordingCanvas part;
        d.PaintElements(part, pixels);
        std::vector<LineCall> expected;
        // The expected lines come from the full paint itself, so the partial paint must match it
        // in order, position and width.
        for (const LineCall& l : full.lines)
            if (inClip(l.From.X * 100 / zoom)) expected.push_back(l);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(part.lines, expected) << zoom;
        // The third connection routed: its short leg 6 + 10 units below the stub.
        EXPECT_EQ(part.lines[0].To.Y, (72 + 10 + 6 + 10) * zoom / 100) << zoom;
        ASSERT_FALSE(part.pictures.empty());
        // Compares the right edge rather than the left, because a picture that begins outside and
        // reaches into the rectangle still has to be drawn.
        for (const PictureCall& p : part.pictures) EXPECT_TRUE(inClip(p.Box.Right * 100 / zoom)) << p.Resource;
        for (const TextCall& t : part.texts) EXPECT_TRUE(inClip(t.Box.Right * 100 / zoom)) << t.Text;
        // Proves that something really was left out; the checks before it would also pass if the
        // partial paint skipped no pictures.
        EXPECT_LT(part.pictures.size(), full.pictures.size());
    }
}

// The widget keeps the names' sizes between repaints: a second repaint measures nothing.
TEST_F(PaintTest, RepaintsMeasureEachNameOnceAtEachHeight) {
    struct Counting : RecordingCanvas {
        int measured = 0;
        // Counts the call and forwards it, so the layout stays that of the ordinary recording
        // canvas.
        tPoint TextExtent(const std::string& Text, int Height) override {
            ++measured;
            return RecordingCanvas::TextExtent(Text, Height);
        }
    };
    tProjectModel window;
    TVoiceDiagramm d(window);
    for (int i = 0; i < 3; ++i) main.CreateElement(1, false, &window.Elements(), &window)->XPos = i * 100;
    window.Elements()[2].Name = "Anders";
    tTextExtents extents;
    Counting c;
    d.PaintElements(c, {0, 0, 400, 400}, &extents);
    // Three elements but two measurements: the first two share a name, and only the renamed one
    // differs.
    EXPECT_EQ(c.measured, 2);
    const size_t texts = c.texts.size();
    d.PaintElements(c, {0, 0, 400, 400}, &extents);
    EXPECT_EQ(c.measured, 2);
    // The second repaint draws every text again; only the measuring is saved.
    EXPECT_EQ(c.texts.size(), 2 * texts);
    window.Zoom = 50;
    d.PaintElements(c, {0, 0, 400, 400}, &extents);
    // Another zoom means another font height, so both names are measured once more: 2 + 2 = 4.
    EXPECT_EQ(c.measured, 4);
}

class PaginationTest : public ModelTest {};

TEST_F(PaginationTest, RowsAndColumnsBothEndsInclusive) {
    New(1, 0, 0);
    // With the margin of 100 on both sides the height is 1261 + 200 = 1461, exactly one row step
    // (2922 / 2), and 1461 / 1461 + 1 = 2 rows. One unit less gives 1460 / 1461 + 1 = 1.
    New(1, 0, 1261);
    tPrintLayout l = PaginateDiagram(list, 210, 297);
    EXPECT_EQ(l.Rows, 2);
    EXPECT_EQ(l.Columns, 1);
    list[1].YPos = 1260;
    EXPECT_EQ(PaginateDiagram(list, 210, 297).Rows, 1);
    list[1].YPos = 0;
    list[1].XPos = 2000;
    l = PaginateDiagram(list, 210, 297);
    EXPECT_EQ(l.Rows, 1);
    // The width is 2000 + 200 = 2200 and a column step 1050, so 2200 / 1050 + 1 = 3.
    EXPECT_EQ(l.Columns, 3);
    EXPECT_EQ(l.Offset(0, 1), (tPoint{1050 - 100, -100 - 48}));
}

TEST_F(PaginationTest, EveryPageRoutesAlike) {
    tProjectModel window;
    TVoiceDiagramm d(window);
    tFileElement* a = main.CreateElement(1, false, &window.Elements(), &window);
    tFileElement* b = main.CreateElement(1, false, &window.Elements(), &window);
    tFileElement* c = main.CreateElement(1, false, &window.Elements(), &window);
    a->XPos = 0, a->YPos = 0;
    b->XPos = 1200, b->YPos = 0;
    c->XPos = 0, c->YPos = 400;
    b->NextElement = c;  // crosses both pages of the row
    a->NextElement = b;
    const tPrintLayout l = PaginateDiagram(window.Elements(), 210, 297);
    ASSERT_EQ(l.Columns, 2);
    std::vector<std::vector<LineCall>> pages;
    for (int col = 0; col < 2; ++col) {
        RecordingCanvas canvas;
        PaintPrintPage(d, l, 0, col, canvas);
        const tPoint o = l.Offset(0, col);
        for (auto& line : canvas.lines) {
            // Undoes the print mapping, halving for the print scale and adding the page's offset,
            // so both pages' lines are in diagram units and can be compared directly.
            line.From = {line.From.X / 2 + o.X, line.From.Y / 2 + o.Y};
            line.To = {line.To.X / 2 + o.X, line.To.Y / 2 + o.Y};
        }
        pages.push_back(canvas.lines);
    }
    EXPECT_EQ(window.PrintScale, 2);
    // Holds only if each page starts from the same stagger and routes both links, even those that
    // run mostly on the other page.
    EXPECT_EQ(pages[0], pages[1]);
}

}  // namespace
}  // namespace tavrix::designer::test
