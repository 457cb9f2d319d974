// The designer on large generated projects (2,000 and 3,000 elements of the usual kinds, every
// output linked, lines crossing), in its real main window offscreen with the project window's
// view 1266 x 850 pixels: opening a project up to its first picture, saving it, repainting what
// the window shows at each zoom, and scrolling one page down. Each figure is the time of one
// operation in ms; median_ms and max_ms are taken over the iterations of the run.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DiagrammWidget.h"
#include "FileChooser.h"
#include "GeneratedProject.h"
#include "MessageSink.h"
#include "TxMdi.h"
#include "tavrix/platform/Registry.h"
#include "txdeveloForm.h"

namespace {

namespace fs = std::filesystem;
namespace dz = tavrix::designer;
namespace platform = tavrix::platform;
using Clock = std::chrono::steady_clock;

constexpr int kViewWidth = 1266;
constexpr int kViewHeight = 850;
constexpr int kZooms[] = {25, 50, 75, 100, 200};

// Counts the canvas's paint events, so a scroll is timed up to its paint.
class PaintCounter : public QObject {
public:
    int Paints = 0;
    QRect Last;  // the latest paint's rectangle

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++Paints;
            Last = static_cast<QPaintEvent*>(e)->rect();
        }
        return false;
    }
};

struct Designer {
    std::string Folder;
    std::string Data;
    tavrix::gui::ScriptedMessageSink Sink;
    tavrix::gui::ScriptedFileChooser Chooser;
    std::unique_ptr<dz::TtxMainForm> Form;
    PaintCounter Counter;
    std::map<int, std::string> Projects;  // element count -> project file
};
Designer* g = nullptr;

// Stops the run, leaving no temporary folder behind.
[[noreturn]] void Stop(const std::string& why) {
    std::fprintf(stderr, "designer_bench: %s\n", why.c_str());
    std::error_code ec;
    if (g && !g->Folder.empty()) fs::remove_all(g->Folder, ec);
    std::_Exit(1);
}

void Check(bool ok, const char* what) {
    if (!ok) Stop(what);
}

std::string ProjectFile(int count) {
    auto it = g->Projects.find(count);
    if (it != g->Projects.end()) return it->second;
    const std::string name = "Gross" + std::to_string(count);
    fs::create_directories(g->Data + name);
    const std::string file = g->Data + name + "/" + name + ".trx";
    std::ofstream(file, std::ios::binary) << dz::test::GeneratedProject(name, count);
    return g->Projects[count] = file;
}

// Closes every project window and lets it go as the program's event loop would.
void CloseAll() {
    for (dz::TMDIChild* c : g->Form->Children()) c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    Check(g->Form->Children().empty() && g->Form->Model.Windows.Count() == 0, "a closed window stayed");
}

// The project window of count elements, opened afresh without its view file (zoom 100, top left).
dz::TMDIChild& OpenFresh(int count) {
    CloseAll();
    const std::string file = ProjectFile(count);
    fs::remove(fs::path(file).replace_extension(".icf"));
    dz::TMDIChild* c = g->Form->LoadProject(file, true);
    Check(c != nullptr, "the project did not open");
    if (c->Model().Elements().Count() != count)
        Stop(std::to_string(c->Model().Elements().Count()) + " of " + std::to_string(count) + " elements read");
    if (!g->Sink.shown().empty()) Stop("the designer said \"" + g->Sink.shown().front().text + "\"");
    c->Canvas->installEventFilter(&g->Counter);
    return *c;
}

// Sizes the main window once so the project window's view is the wanted size.
void FitView(dz::TMDIChild& c) {
    QWidget* view = c.ScrollBox1->viewport();
    for (int i = 0; i < 3 && view->size() != QSize(kViewWidth, kViewHeight); ++i) {
        g->Form->resize(g->Form->width() + kViewWidth - view->width(), g->Form->height() + kViewHeight - view->height());
        QCoreApplication::processEvents();
    }
}

