// The canvas widget rendered offscreen with the test pictures.
#include <QtCore/QBuffer>
#include <QtCore/QSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <tuple>
#include <vector>

#include "DiagrammPainter.h"
#include "ViewTestSupport.h"

namespace tavrix::designer::test {
namespace {

// Checks what the diagram canvas draws by comparing single pixels. Most tests place elements in
// the fixture's diagram, set zoom, grid or mode, render to an image and look for the colour that
// tells which part was drawn there. Elements are placed in diagram units while images are read in
// pixels, so expected positions are scaled by the zoom and cut to whole pixels. Parameterised
// fixtures repeat a check over several zooms or grids. The picture test loads the built-in
// resources instead, and the font test measures text without rendering the widget.
TEST(Pictures, EveryResourceLoadsAtItsSize) {
    gui::test::App();
    const tPictureSet& set = tPictureSet::Resources();
    // Guards the loop below, which would pass on an empty table. The number matches
    // MakePictures.cpp: 45 elements, a support point, 3 connectors, 4 arrows and the empty
    // picture.
    ASSERT_EQ(PictureSizes().size(), 54u);
    for (const tPictureSize& p : PictureSizes()) {
        const QImage img = set.Picture(p.Resource);
        ASSERT_FALSE(img.isNull()) << p.Resource;
        EXPECT_EQ(img.size(), QSize(p.Width, p.Height)) << p.Resource;
    }
    // Sizes written out, so that a table entry and a picture that are wrong in the same way still
    // fail.
    EXPECT_EQ(set.Picture(1011).size(), QSize(26, 20));
    EXPECT_EQ(set.Picture(1037).size(), QSize(40, 40));
    EXPECT_EQ(set.Picture(1029).size(), QSize(5, 5));
    EXPECT_EQ(set.Picture(EmptyPictureResource).size(), QSize(10, 10));
}

TEST_F(CanvasTest, WidgetIsTheDrawingAreaAtTheZoom) {
    // A model and widget of its own, so the expected size is that of an untouched project.
    tProjectModel fresh;
    TVoiceDiagramm d(fresh);
    TDiagrammWidget w(d, nullptr, &pictures);
    EXPECT_EQ(w.size(), QSize(6200, 4400));
    d.SetZoom(200);
    EXPECT_EQ(w.size(), QSize(12400, 8800));
    d.SetZoom(25);
    EXPECT_EQ(w.size(), QSize(1550, 1100));
    d.SetZoom(50);
    // The width is given in diagram units: 3000 at zoom 50 makes 1500 pixels. The widget must
    // follow both kinds of change by itself.
    d.SetDiagramWidth(3000);
    EXPECT_EQ(w.width(), 1500);
}

// Grid in diagram units, zoom in percent. The pixels in dots must be grey and those in gaps white;
// an empty list checks nothing.
struct RasterCase {
    int grid, zoom;
    bool visible;
    std::vector<std::pair<int, int>> dots, gaps;
};

class RasterTable : public CanvasTest, public ::testing::WithParamInterface<RasterCase> {};

TEST_P(RasterTable, DotsWhereTheRasterFalls) {
    const RasterCase& c = GetParam();
    diagram.SetZoom(c.zoom);
    diagram.SetGrid(c.grid);
    diagram.SetGridVisible(c.visible);
    const QImage img = Render();
    for (auto [x, y] : c.dots) EXPECT_EQ(At(img, x, y), kGrey) << x << "," << y;
    for (auto [x, y] : c.gaps) EXPECT_EQ(At(img, x, y), QColor(Qt::white)) << x << "," << y;
}

// Dots fall on multiples of the grid, scaled and cut: 15 at zoom 75 gives 11.25, 22.5 and 33.75,
// hence 11, 22 and 33, where rounding would give 23 and 34. A spacing of 5 pixels (10 at 50, 20 at
// 25) is too dense and shows none. Grid 0 and a hidden grid show none either.
INSTANTIATE_TEST_SUITE_P(
    Raster, RasterTable,
    ::testing::Values(RasterCase{20, 100, true, {{20, 20}, {40, 0}, {0, 0}}, {{21, 20}, {30, 20}, {20, 21}}},
                      RasterCase{15, 75, true, {{11, 0}, {22, 0}, {33, 0}}, {{12, 0}, {15, 0}}},
                      RasterCase{10, 200, true, {{20, 0}, {40, 0}, {20, 20}}, {{10, 0}, {30, 0}}},
                      RasterCase{10, 50, true, {}, {{0, 0}, {10, 0}, {20, 10}}},
                      RasterCase{20, 25, true, {}, {{0, 0}, {10, 0}, {20, 10}}},
                      RasterCase{0, 100, true, {}, {{0, 0}, {20, 20}}},
                      RasterCase{20, 100, false, {}, {{0, 0}, {20, 20}}}));

TEST_F(CanvasTest, PartialPaintDrawsTheDotOnItsEdge) {
    diagram.SetGrid(20);
    diagram.SetGridVisible(true);
    QImage img(10, 10, QImage::Format_RGB32);
    // A colour the canvas does not use here, so a pixel left unpainted matches neither
    // expectation.
    img.fill(Qt::magenta);
    // Only the region from (20, 20) is painted, and it lands at the image's origin. The dot at
    // (20, 20) is thus the first pixel of the region, where a loop starting one step late would
    // miss it.
    widget->render(&img, QPoint(), QRegion(20, 20, 10, 10));
    EXPECT_EQ(At(img, 0, 0), kGrey);
    EXPECT_EQ(At(img, 1, 1), QColor(Qt::white));
}

// The height asked for names and labels is the height of the text's line: at every zoom on
// the screen and at every print scale on paper the measured line stays within it.
TEST(DiagramFontTest, TheMeasuredLineIsNoTallerThanTheHeightAsked) {
    gui::test::App();
    const tPictureSet pictures = TestPictures();
    QImage screen(10, 10, QImage::Format_RGB32);
    // Declared before the writer and therefore destroyed after it, since the writer puts its
    // output here.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter paper(&pdf);
    paper.setResolution(600);
    const struct {
        const char* device;
        QPaintDevice* target;
        std::vector<int> heights;
    } cases[] = {
        {"screen, zoom 25 to 200", &screen, {Scaled(16, 25), Scaled(16, 50), Scaled(16, 75), 16, Scaled(16, 200)}},
        {"paper, print scale 1 to 12", &paper, {16, 32, 48, 64, 80, 96, 112, 128, 160, 192}},
    };
    for (const auto& c : cases) {
        // Made anew for each device; its end at the bottom of the loop finishes painting on that
        // device.
        QPainter painter(c.target);
        tQtPaintCanvas canvas(painter, pictures);
        for (const int h : c.heights) {
            for (const std::string text : {"DTMF - Verzweigung", "gjpqy", "Ansage abspielen"}) {
                const tPoint extent = canvas.TextExtent(text, h);
                EXPECT_LE(extent.Y, h) << c.device << ", " << h << ": " << text;
                // At least three quarters of the height, in whole numbers: for 16 the line must
                // measure 12 to 16.
                EXPECT_GE(extent.Y * 4, h * 3) << c.device << ", " << h << ": " << text;  // not needlessly small
            }
        }
    }
}

class ElementZoom : public CanvasTest, public ::testing::WithParamInterface<int> {};

TEST_P(ElementZoom, PictureFrameNameAndConnectorsScale) {
    const int z = GetParam();
    // Cuts like integer scaling: at zoom 25 the connector's 119 becomes 29, not 30.
    const auto s = [z](int d) { return d * z / 100; };
    diagram.SetZoom(z);
    tFileElement& e = New(1, 100, 100);
    const QImage plain = Render();
    // The picture box: blue inside its edges, white outside.
    EXPECT_TRUE(Near(At(plain, s(100) + 1, s(100) + 1), kBlue)) << At(plain, s(100) + 1, s(100) + 1).name().toStdString();
    EXPECT_TRUE(Near(At(plain, s(100) + s(50) - 2, s(100) + s(50) - 2), kBlue));
    EXPECT_EQ(At(plain, s(100) - 1, s(100) + 5), QColor(Qt::white));
    // The first column past the picture. Row s(100) + 5 stays above the error connector, which
    // starts in this column at s(125): at zoom 25 these are rows 30 and 31.
    EXPECT_EQ(At(plain, s(100) + s(50), s(100) + 5), QColor(Qt::white));
    // Goto connector (119, 166)-(131, 178) and error connector (150, 125)-(162, 137), scaled.
    EXPECT_TRUE(Near(At(plain, s(119) + 1, s(166) + 1), kGreen));
    EXPECT_TRUE(Near(At(plain, s(150) + 1, s(125) + 1), kPurple));
    EXPECT_EQ(At(plain, s(119) - 1, s(166) + 1), QColor(Qt::white));

    e.Selected = true;
    const QImage selected = Render();
    // The element's x and y are both 100, so left and right also serve as top and bottom below.
    const int left = s(100), right = s(150), mid = s(125);
    EXPECT_EQ(At(selected, left, mid), kRed);
    EXPECT_EQ(At(selected, right, s(110)), kRed);  // the error connector covers the middle
    EXPECT_EQ(At(selected, mid, left), kRed);
    EXPECT_EQ(At(selected, mid, right), kRed);
    // Selection marks the edges only; a filled box or a line across the middle would show red
    // here.
    for (int x = left + 2; x <= right - 2; ++x) EXPECT_NE(At(selected, x, mid), kRed) << x;
}

INSTANTIATE_TEST_SUITE_P(Zooms, ElementZoom, ::testing::Values(25, 50, 75, 100, 200));

TEST_F(CanvasTest, WhitePicturePixelsShowTheRasterAndTheNameHidesIt) {
    diagram.SetGrid(10);
    diagram.SetGridVisible(true);
    tFileElement& e = New(1, 100, 100);
    // Blanks still give the name its white box, so the raster dot beneath it can be seen to
    // vanish.
    e.Name = "            ";  // a name box without ink
    QImage img = Render();
    EXPECT_EQ(At(img, 120, 120), kGrey);  // white middle of the picture
    EXPECT_EQ(At(img, 110, 110), kBlue);  // a dot under blue picture pixels
    EXPECT_EQ(At(img, 120, 160), QColor(Qt::white));  // under the name's white box
    EXPECT_EQ(At(img, 120, 190), kGrey);
    e.Name = "Ansage abspielen";
    img = Render();
    // The name's black pixels are centred on x = 125.
    int first = -1, last = -1;
    // Finds the first and last column with dark ink. The rows are the 16 of the name under the
    // picture and stop at 165, since the goto connector begins at 166.
    for (int x = 0; x < img.width(); ++x)
        for (int y = 150; y < 166; ++y)
            if (At(img, x, y).value() < 100) {
                if (first < 0) first = x;
                last = x;
            }
    ASSERT_GE(first, 0);
    EXPECT_NEAR((first + last) / 2.0, 125.0, 3.0);

    diagram.SetZoom(200);
    img = Render();
    // The dot at (120, 120) in the diagram, now at twice the distance.
    EXPECT_EQ(At(img, 240, 240), kGrey);
    first = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 300; y < 330; ++y)
            if (At(img, x, y).value() < 100) {
                if (first < 0) first = x;
                last = x;
            }
    ASSERT_GE(first, 0);
    // The picture's middle, 125, doubled; the tolerance is wider because the letters are larger.
    EXPECT_NEAR((first + last) / 2.0, 250.0, 4.0);
}

TEST_F(CanvasTest, LaterElementLiesOnTop) {
    New(1, 100, 100);
    tFileElement& top = New(5, 120, 120);
    (void)top;
    const QImage img = Render();
    // This point lies in both pictures, and the one created later wins. The next one lies only in
    // the first.
    EXPECT_EQ(At(img, 140, 125), QColor(Qt::black));
    EXPECT_EQ(At(img, 110, 110), kBlue);
}

// Pixel positions at the given zoom: the line's column, its rows from fromY up to but not
// including toY, its thickness, and the arrow's upper left corner.
struct LinkCase {
    int zoom, x, fromY, toY, width, arrowX, arrowY;
};
class LinkZoom : public CanvasTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkZoom, GreyLineDownWithItsArrow) {
    const LinkCase& c = GetParam();
    diagram.SetZoom(c.zoom);
    tFileElement& a = New(1, 100, 100);
    tFileElement& b = New(1, 100, 400);
    a.NextElement = &b;
    const QImage img = Render();
    for (int y = c.fromY; y < c.toY; ++y) {
        // The arrow covers the line in these five rows.
        if (y >= c.arrowY && y < c.arrowY + 5) continue;
        int grey = 0;
        // Counts grey across 7 columns, so a line that is too thick fails as well as one that is
        // too thin.
        for (int x = c.x - 3; x <= c.x + 3; ++x) grey += At(img, x, y) == kGrey;
        ASSERT_EQ(grey, c.width) << "y " << y;
        ASSERT_EQ(At(img, c.x, y), kGrey) << "y " << y;
    }
    EXPECT_EQ(At(img, c.arrowX, c.arrowY), kOrange);
    // The arrow's position scales but its size does not: at each zoom it covers offsets 0 to 4,
    // and offset 5 is already outside.
    EXPECT_EQ(At(img, c.arrowX + 4, c.arrowY + 4), kOrange);
    EXPECT_NE(At(img, c.arrowX + 5, c.arrowY + 2), kOrange);
}

