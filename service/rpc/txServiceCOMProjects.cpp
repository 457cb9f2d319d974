// IServiceCOM: the number table (add, edit, delete, unique ids), active starts and the
// installation of a speech-recognition context.
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "ProjectFiles.h"
#include "asrapi.h"
#include "txRecDef.h"
#include "txLinePreparation.h"
#include "txServelProcess.h"
#include "txServiceCOMServe.h"
#include "txServiceConfig.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
namespace fs = std::filesystem;
using namespace rpcdetail;

namespace {

constexpr uint32_t kListenVoice = 0x40000007;
constexpr uint32_t kListenAlsoData = 0x4000000F;


// No call is admitted while the table changes; whatever happens, the lines end as they were.
class tLinesPaused {
public:
    explicit tLinesPaused(TTavrixService& e) : e_(e), saved_(e.LinesEnabled) {
        e_.LinesEnabled = false;
    }
    ~tLinesPaused() { e_.LinesEnabled = saved_; }
    bool Saved() const { return saved_; }

private:
    TTavrixService& e_;
    bool saved_;
};

void Relisten(TTavrixService& e, bool linesEnabled) {
    if (!linesEnabled) return;
    const uint32_t mask = e.AcceptDataCalls ? kListenAlsoData : kListenVoice;
    for (tLine& line : e.Lines)
        if (line.LineState() == lsIdle && line.Handle > 0) line.Listen(static_cast<int32_t>(mask));
}

// Data calls are taken when any incoming entry asks for them.
void RecomputeDataCalls(TTavrixService& e, bool linesEnabled) {
    bool wanted = false;
    for (const tRufnummerObj& n : e.Numbers)
        if (n.Settings.active == 0 && n.Settings.alsodata) wanted = true;
    if (wanted == e.AcceptDataCalls) return;
    e.AcceptDataCalls = wanted;
    ServiceConfig().AcceptDataCalls = wanted;
    Relisten(e, linesEnabled);
}

bool CyclicChanged(const ProjektEinstellRec& a, const ProjektEinstellRec& b) {
    return a.cyclic != b.cyclic || a.cycle_delayed != b.cycle_delayed ||
           (b.cycle_delayed && a.cycle_starttime != b.cycle_starttime) || a.cycle != b.cycle ||
           a.cycle_time != b.cycle_time;
}

void RestartCycle(TTavrixService& e, tRufnummerObj& n) {
    n.LastCycleStart = 0;
    if (!n.Settings.cycle_delayed) return;
    rt::tCyclicFields c = CyclicFieldsOf(n.Settings);
    rt::AdvanceTimerDue(c, e.Clock());
    SetCyclicFields(n.Settings, c);
}

}  // namespace

int32_t TServiceCOM::UniqueProjectId(const std::vector<int32_t>& ids, int32_t index, int32_t id) {
    const auto usedByOther = [&](int32_t candidate) {
        for (size_t i = 0; i < ids.size(); ++i)
            if (static_cast<int32_t>(i) != index && ids[i] == candidate) return true;
        return false;
    };
    if (!usedByOther(id)) return id;
    int32_t candidate = 0;
    while (usedByOther(candidate)) ++candidate;
    return candidate;
}

