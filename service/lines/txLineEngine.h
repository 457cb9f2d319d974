#pragma once
// The engine as its lines see it: the state the lines share with it (the number entries, the
// other lines, the projects' services, the data folder, the call and speech counters) and what
// they ask of it (settings, texts, the administration program, the speaker, the bus, the
// database session of new calls, system messages, the end of a stop). The engine derives from
// it and installs itself while it exists; without an engine LineEngine() is nullptr and every
// caller has its answer for that.
//
// Threads: as the engine's (its header says which parts any thread may use).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Tcoll.h"
#include "tavrix/platform/Clock.h"
#include "txElementProject.h"
#include "txLine.h"
#include "txProjektNummer.h"
#include "txServelServices.h"
#include "txServelSettings.h"

namespace tavrix::platform {
class SignalSound;
}

namespace tavrix::service {

class tLineEngine {
public:
    virtual ~tLineEngine() = default;

    virtual const tEngineSettings& Settings() const = 0;
    // A text of the service's language file.
    virtual std::string Text(int index) const = 0;
    virtual tAdminCallback& Admin() = 0;
    // The computer's own speaker (ring signal).
    virtual platform::SignalSound& Signal() = 0;
    virtual tHomeBus& Bus() = 0;
    // The session new calls take; a running call keeps the one it took.
    virtual std::shared_ptr<tDbSession> CurrentDbSession() const = 0;
    virtual void SystemMessage(const std::string& text) = 0;  // any thread
    // Listening mask of idle lines.
    virtual uint32_t ListenMask() const = 0;
    // Busy lines (not idle) whose number entry is entry, not counting except.
    virtual int32_t CountEntryInstances(const tRufnummerObj* entry,
                                        const tLine* except = nullptr) const = 0;
    // Installs the collected speech contexts when they changed or the last try failed.
    virtual void InstallSpeechContexts() = 0;
    // A stop waits for the busy lines; the last line to end posts the shutdown.
    virtual bool StopFinished() = 0;
    // The line's call is given up now, its worker left behind (said in the running log, `when`
    // naming the occasion), unless that would pass the bound on threads left behind; false
    // while a stop runs, which gives its lines up in its own time.
    virtual bool GiveUpNow(tLine& line, const std::string& when) = 0;
    virtual void PostShutdownOnce() = 0;

    // ---- State the lines share with the engine ----
    runtime::tObjList<tRufnummerObj> Numbers;
    tProjectServices ProjectServices;  // path mapper, server DLLs and global variables of the projects
    runtime::tObjList<tLine> Lines;
    bool LinesEnabled = false;
    // The counters the call's system variables read.
    int32_t TotalCalls = 0;
    int32_t BusyLines = 0;
    std::chrono::milliseconds TotalOnlineTime{0};
    std::optional<platform::Clock::SystemTime> ProgramStart;
    // Speech: what is installed and the channels still free.
    bool TtsInstalled = false;
    bool ContextsInstalled = false;
    // The contexts are being opened off the engine thread: the recognisers are not to be used
    // until the result is in (a line about to recognise waits for it).
    bool ContextsInstalling = false;
    // The same for the text-to-speech engines and a line about to speak.
    bool TtsInstalling = false;
    int32_t FreeAsrSlots = 0;
    int32_t FreeTtsSlots = 0;
    std::string ComputerName;
    std::string DataPath;  // stored form, trailing backslash
};

// The engine while it exists, else nullptr.
tLineEngine* LineEngine();
// The engine installs itself at start and removes itself (nullptr) when it goes.
void InstallLineEngine(tLineEngine* engine);

}  // namespace tavrix::service