void SetZoom(dz::TMDIChild& c, int zoom) {
    const int item = static_cast<int>(std::find(std::begin(kZooms), std::end(kZooms), zoom) - std::begin(kZooms));
    g->Form->ZoomComboBoxChange(item);
    Check(c.Diagramm().Zoom() == zoom, "zoom not taken");
    QScrollBar* h = c.ScrollBox1->horizontalScrollBar();
    QScrollBar* v = c.ScrollBox1->verticalScrollBar();
    h->setValue(h->maximum() / 2);
    v->setValue(v->maximum() / 2);
    QCoreApplication::processEvents();
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Times body once per iteration and reports the median and the maximum beside the mean.
// Body may prepare untimed and start the clock itself: it returns when timing began.
template <class Body>
void Timed(benchmark::State& state, Body body) {
    std::vector<double> ms;
    for (auto _ : state) {
        const Clock::time_point t0 = body(Clock::now());
        const double t = Ms(Clock::now() - t0);
        ms.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

void BM_Open(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string file = ProjectFile(count);
    Timed(state, [&](Clock::time_point) {
        CloseAll();
        fs::remove(fs::path(file).replace_extension(".icf"));
        const Clock::time_point t0 = Clock::now();
        dz::TMDIChild* c = g->Form->LoadProject(file, true);
        Check(c != nullptr, "no window");
        const int paints = g->Counter.Paints;
        c->Canvas->installEventFilter(&g->Counter);
        c->Canvas->repaint(c->Canvas->visibleRegion());
        Check(g->Counter.Paints > paints, "the new window was not painted");
        return t0;
    });
}

void BM_Save(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    dz::TMDIChild& c = OpenFresh(count);
    const std::string file = ProjectFile(count);
    // The first save of a run also makes the backup file and meets a cold disk cache.
    g->Form->Speichern1Click();
    Timed(state, [&](Clock::time_point t0) {
        g->Form->Speichern1Click();
        return t0;
    });
    Check(&c == g->Form->ActiveChild() && fs::file_size(file) > 100u * static_cast<unsigned>(count),
          "the save wrote no project");
}

// The project window of the case's elements at the case's zoom, its view in the middle.
dz::TMDIChild& ViewOf(benchmark::State& state) {
    dz::TMDIChild& c = OpenFresh(static_cast<int>(state.range(0)));
    FitView(c);
    SetZoom(c, static_cast<int>(state.range(1)));
    return c;
}

void BM_VisibleRepaint(benchmark::State& state) {
    dz::TMDIChild& c = ViewOf(state);
    QWidget* view = c.ScrollBox1->viewport();
    Check(view->size() == QSize(kViewWidth, kViewHeight), "view not at its size");
    const QRegion visible = c.Canvas->visibleRegion();
    Check(visible.boundingRect().size() == view->size(), "the canvas does not fill the view");
    const int before = g->Counter.Paints;
    Timed(state, [&](Clock::time_point t0) {
        c.Canvas->repaint(visible);
        return t0;
    });
    Check(g->Counter.Last == visible.boundingRect(), "the paint was not of the view");
    Check(g->Counter.Paints > before, "the canvas was not painted");
}

// One page down (back to the top, untimed, when the end is reached) up to the canvas's paint.
void BM_PageScroll(benchmark::State& state) {
    dz::TMDIChild& c = ViewOf(state);
    QScrollBar* v = c.ScrollBox1->verticalScrollBar();
    Timed(state, [&](Clock::time_point) {
        if (v->value() + v->pageStep() > v->maximum()) {
            v->setValue(0);
            QCoreApplication::processEvents();
        }
        const int paints = g->Counter.Paints;
        const Clock::time_point t0 = Clock::now();
        v->setValue(v->value() + v->pageStep());
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (g->Counter.Paints == paints && Clock::now() < end) QCoreApplication::processEvents();
        Check(g->Counter.Paints > paints, "the scroll painted nothing");
        return t0;
    });
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime();
    for (int count : {2000, 3000}) b->Arg(count);
}

void SizesAndZooms(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->ArgNames({"elements", "zoom"});
    for (int count : {2000, 3000})
        for (int zoom : kZooms) b->Args({count, zoom});
}

BENCHMARK(BM_Open)->Apply(Sizes)->Iterations(10);
BENCHMARK(BM_Save)->Apply(Sizes)->Iterations(10);
BENCHMARK(BM_VisibleRepaint)->Apply(SizesAndZooms);
BENCHMARK(BM_PageScroll)->Apply(SizesAndZooms);

void SetUpDesigner(Designer& d) {
    char folder[] = "/tmp/designer_bench.XXXXXX";
    Check(::mkdtemp(folder) != nullptr, "no temporary folder");
    d.Folder = folder;
    d.Data = d.Folder + "/data/";
    fs::create_directories(d.Data);
    ::setenv("TAVRIX_REGISTRY", (d.Folder + "/machine.db").c_str(), 1);
    ::setenv("TAVRIX_USER_REGISTRY", (d.Folder + "/user.db").c_str(), 1);
    ::setenv("TAVRIX_SECRETS", (d.Folder + "/secrets.db").c_str(), 1);
    ::setenv("TAVRIX_LOG", d.Folder.c_str(), 1);
    platform::Registry::reset();
    platform::Registry& reg = platform::Registry::instance();
    const auto lm = platform::RegRoot::LocalMachine;
    // No telephony library: the designer starts without one, as on a desk without a line card.
    Check(reg.setString(lm, "Software\\Morvane\\Tavrix\\Libraries", "zelo32.dll", d.Folder + "/missing.so").ok() &&
              reg.setString(lm, "SOFTWARE\\Morvane\\TavrixSDK", "path", d.Data).ok() &&
              reg.setDword(platform::RegRoot::CurrentUser, "SOFTWARE\\Morvane\\TavrixSDK", "tips", 0).ok(),
          "registry not writable");
    dz::tDesignerEnv e;
    e.sink = &d.Sink;
    e.chooser = &d.Chooser;
    e.run = [](QDialog&) { return 0; };
    e.urlOpener = [](const QUrl&) { return true; };
    // No service of the machine hears of these saves.
    e.runFolder = d.Folder + "/run";
    d.Form = std::make_unique<dz::TtxMainForm>(std::move(e));
    d.Form->FormShow();
    d.Form->show();
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QApplication app(argc, argv);
    Designer d;
    g = &d;
    SetUpDesigner(d);
    benchmark::RunSpecifiedBenchmarks();
    CloseAll();
    d.Form->close();
    d.Form.reset();
    platform::Registry::reset();
    g = nullptr;
    std::error_code ec;
    fs::remove_all(d.Folder, ec);
    benchmark::Shutdown();
    return 0;
}
