#pragma once
// Shared fixture of the dialog tests: the model fixture (main window model, project, element
// list, undo recorder) with the real dialog provider installed, scripted message boxes,
// browsers, number types and project chooser, and a runner that drives each shown dialog with
// the script registered for its class instead of entering a modal loop.
#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DesignerDialogs.h"
#include "ElementDlg.h"
#include "GuiTestApp.h"
#include "MessageSink.h"
#include "ModelTestSupport.h"
#include "SavedEnvironment.h"

namespace tavrix::designer::dialogs::test {

using runtime::tFileRef;

class ScriptedBrowsers : public FileBrowsers {
public:
    struct Request {
        Kind kind;
        tFileRef ref;
        std::vector<std::string> folders;
    };
    bool Browse(Kind kind, tFileRef& ref, const std::vector<std::string>& folders) override {
        requests.push_back({kind, ref, folders});
        if (answers.empty() || !answers.front()) {
            if (!answers.empty()) answers.pop_front();
            return false;
        }
        ref = *answers.front();
        answers.pop_front();
        return true;
    }
    bool BrowseGlobalVars(std::string& fileName) override {
        globalRequests.push_back(fileName);
        if (!globalAnswer) return false;
        fileName = *globalAnswer;
        return true;
    }
    std::deque<std::optional<tFileRef>> answers;  // nullopt = cancelled
    std::vector<Request> requests;
    std::optional<std::string> globalAnswer;
    std::vector<std::string> globalRequests;
};

class ScriptedNumberTypes : public NumberTypeEditor {
public:
    bool Edit(int32_t& value) override {
        shown.push_back(value);
        if (!answer) return false;
        value = *answer;
        return true;
    }
    std::optional<int32_t> answer;
    std::vector<int32_t> shown;
};

class ScriptedProjects : public ProjectChooser {
public:
    tDialogResult Execute(TLadenDlg& d) override {
        seen.push_back(d.DataFolder);
        if (!answer) return tDialogResult::Cancel;
        d.NameEdit = answer->first;
        d.FileName = answer->second;
        return tDialogResult::OK;
    }
    std::optional<std::pair<std::string, std::string>> answer;
    std::vector<std::string> seen;
};

// Types text into an edit as a user would (its old text first selected away).
inline void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        if (c.unicode() < 128) QTest::keyClicks(edit, QString(c));
        else QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
inline void ClickOk(TElementDlg& d) { QTest::mouseClick(d.OKBtn, Qt::LeftButton); }

inline void Type(QLineEdit* edit, const char* utf8) { Type(edit, QString::fromUtf8(utf8)); }

class DialogsTest : public designer::test::ModelTest {
protected:
    // Destroyed last: the stores and log folders a test pointed into its own folder are forgotten.
    gui::test::SavedEnvironment environment;

    void SetUp() override {
        gui::test::App();
        ModelTest::SetUp();
        main.Dialogs = &provider;
        ctx.Browsers = &browsers;
        ctx.NumberTypes = &numberTypes;
        ctx.Projects = &projects;
        ctx.Trace = [this](const std::string& line) { traced.push_back(line); };
        ctx.Runner = [this](QDialog& d) {
            d.show();
            auto it = drivers.find(QString::fromLatin1(d.metaObject()->className()));
            if (it != drivers.end()) it->second(d);
            const int result = d.result();
            d.hide();
            return result;
        };
    }

    // What the runner does with a shown dialog of class T.
    template <class T>
    void Drive(std::function<void(T&)> script) {
        drivers[QString::fromLatin1(T::staticMetaObject.className())] = [script](QDialog& d) {
            script(static_cast<T&>(d));
        };
    }
    // A new element in the project window's own diagram (where the start dialog looks).
    template <class E>
    E& InProject(int type, tProjectModel* window = nullptr) {
        tProjectModel& w = window ? *window : project;
        tFileElement* e = main.CreateElement(type, false, &w.Elements(), &project);
        EXPECT_NE(e, nullptr);
        e->XPos = 300;
        e->YPos = 300;
        return dynamic_cast<E&>(*e);
    }
    // Messages shown so far, as texts.
    std::vector<std::string> Shown() const {
        std::vector<std::string> texts;
        for (const auto& s : sink.shown()) texts.push_back(s.text);
        return texts;
    }

    gui::ScriptedMessageSink sink;
    ScriptedBrowsers browsers;
    ScriptedNumberTypes numberTypes;
    ScriptedProjects projects;
    std::vector<std::string> traced;
    std::map<QString, std::function<void(QDialog&)>> drivers;
    DialogContext ctx{main, sink};
    TDesignerDialogs provider{ctx};
};

}  // namespace tavrix::designer::dialogs::test
