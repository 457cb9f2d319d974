#pragma once
// Fixture of the call-flow element tests: the model fixture with dialog scripts for their
// dialogs and a recording prompt.
#include "ModelTestSupport.h"
#include "txelemenDTMF.h"
#include "txelemenKette.h"
#include "txelemenRuf.h"
#include "txelemenVergleich.h"
#include "txelemenWaveIn.h"
#include "txelemenZuweisung.h"

namespace tavrix::designer::test {

// The overloads declared here would hide those of the base, so the using line keeps the base's
// dialogs callable through this class.
class VoiceDialogs : public ScriptedDialogs {
public:
    using ScriptedDialogs::Execute;
    Script<TDTMFDlg> dtmf;
    Script<TRecDlg> rec;
    Script<TKetteDlg> kette;
    Script<TAssignDlg> assign;
    Script<TCompareDlg> compare;
    Script<TRufDlg> ruf;
    tDialogResult Execute(TDTMFDlg& d) override { return Run(dtmf, d); }
    tDialogResult Execute(TRecDlg& d) override { return Run(rec, d); }
    tDialogResult Execute(TKetteDlg& d) override { return Run(kette, d); }
    tDialogResult Execute(TAssignDlg& d) override { return Run(assign, d); }
    tDialogResult Execute(TCompareDlg& d) override { return Run(compare, d); }
    tDialogResult Execute(TRufDlg& d) override { return Run(ruf, d); }
};

struct RecordingPrompts : PromptProvider {
    struct Shown {
        std::string Text, Caption;
        tPromptIcon Icon;
    };
    std::vector<Shown> shown;
    // Answers OK at once whatever is asked; the last argument is not recorded.
    tPromptAnswer Show(const std::string& text, const std::string& caption, tPromptIcon icon, bool) override {
        shown.push_back({text, caption, icon});
        return tPromptAnswer::OK;
    }
};

class VoiceFlowTest : public ModelTest {
protected:
    // The base SetUp runs first, so that the two pointers set here are the ones in force during
    // the test.
    void SetUp() override {
        ModelTest::SetUp();
        main.Dialogs = &voice;
        main.Prompts = &prompts;
    }
    // A plain element to link to, appended to the list.
    tFileElement& Target() { return New<tFileElement>(5); }

    VoiceDialogs voice;
    RecordingPrompts prompts;
};

}  // namespace tavrix::designer::test
