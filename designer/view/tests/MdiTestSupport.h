#pragma once
// Project windows in a bare MDI area with the window handlers wired as the main window wires
// them, the designer's messages, scripted message boxes, a recorded tool-tip, and mouse input
// given as diagram points and turned into the canvas's pixels at its zoom.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QScrollArea>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DiagrammClipboard.h"
#include "DiagrammUndo.h"
#include "DiagrammWidget.h"
#include "MessageSink.h"
#include "TempFolder.h"
#include "TxMdi.h"
#include "TxMdiHandlers.h"
#include "ModelTestSupport.h"
#include "ViewTestSupport.h"
#include "tavrix/platform/PathMap.h"
#include "txdeveloUndo.h"

namespace tavrix::designer::test {

class RecordingToolTip : public tToolTip {
public:
    struct Tip {
        QPoint Pixel;
        std::string Text;
    };
    void Show(QWidget&, QPoint Pixel, const QString& Text) override {
        tips.push_back({Pixel, Text.toStdString()});
    }
    std::vector<Tip> tips;
};

// Every message box is recorded and answered from the script (else the first button).
class MdiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        gui::test::App();
        std::string error;
        ASSERT_TRUE(main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) << error;
        area = std::make_unique<QMdiArea>();
        area->resize(800, 600);
        area->show();
        handlers = std::make_unique<tMdiHandlers>(*area, main, sink);
        window.Caption = "Demo\\Demo";
        main.Dialogs = &dialogs;
    }
    void TearDown() override {
        area.reset();
        handlers.reset();
    }

    // Opens model in a project window, wired like the main window does.
    TMDIChild& Open(tProjectModel& model) {
        auto* c = new TMDIChild(model, nullptr, &pictures);
        c->Diagramm().Clipboard = &clipboard;
        commands.Wire(c->Diagramm());
        handlers->Wire(*c);
        c->Canvas->SetToolTip(&tip);
        area->addSubWindow(c);
        c->showMaximized();
        area->setActiveSubWindow(c);
        c->Diagramm().Mode = 1;
        c->Diagramm().JumpCaption = main.anyLanguageDLG1.Text(78);
        return *c;
    }
    TMDIChild& Child() {
        if (!child) child = &Open(window);
        return *child;
    }
    TVoiceDiagramm& Diagram() { return Child().Diagramm(); }
    TDiagrammWidget& Canvas() { return *Child().Canvas; }

    tFileElement& New(int type, int x, int y, const char* name) {
        tFileElement* e = main.CreateElement(type, false, &window.Elements(), &window);
        EXPECT_NE(e, nullptr);
        e->XPos = x;
        e->YPos = y;
        e->Name = name;
        return *e;
    }

    // The pixel of a diagram point at the canvas's zoom (tests pick points that map back
    // exactly where a position is asserted).
    QPoint Px(tPoint u) {
        const int z = Diagram().Zoom();
        return QPoint(u.X * z / 100, u.Y * z / 100);
    }
    void Press(tPoint u, Qt::KeyboardModifiers m = {}, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(&Canvas(), b, m, Px(u));
    }
    void Release(tPoint u, Qt::KeyboardModifiers m = {}, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(&Canvas(), b, m, Px(u));
    }
    // A move with the buttons held since the press (QTest keeps them).
    void Drag(tPoint u) { QTest::mouseMove(&Canvas(), Px(u)); }
    // A move with no button held.
    void Hover(tPoint u) {
        const QPoint p = Px(u);
        QMouseEvent e(QEvent::MouseMove, p, Canvas().mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&Canvas(), &e);
    }
    void Click(tPoint u, Qt::KeyboardModifiers m = {}) {
        Press(u, m);
        Release(u, m);
    }
    void DoubleClick(tPoint u, Qt::KeyboardModifiers m = {}) {
        QTest::mouseDClick(&Canvas(), Qt::LeftButton, m, Px(u));
        QTest::mouseRelease(&Canvas(), Qt::LeftButton, m, Px(u));
    }

    std::vector<int> UndoKinds() {
        std::vector<int> kinds;
        for (const tUndoEvent& e : Child().Model().UndoList) kinds.push_back(e.Kind);
        return kinds;
    }

    TtxMain main;
    ScriptedDialogs dialogs;
    tProjectModel window;
    tPictureSet pictures = TestPictures();
    gui::ScriptedMessageSink sink;
    tClipboard clipboard;
    tUndoCommands commands{main, clipboard};
    RecordingToolTip tip;
    std::unique_ptr<QMdiArea> area;
    std::unique_ptr<tMdiHandlers> handlers;
    TMDIChild* child = nullptr;
};

}  // namespace tavrix::designer::test
