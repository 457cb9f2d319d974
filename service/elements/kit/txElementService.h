#pragma once
// What an element asks of the service beyond its own line. Two parts:
// - tElementService: the engine's part (the other lines, starts, events and disconnects of
//   other calls, the administration program's panels, the settings the engine holds, the data
//   directory and its path mapper, the SQL locks, the ping sequence, the clock, the speaker,
//   the speech tables, the home-automation bus (tElementBus) and the clients of the TCP command
//   server (tPopUpClient)). The engine implements it and installs itself while it exists;
//   without an engine Service() is nullptr and every caller has its answer for that.
// - tElementSettings: what elements read of the service's configuration block (protocol logs,
//   the stored data directory, the bus addresses). The block installs itself when first used;
//   before that Settings() gives the defaults of an unread block.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrix/platform/Clock.h"
#include "tavrix/platform/Status.h"
#include "txElementLine.h"

namespace tavrix::service {

// Line events of the home-automation bus: a reply came, the request failed, the bus is free.
inline constexpr uint16_t evBusReply = 257;
inline constexpr uint16_t evBusFailed = 258;
inline constexpr uint16_t evBusFree = 259;

}  // namespace tavrix::service

namespace tavrix::service::kit {

// How deep sub-project calls may nest unless the settings say otherwise.
inline constexpr int32_t kDefaultMaxProjectDepth = 32;

// The home-automation bus as its element uses it (engine thread): the bus's state, taking the
// bus or a place in its queue, waiting for a reply, sending a telegram, and leaving the bus or
// the queue.
class tElementBus {
public:
    // The data bytes one telegram carries.
    static constexpr size_t kTelegramDataSize = 69;

    virtual ~tElementBus() = default;
    virtual int32_t BusState() const = 0;
    // True when the line now holds the bus; else it waits in the queue for the bus-free event.
    virtual bool TakeOrQueue(tElementLine& line) = 0;
    // The holder waits for a reply of source, into these variables.
    virtual void Expect(int32_t state, int32_t source, runtime::tVar* target, runtime::tVar* byte1,
                        runtime::tVar* byte2) = 0;
    // One 78-byte telegram; negative on failure.
    virtual int32_t Send(const uint8_t* telegram) = 0;
    virtual void Leave(tElementLine& line) = 0;
};

// One client of the TCP command server as the pop-up element sees it while it walks the
// clients (the client's record is locked meanwhile).
class tPopUpClient {
public:
    virtual ~tPopUpClient() = default;
    virtual bool LoggedIn() const = 0;
    virtual bool PopupEnabled() const = 0;
    virtual uint64_t ClientId() const = 0;
    virtual std::string PeerAddress() const = 0;
    virtual std::string LocalAddress() const = 0;
    virtual std::string UserName() const = 0;
    virtual bool InGroup(const std::string& group) const = 0;
    virtual const std::vector<std::string>& Groups() const = 0;
    // Queues the lines on the connection in one piece.
    virtual void WriteLines(const std::vector<std::string>& lines) = 0;
};

class tElementService {
public:
    virtual ~tElementService() = default;

    // ---- The other lines ----
    virtual int32_t NumberOfLines() const = 0;
    // From 1; nullptr outside the list.
    virtual tElementLine* LineByNumber(uint32_t number) const = 0;

    // ---- Other calls (any thread; carried over to the engine thread) ----
    // A line identifier is a line number from 1, or a call's QX_Handle (above 0xFFFF), which
    // must be the line's current call; the results are those the elements report.
    virtual int32_t StartActiveProject(int32_t numberIndex, const tActiveStartRequest& request) = 0;
    virtual int32_t SendLineEvent(int32_t lineId, const std::string& name, int32_t value,
                                  const std::string& text, const std::string& text2,
                                  const std::string& text3, int32_t remoteId) = 0;
    virtual int32_t DisconnectLine(int32_t lineNumber) = 0;

    // ---- The administration program ----
    // A text for the status panel (index 0) or for a line's project panel (line index from 0).
    virtual void StatusPanelAusgabe(int32_t index, const std::string& text) = 0;
    virtual void ProjektPanelAusgabe(int32_t line, const std::string& text) = 0;

    // ---- Settings of the engine ----
    virtual bool DdiOn() const = 0;                    // "ddi\ddi"
    virtual int32_t OtherRejectCause() const = 0;      // "reject\OtherRej"
    virtual int32_t ThreadPrioritySetting() const = 0;  // "threads\priority"
    virtual int32_t MaxProjectDepth() const = 0;
    virtual bool BusEnabled() const = 0;
    virtual bool PopupEnabled() const = 0;

    // ---- Files ----
    // The data directory as stored (ends with a backslash) and as a native folder.
    virtual std::string DataDirectory() const = 0;
    virtual std::string NativeDataDirectory() const = 0;
    // A stored path as a native one through the service's path mapper, with its reason when
    // it cannot be mapped (a path to the secrets store is also logged).
    virtual platform::Status MapPath(std::string_view stored, std::string& native) const = 0;
    // MapPath as it is now, for a worker: the mapper copied, callable on any thread; empty when
    // the engine has no mapper to copy (the path is then mapped where it is asked).
    using tPathMapping = std::function<platform::Status(std::string_view stored, std::string& native)>;
    virtual tPathMapping PathMappingCopy() const { return {}; }

    // ---- Shared services (any thread) ----
    virtual uint16_t NextPingSequence() = 0;
    // Serialise connections of one SQL server kind; false when nothing was locked.
    virtual bool LockSqlConnection(int32_t Index) = 0;
    virtual bool UnlockSqlConnection(int32_t Index) = 0;
    virtual const platform::Clock& Clock() const = 0;
    // Plays a sound file on the computer's own speaker.
    virtual platform::Status PlaySignal(const std::string& path) = 0;

    // ---- The bus and the TCP command server ----
    // The bus binding, or nullptr when the engine has another bus (or none).
    virtual tElementBus* ElementBus() = 0;
    // Calls fn for every client of the command server, its record locked; none without a
    // server. May throw what the server's connections throw.
    virtual void WalkPopUpClients(const std::function<void(tPopUpClient&)>& fn) = 0;

    // ---- Speech (engine thread) ----
    virtual std::vector<std::string> InstalledSpeechContexts() const = 0;
    virtual std::vector<std::string> TtsModels() const = 0;
};

// The engine's service while it exists, else nullptr.
tElementService* Service();
// The engine installs itself at start and removes itself (nullptr) when it goes.
void InstallService(tElementService* service);

class tElementSettings {
public:
    virtual ~tElementSettings() = default;
    // The protocol logs of the mail, FTP and HTTP elements, and their line-end replacement.
    virtual bool LogSmtp() const = 0;
    virtual bool LogPop3() const = 0;
    virtual bool LogFtp() const = 0;
    virtual bool LogHttp() const = 0;
    virtual bool ReplaceCrLf() const = 0;
    // The data directory as the configuration stores it.
    virtual std::string DataPath() const = 0;
    // The service's own module and object address on the bus.
    virtual uint16_t BusModuleAddress() const = 0;
    virtual uint16_t BusObjectAddress() const = 0;
};

// The configuration block's answers; the defaults until the block was first used.
const tElementSettings& Settings();
void InstallSettings(const tElementSettings* settings);

}  // namespace tavrix::service::kit
