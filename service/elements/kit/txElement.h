#pragma once
// tElement is the common base of all flow-chart steps. The loader builds one object per block of
// a project file and feeds it that block's lines; each call works on private clones (Create, then
// CopyFrom), and the line calls the virtual hooks below on whichever step is current.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Tcoll.h"
#include "txRecDef.h"
#include "txRecDefPrompts.h"

namespace tavrix::platform {
class SharedLibrary;
}

namespace tavrix::service {

class tElementLine;
class tElement;
namespace kit {
class tElementStart;
}
class tProjektObj;

using tTokens = std::vector<std::string>;
using tElementList = runtime::tObjList<tElement>;
using SystemMessageFn = std::function<void(const std::string&)>;

// Raised by ParseInt for a value that must be an integer and is not one; the loader turns it
// into a format error at the current line.
using runtime::tFormatError;

// What the loader tells the element readers about the file being read.
struct tParseContext {
    bool LegacyProjectFormat = true;  // a file without version line, or of version III below 318
    SystemMessageFn SystemMessage;    // may be empty
};

using runtime::LowerAscii;
using runtime::ParseInt;
// A "key = value" line whose key, in any case, is key (given in lower case).
bool IsKeyValue(const tTokens& t, const char* key);
// The first n bytes of s.
std::string Cut(std::string_view s, size_t n);

inline constexpr size_t MaxElementNameLength = 40;
inline constexpr size_t MaxFileNameLength = 255;
// Call numbers and MSNs the elements dial or present.
inline constexpr size_t MaxNumberLength = 40;
// `""`: how a project file writes "no text" in an expression field.
inline constexpr const char* EmptyExpression = "\"\"";

// A status line tells what an element did; a longer one (a value of megabytes quoted in it) is
// cut to this many bytes, so that showing and logging it stays cheap for the engine thread.
inline constexpr size_t kMaxStatusText = 4096;

class tElement {
public:
    tElement() = default;
    virtual ~tElement() = default;
    tElement(const tElement&) = delete;
    tElement& operator=(const tElement&) = delete;

    // A new instance of the same class, in its initial state.
    virtual std::unique_ptr<tElement> Create() const = 0;
    // Copies the configured fields of a template of the same class; nothing with none.
    virtual void CopyFrom(const tElement* Template);
    // One parameter line of the element's block; true when the line was one of its keys.
    virtual bool ParseParam(const tTokens& Tokens, const tParseContext& Context);
    virtual bool ResolveLinks();
    virtual bool TimerTick();
    virtual bool OnLineEvent(uint16_t Code);
    // On the telephony receive thread: must not touch what the engine thread owns.
    virtual bool PreviewLineEvent(uint16_t Code);
    // Returns the line index (-1 without a line).
    virtual int32_t Start();
    virtual bool ErrorExit(const std::string& Reason);
    virtual void Stop();

    // What the line and the engine ask of an element without knowing its class.
    // True for elements that handle a disconnect of the call themselves.
    virtual bool HandlesDisconnectItself() const { return false; }
    // True while a disconnect that comes during the element's worker is to reach the element
    // once the worker is done, after the events held before it (the line's state says it at once).
    virtual bool HearsDisconnectAfterWorker() const { return false; }
    // The caller hung up while the element's worker runs and the element stops on disconnect:
    // work that only a server's end would end (a transfer) is ended now; the worker's
    // completion still arrives. Nothing for elements whose work ends by itself.
    virtual void EndWorkOnHangUp() {}
    // The element waits out a time its project chose (a pause, a redial pause), not a peer.
    virtual bool WaitsItsOwnTime() const { return false; }
    // The recognition context the engine installs before calls; empty for none.
    virtual std::string SpeechContext() const { return {}; }
    // The element listens through one of the library's recognisers: it cannot start while the
    // engine opens the contexts again.
    virtual bool Recognises() const { return false; }
    // The element speaks through the library's text-to-speech engines: it cannot start while
    // the engine installs them again.
    virtual bool Speaks() const { return false; }
    // The table database the engine opens before calls: its alias (may be empty) and table
    // file; false when the element names none.
    virtual bool ProjectDatabase(std::string& /*alias*/, runtime::tFileRef& /*table*/) const {
        return false;
    }
    // A library the project loads for good when its start element asks for it: the stored
    // name, or nullptr; the loader hands back the module (nullptr on failure) and the error.
    virtual const std::string* ServerLibraryName() const { return nullptr; }
    virtual void SetServerLibrary(platform::SharedLibrary* /*module*/, int32_t /*loadError*/) {}

    // QX_Error := the value of the error constant ErrName; unchanged when there is none.
    void SetError(std::string_view ErrName);

    std::string Name;
    bool StopOnDisconnect = false;
    bool StopRequested = false;
    tElement* NextElement = nullptr;
    int32_t GotoIndex = -1;
    int32_t ErrorGotoIndex = -1;
    tElement* ErrorElement = nullptr;
    tElementList* Elements = nullptr;
    tElementLine* Line = nullptr;
    std::function<void(const std::string&)> OnStatus;
    std::function<void(const std::string&)> OnStatus2;
    // Where the line's start of the element stands while it waits for a worker (kit::StartElement).
    std::shared_ptr<kit::tElementStart> StartState;
    // The same for a later part of its work (kit::RunStep): an event's or a tick's evaluations.
    std::shared_ptr<kit::tElementStart> StepState;

protected:
    void Status(const std::string& text) const {
        if (OnStatus) OnStatus(text);
    }
    // As much of a value as a status line that quotes it can show: the line cuts the rest anyway.
    static std::string_view StatusPart(std::string_view value) { return value.substr(0, kMaxStatusText); }
    // The element of Elements at index; nullptr outside the list.
    tElement* ElementAt(int32_t index) const;
    // Hands the line over to target (or only posts "TAVRIX_NEXTELEMENT" while an outside event
    // waits), under the line's element lock.
    void HandOver(tElement* target);
};

// The class's own Create.
#define TX_ELEMENT_CREATE(cls)                                                                 \
    std::unique_ptr<::tavrix::service::tElement> Create() const override {                     \
        return std::make_unique<cls>();                                                        \
    }

}  // namespace tavrix::service
