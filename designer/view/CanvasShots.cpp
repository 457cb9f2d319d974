// The demo project's canvas at 50, 100 and 200 % and the first page of its print, and a project
// of elements with rows of outputs, for people to look at (--screenshots DIR writes them;
// without it the 100 % canvas is shown).
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <memory>
#include <string>

#include "DiagrammPrinter.h"
#include "MessageSink.h"
#include "TxMdi.h"
#include "TxMdiHandlers.h"
#include "DiagrammWidget.h"
#include "Screenshots.h"
#include "TxMdiModel.h"
#include "tavrix/platform/PathMap.h"
#include "txdevelo.h"

using namespace tavrix::designer;

namespace {

class AnswerOK : public PromptProvider {
public:
    tPromptAnswer Show(const std::string& Text, const std::string&, tPromptIcon, bool) override {
        std::fprintf(stderr, "demo project: %s\n", Text.c_str());
        return tPromptAnswer::OK;
    }
};

// A fixture project loaded as the designer loads it, with a selection and the raster on.
struct Demo {
    explicit Demo(const char* file = "Demo.trx") : mapper("/") {
        mapper.setDriveRoot('D', TAVRIX_CANVAS_FIXTURES);
        main.DataFolder = "D:\\";
        main.Paths = &mapper;
        main.Prompts = &prompts;
        std::string error;
        if (!main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) std::fprintf(stderr, "%s\n", error.c_str());
        window = main.LoadProject(file, false);
        if (!window) return;
        diagram = std::make_unique<TVoiceDiagramm>(*window);
        diagram->SetGrid(20);
        diagram->SetGridVisible(true);
        if (window->Elements().Count() > 2) window->Elements()[1].Selected = true;
    }
    tavrix::platform::PathMapper mapper;
    AnswerOK prompts;
    TtxMain main;
    tProjectModel* window = nullptr;
    std::unique_ptr<TVoiceDiagramm> diagram;
};

class CanvasShot : public QWidget {
public:
    explicit CanvasShot(int zoom, const char* file = "Demo.trx") : demo_(file) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (!demo_.diagram) {
            layout->addWidget(new QLabel(QStringLiteral("%1 could not be loaded").arg(file), this));
            return;
        }
        demo_.diagram->SetZoom(zoom);
        auto* canvas = new TDiagrammWidget(*demo_.diagram, this);
        layout->addWidget(canvas);
        setFixedSize(canvas->size());
    }

private:
    Demo demo_;
};

// Page 1 of the print at a quarter of 0.1 mm per pixel (A4 without margins).
class PrintShot : public QLabel {
public:
    PrintShot() {
        if (!demo_.diagram) return;
        const int widthMm = 210, heightMm = 297;
        const tPrintLayout layout = PaginateDiagram(demo_.window->Elements(), widthMm, heightMm);
        QImage page(widthMm * 10 / 4, heightMm * 10 / 4, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        p.setWindow(0, 0, widthMm * 10, heightMm * 10);
        p.setViewport(0, 0, page.width(), page.height());
        const QString title = QStringLiteral("Tavrix ") + QString::fromStdString(demo_.window->ProjectName);
        PaintPrintedPage(p, *demo_.diagram, title, layout, 0, 0, tPictureSet::Resources());
        p.end();
        setPixmap(QPixmap::fromImage(page));
        setFixedSize(page.size());
    }

private:
    Demo demo_;
};

// The demo project's window beside the window of its group "Hilfe", both at one zoom, the
// way the designer shows them after a double click on the group element.
class GroupWindowShot : public QMdiArea {
public:
    explicit GroupWindowShot(int zoom) : handlers_(*this, demo_.main, sink_) {
        resize(1100, 720);
        if (!demo_.window) return;
        demo_.window->Caption = "Demo\\Demo";
        demo_.window->Zoom = zoom;
        demo_.window->Grid = 20;
        demo_.window->GridVisible = true;
        auto* project = new TMDIChild(*demo_.window);
        project->Diagramm().SetZoom(zoom);
        project->Diagramm().JumpCaption = demo_.main.anyLanguageDLG1.Text(78);
        handlers_.Wire(*project);
        addSubWindow(project);
        project->showMaximized();
        setActiveSubWindow(project);
        handlers_.OpenGroupWindow(0, 1);
        tileSubWindows();
        // Both views start where the elements stand.
        for (QMdiSubWindow* w : subWindowList()) {
            auto* c = dynamic_cast<TMDIChild*>(w);
            if (!c) continue;
            c->ScrollBox1->horizontalScrollBar()->setValue(zoom > 100 ? 400 : 0);
            c->ScrollBox1->verticalScrollBar()->setValue(0);
        }
    }
    ~GroupWindowShot() override {
        // The windows go before the project they show (the project window takes its group's).
        std::vector<TMDIChild*> projects;
        for (QMdiSubWindow* w : subWindowList())
            if (auto* c = dynamic_cast<TMDIChild*>(w); c && c->IsProjectWindow()) projects.push_back(c);
        for (TMDIChild* c : projects) delete c;
    }

private:
    Demo demo_;
    tavrix::gui::ScriptedMessageSink sink_;
    tMdiHandlers handlers_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = tavrix::gui::ScreenshotDir(app.arguments());
    std::vector<tavrix::gui::ScreenshotWindow> windows;
    for (int zoom : {50, 100, 200})
        windows.push_back({QStringLiteral("canvas-%1").arg(zoom), [zoom] {
                               return std::unique_ptr<QWidget>(std::make_unique<CanvasShot>(zoom));
                           }});
    windows.push_back({QStringLiteral("rows-100"), [] {
                           return std::unique_ptr<QWidget>(std::make_unique<CanvasShot>(100, "Rows.trx"));
                       }});
    for (int zoom : {100, 200})
        windows.push_back({QStringLiteral("group-window-%1").arg(zoom), [zoom] {
                               return std::unique_ptr<QWidget>(std::make_unique<GroupWindowShot>(zoom));
                           }});
    windows.push_back({QStringLiteral("print-page1"), [] { return std::unique_ptr<QWidget>(std::make_unique<PrintShot>()); }});
    if (!dir.isEmpty()) return tavrix::gui::RunScreenshots(QStringLiteral("tavrix-designer-canvas"), dir, windows);
    QScrollArea area;
    area.setWidget(new CanvasShot(100));
    area.resize(900, 700);
    area.show();
    return app.exec();
}
