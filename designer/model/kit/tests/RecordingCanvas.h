/*
 * Stands in for a real paint surface so that tests can check drawing without a screen. Each
 * drawing call is appended to the list of its kind, which keeps the order within a kind but not
 * between kinds. Colours are dropped, so no test can compare them here.
 */
#pragma once
// A paint surface that records what the elements draw (device units), with a fixed text
// extent of 6 units per character by the height.
#include <string>
#include <vector>

#include "DiagrammPaint.h"

namespace tavrix::designer::test {

struct LineCall {
    tPoint From, To;
    int Width;
    bool operator==(const LineCall&) const = default;
};
struct PictureCall {
    int Resource;
    tRect Box;
    tPictureMode Mode;
};
struct TextCall {
    std::string Text;
    tRect Box;
    int Height;
};

class RecordingCanvas : public tPaintCanvas {
public:
    void Line(tPoint From, tPoint To, int Width, tColor) override { lines.push_back({From, To, Width}); }
    // A frame reuses LineCall: From is the top left corner of the box, To the bottom right.
    void Frame(const tRect& Box, int Width, tColor) override { frames.push_back({{Box.Left, Box.Top}, {Box.Right, Box.Bottom}, Width}); }
    void Picture(int Resource, const tRect& Box, tPictureMode Mode) override { pictures.push_back({Resource, Box, Mode}); }
    tPoint TextExtent(const std::string& Text, int Height) override {
        // Counts bytes, so "abc" at height 10 measures 18 by 10.
        return {static_cast<int>(Text.size()) * 6, Height};
    }
    void Text(const std::string& Text, const tRect& Box, int Height) override { texts.push_back({Text, Box, Height}); }

    std::vector<PictureCall> Pictures(int resource) const {
        std::vector<PictureCall> r;
        // Matches keep their drawing order.
        for (const auto& p : pictures)
            if (p.Resource == resource) r.push_back(p);
        return r;
    }

    std::vector<LineCall> lines;
    std::vector<LineCall> frames;
    std::vector<PictureCall> pictures;
    std::vector<TextCall> texts;
};

}  // namespace tavrix::designer::test
