#pragma once
// Seams between the engine and its subsystems (admin callback, TCP server, bus, speech, desktop
// tables). The engine only sees these small interfaces; the do-nothing versions here stand in
// where no real one is plugged in.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrix::service {

namespace kit {
class tPopUpClient;
}

// The administration program's callback (null: nobody is connected).
class tAdminCallback {
public:
    virtual ~tAdminCallback() = default;
    virtual void Countdown(int32_t seconds) { (void)seconds; }
    virtual void SystemMeldung(const std::string& text) { (void)text; }
    // A line's status line (line index from 0).
    virtual void Statusausgabe(int32_t line, const std::string& text) { (void)line, (void)text; }
    virtual void Statusausgabe2(int32_t line, const std::string& text) { (void)line, (void)text; }
    // A call-state report: kind 1 start, 2 end, 3 project started, 4 sub-project, 5 disconnect,
    // 6 outgoing number; duration and count only for the end of a call.
    virtual void Projektausgabe(int32_t line, int32_t kind, const std::string& text,
                                const std::string& project, const std::string& caller,
                                const std::string& duration, int32_t count) {
        (void)line, (void)kind, (void)text, (void)project, (void)caller, (void)duration,
            (void)count;
    }
    // The command server switched the library trace or the listening of the lines.
    virtual void ShowTrace(bool on) { (void)on; }
    virtual void ShowListen(bool on) { (void)on; }
    virtual void Maximieren() {}
    virtual void Minimieren() {}
    // A text for the status panel (index 0) or for a line's project panel (line index from 0).
    virtual void StatusPanelAusgabe(int32_t index, const std::string& text) { (void)index, (void)text; }
    virtual void ProjektPanelAusgabe(int32_t line, const std::string& text) { (void)line, (void)text; }
};

// The TCP command server, made when the pop-up or management access is on.
class tTcpServer {
public:
    virtual ~tTcpServer() = default;
    virtual void Deactivate() {}
    // Calls fn for every client the pop-up element may reach, its record locked (none here).
    virtual void WalkPopUpClients(const std::function<void(kit::tPopUpClient&)>& fn) { (void)fn; }
};
class tTcpServerFactory {
public:
    virtual ~tTcpServerFactory() = default;
    // Null: no server (the engine keeps TcpServer empty).
    virtual std::unique_ptr<tTcpServer> Start(int32_t port, const std::string& greeting) {
        (void)port;
        (void)greeting;
        return nullptr;
    }
};

class tElementLine;

// "TAVRIXMSG" kind that makes the engine carry out the bus's queued work (tHomeBus::Deliver).
inline constexpr uintptr_t kBusDeliveryKind = 100;

// The home-automation bus (the program plugs in the binding; none: this do-nothing one).
class tHomeBus {
public:
    virtual ~tHomeBus() = default;
    // The bus library's version as the system information shows it (none: empty).
    virtual std::string DllVersion() { return {}; }
    // Rebuilds the routing and opens the connection; reports: failures become system messages.
    virtual bool Open(bool reports) { (void)reports; return false; }
    virtual void Close() {}
    virtual void Unload() {}
    // The engine's second: closes a lost connection and counts down to reopening it.
    virtual void CycleTick() {}
    virtual void RebuildRouting() {}
    // A line's call ended: it leaves the bus queue, or hands the bus on when it holds it.
    virtual void Leave(tElementLine& line) { (void)line; }
    // Carries out what the bus's thread queued for the engine.
    virtual void Deliver() {}
};

// The text-to-speech engine library as the engine sees it at start.
class tSpeechServices {
public:
    virtual ~tSpeechServices() = default;
    // The engine library can be loaded and initialised; it is unloaded again at once (its
    // instance handle stays known to the runtime). Default: the runtime's binding.
    virtual bool ProbeTts(const std::string& libraryName);
};

// An error of the desktop-database layer; its text is meant for the administrator.
class tDbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One connection of the session to a database: a folder of tables or an alias. The parameters
// carry the credentials; they go to the layer and nowhere else (never to a trace or log).
class tDbConnection {
public:
    virtual ~tDbConnection() = default;
    // Throws tDbError when the database cannot be opened; the connection then stays closed.
    virtual void Open() { Connected = true; }
    std::string DatabaseName;
    bool KeepConnection = true;
    bool LoginPrompt = false;
    std::vector<std::string> Params;  // "USER NAME=..." and "PASSWORD=..." when given
    bool Connected = false;
};

// The desktop-database session "Tavrix" with its connections, one per database name. A call
// keeps the session it started with; a new one serves only the calls after it, so a running
// call's connections stay open until the call ends.
class tDbSession {
public:
    explicit tDbSession(uint32_t generation) : Generation(generation) {}
    virtual ~tDbSession() = default;
    // A new, unopened connection of this session (may throw tDbError).
    virtual std::unique_ptr<tDbConnection> NewConnection() {
        return std::make_unique<tDbConnection>();
    }
    // The connection with exactly this database name; nullptr when there is none.
    tDbConnection* FindDatabase(const std::string& name) const {
        for (const auto& c : Databases)
            if (c->DatabaseName == name) return c.get();
        return nullptr;
    }
    const std::string Name = "Tavrix";
    const uint32_t Generation;
    std::vector<std::unique_ptr<tDbConnection>> Databases;
};

// The desktop-database engine.
class tDatabaseServices {
public:
    virtual ~tDatabaseServices() = default;
    virtual std::shared_ptr<tDbSession> NewSession(uint32_t generation) {
        return std::make_shared<tDbSession>(generation);
    }
    // What the engine reports for the system information (none: 0).
    virtual uint16_t Version() const { return 0; }
    virtual uint16_t InterfaceLevel() const { return 0; }
};

}  // namespace tavrix::service