int32_t TServiceCOM::NumberEdit(int32_t index, const std::string& record, int32_t& elementCount,
                                int32_t& handback, std::string& errString) {
    const auto rec = DecodeOrRefuse<ProjektEinstellRec>(record);
    const bool isNew = index < 0;
    // The table's index stays the entry the edit began with until its projects are in.
    const std::lock_guard edits(tableEdits_);
    const auto checkIndex = [&](TTavrixService& e, const tServiceConfig& cfg) {
        if (isNew) {
            if (cfg.NumberCount >= kMaxNumbers) throw tRefused{kValueBadIndex};
        } else {
            CheckIndex(index, std::min(cfg.NumberCount, e.Numbers.Count()));
        }
    };
    std::shared_ptr<TTavrixService::tProjectRead> read;
    RunOnEngine(env_, [&] {
        checkIndex(*env_.Engine, ServiceConfig());
        read = env_.Engine->PrepareNumberRead(rec);
    });
    // A big project parses for seconds: here, while the engine goes on serving the lines.
    std::string error;
    env_.Engine->ReadPreparedNumber(*read, error);
    int32_t value = 0;
    std::optional<tSettingsSave> save;
    RunOnEngine(env_, [&] {
        TTavrixService& e = *env_.Engine;
        tServiceConfig& cfg = ServiceConfig();
        handback = 0;
        errString.clear();
        checkIndex(e, cfg);
        tLinesPaused paused(e);
        tRufnummerObj* n = nullptr;
        ProjektEinstellRec old;
        if (isNew) {
            index = cfg.NumberCount++;
            cfg.NumberTable[static_cast<size_t>(index)] = rec;
            n = &e.Numbers[e.Numbers.Add(std::make_unique<tRufnummerObj>(rec))];
            if (rec.alsodata && rec.active == 0 && !e.AcceptDataCalls) {
                e.AcceptDataCalls = cfg.AcceptDataCalls = true;
                Relisten(e, paused.Saved());
            }
            if (rec.active == 2 && env_.RebuildBusRouting) env_.RebuildBusRouting();
        } else {
            n = &e.Numbers[index];
            old = n->Settings;
            n->Settings = rec;
            cfg.NumberTable[static_cast<size_t>(index)] = rec;
            if ((old.active == 2) != (rec.active == 2) && env_.RebuildBusRouting)
                env_.RebuildBusRouting();
            n->ChangeHandle.reset();  // the load opens a new watch for a file-change entry
        }
        if (!e.TakeNumberRead(*read, *n)) {
            // The entry stays in memory, unloaded; the store keeps what it had.
            errString = error;
            handback = 1;
            return;
        }
        if (isNew || CyclicChanged(old, rec)) {
            RestartCycle(e, *n);
        } else {
            SetCyclicFields(n->Settings, CyclicFieldsOf(old));
            n->Settings.cycle_starttime = old.cycle_starttime;
        }
        if (n->Projekte && n->Projekte->UsesSpeechRecognition)
            e.Loop().post(rt::msg::TAVRIXMSG, 6, 0);
        e.SetupDatabaseSession();
        if (isNew) e.InstallTtsEngines();
        cfg.NumberTable[static_cast<size_t>(index)] = n->Settings;
        save.emplace(SaveNumberTable, cfg);
        elementCount = n->Settings.ElementCount;
        if (!isNew) RecomputeDataCalls(e, paused.Saved());
    });
    WriteTakenSave(save, "SaveNumberTable");
    return value;
}

TAVRIX_METHOD(Neues_Projekt) {
    TAVRIX_SERVE(Neues_Projekt, {
        int32_t count = request->elementcount(), handback = 0;
        std::string error;
        const int32_t v = NumberEdit(-1, request->projekteinstellrec(), count, handback, error);
        reply->set_elementcount(count);
        reply->set_handback(handback);
        reply->set_errstring(ToWire(error));
        return v;
    });
}

TAVRIX_METHOD(Bearbeite_Projekt) {
    TAVRIX_SERVE(Bearbeite_Projekt, {
        int32_t count = request->elementcount(), handback = 0;
        std::string error;
        const int32_t v =
            NumberEdit(request->index() < 0 ? INT32_MAX : request->index(),
                       request->projekteinstellrec(), count, handback, error);
        reply->set_elementcount(count);
        reply->set_handback(handback);
        reply->set_errstring(ToWire(error));
        return v;
    });
}

