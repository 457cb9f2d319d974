/*
 * Lets view tests draw a small project offscreen and judge the result by reading single pixels.
 * The fixture's SetUp builds the widget over a diagram that reads the project model, and New adds
 * elements to that same model, so a later Render shows them. Flat colours per picture number tell
 * a test which picture was painted at a point.
 */
#pragma once
// A canvas widget over a small project, the test picture set (solid squares of the real
// sizes; element pictures blue with a white middle) and pixel helpers.
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <memory>

#include "DiagrammCanvas.h"
#include "DiagrammPictures.h"
#include "DiagrammWidget.h"
#include "GuiTestApp.h"
#include "TxMdiModel.h"
#include "txdevelo.h"

namespace tavrix::designer::test {

inline const QColor kBlue(0, 0, 255);
inline const QColor kGreen(0, 200, 0);
inline const QColor kPurple(200, 0, 200);
inline const QColor kOrange(255, 128, 0);
inline const QColor kGrey(128, 128, 128);
inline const QColor kRed(255, 0, 0);

inline tPictureSet TestPictures() {
    tPictureSet set;
    for (const tPictureSize& p : PictureSizes()) {
        QImage img(p.Width, p.Height, QImage::Format_RGB32);
        QColor c = kBlue;
        if (p.Resource == 1002 || p.Resource == 1034) c = kGreen;
        if (p.Resource == 1009) c = kPurple;
        if (p.Resource >= 1029 && p.Resource <= 1032) c = kOrange;
        if (p.Resource == 1003) c = Qt::black;
        img.fill(c);
        // Integer arithmetic whitens the middle four tenths: a 50 pixel side gives pixels 15 to
        // 34.
        if (p.Width >= 40)
            for (int y = p.Height * 3 / 10; y < p.Height * 7 / 10; ++y)
                for (int x = p.Width * 3 / 10; x < p.Width * 7 / 10; ++x) img.setPixel(x, y, qRgb(255, 255, 255));
        set.Set(p.Resource, img);
    }
    return set;
}

// Answers every question of the project reader with OK and counts them.
class AnswerOK : public PromptProvider {
public:
    tPromptAnswer Show(const std::string&, const std::string&, tPromptIcon, bool) override {
        ++asked;
        return tPromptAnswer::OK;
    }
    int asked = 0;
};

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed.
        gui::test::App();
        window.DiagramWidth = 400;
        window.DiagramHeight = 700;
        widget = std::make_unique<TDiagrammWidget>(diagram, nullptr, &pictures);
    }

    tFileElement& New(int type, int x, int y) {
        tFileElement* e = main.CreateElement(type, false, &window.Elements(), &window);
        // ASSERT_NE cannot be used in a function that returns a value, so a null element is
        // reported here but does not stop the test.
        EXPECT_NE(e, nullptr);
        e->XPos = x;
        e->YPos = y;
        e->Name.clear();
        return *e;
    }

    QImage Render() {
        QImage img(widget->size(), QImage::Format_RGB32);
        // Magenta is none of the test colours, so a spot the widget left unpainted is not mistaken
        // for a picture.
        img.fill(Qt::magenta);
        widget->render(&img);
        return img;
    }

    static QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }
    static bool Near(const QColor& a, const QColor& b, int tolerance = 40) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }

    // The order matters: diagram refers to window, and the widget to diagram and pictures. Members
    // are destroyed in reverse, so the widget goes first.
    TtxMain main;
    tProjectModel window;
    TVoiceDiagramm diagram{window};
    tPictureSet pictures = TestPictures();
    std::unique_ptr<TDiagrammWidget> widget;
};

}  // namespace tavrix::designer::test
