#pragma once
// Message boxes behind an interface: the programs show them without owner window, tests script
// the answers and never enter a modal loop. Texts and captions are the lists' CP1252 bytes.
#include <deque>
#include <string>
#include <vector>

namespace tavrix::gui {

enum class MsgIcon { Warning, Question, Information, Error };
enum class MsgButtons { Ok, YesNo, YesNoCancel, YesAllNoCancel, OkCancel };  // last: "Ja"/"Alle"/"Nein"/"Abbrechen"
enum class MsgResult { Ok, Yes, All, No, Cancel };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual MsgResult Show(const std::string& text, const std::string& caption, MsgIcon icon,
                           MsgButtons buttons = MsgButtons::Ok) = 0;
};

// QMessageBox without owner.
class QtMessageSink : public MessageSink {
public:
    MsgResult Show(const std::string& text, const std::string& caption, MsgIcon icon,
                   MsgButtons buttons) override;
};

// Records every message; answers from a queue, else the first button (Ok or Yes).
class ScriptedMessageSink : public MessageSink {
public:
    struct Shown {
        std::string text, caption;
        MsgIcon icon;
        MsgButtons buttons;
    };
    MsgResult Show(const std::string& text, const std::string& caption, MsgIcon icon,
                   MsgButtons buttons) override;
    void Answer(MsgResult r) { answers_.push_back(r); }
    const std::vector<Shown>& shown() const { return shown_; }

private:
    std::deque<MsgResult> answers_;
    std::vector<Shown> shown_;
};

}  // namespace tavrix::gui
