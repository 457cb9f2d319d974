#pragma once
// What an element asks of the program it belongs to: the main message list, message boxes, the
// dialog provider, the undo recorder an edit reports to, the data folder, the settings that
// give new elements their defaults, and opening another project. TtxMain implements it; an
// element without a host (nullptr) shows nothing and records nothing.
#include <array>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "txRecDefPrompts.h"

namespace tavrix::designer {

class DialogProvider;
class UndoRecorder;

// ---- Message boxes ---------------------------------------------------------------------------
enum class tPromptIcon { Information, Warning, Question };
enum class tPromptAnswer { OK, Cancel, Yes, No };
enum class tPromptButtons { OK, OKCancel, YesNo };
// Shows a message box; the widgets implement it, tests answer it.
class PromptProvider {
public:
    virtual ~PromptProvider() = default;
    // An OK button, and a Cancel button when WithCancel.
    virtual tPromptAnswer Show(const std::string& Text, const std::string& Caption, tPromptIcon Icon,
                               bool WithCancel) = 0;
    // Any set of buttons; answers Yes or No for YesNo. A provider that shows only OK and
    // Cancel boxes takes OK for Yes.
    virtual tPromptAnswer Ask(const std::string& Text, const std::string& Caption, tPromptIcon Icon,
                              tPromptButtons Buttons) {
        const tPromptAnswer a = Show(Text, Caption, Icon, Buttons != tPromptButtons::OK);
        if (Buttons != tPromptButtons::YesNo) return a;
        return a == tPromptAnswer::OK || a == tPromptAnswer::Yes ? tPromptAnswer::Yes : tPromptAnswer::No;
    }
};

// ---- Settings the elements read --------------------------------------------------------------
struct tReadCharEntry {
    char Char = 0;
    runtime::tFileRef Ref;
    bool operator==(const tReadCharEntry&) const = default;
};

// The part of the designer's settings that new elements take their defaults from and that some
// dialogs write back. The whole settings record (tSDKKonfig) extends it.
struct tElementSettings {
    tElementSettings();
    bool operator==(const tElementSettings&) const = default;

    // Default confirmation announcement per DTMF code 0..15.
    std::array<runtime::tFileRef, 16> Confirmations;
    std::string FaxStationId = "\"\"";  // at most 20 characters
    std::string FaxHeadline = "\"\"";   // at most 80 characters
    runtime::tFileRef RecSignal;
    // Per language (German, English, French, Italian, Spanish, Portuguese).
    std::array<std::vector<tReadCharEntry>, 6> ReadChars;
};

// ---- The host --------------------------------------------------------------------------------
class tElementHost {
public:
    tElementHost() = default;
    virtual ~tElementHost() = default;

    virtual tElementSettings& Settings() = 0;
    // Opens a project in a window (the sub-project element's double click). FileName is
    // relative to DataFolder unless FullPath.
    virtual void OpenSubProject(const std::string& FileName, bool FullPath) = 0;

    runtime::TAnyLanguage anyLanguageDLG1;
    DialogProvider* Dialogs = nullptr;
    UndoRecorder* Undo = nullptr;
    PromptProvider* Prompts = nullptr;
    std::string DataFolder;  // stored, with a trailing backslash
};

}  // namespace tavrix::designer