TAVRIX_METHOD(Loesche_Projekt) {
    TAVRIX_SERVE(Loesche_Projekt, {
        const std::lock_guard edits(tableEdits_);
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            TTavrixService& e = *env_.Engine;
            tServiceConfig& cfg = ServiceConfig();
            const int32_t index = request->index();
            CheckIndex(index, std::min(cfg.NumberCount, e.Numbers.Count()));
            for (int32_t k = index; k + 1 < cfg.NumberCount; ++k)
                cfg.NumberTable[static_cast<size_t>(k)] = cfg.NumberTable[static_cast<size_t>(k + 1)];
            cfg.NumberTable[static_cast<size_t>(--cfg.NumberCount)] = ProjektEinstellRec{};
            tLinesPaused paused(e);
            // A running call keeps its own copy of the projects; it only loses its entry.
            tRufnummerObj* gone = &e.Numbers[index];
            for (tLine& line : e.Lines) {
                if (line.Number != gone) continue;
                line.Number = nullptr;
                line.Variables.LocalStarts = nullptr;
            }
            e.Numbers.AtFree(index);
            e.Loop().post(rt::msg::TAVRIXMSG, 6, 0);
            // Later entries moved up, so the routing's indexes are rebuilt after every removal.
            if (env_.RebuildBusRouting) env_.RebuildBusRouting();
            save.emplace(SaveNumberTable, cfg);
            RecomputeDataCalls(e, paused.Saved());
        });
        WriteTakenSave(save, "SaveNumberTable");
        return 0;
    });
}

TAVRIX_METHOD(Teste_Projekt_ID) {
    TAVRIX_SERVE(Teste_Projekt_ID, {
        TAVRIX_ON_ENGINE({
            std::vector<int32_t> ids;
            for (const tRufnummerObj& n : env_.Engine->Numbers) ids.push_back(n.Settings.active_id);
            reply->set_projektid(UniqueProjectId(ids, request->index(), request->projektid()));
        });
        return 0;
    });
}

TAVRIX_METHOD(Starte_Aktives_Projekt) {
    TAVRIX_SERVE(Starte_Aktives_Projekt, {
        int32_t started = -7;
        std::shared_ptr<tActiveStartAnswer> answer;
        TAVRIX_ON_ENGINE({
            TTavrixService& e = *env_.Engine;
            if (e.Stopping) {
                started = -25;
                return;
            }
            CheckIndex(request->index(), e.Numbers.Count());
            const ProjektEinstellRec& s = e.Numbers[request->index()].Settings;
            const tActiveStartRequest r{request->index(), s.active_id, s.paramstr, s.paramint,
                                        -3, "", "", 0};
            std::lock_guard lock(ActiveStartLock());
            for (int i = e.Lines.Count() - 1; i >= 0; --i) {
                tLine& line = e.Lines[i];
                if (line.LineState() != lsIdle || line.CapiLost) continue;
                const int32_t result = line.ActiveStart(r);
                if (result == 0) {
                    started = i + 1;
                    answer = line.StartAnswer();
                    return;
                }
                if (result != -3 && result != -17 && result != -23) {
                    started = result;
                    return;
                }
            }
        });
        // The project's tables and libraries are opened off the engine; this request waits.
        if (answer) {
            if (const int32_t outcome = answer->Wait(); outcome != 0) started = outcome;
        }
        reply->set_gestartet(started);
        return 0;
    });
}

// ---- Speech-recognition context ---------------------------------------------------------

