#pragma once
// Fixture of the undo and clipboard tests: the main window model with the real messages, a
// scripted dialog provider and prompt, one project window model with its canvas wired to the
// main window's handlers, and a second project to paste into.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DiagrammCanvas.h"
#include "DiagrammClipboard.h"
#include "DiagrammUndo.h"
#include "GroupElements.h"
#include "ModelTestSupport.h"
#include "txdeveloUndo.h"

namespace tavrix::designer::test {

inline constexpr int Play = 1;
inline constexpr int Disconnect = 5;
inline constexpr int GroupType = tGruppeElement::Type;

// "Rückgängig: " as the message list holds it (CP1252).
inline const std::string UndoPrefix = "R\xFC" "ckg\xE4" "ngig: ";

// Answers every message box with answer and remembers what was shown.
class ScriptedPrompts : public PromptProvider {
public:
    struct Shown {
        std::string Text, Caption;
        tPromptIcon Icon;
        tPromptButtons Buttons;
    };
    tPromptAnswer Show(const std::string& text, const std::string& caption, tPromptIcon icon, bool cancel) override {
        return Ask(text, caption, icon, cancel ? tPromptButtons::OKCancel : tPromptButtons::OK);
    }
    tPromptAnswer Ask(const std::string& text, const std::string& caption, tPromptIcon icon,
                      tPromptButtons buttons) override {
        shown.push_back({text, caption, icon, buttons});
        return buttons == tPromptButtons::OK ? tPromptAnswer::OK : answer;
    }
    std::vector<Shown> shown;
    tPromptAnswer answer = tPromptAnswer::Yes;
};

// A project window model with its canvas, wired like the shell wires it.
struct Window {
    Window(tUndoCommands& commands, const std::string& folder) {
        project.Width = 800;
        project.Height = 600;
        project.BuildFolderLists(folder + "\\", "");
        project.ProjectFile = folder + "\\" + folder + ".trx";
        commands.Wire(diagram);
    }
    tProjectModel project;
    TVoiceDiagramm diagram{project};
};

class UndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) << error;
        main.Dialogs = &dialogs;
        main.Prompts = &prompts;
        main.Undo = &D();
        commands.UpdateUndoMenu = [this](const tUndoMenuState& s) { menu = s; };
    }

    TVoiceDiagramm& D() { return a->diagram; }
    tElementList& List() { return a->project.Elements(); }
    tUndoList& Undo() { return a->project.UndoList; }

    // A new element of type at (x, y) in window w (default: the first), not selected.
    tFileElement& Add(int type, int x = 0, int y = 0, Window* w = nullptr) {
        w = w ? w : a.get();
        tFileElement* e = main.CreateElement(type, type == tGruppeElement::Type, &w->project.Elements(), &w->project);
        EXPECT_NE(e, nullptr);
        e->XPos = x;
        e->YPos = y;
        return *e;
    }
    static void Select(std::initializer_list<tFileElement*> elements) {
        for (tFileElement* e : elements) e->Selected = true;
    }
    static void SelectOnly(tElementList& list, std::initializer_list<tFileElement*> elements) {
        for (tFileElement& e : list) e.Selected = false;
        Select(elements);
    }
    int Index(const tElement* e, Window* w = nullptr) {
        return IndexOfElement(&(w ? w : a.get())->project.Elements(), e);
    }
    tUndoEvent& Newest() { return Undo()[Undo().Count() - 1]; }

    TtxMain main;
    ScriptedDialogs dialogs;
    ScriptedPrompts prompts;
    tClipboard clipboard;
    tUndoCommands commands{main, clipboard};
    std::unique_ptr<Window> a = std::make_unique<Window>(commands, "a");
    std::unique_ptr<Window> b = std::make_unique<Window>(commands, "b");
    tUndoMenuState menu;
};

// Every element of a list with a detached copy of its state, to compare after undo.
class GraphState {
public:
    explicit GraphState(tElementList& list) {
        for (tFileElement& e : list) {
            e.Selected = false;
            auto copy = std::unique_ptr<tFileElement>(static_cast<tFileElement*>(e.Create().release()));
            copy->Assign(&e, true);
            if (auto* g = dynamic_cast<tGruppeElement*>(&e)) numbers_[&e] = g->GroupNumber;
            copies_[&e] = std::move(copy);
        }
    }
    // The same elements (by identity, in any order) with the same fields and link targets.
    ::testing::AssertionResult Matches(tElementList& list) const {
        if (list.Count() != static_cast<int>(copies_.size()))
            return ::testing::AssertionFailure() << list.Count() << " elements, " << copies_.size() << " before";
        for (tFileElement& e : list) {
            e.Selected = false;
            const auto it = copies_.find(&e);
            if (it == copies_.end()) return ::testing::AssertionFailure() << "new element " << e.Name;
            if (!e.IsEqual(it->second.get())) return ::testing::AssertionFailure() << "changed: " << e.Name;
            if (auto* g = dynamic_cast<tGruppeElement*>(&e); g && g->GroupNumber != numbers_.at(&e))
                return ::testing::AssertionFailure() << "group number of " << e.Name << ": " << g->GroupNumber;
        }
        return ::testing::AssertionSuccess();
    }

private:
    std::map<const tFileElement*, std::unique_ptr<tFileElement>> copies_;
    std::map<const tFileElement*, int> numbers_;
};

}  // namespace tavrix::designer::test
