#pragma once
// The designer as the end-to-end test and the suite benchmark drive it: its main window as the
// program makes it, dialogs scripted by class, and the canvas worked with the mouse at zoom 100.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DiagrammWidget.h"
#include "FileChooser.h"
#include "MessageSink.h"
#include "ProcessLauncher.h"
#include "TxMdi.h"
#include "Txbrowse.h"
#include "txBrowsers.h"
#include "txbrowseCommon.h"
#include "txdeveloForm.h"
#include "txelemenCore.h"
#include "txelemenDTMF.h"

namespace tavrix::test::suite {

namespace dz = tavrix::designer;

// The designer's main window as the program makes it, with a runner that hands each dialog to
// the step that expects it (by class) and cancels any other.
class Designer {
public:
    // withBrowsers: the browsers made and plugged in as the program does (a benchmark leaves
    // them out: the announcement browser keeps a line of its own on the exchange).
    explicit Designer(const std::string& data, bool withBrowsers = true) {
        dz::tDesignerEnv e;
        e.sink = &sink;
        e.chooser = &chooser;
        e.urlOpener = [](const QUrl&) { return true; };
        e.run = [this](QDialog& d) {
            const std::string name = d.metaObject()->className();
            shown.push_back(name);
            auto it = drivers.find(name);
            if (it == drivers.end()) return int(QDialog::Rejected);
            d.show();
            const int result = it->second(d);
            d.hide();
            return result;
        };
        // The announcement browser as the program plugs it in, shown through the runner.
        e.recreateBrowserLine = [this](int controller) { browsers.RecreateLine(controller); };
        e.waveBrowser = [this](const std::vector<std::string>& folders) {
            if (!browsers.WaveFileBrowserDlg) return;
            dz::TWaveFileBrowserDlg& w = *browsers.WaveFileBrowserDlg;
            w.FileRef = {};
            w.Folders = &folders;
            run_(w);
            w.Folders = nullptr;
        };
        // The fax browser as the tools menu opens it.
        e.faxBrowser = [this](const std::vector<std::string>& folders) {
            if (!browsers.FaxBrowserDlg) return;
            dz::tFaxBrowserDlg& w = *browsers.FaxBrowserDlg;
            w.FileRef = {};
            w.Folders = &folders;
            w.FaxMode = true;
            w.ShowModeButtons(true);
            run_(w);
            w.ShowModeButtons(false);
            w.Folders = nullptr;
        };
        run_ = e.run;
        form = std::make_unique<dz::TtxMainForm>(std::move(e));
        dz::tBrowserEnv b;
        b.settings = &form->Config();
        b.mapper = form->Model.Paths;
        b.dataFolder = QString::fromStdString(data);
        b.sink = &sink;
        b.chooser = &chooser;
        b.runner = run_;
        // Programs the browsers start are noted, not run: the test starts them itself.
        b.launch = [this](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return gui::LaunchResult{};
        };
        if (withBrowsers) {
            browsers.Create(b);
            form->SetBrowsers(&browsers);
            form->InstallTools(b);
        }
        form->FormShow();
    }
    ~Designer() {
        if (!form) return;
        form->WaitForReloads();
        form->close();
        form->SetBrowsers(nullptr);
        browsers.Destroy();
        form.reset();
    }
    template <class T>
    void Drive(std::function<void(T&)> script) {
        drivers[T::staticMetaObject.className()] = [script](QDialog& d) {
            script(static_cast<T&>(d));
            return d.result();
        };
    }
    gui::ScriptedMessageSink sink;
    gui::ScriptedFileChooser chooser;
    std::map<std::string, std::function<int(QDialog&)>> drivers;
    std::vector<std::string> shown;
    std::vector<std::vector<std::string>> launched;
    dz::tDesignerBrowsers browsers;
    std::unique_ptr<dz::TtxMainForm> form;

private:
    gui::DialogRunner run_;
};

// The canvas at zoom 100: diagram points are the canvas's pixels.
class Canvas {
public:
    explicit Canvas(dz::TMDIChild& c) : child_(c) {}
    // Arms the palette button of type and clicks at p; the element placed there.
    dz::tFileElement& Place(dz::TtxMainForm& f, int type, QPoint p) {
        const int before = child_.Model().Elements().Count();
        f.PaletteButtons[type]->trigger();
        QTest::mouseClick(child_.Canvas, Qt::LeftButton, {}, p);
        EXPECT_EQ(child_.Model().Elements().Count(), before + 1);
        return child_.Model().Elements()[before];
    }
    // Drags from the output (a menu's key, else the element's goto output) onto target.
    void Connect(dz::tElement& from, dz::tElement& to, int key = -1) {
        const QPoint out = Output(from, key);
        ASSERT_NE(out, QPoint(-1, -1)) << from.Name << " key " << key;
        const QPoint in(to.XPos + to.PicW() / 2, to.YPos + to.PicH() / 2);
        QTest::mousePress(child_.Canvas, Qt::LeftButton, {}, out);
        QTest::mouseMove(child_.Canvas, (out + in) / 2);
        QTest::mouseMove(child_.Canvas, in);
        QTest::mouseRelease(child_.Canvas, Qt::LeftButton, {}, in);
    }
    void Open(dz::tElement& e) {
        QTest::mouseDClick(child_.Canvas, Qt::LeftButton, {}, QPoint(e.XPos + e.PicW() / 2, e.YPos + e.PicH() / 2));
    }

private:
    static QPoint Output(dz::tElement& e, int key) {
        auto* menu = dynamic_cast<dz::tDTMFElement*>(&e);
        auto* file = dynamic_cast<dz::tFileElement*>(&e);
        for (int y = e.YPos; y < e.YPos + e.PicH() + 60; ++y)
            for (int x = e.XPos - 150; x < e.XPos + e.PicW() + 150; ++x) {
                if (x < 0 || e.HitTestOutput(x, y, false) == 0) continue;
                if (file && file->ErrorOutputHit) continue;
                if (menu && menu->HitOutput != key) continue;
                return {x, y};
            }
        return {-1, -1};
    }
    dz::TMDIChild& child_;
};

// Ctrl+S as the user types it on the diagram of the active window.
inline void Save(dz::TtxMainForm& f, dz::TMDIChild& c) {
    f.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
    c.Canvas->setFocus();
    QTest::keyClick(c.Canvas, Qt::Key_S, Qt::ControlModifier);
}

}  // namespace tavrix::test::suite