// The line starts at the middle of the goto connector, 172, which becomes 344 and 86. The arrow's
// corner (123, 290) becomes (246, 580) and (61, 145), the half cut off.
INSTANTIATE_TEST_SUITE_P(Zooms, LinkZoom,
                         ::testing::Values(LinkCase{100, 125, 172, 400, 1, 123, 290},
                                           LinkCase{200, 250, 344, 800, 2, 246, 580},
                                           LinkCase{50, 62, 86, 200, 1, 61, 145}));

TEST_F(CanvasTest, SupportPointsDrawThroughTheirCentres) {
    tFileElement& a = New(1, 100, 100);
    // The point's picture is 26 x 20, so its centre is (313, 310). The arrow is centred on row
    // 241, halfway between 172 and 310, and so starts at 239.
    tFileElement& p1 = New(6, 300, 300);
    tFileElement& b = New(1, 100, 500);
    a.NextElement = &p1;
    p1.NextElement = &b;
    const QImage img = Render();
    EXPECT_EQ(At(img, 200, 172), kGrey);  // across at the output's height
    EXPECT_EQ(At(img, 313, 200), kGrey);  // down into the point's centre
    EXPECT_EQ(At(img, 311, 239), kOrange);  // its arrow on the midpoint
    EXPECT_EQ(At(img, 313, 350), kGrey);  // down from the centre to 10 above the input
    EXPECT_EQ(At(img, 200, 490), kGrey);  // across to the input
    EXPECT_EQ(At(img, 125, 495), kGrey);  // the stub into the input
    diagram.SetZoom(200);
    const QImage big = Render();
    int grey = 0;
    // The column 313 doubled is 626; the range around it must hold a line exactly 2 pixels thick.
    for (int x = 620; x <= 632; ++x) grey += At(big, x, 700) == kGrey;
    EXPECT_EQ(grey, 2);
}

