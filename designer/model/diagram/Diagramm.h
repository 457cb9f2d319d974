#pragma once
// tElement: the base of every node of a designer flow chart. It knows its position, its
// pictures and its goto link, answers the canvas's hit tests and copies and compares its state.
// Painting lives in the view; here the geometry is plain arithmetic over picture descriptors.
//
// Coordinates are diagram units; every box includes both of its edges.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::designer {

class tElement;
class tPaintCanvas;

// A picture as far as the model needs it: its resource number and its size.
struct tPicture {
    int Resource = 0;
    int Width = 0;
    int Height = 0;
};

struct tPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const tPoint&) const = default;
};

// A rectangle as the canvas hands it over (right and bottom exclusive, as a window rectangle).
struct tRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// One pair of a copy: links to Element are redirected to Copy.
struct tElementAbbildung {
    tElement* Element = nullptr;
    tElement* Copy = nullptr;
};
using tElementMapping = std::vector<tElementAbbildung>;

inline constexpr size_t MaxElementNameLength = 40;
inline constexpr size_t MaxFileNameLength = 255;
// The first n bytes of s.
std::string Cut(std::string_view s, size_t n);

class tElement {
public:
    tElement() = default;
    virtual ~tElement() = default;
    tElement(const tElement&) = delete;
    tElement& operator=(const tElement&) = delete;

    // A fresh instance of this class for the same owner; copies and the factory start from it.
    virtual std::unique_ptr<tElement> Create() const = 0;
    virtual void Assign(const tElement* Source, bool WithProject);
    virtual bool IsEqual(const tElement* Other) const;
    virtual bool Search(std::string_view Text) const;
    // Which output (if any) the point lies on: 0 none, 1 free, 2 linked (cleared with Unlink);
    // the view uses the answer to pick the cursor and to start or move a connection.
    virtual int HitTestOutput(int X, int Y, bool Unlink);
    virtual bool HitTest(int X, int Y) const;
    virtual bool AcceptsLink(int X, int Y, bool IsSource) const;
    virtual void SetLink(tElement* Target);
    virtual bool IntersectsRect(const tRect& Rect) const;
    virtual bool RemoveLinkTo(const tElement* Target, bool Clear);
    virtual void RemapLinks(const tElementMapping& Mapping);
    virtual bool Edit(int X, int Y);
    virtual void GetInputPoint(tPoint& Point) const;
    virtual bool KeyDown(int Key);  // true: the canvas must repaint
    virtual void PreparePicture() {}
    virtual bool HintTargetAt(int X, int Y, bool Store);

    // ---- Painting (DiagrammPaint.cpp): the screen at *ZoomRef, or paper at *PrintScaleRef
    // from the print offsets. Everything is handed to Canvas in device units.
    virtual void Paint(tPaintCanvas& Canvas, bool Printing);
    virtual void PaintName(tPaintCanvas& Canvas, bool Printing);
    virtual void PaintOutputs(tPaintCanvas& Canvas, bool Printing);
    virtual void PaintConnection(tPaintCanvas& Canvas, bool Printing, tPoint FromPoint, tPoint ToPoint,
                                 bool FromErrorOutput);
    virtual void PaintLinks(tPaintCanvas& Canvas, bool Printing);
    virtual void PaintIncomingLink(tPaintCanvas&, tPoint, bool) {}

    // ---- Geometry (diagram units) -------------------------------------------------------
    int PicW() const { return Picture ? Picture->Width : 0; }
    int PicH() const { return Picture ? Picture->Height : 0; }
    int OutW() const { return OutputPicture ? OutputPicture->Width : 0; }
    int OutH() const { return OutputPicture ? OutputPicture->Height : 0; }
    tPoint GotoConnectorTopLeft() const;
    tPoint GotoConnectionStart() const;
    tPoint InputPoint() const;  // position + GetInputPoint
    bool InGotoOutputBox(int X, int Y) const;

    // ---- Device geometry of painting ----------------------------------------------------
    int Zoom() const { return ZoomRef ? *ZoomRef : 100; }
    int PrintScale() const { return PrintScaleRef ? *PrintScaleRef : 1; }
    // A diagram point on the screen (scaled by the zoom) or on paper.
    tPoint ToDevice(tPoint Point, bool Printing) const;
    // A picture of w x h diagram units with its top-left at p, in device units.
    tRect DeviceBox(tPoint p, int w, int h, bool Printing) const;
    // Draws a picture through Canvas: transparent on the screen, opaque on paper.
    void PaintPicture(tPaintCanvas& Canvas, const tPicture* Pic, tPoint TopLeft, bool Printing,
                      bool Transparent) const;

    std::string Name;
    int XPos = 0;
    int YPos = 0;
    int ElementType = 0;
    const int* ZoomRef = nullptr;
    const tPicture* ArrowPictures[4] = {};  // up, down, left, right
    const tPicture* Picture = nullptr;
    const tPicture* OutputPicture = nullptr;
    tElement* NextElement = nullptr;
    tElement* HintTarget = nullptr;
    bool Selected = false;
    bool IsSupportPoint = false;
    int PrintOffsetX = 0;
    int PrintOffsetY = 0;
    const int* PrintScaleRef = nullptr;
};

// Inclusive box test.
bool InBox(int X, int Y, int left, int top, int right, int bottom);

}  // namespace tavrix::designer