namespace {

// A context name is a plain file name: it must not reach another folder.
bool PlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

// The context file gets "OS=Win32" right after each "[Setup]" line and nowhere else; written
// through a temporary file that then takes its name.
bool MarkSetupSection(const std::string& file) {
    std::string bytes;
    int err = 0;
    if (!rt::ReadProjectFile(file, bytes, err)) return false;
    std::istringstream in(bytes);
    std::string text;
    for (std::string line; rt::ReadTextLine(in, line);) {
        if (rt::EqualsIgnoringCase(line, "OS=Win32")) continue;
        text += line + "\r\n";
        if (rt::UpperAscii(line).find("[SETUP]") != std::string::npos) text += "OS=Win32\r\n";
    }
    return platform::writeWhole(file, text, err);
}

// The value of key in [section] of an ini file (case ignored), "" when missing.
std::string IniValue(const std::string& file, const std::string& section, const std::string& key) {
    std::string bytes;
    int err = 0;
    (void)rt::ReadProjectFile(file, bytes, err);  // a file that cannot be read holds no value
    std::istringstream in(bytes);
    bool inSection = false;
    for (std::string line; rt::ReadTextLine(in, line);) {
        if (!line.empty() && line.front() == '[') {
            inSection = rt::EqualsIgnoringCase(line, "[" + section + "]");
            continue;
        }
        const auto eq = line.find('=');
        if (inSection && eq != std::string::npos && rt::EqualsIgnoringCase(line.substr(0, eq), key))
            return line.substr(eq + 1);
    }
    return {};
}

}  // namespace

namespace {

// The texts an installation answers with, taken on the engine thread, which owns them.
struct tContextTexts {
    std::string NoEngine, NoDatabase, NotInstalled, NotInstalledCode, NotRegistered, NotRegisteredCode;
};

// The context file marked and installed in the recogniser's database, the user registered: the
// text of what failed, empty when all went well. The installer of the contexts runs it.
std::string InstallContextFile(const std::string& context, const std::string& dataFolder,
                               const tContextTexts& t) {
    const std::string dll = rt::ReadRegString("\\ZELO32\\MISC\\ASRDLL", "ASR32313.DLL");
    const std::string db = rt::ReadRegString("\\ZELO32\\MISC\\ASRDB", "ASR1500 - Telephone");
    if (const int32_t code = rt::LoadAsrEngine(dll); code != 0) return t.NoEngine + std::to_string(code);
    std::string message;
    const int32_t handle = rt::asrDbOpen(db.c_str());
    if (handle <= 199) {
        message = t.NoDatabase + std::to_string(handle);
    } else {
        const std::string file = dataFolder + "ctxexp/" + context + ".stp";
        MarkSetupSection(file);
        const std::string name = IniValue(file, "SETUP", "NAME");
        const int32_t installed = rt::asrDbInstall(handle, file.c_str(), 0);
        if (installed != 0 && installed != 8) {
            message = t.NotInstalled + context + t.NotInstalledCode + std::to_string(installed);
        } else {
            const int32_t r = rt::asrUsrRegister(handle, "tavrix", 1, name.c_str());
            if (r != 0 && r != 62) message = t.NotRegistered + context + t.NotRegisteredCode + std::to_string(r);
        }
        rt::asrDbClose(handle);
    }
    rt::UnloadAsrEngine();
    return message;
}

}  // namespace

TAVRIX_METHOD(Installiere_Kontext) {
    TAVRIX_SERVE(Installiere_Kontext, {
        const std::string context = FromWire(request->kontext());
        if (!PlainName(context)) {
            reply->set_meldung("invalid context name");
            return kValueBadRecord;
        }
        // The library and its database are the recogniser's: the installer of the contexts
        // does the work between its own installations, and this request waits for it.
        auto answer = std::make_shared<std::promise<std::string>>();
        std::future<std::string> message = answer->get_future();
        TAVRIX_ON_ENGINE({
            TTavrixService& e = *env_.Engine;
            const tContextTexts texts{e.Text(333), e.Text(328), e.Text(329), e.Text(330), e.Text(331), e.Text(332)};
            e.QueueRecogniserWork([answer, context, folder = e.DataPathNative, texts] {
                try {
                    answer->set_value(InstallContextFile(context, folder, texts));
                } catch (...) {
                    answer->set_exception(std::current_exception());
                }
            });
        });
        reply->set_meldung(ToWire(message.get()));
        return 0;
    });
}

}  // namespace tavrix::service
