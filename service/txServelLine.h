#pragma once
// What the engine needs of a line: a registration with the telephony library (tOISDN) that
// knows its index, its line and project states, and the operations the engine's messages and
// tick drive. The call machinery (admission, running a project, active starts, the end of a
// call) overrides these; the base is a line that only listens and never takes a call.
#include <cstdint>
#include <string>

#include "oisdn32.h"
#include "txRecDefLists.h"

namespace tavrix::service {

enum tLineState { lsIdle, lsConnected, lsDisconnected, lsOffered };
enum tProjectState {
    psIdle,
    psIncoming,
    psAccepting,
    psRunning,
    psEnd,
    psEndQuiet,
    psReleasing,
    psCollectDigits,
    psEndSpeech,
    psAborted
};

// One active start's request (the engine's cyclic and file-change starts).
struct tActiveStartRequest {
    int32_t NumberIndex = 0;
    int32_t ProjectId = 0;
    std::string ParamStr;
    int32_t ParamInt = 0;
    int32_t Kind = 0;
    std::string RemoteUser;
    std::string RemoteSource;
    int32_t RemoteId = 0;
};

class tEngineLine : public runtime::tOISDN {
public:
    tEngineLine(int32_t lineIndex, const platform::Clock& clock)
        : tOISDN(clock), LineIndex(lineIndex) {}
    ~tEngineLine() override { Destroy(); }

    const int32_t LineIndex;
    std::string ControllerString;  // prefixed to the called number, at most 8 characters

    virtual tLineState LineState() const { return lsIdle; }
    virtual tProjectState ProjectState() const { return psIdle; }
    // "TAVRIX_NEXTELEMENT": start the pending element.
    virtual void ExecuteNextElement(intptr_t param) { (void)param; }
    // The stop: end whatever runs.
    virtual void Abort() {}
    // Result 0 or a handle: started; -3/-17/-23: this line cannot, try another.
    virtual int32_t ActiveStart(const tActiveStartRequest& request) {
        (void)request;
        return -3;
    }
    // An outside or timer event for the line's event element; -8 when it has none.
    virtual int32_t LineEvent(const std::string& name, int32_t value, const std::string& text,
                              const std::string& text2, const std::string& text3, int32_t remoteId) {
        (void)name, (void)value, (void)text, (void)text2, (void)text3, (void)remoteId;
        return -8;
    }
    // Status text for the administration program's line view and the line's log.
    virtual void StatusOutput(const std::string& text) { LastStatus = text; }

    runtime::tEventTimers EventTimers;
    std::string LastStatus;
};

}  // namespace tavrix::service
