/*
 * Keeps lines of text with a font and a colour and draws them on the diagram. The font is held
 * twice: FontRecord is saved, loaded and compared, while Font is what Paint and the dialog use, so
 * a change to one has to be carried to the other. Paint leaves the size of the drawn text in
 * TextWidth and TextHeight, and HitTest relies on it. For dragging, PreparePicture points Picture
 * at a picture the element owns, and the next Paint takes it back.
 */
#include "txelemenKommentar.h"

#include "DiagrammPaint.h"
#include "ElementDialogsMisc.h"
#include "ElementHost.h"
#include "ElementTypes.h"

namespace tavrix::designer {

namespace {

// The integer of a value line; the field stays when the value is none.
template <class T>
void TakeInt(const std::string& token, T& field) {
    int32_t v = 0;
    if (TryParseInt(token, v)) field = static_cast<T>(v);
}

}  // namespace

tKommentarElement::tKommentarElement(tElementHost* owner) : tFileElement(owner) {
    // Without an owner there is no language table to ask, and Lines starts empty.
    if (Owner) Lines.push_back(Owner->anyLanguageDLG1.Text(MsgNewText));
}

std::string tKommentarElement::JoinedText() const {
    std::string s;
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (i) s += "\r\n";
        s += Lines[i];
    }
    return s;
}

std::string tKommentarElement::FontNameValue(const std::string& name) {
    return IsPlainToken(name) ? OneLine(name) : "'" + QuotedValue(name) + "'";
}

void tKommentarElement::DropTextPicture() {
    if (!TextPicture) return;
    // Picture points at the object in TextPicture, so it must be set back before the reset frees
    // that object.
    Picture = TypePicture;
    TextPicture.reset();
    TextPictureBlank = false;
}

void tKommentarElement::Assign(const tElement* Source, bool WithProject) {
    const tPicture* own = Picture;
    tFileElement::Assign(Source, WithProject);
    // Source's Picture may point at a drag picture that Source owns and will free, so this element
    // keeps its own pointer whatever the base did.
    Picture = own;
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tKommentarElement&>(*Source);
    Lines = s.Lines;
    FontRecord = s.FontRecord;
    // Font is rebuilt from the copied record, so that the two agree.
    FontRecordToFont(FontRecord, Font);
    Color = s.Color;
}

bool tKommentarElement::IsEqual(const tElement* Other) const {
    if (!Other) return false;
    if (!SameClass(Other)) return tFileElement::IsEqual(Other);
    const auto& o = static_cast<const tKommentarElement&>(*Other);
    // The base members are listed here instead of asking the base, which leaves Picture out of the
    // comparison. A member added to the base that matters for equality has to be added here too.
    const bool base = Name == o.Name && XPos == o.XPos && YPos == o.YPos && ElementType == o.ElementType &&
                      ZoomRef == o.ZoomRef && OutputPicture == o.OutputPicture && Selected == o.Selected &&
                      IsSupportPoint == o.IsSupportPoint && NextElement == o.NextElement &&
                      PrintScaleRef == o.PrintScaleRef && ErrorOutputPicture == o.ErrorOutputPicture &&
                      ErrorElement == o.ErrorElement && ErrorGotoIndex == o.ErrorGotoIndex &&
                      ErrorOutputHit == o.ErrorOutputHit && StopOnDisconnect == o.StopOnDisconnect;
    return base && Lines == o.Lines && FontRecordsEqual(FontRecord, o.FontRecord) && Color == o.Color;
}

void tKommentarElement::Paint(tPaintCanvas& Canvas, bool Printing) {
    DropTextPicture();
    // On screen, size 12 at zoom 50 becomes 12 * 50 / 100 = 6; fractions are cut off.
    const int size = Printing ? Font.Size * PrintScale() : Font.Size * Zoom() / 100;
    const std::string text = JoinedText();
    const tPoint measured = Canvas.CommentExtent(Font, size, text);
    // Text without a measurable height gets a 100 x 100 box, so an empty comment can still be hit
    // and framed.
    if (measured.Y < 2) {
        TextWidth = TextHeight = 100;
    } else {
        TextWidth = measured.X + 4;
        TextHeight = measured.Y + 4;
    }
    const tRect box = BoxAt(ToDevice({XPos, YPos}, Printing), TextWidth, TextHeight);
    Canvas.CommentText(Font, size, text, box, Color);
    if (Selected && !Printing) Canvas.Frame(box, 2, FrameRed);
}

bool tKommentarElement::Search(std::string_view Text) const {
    if (tFileElement::Search(Text)) return true;
    // Lines are tried one at a time, so a search text running across a line break is not found.
    for (const std::string& line : Lines)
        if (ContainsNoCase(line, Text)) return true;
    return false;
}

bool tKommentarElement::HitTest(int X, int Y) const {
    // The painted size is turned back into diagram units: 104 pixels at zoom 50 are 208 units. A
    // zoom of 0 or less counts as 100, which avoids a division by zero.
    const int zoom = Zoom() > 0 ? Zoom() : 100;
    return InBox(X, Y, XPos, YPos, XPos + TextWidth * 100 / zoom, YPos + TextHeight * 100 / zoom);
}

