// Rows of outputs rendered offscreen: every output picture at its box origin x zoom / 100 and
// its scaled size, no goto connector under the picture, and links leaving the outputs' middles.
#include "ViewTestSupport.h"
#include "WordElements.h"
#include "txelemenDTMF.h"

namespace tavrix::designer::test {
namespace {

// The output picture (green in the test set) fills exactly the box at (left, top) of size s.
void ExpectOutputAt(const QImage& img, int left, int top, int s) {
    EXPECT_EQ(img.pixelColor(left, top), kGreen) << left << "," << top;
    EXPECT_EQ(img.pixelColor(left + s - 1, top + s - 1), kGreen) << left << "," << top;
    EXPECT_NE(img.pixelColor(left + s / 2, top + s), kGreen) << left << "," << top;
}

class DTMFRowZoom : public CanvasTest, public ::testing::WithParamInterface<int> {};

TEST_P(DTMFRowZoom, OutputsAtTheirScaledBoxes) {
    const int zoom = GetParam();
    diagram.SetZoom(zoom);
    auto& e = static_cast<tDTMFElement&>(New(tDTMFElement::Type, 100, 100));
    e.KeyEnabled[1] = e.KeyEnabled[2] = e.KeyEnabled[11] = true;
    e.EndMode = 1;
    const QImage img = Render();
    const int s = 12 * zoom / 100;
    const tOutputRow row = e.Row();
    ASSERT_EQ(row.Count(), 4);
    for (int k = 0; k < row.Count(); ++k) {
        SCOPED_TRACE(k);
        ExpectOutputAt(img, row.Box(k).Left * zoom / 100, row.Box(k).Top * zoom / 100, s);
    }
    // The connector centred under the picture is not drawn.
    EXPECT_NE(At(img, 119 * zoom / 100 + 1, 166 * zoom / 100 + 1), kGreen);
}

INSTANTIATE_TEST_SUITE_P(Zooms, DTMFRowZoom, ::testing::Values(50, 100, 200));

TEST_F(CanvasTest, WordBranchExitsAndTheirLinks) {
    auto& e = static_cast<tWortVerzweigungElement&>(New(tWortVerzweigungElement::Type, 100, 100));
    e.Words[3] = "drei";
    e.Words[17] = "siebzehn";
    tFileElement& target = New(1, 100, 400);
    e.Targets[3] = &target;

    diagram.SetZoom(200);
    ExpectOutputAt(Render(), 226, 364, 24);

    diagram.SetZoom(100);
    const QImage img = Render();
    ExpectOutputAt(img, 113, 182, 12);
    ExpectOutputAt(img, 125, 182, 12);
    EXPECT_NE(At(img, 120, 167), kGreen);  // no goto connector under the picture
    // The link of exit 0 leaves the middle of its output downwards in grey.
    EXPECT_EQ(At(img, 119, 200), kGrey);
    EXPECT_NE(At(img, 131, 200), kGrey);  // exit 1 has no target
}

}  // namespace
}  // namespace tavrix::designer::test
