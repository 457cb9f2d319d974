// The HTTP element's link actions: 0 list the dial-up connections, 2 hang one up, 3 ping
// (txElementsHttpPing.cpp). Without a dial-up backend actions 0-2 fail with text 555. Dialling
// (1) is not built yet and refuses with "errWrongInput".
#include <cstring>
#include <vector>

#include "ParserVars.h"
#include "moRas.h"
#include "txElementKit.h"
#include "txElementsHttp.h"
#include "txLine.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Carries out the HTTP element's dial-up actions and turns dial states and errors into text.
// StartLinkAction picks the action; listing and hang-up check their input first and then run on a
// worker through op_. The worker holds copies of what it needs and reports only through tNetRun,
// with a code from this enum and an error text or with a queued variable write. When event 256
// arrives, LinkActionDone fetches the outcome and turns it into an exit reason or a refusal.
enum : int32_t { RasOk = 0, RasNotConnected = 1, RasEnumFailed = 2, RasHangUpFailed = 3, RasFailed = 4 };

struct tRasConnection {
    rt::HRASCONN Handle = 0;
    std::string Name;
};

// The active connections; the API's code when it fails.
uint32_t ActiveConnections(std::vector<tRasConnection>& out) {
    constexpr uint32_t room = 100;
    std::vector<uint8_t> buffer(room * rt::kRasConnSize, 0);
    // The API reads the record size from the start of the first record, so it must be set before
    // the call.
    const uint32_t first = rt::kRasConnSize;
    std::memcpy(buffer.data(), &first, sizeof first);
    // Goes in as the size of the whole buffer in bytes, not as a number of records.
    uint32_t size = static_cast<uint32_t>(buffer.size()), count = 0;
    const uint32_t rc = rt::RasEnumConnections(buffer.data(), &size, &count);
    // On failure nothing has been added to out.
    if (rc != 0) return rc;
    // The second bound keeps the loop inside the buffer if more than 100 connections are reported.
    for (uint32_t i = 0; i < count && i < room; ++i) {
        const uint8_t* entry = buffer.data() + i * rt::kRasConnSize;
        tRasConnection c;
        std::memcpy(&c.Handle, entry + 4, sizeof c.Handle);
        const char* name = reinterpret_cast<const char*>(entry + 8);
        // The length is capped, so a name without an end mark cannot run on through the buffer.
        c.Name.assign(name, strnlen(name, 257));
        out.push_back(std::move(c));
    }
    return 0;
}

}  // namespace

std::string DialStateText(uint32_t state, uint32_t error) {
    // An error takes precedence over the state, whatever the state is.
    if (error != 0) return RasErrorText(error);
    static const char* const steps[] = {
        "Opening port", "Port opened", "Connecting device", "Device connected",
        "All devices connected", "Start authenticating", "Authentication: notify",
        "Authentication: retry", "Authentication: callback", "Authentication: change password",
        "Authentication: projecting", "Authentication: link speed", "Authentication: acknowledge",
        "Authentication: reauthenticate", "Authenticated", "Preparing for callback",
        "Waiting for modem reset", "Waiting for callback", "Projected", "Start authentication",
        "Callback complete", "Logging on network"};
    static const char* const paused[] = {"Interactive", "Retry Authentication", "Callback set by caller",
                                         "Password expired"};
    // The table is indexed by the state itself: 21 gives its last text and 22 falls through.
    if (state < std::size(steps)) return steps[state];
    // These states count from 0x1000, so 0x1002 gives entry 2, "Callback set by caller".
    if (state >= 0x1000 && state < 0x1000 + std::size(paused)) return paused[state - 0x1000];
    if (state == rt::kRasConnected) return "Connected";
    if (state == rt::kRasDisconnected) return "Disconnected";
    return {};
}

std::string RasErrorText(uint32_t error) {
    char text[256] = {};
    // Without a text from the API the number itself is returned, such as "668".
    if (rt::RasGetErrorString(error, text, sizeof text) != 0) return std::to_string(error);
    std::string s(text, strnlen(text, sizeof text));
    if (s.size() > 100) s.resize(100);
    return s;
}

