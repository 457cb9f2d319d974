#pragma once
// Surroundings of a browser under test: a temporary data folder, settings, scripted message
// boxes, choosers and launcher, and a runner that answers the dialogs a browser opens.
#include <QtTest/QTest>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QComboBox>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FileChooser.h"
#include "GuiTestApp.h"
#include "MessageSink.h"
#include "TempFolder.h"
#include "txbrowseCommon.h"

namespace tavrix::designer::test {

struct Harness {
    gui::test::TempFolder dir;
    tSDKKonfig settings;
    gui::ScriptedMessageSink sink;
    gui::ScriptedFileChooser chooser;
    std::vector<std::vector<std::string>> launched;
    // Answers the next dialog the browser runs (QDialog::Rejected when none is queued).
    std::vector<std::function<int(QDialog&)>> dialogs;

    Harness() { (void)gui::test::App(); }

    std::string Folder(const std::string& name) {
        std::filesystem::create_directories(dir / name);
        return (dir / name) + "/";
    }
    tBrowserEnv Env() {
        tBrowserEnv env;
        env.settings = &settings;
        env.dataFolder = QString::fromStdString(dir.path().string() + "/");
        env.sink = &sink;
        env.chooser = &chooser;
        env.runner = [this](QDialog& d) {
            if (dialogs.empty()) return int(QDialog::Rejected);
            auto f = dialogs.front();
            dialogs.erase(dialogs.begin());
            return f(d);
        };
        env.launch = [this](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return gui::LaunchResult{1, {}};
        };
        return env;
    }
};

// Clicks the list line whose name (without extension) is name.
inline bool ClickName(QListWidget* list, const QString& name) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == name || list->item(i)->text() == name) {
            list->scrollToItem(list->item(i));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
            return true;
        }
    }
    return false;
}

inline QStringList Items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace tavrix::designer::test