bool tKommentarElement::AcceptsLink(int X, int Y, bool IsSource) const {
    // A link cannot start at a comment; for the other end the base decides.
    return !IsSource && tFileElement::AcceptsLink(X, Y, IsSource);
}

void tKommentarElement::GetInputPoint(tPoint& Point) const {
    if (Picture) Point = {Picture->Width / 2, Picture->Height / 2};
}

void tKommentarElement::PreparePicture() {
    // Must come first: on a second call TypePicture would otherwise take the address of the old
    // drag picture, which is freed below.
    DropTextPicture();
    TypePicture = Picture;
    const tPoint m = Measure ? Measure(Font, JoinedText(), 1000) : tPoint{0, 0};
    // A text 696 pixels wide just fits with its margin. At 697, with no height, or without a
    // Measure function, the blank picture is used.
    if (m.Y > 1 && m.X + 4 <= MaxDragPicture && m.Y + 4 <= MaxDragPicture) {
        TextPicture = std::make_unique<tPicture>(tPicture{TextPictureResource, m.X + 4, m.Y + 4});
    } else {
        TextPicture = std::make_unique<tPicture>(tPicture{TextPictureResource, 10, 10});
        TextPictureBlank = true;
    }
    Picture = TextPicture.get();
}

bool tKommentarElement::SaveToText(std::ostream& File, int Number) const {
    WriteLine(File, "");
    WriteLine(File, "element " + std::to_string(Number) + " of " + TypeKeyword(ClassType()));
    WriteLine(File, "  xpos=" + std::to_string(XPos));
    WriteLine(File, "  ypos=" + std::to_string(YPos));
    WriteLine(File, "  Color=" + std::to_string(Color));
    const tFontrecord& f = FontRecord;
    WriteLine(File, "  Font_PixelsPerInch=" + std::to_string(f.PixelsPerInch));
    WriteLine(File, "  Font_Charset=" + std::to_string(f.Charset));
    WriteLine(File, "  Font_Color=" + std::to_string(f.Color));
    WriteLine(File, "  Font_Height=" + std::to_string(f.Height));
    WriteLine(File, "  Font_Name=" + FontNameValue(f.Name));
    WriteLine(File, "  Font_Pitch=" + std::to_string(f.Pitch));
    WriteLine(File, "  Font_Size=" + std::to_string(f.Size));
    WriteLine(File, "  Font_Style=" + std::to_string(f.Style));
    // The first line has its own keyword because text1 clears Lines on loading, which removes the
    // text set by the constructor, while text appends.
    for (size_t i = 0; i < Lines.size(); ++i)
        WriteLine(File, std::string(i ? "  text='" : "  text1='") + QuotedValue(Lines[i]) + "'");
    WriteLine(File, "end");
    return true;
}

bool tKommentarElement::ParseParam(const tTokens& t) {
    const bool common = tFileElement::ParseParam(t);
    // The base has seen the line by now, and its answer stands for a line without an equals sign
    // or with a key not listed below.
    if (t.size() < 3 || t[1] != "=") return common;
    const std::string key = runtime::LowerAscii(t[0]);
    const std::string& v = t[2];
    if (key == "text1") {
        Lines.clear();
        Lines.push_back(v);
    } else if (key == "text") {
        Lines.push_back(v);
    } else if (key == "font_pixelsperinch") {
        TakeInt(v, FontRecord.PixelsPerInch);
    } else if (key == "font_charset") {
        TakeInt(v, FontRecord.Charset);
    } else if (key == "font_color") {
        TakeInt(v, FontRecord.Color);
    } else if (key == "font_height") {
        TakeInt(v, FontRecord.Height);
    } else if (key == "font_pitch") {
        TakeInt(v, FontRecord.Pitch);
    } else if (key == "font_size") {
        TakeInt(v, FontRecord.Size);
    } else if (key == "font_name") {
        // Older files wrote a name with blanks bare; its words are put back together.
        std::string name = v;
        // The tokens Courier and New, at index 2 and 3, give "Courier New".
        for (size_t i = 3; i < t.size(); ++i) name += " " + t[i];
        FontRecord.Name = name;
    } else if (key == "font_style") {
        int32_t style = 0;
        if (TryParseInt(v, style)) {
            FontRecord.Style = style;
            // SaveToText writes the style as the last font line, so the record is complete here
            // and Font can be derived from it.
            FontRecordToFont(FontRecord, Font);
        }
    } else if (key == "color") {
        TakeInt(v, Color);
    } else {
        return common;
    }
    return true;
}

bool tKommentarElement::Edit(int X, int Y) {
    TKommentarDlg dlg;
    return EditWith<TKommentarDlg>(
        X, Y, dlg,
        [this](TKommentarDlg& d) {
            d.Text_memo = Lines;
            d.Text_memoFont = Font;
            d.Text_memoColor = Color;
        },
        [this](const TKommentarDlg& d) {
            Lines = d.Text_memo;
            Font = d.Text_memoFont;
            Color = d.Text_memoColor;
            // Runs after Font is taken over, since saving and comparing go by FontRecord.
            FontToFontRecord(Font, FontRecord);
            return true;
        });
}

}  // namespace tavrix::designer
