#pragma once
// The comment element (type 44): free text on the diagram in a font and background colour of
// the user's choice, drawn in place of a picture. It has no name, outputs or links, and
// carries nothing for the service.
#include <memory>
#include <string>
#include <vector>

#include "txelemen.h"
#include "txelemenKommentarFont.h"

namespace tavrix::designer {

class tKommentarElement : public tFileElement {
public:
    static constexpr int Type = 44;
    static constexpr int MsgNewText = 102;  // "<< Kommentar >>"
    static constexpr int32_t White = 16777215;
    // The largest drag picture, with the 4-pixel margin, in pixels.
    static constexpr int MaxDragPicture = 700;
    // Resource number of the rendered drag picture (the view draws it from the element).
    static constexpr int TextPictureResource = -44;

    // Measures a text for the drag picture: its size in Font at its stored size, wrapped at
    // WrapWidth pixels. The view installs one; without it no text has a size.
    using tMeasure = tPoint (*)(const tFontrecord& Font, const std::string& Text, int WrapWidth);
    static inline tMeasure Measure = nullptr;

    explicit tKommentarElement(tElementHost* owner);
    TX_DESIGNER_CREATE(tKommentarElement)
    int ClassType() const override { return Type; }

    void Assign(const tElement* Source, bool WithProject) override;
    // The pictures take no part: an edit's snapshot has none.
    bool IsEqual(const tElement* Other) const override;
    void Paint(tPaintCanvas& Canvas, bool Printing) override;
    bool Search(std::string_view Text) const override;
    int HitTestOutput(int, int, bool) override { return 0; }
    bool HitTest(int X, int Y) const override;
    bool AcceptsLink(int X, int Y, bool IsSource) const override;
    bool Edit(int X, int Y) override;
    void GetInputPoint(tPoint& Point) const override;
    void PreparePicture() override;
    bool HintTargetAt(int, int, bool) override { return false; }
    bool PaintsErrorOutput() const override { return false; }
    bool SaveToText(std::ostream& File, int Number) const override;
    bool ParseParam(const tTokens& Tokens) override;

    // The lines joined by CR LF, none after the last.
    std::string JoinedText() const;
    // The name as its line holds it: bare when it is one plain word, else quoted and escaped.
    static std::string FontNameValue(const std::string& name);

    std::vector<std::string> Lines;
    tFontrecord FontRecord = DefaultCommentFont;
    tFontrecord Font = DefaultCommentFont;
    int32_t Color = White;
    int TextWidth = 0;
    int TextHeight = 0;
    const tPicture* TypePicture = nullptr;
    std::unique_ptr<tPicture> TextPicture;
    bool TextPictureBlank = false;  // the 10 x 10 white stand-in

private:
    void DropTextPicture();
};

}  // namespace tavrix::designer