void tHTTPElement::StartLinkAction() {
    // Ping comes before the backend check because it must work without dial-up.
    if (action == 3) return StartPing();
    if (!rt::RasAvailable()) return (void)Refuse("errMiscWin32", 555);
    switch (action) {
    case 0: return StartEnumConnections();
    case 2: return StartHangUp();
    default: kit::WrongAction(*this, action);
    }
}

void tHTTPElement::StartEnumConnections() {
    // The name and the variable are checked before the worker starts, so a wrong one is refused
    // without asking the API.
    if (!rt::IsListVarRef(connvar)) return (void)Refuse("errWrongExpr", 557);
    if (!kit::TargetVar(*this, connvar, kit::tVarKind::List)) return;
    op_.Start(*this, Name + Line->Text(558), 0, RasFailed, [var = connvar](tNetRun& run) {
        std::vector<tRasConnection> found;
        if (const uint32_t rc = ActiveConnections(found); rc != 0)
            return run.Set(RasEnumFailed, std::to_string(rc));
        tVarWrite w;
        // Appending keeps the names already in the list, so listing twice stores them twice.
        w.What = tVarWrite::ListAppend;
        w.Name = var;
        for (const auto& c : found) w.Items.push_back(c.Name);
        // The write is built first and the lock held only to queue it; the worker does not touch
        // the script variable itself.
        std::lock_guard lock(run.Lock);
        run.Writes.push_back(std::move(w));
    });
}

void tHTTPElement::StartHangUp() {
    std::string entry;
    // Evaluated before the worker starts, which then needs only the finished string and not the
    // line.
    if (!kit::EvalStr(*Line, rasdisconnect, entry)) return (void)Refuse("errWrongExpr", 566, rasdisconnect);
    // The hang-up itself runs on the worker too: the API may block.
    op_.Start(*this, Name + Line->Text(567) + entry, 0, RasFailed, [entry](tNetRun& run) {
        std::vector<tRasConnection> found;
        if (const uint32_t rc = ActiveConnections(found); rc != 0)
            return run.Set(RasEnumFailed, RasErrorText(rc));
        for (const auto& c : found) {
            if (c.Name != entry) continue;  // names compare exactly
            if (const uint32_t rc = rt::RasHangUp(c.Handle); rc != 0) run.Set(RasHangUpFailed, RasErrorText(rc));
            // Stops after the first match, so at most one connection is hung up even if two share
            // the name. A successful hang-up sets no result.
            return;
        }
        // Reached only when no name matched, which includes an empty list.
        run.Set(RasNotConnected, {});
    });
}

// False leaves the event unhandled; true means the action has ended, even if it failed.
bool tHTTPElement::LinkActionDone(uint16_t Code) {
    if (Code != 256) return false;
    if (action == 3) return PingDone();
    if (action != 0 && action != 2) return false;
    // Fills ThreadResult and ThreadError, so it must come before the tests below.
    if (!op_.Finish(*this, ThreadResult, ThreadError)) return false;
    // Listing has a single failure text, so each code other than RasOk is reported with 556.
    if (action == 0) {
        if (ThreadResult == RasOk) kit::GoOn(*this, "http/msg/rasenum/thread/noout");
        else Refuse("errMiscWin32", 556, ThreadError);
        return true;
    }
    switch (ThreadResult) {
    case RasOk:
        kit::StatusText(*this, 568);
        kit::GoOn(*this, "http/msg/rasdisc/thread/noout");
        break;
    case RasNotConnected: Refuse("errMiscWin32", 570); break;
    case RasEnumFailed: Refuse("errMiscWin32", 571, ThreadError); break;
    case RasHangUpFailed: Refuse("errMiscWin32", 569, ThreadError); break;
    // RasFailed ends here and shares text 569 with a failed hang-up.
    default: Refuse("errMiscWin32", 569, ThreadError); break;
    }
    return true;
}

}  // namespace tavrix::service
