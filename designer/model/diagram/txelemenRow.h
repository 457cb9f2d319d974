#pragma once
// A row of outputs side by side under an element's picture, centred on it: the DTMF menu, the
// digit string's goto and end outputs, the compare element and later the fax and word branch
// lay out, hit-test and link their outputs through it. Pure geometry in diagram units; boxes
// include both edges, so two neighbours share one column.
#include <vector>

#include "Diagramm.h"

namespace tavrix::designer {

struct tBox {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool Contains(int X, int Y) const { return InBox(X, Y, Left, Top, Right, Bottom); }
    bool operator==(const tBox&) const = default;
};

// Which output takes a point on the column two neighbours share.
enum class tRowWinner { Left, Right };

// Painting at zoom percent: an output box's origin and size scaled (truncating toward zero);
// a label box's origin scaled and its size that of the scaled font, LabelFontHeight.
tBox ZoomedOutputBox(const tBox& box, int zoom);
tBox ZoomedLabelBox(const tBox& label, int zoom);
int LabelFontHeight(int zoom);

class tOutputRow {
public:
    static constexpr int LabelSize = 16;  // label box and font height at zoom 100
    static constexpr int LabelGap = 16;   // label top below the picture
    static constexpr int OutputGap = 32;  // output top below the picture

    // Count outputs under the picture of e (its position, picture and output picture).
    tOutputRow(const tElement& e, int count)
        : tOutputRow(e.XPos, e.YPos, e.PicW(), e.PicH(), e.OutW(), e.OutH(), count) {}
    tOutputRow(int x, int y, int picW, int picH, int outW, int outH, int count)
        : x_(x), y_(y), w_(picW), h_(picH), ow_(outW), oh_(outH), count_(count) {}

    int Count() const { return count_; }
    // Left edge of the row (may lie left of the picture, even below zero).
    int Left() const { return x_ + (w_ - count_ * ow_) / 2; }
    // Output k (0-based) and the box of its label.
    tBox Box(int k) const;
    tBox LabelBox(int k) const;
    // Where the connection of output k starts.
    tPoint LinkStart(int k) const;
    // The output whose box holds the point, -1 for none.
    int Hit(int X, int Y, tRowWinner winner) const;
    // Every output whose box holds the point, left to right (neighbours share a column).
    std::vector<int> HitBoxes(int X, int Y) const;

private:
    int x_, y_, w_, h_, ow_, oh_, count_;
};

}  // namespace tavrix::designer
