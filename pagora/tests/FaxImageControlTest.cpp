// The page control offscreen: turning, zoom and fit, scroll bars, stretch modes, inversion,
// magnifier, wheel and the position report, checked on its bitmaps and on grab().
#include <gtest/gtest.h>

#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include "FaxImageControl.h"
#include "GuiTestApp.h"
#include "PagoraFixtures.h"
#include "TestSupport.h"

using namespace tavrix;
using namespace tavrix::pagora;
using namespace tavrix::pagora::test;

namespace {

// Compares the palette index, not a colour, so it works on the control's indexed bitmaps but not
// on the RGB image from Shown(). Index 0 is black.
bool Black(const QImage& img, int x, int y) { return img.pixelIndex(x, y) == 0; }

// The application before any widget.
struct WithApp {
    // A base class is constructed before the members of the derived class, so the QApplication
    // exists when PageControl builds view_. Moving this call into SetUp would create the widget
    // too early.
    WithApp() { gui::test::App(); }
};

// Fixture with one page control of 400 x 300 pixels. A test loads its pages through Load(),
// changes the view, then compares either the control's own bitmaps or the painted result from
// Shown().
class PageControl : public ::testing::Test, WithApp {
protected:
    void SetUp() override {
        // The expected bar ranges, fitted sizes and centring offsets below (400, 300, and their
        // halves 200 and 150) all follow from this size.
        view_.resize(400, 300);
        view_.show();
    }
    // An ASSERT in here leaves this helper, not the calling test, which then runs on and fails in
    // its own checks.
    void Load(const std::vector<sfftest::Page>& pages) {
        ASSERT_TRUE(view_.LoadFile(QString::fromStdString(WriteSff(dir_ / "f.sff", pages))));
        ASSERT_TRUE(view_.ShowPage(0));
    }
    // Renders the widget as it would be painted. The RGB32 format gives opaque pixels that compare
    // directly with qRgb().
    QImage Shown() { return view_.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Declared before view_, so the control is destroyed first and the folder holding its file
    // goes afterwards.
    runtime::test::TempDir dir_;
    tFaxImage view_;
};

// The marked page has a black block 8 wide and 4 high in its top-left corner. Its corners (0,0)
// and (7,3), and the white neighbours (8,0) and (0,4), show where each turn puts it.
TEST_F(PageControl, QuarterTurnsFollowTheChosenAngle) {
    Load({PageOf(MarkedRows(40))});
    const int w = 1728, h = 40;
    view_.SetRotation90();  // a quarter counter-clockwise: the top-left corner goes bottom-left
    QImage p = view_.PageBitmap();
    ASSERT_EQ(p.size(), QSize(h, w));
    // Counter-clockwise, (x, y) goes to (y, w-1-x), so the block's far corner (7,3) lands on (3,
    // w-8).
    EXPECT_TRUE(Black(p, 0, w - 1) && Black(p, 3, w - 8));
    EXPECT_FALSE(Black(p, 0, 0));
    // Angles count from the coded page and do not add up: after 90, asking for 270 gives 270, not
    // 360.
    view_.SetRotation270();  // by half from there: a quarter clockwise from the coded page
    p = view_.PageBitmap();
    ASSERT_EQ(p.size(), QSize(h, w));
    // Clockwise, (x, y) goes to (h-1-y, x), so (7,3) lands on (h-4, 7) and the white pixel (0,4)
    // on (h-5, 0).
    EXPECT_TRUE(Black(p, h - 1, 0) && Black(p, h - 4, 7));
    EXPECT_FALSE(Black(p, h - 5, 0));
    EXPECT_FALSE(Black(p, h - 1, 8));
    EXPECT_EQ(view_.Rotation(), 270);
    view_.SetRotation0();
    p = view_.PageBitmap();
    ASSERT_EQ(p.size(), QSize(w, h));
    EXPECT_TRUE(Black(p, 0, 0) && Black(p, 7, 3));
    EXPECT_FALSE(Black(p, 8, 0));
    EXPECT_FALSE(Black(p, 0, 4));
    // What is painted is the page, 1:1 at 100 %.
    const QImage shown = Shown();
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(8, 0), qRgb(255, 255, 255));
}

// The angle belongs to the view, not to a page: it is set on page 0 and must still hold for page
// 1, whose corner (0,0) then sits at (1727,29).
TEST_F(PageControl, APageShownAtHalfTurnIsTurnedAtOnce) {
    Load({PageOf(MarkedRows(20)), PageOf(MarkedRows(30))});
    view_.SetRotation180();
    ASSERT_TRUE(view_.ShowPage(1));
    const QImage p = view_.PageBitmap();
    ASSERT_EQ(p.size(), QSize(1728, 30));
    EXPECT_TRUE(Black(p, 1727, 29));
    EXPECT_FALSE(Black(p, 0, 0));
}

TEST_F(PageControl, MagnifierStepsAndCentresTheClickedPoint) {
    Load({PageOf(MarkedRows(2000))});
    view_.SetZoom(25);
    view_.SetMouseMode(2);
    // Created after the first SetZoom, so it counts the changes made by the clicks alone.
    QSignalSpy changed(&view_, &tFaxImage::OnChange);
    const QPoint click(100, 80);
    for (int zoom : {50, 75, 100, 200, 400}) {
        const int before = view_.Zoom();
        // Turns the click into page coordinates at 100 %. It has to be worked out before the
        // click, which changes both zoom and bars. At 25 % with the bars at zero, (100,80) is page
        // point (400,320).
        const QPoint centre((click.x() + view_.horizontalScrollBar()->value()) * 100 / before,
                            (click.y() + view_.verticalScrollBar()->value()) * 100 / before);
        QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, click);
        ASSERT_EQ(view_.Zoom(), zoom);
        EXPECT_EQ(view_.ZoomCentre(), centre);
        // The clicked point should land in the middle of the control, 200 pixels from the left, as
        // far as the bar's range allows. For x = 400 at 50 % that is 400*50/100-200 = 0.
        EXPECT_EQ(view_.horizontalScrollBar()->value(),
                  std::clamp(centre.x() * zoom / 100 - 200, 0, view_.horizontalScrollBar()->maximum()));
        EXPECT_EQ(view_.verticalScrollBar()->value(),
                  std::clamp(centre.y() * zoom / 100 - 150, 0, view_.verticalScrollBar()->maximum()));
    }
    EXPECT_EQ(changed.count(), 5);
    // 400 and 25 are the ends of the steps: a left click at the one and a right click at the other
    // leave the zoom alone.
    QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, click);
    EXPECT_EQ(view_.Zoom(), 400);
    view_.SetZoom(25);
    QTest::mouseClick(view_.viewport(), Qt::RightButton, {}, click);
    EXPECT_EQ(view_.Zoom(), 25);
    // In a fit mode neither button changes the zoom, and Zoom() reports the mode itself, not the
    // percentage it works out to.
    view_.SetZoom(ZoomPageWidth);
    QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, click);
    QTest::mouseClick(view_.viewport(), Qt::RightButton, {}, click);
    EXPECT_EQ(view_.Zoom(), ZoomPageWidth);
}

