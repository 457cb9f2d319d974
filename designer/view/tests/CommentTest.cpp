// The comment drawn by the canvas: its background, its font and colours, and the picture it
// shows while it is dragged.
#include "KommentarPaint.h"
#include "ViewTestSupport.h"

namespace tavrix::designer::test {
namespace {

class CommentView : public CanvasTest {
protected:
    tKommentarElement& Comment(int x, int y, std::vector<std::string> lines) {
        auto& c = dynamic_cast<tKommentarElement&>(New(tKommentarElement::Type, x, y));
        c.Lines = std::move(lines);
        return c;
    }
};

TEST_F(CommentView, RedFillsTheTextRectangleAndWhiteLeavesTheBackground) {
    diagram.SetGridVisible(false);
    const QImage empty = Render();
    auto& c = Comment(100, 100, {"Hallo", "Welt"});
    c.Color = 255;
    QImage img = Render();
    ASSERT_GT(c.TextWidth, 4);
    ASSERT_GT(c.TextHeight, 4);
    // The margin at the far corner holds no text.
    const int x = 100 + c.TextWidth - 2, y = 100 + c.TextHeight - 2;
    EXPECT_EQ(At(img, x, y), kRed);
    EXPECT_EQ(At(img, 101, 100 + c.TextHeight - 1), kRed);
    EXPECT_EQ(At(img, 100 + c.TextWidth + 1, y), At(empty, 100 + c.TextWidth + 1, y));
    c.Color = tKommentarElement::White;
    img = Render();
    EXPECT_EQ(At(img, x, y), At(empty, x, y));
    // At zoom 50 the font is half as large, so the rectangle roughly halves too.
    const int width100 = c.TextWidth;
    diagram.SetZoom(50);
    Render();
    EXPECT_LT(c.TextWidth, width100);
    EXPECT_TRUE(c.HitTest(100 + c.TextWidth * 2, 100));
}

TEST_F(CommentView, FontAndColoursFromTheRecord) {
    tFontrecord rec;
    rec.Name = "Times New Roman";
    rec.Style = 3;
    const QFont f = CommentFont(rec, 12);
    EXPECT_TRUE(f.bold());
    EXPECT_TRUE(f.italic());
    EXPECT_FALSE(f.underline());
    EXPECT_EQ(f.pointSize(), 12);
    EXPECT_EQ(f.family(), "Times New Roman");
    EXPECT_EQ(WindowsColor(255), QColor(255, 0, 0));
    EXPECT_EQ(WindowsColor(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(WindowsColor(-2147483643), QColor(Qt::white));  // the window colour
    EXPECT_EQ(WindowsColor(-2147483640), QColor(Qt::black));  // the window-text colour
    tFontrecord back = rec;
    back.Style = 0;
    QFontToFontRecord(f, back);
    EXPECT_EQ(back.Style, 3);
    EXPECT_EQ(back.Size, 12);
    EXPECT_EQ(back.Name, "Times New Roman");
    EXPECT_EQ(back.PixelsPerInch, rec.PixelsPerInch);
}

TEST_F(CommentView, DragPicture) {
    ASSERT_NE(tKommentarElement::Measure, nullptr);
    auto& c = Comment(10, 10, {"ab"});
    c.Color = 255;
    c.PreparePicture();
    ASSERT_NE(c.Picture, nullptr);
    EXPECT_FALSE(c.TextPictureBlank);
    const QImage small = CommentDragPicture(c);
    EXPECT_EQ(small.size(), QSize(c.Picture->Width, c.Picture->Height));
    EXPECT_EQ(small.pixelColor(0, 0), QColor(Qt::white));  // the margin
    EXPECT_EQ(small.pixelColor(small.width() - 1, small.height() - 1), kRed);

    c.Lines = {std::string(400, 'W')};  // far wider than 700 pixels
    c.PreparePicture();
    EXPECT_EQ(c.Picture->Width, 10);
    EXPECT_EQ(c.Picture->Height, 10);
    const QImage blank = CommentDragPicture(c);
    ASSERT_EQ(blank.size(), QSize(10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(blank.pixelColor(x, y), QColor(Qt::white));
}

}  // namespace
}  // namespace tavrix::designer::test
