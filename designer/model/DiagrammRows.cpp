/*
 * Works out the geometry of a row of outputs from the element's position and picture sizes, then
 * uses it for hit testing and painting. Coordinates stay unscaled until painting.
 */
#include "DiagrammRows.h"

#include "DiagrammPaint.h"

namespace tavrix::designer {

namespace {
constexpr int LabelSize = 16;
}

// With XPos 100, PicW 32 and three outputs 16 wide, (32 - 48) / 2 is -8, so the row starts at 92.
int tOutputRow::Left() const { return element_.XPos + (element_.PicW() - count_ * element_.OutW()) / 2; }

tRect tOutputRow::Box(int k) const {
    const int ow = element_.OutW();
    // One label height is a gap, the second holds the label.
    const int top = element_.YPos + element_.PicH() + 2 * LabelSize;
    return {Left() + k * ow, top, Left() + (k + 1) * ow, top + element_.OutH()};
}

tRect tOutputRow::LabelBox(int k) const {
    const int x = Left() + k * element_.OutW();
    const int y = element_.YPos + element_.PicH() + LabelSize;
    return {x, y, x + LabelSize, y + LabelSize};
}

// The middle of output k. Halving once, not Left() plus half a width, can differ by a pixel when
// sizes are odd.
tPoint tOutputRow::LinkStart(int k) const {
    const tElement& e = element_;
    return {e.XPos + (e.PicW() - count_ * e.OutW() + e.OutW()) / 2 + k * e.OutW(),
            e.YPos + e.PicH() + e.OutH() / 2 + 2 * LabelSize};
}

std::vector<int> tOutputRow::HitBoxes(int X, int Y) const {
    std::vector<int> hits;
    for (int k = 0; k < count_; ++k) {
        const tRect b = Box(k);
        // Box k ends at the x where box k + 1 begins, so a point there can yield both.
        if (InBox(X, Y, b.Left, b.Top, b.Right, b.Bottom)) hits.push_back(k);
    }
    return hits;
}

void tOutputRow::Paint(tPaintCanvas& Canvas, bool Printing, const std::vector<std::string>& Labels) const {
    const int z = element_.Zoom();
    const int s = element_.PrintScale();
    const int height = Printing ? LabelSize * s : Scaled(LabelSize, z);
    for (int k = 0; k < count_; ++k) {
        const tRect label = LabelBox(k);
        const tPoint at = element_.ToDevice({label.Left, label.Top}, Printing);
        // A missing or empty label skips only the text; the picture is still painted.
        if (k < static_cast<int>(Labels.size()) && !Labels[static_cast<size_t>(k)].empty())
            Canvas.Text(Labels[static_cast<size_t>(k)], BoxAt(at, height, height), height);
        const tRect box = Box(k);
        element_.PaintPicture(Canvas, element_.OutputPicture, {box.Left, box.Top}, Printing, false);
    }
}

void tOutputRow::PaintLinks(tPaintCanvas& Canvas, bool Printing, const std::vector<tElement*>& Targets) const {
    // A target list shorter than the row leaves the remaining outputs without links.
    for (int k = 0; k < count_ && k < static_cast<int>(Targets.size()); ++k) {
        tElement* target = Targets[static_cast<size_t>(k)];
        if (!target) continue;
        if (target->IsSupportPoint)
            target->PaintIncomingLink(Canvas, LinkStart(k), Printing);
        else
            element_.PaintConnection(Canvas, Printing, LinkStart(k), target->InputPoint(), false);
    }
}

}  // namespace tavrix::designer