TEST_F(PageControl, FitModesAndScrollBars) {
    Load({PageOf(MarkedRows(400))});
    QScrollBar* hb = view_.horizontalScrollBar();
    QScrollBar* vb = view_.verticalScrollBar();
    // 100 %: both bars, 15 pixels thick; the vertical maximum makes room for the horizontal bar.
    EXPECT_TRUE(hb->isVisible());
    EXPECT_TRUE(vb->isVisible());
    EXPECT_EQ(hb->height(), 15);
    EXPECT_EQ(vb->width(), 15);
    EXPECT_EQ(hb->maximum(), 1728 - 400);
    // 400 page lines less 300 visible gives 100, plus 15 so that the last lines can scroll clear
    // of the horizontal bar. The horizontal maximum has no such addition.
    EXPECT_EQ(vb->maximum(), 400 - 300 + 15);
    EXPECT_EQ(hb->pageStep(), 172);
    // 25 %: 432 x 100, only the horizontal bar.
    view_.SetZoom(25);
    EXPECT_EQ(view_.ScaledBitmap().size(), QSize(432, 100));
    EXPECT_TRUE(hb->isVisible());
    EXPECT_FALSE(vb->isVisible());
    // 432 less 400 visible leaves 32 columns. The 100 lines fit in the height, so the vertical
    // range is empty.
    EXPECT_EQ(hb->maximum(), 32);
    EXPECT_EQ(vb->maximum(), 0);
    // Page width: the control's width, no bar.
    view_.SetZoom(ZoomPageWidth);
    // The height keeps the proportions in integer arithmetic: 400*400/1728 is 92.
    EXPECT_EQ(view_.ScaledBitmap().size(), QSize(400, 400 * 400 / 1728));
    EXPECT_FALSE(hb->isVisible());
    EXPECT_FALSE(vb->isVisible());
    view_.SetZoom(ZoomPageHeight);
    EXPECT_EQ(view_.ScaledBitmap().size(), QSize(300 * 1728 / 400, 300));
    view_.SetZoom(200);
    // Above 100 % there is no scaled bitmap to look at, yet the bar ranges still follow the zoomed
    // size: 800 lines give 515.
    EXPECT_TRUE(view_.ScaledBitmap().isNull());
    EXPECT_EQ(vb->maximum(), 800 - 300 + 15);
}

