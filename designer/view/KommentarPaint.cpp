/*
 * Turns the font record and colour values of a comment into Qt fonts and colours, and measures and
 * draws its text with them. Drag pictures use word wrap at the stored font size, while the
 * tQtPaintCanvas methods work without wrapping at a size given by the caller. Within each pair,
 * measuring and drawing must use the same flags, font and line breaks, or the text would not fit
 * its measured box.
 */
#include "KommentarPaint.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <array>

#include "Codec.h"
#include "DiagrammPainter.h"

namespace tavrix::designer {

namespace {

// Shared by CommentExtent and CommentText. Without a wrap flag, lines end only at line breaks, and
// TextDontClip lets text run past its box.
constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;

// The classic defaults of the system colours, by index (the low byte of the value).
constexpr std::array<QRgb, 31> SystemColors = {
    0xC8C8C8, 0x3A6EA5, 0x000080, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x000080, 0xFFFFFF, 0xC0C0C0,
    0x808080, 0x808080, 0x000000, 0xC0C0C0, 0xFFFFFF, 0x000000, 0xC0C0C0, 0x000000,
    0xFFFFE1, 0xB5B5B5, 0x0000FF, 0x1084D0, 0xB5B5B5, 0x3399FF, 0xF0F0F0,
};

// Line breaks as Qt draws them.
QString CommentQString(const std::string& Text) {
    QString s = gui::ToQString(Text);
    // A Windows line end becomes one break; the carriage return would otherwise stay in the text
    // as a character of its own.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// The view measures drag pictures; installed wherever the painter is linked in.
[[maybe_unused]] const bool MeasureInstalled = (tKommentarElement::Measure = MeasureCommentText, true);

}  // namespace

QFont CommentFont(const tFontrecord& Rec, int PointSize) {
    QFont f(gui::ToQString(Rec.Name));
    // Qt accepts only sizes above 0, so a zero or negative size becomes 1 point.
    f.setPointSize(PointSize > 0 ? PointSize : 1);
    // Style is a bit mask: 5 = 1 + 4 is bold and underlined. QFontToFontRecord writes the same
    // bits back.
    f.setBold((Rec.Style & 1) != 0);
    f.setItalic((Rec.Style & 2) != 0);
    f.setUnderline((Rec.Style & 4) != 0);
    f.setStrikeOut((Rec.Style & 8) != 0);
    return f;
}

QColor WindowsColor(int32_t Value) {
    // Unsigned, so that the top bit can be tested and the shifts below bring in no sign bits.
    const auto v = static_cast<uint32_t>(Value);
    if (v & 0x80000000u) {
        const uint32_t index = v & 0xFFu;
        // 0x80000005 picks entry 5, white. The table ends at index 30; a higher index gives black.
        return QColor::fromRgb(index < SystemColors.size() ? SystemColors[index] : 0x000000);
    }
    // Red sits in the low byte, so 0x000000FF is pure red, while the table above holds its colours
    // with red in the high byte.
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

void QFontToFontRecord(const QFont& Font, tFontrecord& Rec) {
    Rec.Name = gui::FromQString(Font.family()).bytes;
    // pointSize() is -1 for a font set in pixels; the record then keeps its earlier size.
    if (Font.pointSize() > 0) Rec.Size = Font.pointSize();
    Rec.Style = (Font.bold() ? 1 : 0) | (Font.italic() ? 2 : 0) | (Font.underline() ? 4 : 0) | (Font.strikeOut() ? 8 : 0);
}

tPoint MeasureCommentText(const tFontrecord& Rec, const std::string& Text, int WrapWidth) {
    if (Text.empty()) return {0, 0};
    const QFontMetrics m(CommentFont(Rec, Rec.Size));
    // The height passed in is no limit: text that needs more lines returns a taller rectangle. The
    // flags match those in CommentDragPicture.
    const QRect r = m.boundingRect(QRect(0, 0, WrapWidth, WrapWidth), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                                   CommentQString(Text));
    return {r.width(), r.height()};
}

QImage CommentDragPicture(const tKommentarElement& Comment) {
    if (!Comment.TextPicture) return {};
    const tPicture& pic = *Comment.TextPicture;
    QImage img(pic.Width, pic.Height, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before the early return for a blank
    // picture.
    img.fill(Qt::white);
    if (Comment.TextPictureBlank) return img;
    QPainter p(&img);
    // The margin lies at the left and top: in a 100 x 40 picture the coloured box runs from pixel
    // (2, 2) to (99, 39).
    const QRect r(2, 2, pic.Width - 2, pic.Height - 2);
    p.fillRect(r, WindowsColor(Comment.Color));
    p.setFont(CommentFont(Comment.Font, Comment.Font.Size));
    p.setPen(WindowsColor(Comment.Font.Color));
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, CommentQString(Comment.JoinedText()));
    return img;
}

tPoint tQtPaintCanvas::CommentExtent(const tFontrecord& Font, int Size, const std::string& Text) {
    if (Text.empty()) return {0, 0};
    // Measured for the device being painted on, whose resolution decides how many pixels a point
    // size takes.
    const QFontMetrics m(CommentFont(Font, Size), painter_.device());
    const QRect r = m.boundingRect(QRect(), TextFlags, CommentQString(Text));
    return {r.width(), r.height()};
}

void tQtPaintCanvas::CommentText(const tFontrecord& Font, int Size, const std::string& Text, const tRect& Box,
                                 int32_t Background) {
    const QRect r(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top);
    painter_.save();
    // White means no fill, so whatever is already painted there stays visible behind the text.
    if (Background != tKommentarElement::White) painter_.fillRect(r, WindowsColor(Background));
    painter_.setFont(CommentFont(Font, Size));
    painter_.setPen(WindowsColor(Font.Color));
    painter_.drawText(r, TextFlags, CommentQString(Text));
    painter_.restore();
}

}  // namespace tavrix::designer
