#pragma once
// Shared fixture of the model tests: a main window model with the real message list, one
// project of 800 x 600, an element list, a scripted dialog provider and an undo recorder.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "ElementDialogRecords.h"
#include "TxMdiModel.h"
#include "UndoRecorder.h"
#include "txRecDef.h"
#include "txdevelo.h"
#include "txelemen.h"
#include "txelemenFields.h"

namespace tavrix::designer::test {

// Answers each dialog with the script given for its record (Cancel without one).
class ScriptedDialogs : public DialogProvider {
public:
    template <class Dlg>
    using Script = std::function<tDialogResult(Dlg&)>;
    Script<TPlayDlg> play;
    Script<TRufBeendenDlg> rufBeenden;
    Script<TexchangeDlg> exchange;
    Script<TnotesDlg> notes;
    Script<TACDDlg> acd;
    Script<TStartDlg> start;
    Script<TGruppeDlg> gruppe;
    Script<TLadenDlg> laden;
    Script<TVorleseDlg> vorlese;
    Script<TTTSDlg> tts;
    Script<THintergrundDlg> hintergrund;
    Script<TWortDlg> wort;
    Script<TWortVerzweigungDlg> wortVerzweigung;
    int shown = 0;

    tDialogResult Execute(TPlayDlg& d) override { return Run(play, d); }
    tDialogResult Execute(TRufBeendenDlg& d) override { return Run(rufBeenden, d); }
    tDialogResult Execute(TexchangeDlg& d) override { return Run(exchange, d); }
    tDialogResult Execute(TnotesDlg& d) override { return Run(notes, d); }
    tDialogResult Execute(TACDDlg& d) override { return Run(acd, d); }
    tDialogResult Execute(TStartDlg& d) override { return Run(start, d); }
    tDialogResult Execute(TGruppeDlg& d) override { return Run(gruppe, d); }
    tDialogResult Execute(TLadenDlg& d) override { return Run(laden, d); }
    tDialogResult Execute(TVorleseDlg& d) override { return Run(vorlese, d); }
    tDialogResult Execute(TTTSDlg& d) override { return Run(tts, d); }
    tDialogResult Execute(THintergrundDlg& d) override { return Run(hintergrund, d); }
    tDialogResult Execute(TWortDlg& d) override { return Run(wort, d); }
    tDialogResult Execute(TWortVerzweigungDlg& d) override { return Run(wortVerzweigung, d); }

protected:
    // Counts the dialog and answers it (subclasses add their records the same way).
    template <class Dlg>
    tDialogResult Run(const Script<Dlg>& script, Dlg& d) {
        ++shown;
        return script ? script(d) : tDialogResult::Cancel;
    }
};

// Every field with a value of its own (small integers, so that item indexes stay valid).
template <class E>
void FillEveryField(E& e) {
    int n = 0;
    for (const tField<E>& f : E::Fields()) {
        ++n;
        std::visit(
            [&](auto m) {
                auto& v = e.*m;
                using V = std::remove_cvref_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string>) v = "v" + std::to_string(n);
                else if constexpr (std::is_same_v<V, int32_t>) v = n % 3 + 1;
                else if constexpr (std::is_same_v<V, bool>) v = true;
                else v = tFileRef{"f" + std::to_string(n), n % 2 + 1};
            },
            f.Value);
    }
}

class RecordingUndo : public UndoRecorder {
public:
    void AddElementChangedUndo(tFileElement& element, std::unique_ptr<tFileElement> snapshot) override {
        elements.push_back(&element);
        snapshots.push_back(std::move(snapshot));
    }
    std::vector<tFileElement*> elements;
    std::vector<std::unique_ptr<tFileElement>> snapshots;
};

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) << error;
        main.Dialogs = &dialogs;
        main.Undo = &undo;
        project.Width = 800;
        project.Height = 600;
        project.BuildFolderLists("proj\\", "");
    }

    // A new element of the type in the list, as the factory makes it.
    template <class E = tFileElement>
    E& New(int type, int x = 0, int y = 0) {
        tFileElement* e = main.CreateElement(type, false, &list, &project);
        EXPECT_NE(e, nullptr);
        e->XPos = x;
        e->YPos = y;
        return dynamic_cast<E&>(*e);
    }

    // A new element of the class after the lines were read into it and its links resolved; the
    // line of the first refused one (0 when all were taken) in refused.
    template <class E>
    E& Read(std::initializer_list<const char*> lines, int* refused = nullptr) {
        auto& e = New<E>(E::Type);
        std::string block = "element 1 of x\r\n";
        for (const char* l : lines) block += std::string(l) + "\r\n";
        const int r = Load(e, block + "end\r\n");
        if (refused) *refused = r;
        else EXPECT_EQ(r, 0);
        e.ResolveLinks();
        return e;
    }
    // A new element of the same class read back from e's saved block.
    template <class E>
    E& Reload(const E& e) {
        auto& fresh = New<E>(E::Type);
        EXPECT_EQ(Load(fresh, Block(e)), 0) << Block(e);
        fresh.ResolveLinks();
        return fresh;
    }

public:
    static std::string Block(const tFileElement& e, int number = 1) {
        std::ostringstream out;
        EXPECT_TRUE(e.SaveToText(out, number));
        return out.str();
    }

    // The element's own lines: what follows the common lines and precedes "end".
    static std::string OwnLines(const tFileElement& e) {
        const std::string b = Block(e);
        size_t at = b.find("  ypos=");
        at = b.find("\r\n", at) + 2;
        for (const char* common : {"  goto ", "  errorgoto ", "  stop_on_disconnect\r\n"})
            if (b.compare(at, std::string_view(common).size(), common) == 0) at = b.find("\r\n", at) + 2;
        return b.substr(at, b.size() - at - 5);
    }

    // The tokens of one line as the project reader gets them (escapes on unless said).
    static tTokens Tokens(const std::string& line, bool escapes = true) {
        std::istringstream in(line + "\r\n\r\n");
        tTokens t;
        int n = 0;
        runtime::TokenizeScriptLine(in, t, n, escapes);
        return t;
    }

    // Feeds every line of a block (after its header, up to "end") to the element; the line
    // number within the block of the first line it refused, 0 when it took all.
    static int Load(tFileElement& e, const std::string& block) {
        std::istringstream in(block + "\r\n");
        tTokens t;
        int line = 0;
        runtime::TokenizeScriptLine(in, t, line, true);  // the header
        while (runtime::TokenizeScriptLine(in, t, line, true)) {
            if (runtime::LowerAscii(t[0]) == "end") return 0;
            if (!e.ParseParam(t)) return line;
        }
        return -1;
    }

protected:
    TtxMain main;
    ScriptedDialogs dialogs;
    RecordingUndo undo;
    tProjectModel project;
    tElementList list;
};

}  // namespace tavrix::designer::test