TEST_F(PageControl, StretchModesKeepThinLines) {
    // In a row, true is white and false is black. Eight rows become two at 25 %, so y = 1 in the
    // checks is the last scaled line.
    std::vector<Row> rows(8, Row(1728, true));
    for (auto& r : rows) r[1] = false;  // a black line one pixel wide
    std::vector<Row> dark(8, Row(1728, false));
    for (auto& r : dark) r[1] = true;  // a white line one pixel wide
    Load({PageOf(rows), PageOf(dark)});
    view_.SetZoom(25);
    view_.SetStretchMode(StretchKeepBlack);
    // Four columns become one, so the line in column 1 falls into scaled column 0. Keeping black
    // saves it there, while the plain mode loses it.
    EXPECT_TRUE(Black(view_.ScaledBitmap(), 0, 1));
    view_.SetStretchMode(StretchPlain);
    EXPECT_FALSE(Black(view_.ScaledBitmap(), 0, 1));
    ASSERT_TRUE(view_.ShowPage(1));
    view_.SetStretchMode(StretchKeepWhite);
    EXPECT_FALSE(Black(view_.ScaledBitmap(), 0, 1));
    // Columns 4 to 7 are all black, which shows that keeping white does not lighten areas without
    // a white pixel.
    EXPECT_TRUE(Black(view_.ScaledBitmap(), 1, 1));
    view_.SetStretchMode(StretchPlain);
    EXPECT_TRUE(Black(view_.ScaledBitmap(), 0, 1));
    view_.SetStretchMode(StretchKeepBlack);
    EXPECT_TRUE(Black(view_.ScaledBitmap(), 0, 1));
}

TEST_F(PageControl, InvertedPaintsInverted) {
    Load({PageOf(MarkedRows(40))});
    view_.SetInverted(true);
    const QImage shown = Shown();
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 255, 255));
    // (20,20) lies on the page but outside the 8 x 4 mark, so it is white paper that must turn
    // black.
    EXPECT_EQ(shown.pixel(20, 20), qRgb(0, 0, 0));
}

TEST_F(PageControl, WheelScrollsAndCtrlReportsCodedLines) {
    Load({PageOf(MarkedRows(1000), 0)});
    QScrollBar* vb = view_.verticalScrollBar();
    vb->setValue(300);
    QWheelEvent wheel(QPointF(50, 50), view_.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_.viewport(), &wheel);
    // A wheel delta of 120 scrolls up by 120 pixels, from 300 to 180.
    EXPECT_EQ(vb->value(), 180);

    QSignalSpy position(&view_, &tFaxImage::OnPosition);
    QTest::mouseMove(view_.viewport(), QPoint(10, 40));
    EXPECT_EQ(position.count(), 0) << "only while Ctrl is held";
    QTest::keyPress(&view_, Qt::Key_Control);
    EXPECT_EQ(view_.viewport()->cursor().shape(), Qt::CrossCursor);
    // Built by hand because QTest::mouseMove cannot carry a modifier, and the report depends on
    // Ctrl.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 40), view_.viewport()->mapToGlobal(QPointF(10, 40)),
                     Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(view_.viewport(), &move);
    ASSERT_EQ(position.count(), 1);
    EXPECT_EQ(position.at(0).at(0).toInt(), 10);
    // The line counts from the top of the page, scrolled part included, and two shown lines make
    // one coded line here: (180+40)*50/100 = 110. The column is not halved.
    EXPECT_EQ(position.at(0).at(1).toInt(), (180 + 40) * 50 / 100);
    QTest::keyRelease(&view_, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_NE(view_.viewport()->cursor().shape(), Qt::CrossCursor);
}

}  // namespace