TEST_F(CanvasTest, RubberLineInvertsAndLeavesNoTrace) {
    New(5, 100, 100);  // solid black
    diagram.SetZoom(200);
    diagram.Mode = 3;
    // The line is given in diagram units: at zoom 200 it lies on row 250 from 100 to 360 and
    // crosses the black picture, which spans 200 to 300.
    diagram.LineStart = {50, 125};
    diagram.LineEnd = {180, 125};
    QImage img = Render();
    EXPECT_EQ(At(img, 150, 250), QColor(Qt::black));  // white becomes black
    EXPECT_EQ(At(img, 210, 250), QColor(Qt::white));  // black becomes white
    diagram.Mode = 1;
    img = Render();
    EXPECT_EQ(At(img, 150, 250), QColor(Qt::white));
    EXPECT_EQ(At(img, 210, 250), QColor(Qt::black));
}

TEST_F(CanvasTest, RubberBandFrameInverts) {
    New(5, 100, 100);
    diagram.Mode = 5;
    // The far corner is smaller than the starting one, so the frame must cope with swapped sides:
    // it runs from 120 to 180 both ways.
    diagram.BandRect = {180, 180, 120, 120};  // dragged up and left
    const QImage img = Render();
    EXPECT_EQ(At(img, 120, 140), QColor(Qt::white));  // on black
    EXPECT_EQ(At(img, 140, 120), QColor(Qt::white));
    EXPECT_EQ(At(img, 120, 160), QColor(Qt::black));  // on white
    EXPECT_EQ(At(img, 170, 180), QColor(Qt::black));
    EXPECT_EQ(At(img, 160, 160), QColor(Qt::white));  // inside the band untouched
}

TEST_F(CanvasTest, MovedPictureFollowsFaded) {
    tFileElement& e = New(1, 100, 100);
    diagram.Mode = 4;
    diagram.CurrentElement = &e;
    // Screen pixels, not diagram units: at zoom 50 the dragged picture still starts at (120, 200),
    // while the element itself is drawn at (50, 50).
    diagram.DragScreenPos = {120, 200};
    diagram.SetZoom(50);
    QImage img = Render();
    const QColor faded = At(img, 121, 201);
    // Blue mixed with the white beneath it: red rises to about 155 while blue stays full.
    EXPECT_NEAR(faded.red(), 155, 3);
    EXPECT_NEAR(faded.blue(), 255, 3);
    EXPECT_EQ(At(img, 120 + 25, 201), QColor(Qt::white));  // 25 pixels wide at 50 %
    // The drag position is still set, so the mode alone decides whether the dragged picture is
    // drawn.
    diagram.Mode = 1;
    img = Render();
    EXPECT_EQ(At(img, 121, 201), QColor(Qt::white));
}

}  // namespace
}  // namespace tavrix::designer::test
