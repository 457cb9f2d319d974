#pragma once
// Set-up shared by the main-window tests: temporary stores and data folder, engine libraries
// mapped to stand-ins, a clock that moves on every reading (so the start's waits pass without
// sleeping and the test sees what the splash showed for how long), and a dialog runner that
// never enters a modal loop.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FileChooser.h"
#include "MessageSink.h"
#include "SplashForm.h"
#include "SavedEnvironment.h"
#include "TempFolder.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/Registry.h"
#include "txdeveloForm.h"

namespace tavrix::designer::test {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "designer_shell_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Steady time moves 10 ms on every reading; each reading reports to onRead.
class SteppingClock final : public platform::Clock {
public:
    SystemTime utcNow() const override { return SystemTime{} + std::chrono::hours(24 * 365 * 50); }
    SteadyTime steadyNow() const override {
        now_ += std::chrono::milliseconds(10);
        if (onRead) onRead();
        return now_;
    }
    std::function<void()> onRead;

private:
    mutable SteadyTime now_{};
};

class ShellFixture : public ::testing::Test {
public:
    // Destroyed last: the stores and runtime folder the test pointed into its folder are forgotten.
    gui::test::SavedEnvironment environment;

    void SetUp() override {
        App();
        ::setenv("TAVRIX_REGISTRY", (dir / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir / "user.db").c_str(), 1);
        ::setenv("TAVRIX_SECRETS", (dir / "secrets.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", dir.path().c_str(), 1);
        platform::Registry::reset();
        data = dir / "data/";
        std::filesystem::create_directories(data);
        MapLibrary("zelo32.dll", dir / "missing-zelo32.so");
        MapLibrary("ASR32313.DLL", FAKE_ASR_PATH);
        MapLibrary("RSMGR10.DLL", FAKE_TTS_PATH);
        MachineSdk("path", data);
        UserDword("", "tips", 0);
    }
    void TearDown() override {
        form.reset();
        platform::Registry::reset();
    }

    void MapLibrary(const std::string& dll, const std::string& file) {
        ASSERT_TRUE(reg().setString(platform::RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Libraries", dll, file).ok());
    }
    void MachineSdk(const std::string& name, const std::string& value) {
        ASSERT_TRUE(reg().setString(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixSDK", name, value).ok());
    }
    void UserDword(const std::string& key, const std::string& name, uint32_t v) {
        ASSERT_TRUE(reg().setDword(platform::RegRoot::CurrentUser, "SOFTWARE\\Morvane\\TavrixSDK" + key, name, v).ok());
    }
    void UserString(const std::string& key, const std::string& name, const std::string& v) {
        ASSERT_TRUE(reg().setString(platform::RegRoot::CurrentUser, "SOFTWARE\\Morvane\\TavrixSDK" + key, name, v).ok());
    }
    platform::Registry& reg() { return platform::Registry::instance(); }

    // A project "<name>\<name>.trx" below folder (the canvas fixture under another name).
    std::string Project(const std::string& name, const std::string& folder = {}) {
        const std::string base = folder.empty() ? data : folder;
        std::filesystem::create_directories(base + name);
        const std::string file = base + name + "/" + name + ".trx";
        std::filesystem::copy_file(TAVRIX_DEMO_PROJECT, file, std::filesystem::copy_options::overwrite_existing);
        return file;
    }

    tDesignerEnv Env() {
        tDesignerEnv e;
        e.sink = &sink;
        e.chooser = &chooser;
        e.clock = &clock;
        e.paths = &mapper;
        e.run = [this](QDialog& d) {
            dialogs.push_back(d.metaObject()->className());
            return runDialog ? runDialog(d) : int(QDialog::Rejected);
        };
        e.urlOpener = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        return e;
    }
    // Creates the main window with a splash and records for how long each splash text stood.
    TtxMainForm& Start(std::vector<std::string> arguments = {}) {
        splash = std::make_unique<gui::TSplashForm>();
        splash->show();
        shown.clear();
        clock.onRead = [this] {
            if (splash) shown[splash->StatusLabel->text().toStdString()] += 10;
        };
        tDesignerEnv e = Env();
        if (configure) configure(e);
        e.splash = splash.get();
        e.arguments = std::move(arguments);
        form = std::make_unique<TtxMainForm>(std::move(e));
        clock.onRead = nullptr;
        return *form;
    }
    // Ends the run as closing the window does (FormClose, FormDestroy).
    void Stop() {
        if (!form) return;
        form->close();
        form.reset();
    }
    int MsShown(const std::string& utf8) { return shown.count(utf8) ? shown[utf8] : 0; }

    gui::test::TempFolder dir;
    std::string data;
    platform::PathMapper mapper{"/"};
    gui::ScriptedMessageSink sink;
    gui::ScriptedFileChooser chooser;
    SteppingClock clock;
    std::vector<std::string> dialogs;
    std::function<int(QDialog&)> runDialog;
    std::function<void(tDesignerEnv&)> configure;  // a test's own hooks before the start
    std::vector<QUrl> opened;
    std::unique_ptr<gui::TSplashForm> splash;
    std::map<std::string, int> shown;
    std::unique_ptr<TtxMainForm> form;
};

}  // namespace tavrix::designer::test
