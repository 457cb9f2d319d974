/*
 * Lays out a row of equally wide outputs centred under a picture, scales finished boxes for
 * painting and finds the outputs at a point. Both hit tests go through Box, so a change there
 * moves the clickable areas along with the drawn ones.
 */
#include "txelemenRow.h"

namespace tavrix::designer {
namespace {

int Zoomed(int d, int zoom) { return d * zoom / 100; }

}  // namespace

tBox ZoomedOutputBox(const tBox& box, int zoom) {
    const int left = Zoomed(box.Left, zoom);
    const int top = Zoomed(box.Top, zoom);
    // Size and origin are scaled separately, so a 12-wide box is 6 wide at zoom 50 wherever it
    // lies.
    return {left, top, left + Zoomed(box.Right - box.Left, zoom), top + Zoomed(box.Bottom - box.Top, zoom)};
}

int LabelFontHeight(int zoom) { return Zoomed(tOutputRow::LabelSize, zoom); }

tBox ZoomedLabelBox(const tBox& label, int zoom) {
    const int left = Zoomed(label.Left, zoom);
    const int top = Zoomed(label.Top, zoom);
    return {left, top, left + LabelFontHeight(zoom), top + LabelFontHeight(zoom)};
}

tBox tOutputRow::Box(int k) const {
    const int left = Left() + k * ow_;
    const int top = y_ + h_ + OutputGap;
    return {left, top, left + ow_, top + oh_};
}

tBox tOutputRow::LabelBox(int k) const {
    const int left = Left() + k * ow_;
    const int top = y_ + h_ + LabelGap;
    return {left, top, left + LabelSize, top + LabelSize};
}

tPoint tOutputRow::LinkStart(int k) const {
    return {x_ + (w_ - count_ * ow_ + ow_) / 2 + k * ow_, y_ + h_ + oh_ / 2 + OutputGap};
}

int tOutputRow::Hit(int X, int Y, tRowWinner winner) const {
    int found = -1;
    for (int k = 0; k < count_; ++k) {
        if (!Box(k).Contains(X, Y)) continue;
        found = k;
        // Stopping early gives a shared column to the left output; otherwise the loop runs on and
        // the right one overwrites it.
        if (winner == tRowWinner::Left) break;
    }
    return found;
}

std::vector<int> tOutputRow::HitBoxes(int X, int Y) const {
    std::vector<int> hits;
    for (int k = 0; k < count_; ++k)
        if (Box(k).Contains(X, Y)) hits.push_back(k);
    return hits;
}

}  // namespace tavrix::designer
