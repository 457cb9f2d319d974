#pragma once
// The service's remote interfaces: TServiceCOM (administration, IServiceCOM) and TExternCOM
// (outside programs, IExternCOM). Neither keeps state of its own: every method works on the
// engine and the configuration block, on the engine thread (handed over with InvokeOnEngine).
//
// Result codes in `Value` besides the method's own: kValueBadIndex for an index outside its
// table, kValueBadRecord for a record of the wrong size or content, kValueError when the
// method failed (an exception, or the engine did not take the work in time).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RunningLog.h"
#include "TavrixService.grpc.pb.h"
#include "txServiceCOMCallback.h"

namespace tavrix::service {

class TTavrixService;
class tRefusalLog;

inline constexpr int32_t kValueBadIndex = -1;
inline constexpr int32_t kValueBadRecord = -2;
inline constexpr int32_t kValueError = -10;

// Who is calling, as the transport proved it.
struct tRpcCaller {
    std::string Identity;  // the caller's name: the local account or the certificate's name
    bool Admin = false;    // may use IServiceCOM
    bool Extern = false;   // may use IExternCOM
};

class tRpcAccess {
public:
    virtual ~tRpcAccess() = default;
    // Nothing when the caller cannot be identified.
    virtual std::optional<tRpcCaller> Caller(grpc::ServerContext* context) = 0;
};

// What both interfaces need of their surroundings.
struct tRpcEnvironment {
    TTavrixService* Engine = nullptr;
    tServerCallback* Callback = nullptr;
    tRpcAccess* Access = nullptr;
    std::chrono::milliseconds EngineDeadline{10000};
    // How long a stream may keep its call thread before its first message (Server_anmelden's
    // login).
    std::chrono::milliseconds FirstMessageDeadline{10000};
    // How long a write to a stream may wait for a peer that takes nothing; then the stream ends.
    std::chrono::milliseconds WriteDeadline{5000};
    tRefusalLog* Refusals = nullptr;  // refused callers; none: not logged
    // The orderly stop of the program (the same path as SIGTERM); none: nothing happens.
    std::function<void()> CloseService;
    // Rebuilds the home-automation routing table from the number entries (engine thread).
    std::function<void()> RebuildBusRouting;
    // The speech-recognition installation of a context (engine thread): the message text, ""
    // when it went well. None: the recogniser binding is missing.
    std::function<std::string(const std::string& contextFile, const std::string& name)>
        InstallContext;
};

#define TAVRIX_SERVICE_COM_METHODS(X)                                                           \
    X(Hole_Anzahl_Projekte) X(Hole_Projekt) X(Neues_Projekt) X(Bearbeite_Projekt)              \
    X(Loesche_Projekt) X(Hole_VoiceDir) X(Hole_Anzahl_Controller) X(Hole_Controller)           \
    X(Setze_Controller) X(Hole_StartUpRec) X(Hole_AllgEinstellRec) X(Setze_AllgEinstellRec)    \
    X(Hole_ProtRec) X(Setze_ProtRec) X(Hole_CapiSysInfoRec) X(Hole_DDIRec) X(Setze_DDIRec)     \
    X(Hole_DebugRec) X(Setzte_DebugRec) X(Starte_Aktives_Projekt) X(Aktiviere_Service)         \
    X(Hole_Anzahl_Lines) X(Hole_LineRec) X(Projekt_abbrechen) X(Hole_ProtFormRec)              \
    X(Setze_ProtFormRec) X(Hole_ServerFormPos) X(Setze_ServerFormPos) X(Abhoeren)              \
    X(Hole_SystemMeldung) X(Server_abmelden) X(Installiere_Kontext) X(Teste_Anmeldung)         \
    X(Teste_Initialisierung) X(Teste_Watchdog) X(Projekte_neu_laden) X(AlleProjekteAbbrechen)  \
    X(CloseService) X(Hole_N4H) X(Setze_N4H) X(Hole_IP_Konfig) X(Setze_IP_Konfig)              \
    X(Teste_Projekt_ID) X(Hole_Popup_Konfig) X(Setze_Popup_Konfig) X(Setze_Protokoll_State)

class TServiceCOM final : public rpc::IServiceCOM::Service {
public:
    explicit TServiceCOM(tRpcEnvironment& env) : env_(env) {}

#define TAVRIX_DECLARE_METHOD(M)                                                              \
    grpc::Status M(grpc::ServerContext* context, const rpc::M##Request* request,              \
                   rpc::M##Reply* reply) override;
    TAVRIX_SERVICE_COM_METHODS(TAVRIX_DECLARE_METHOD)
#undef TAVRIX_DECLARE_METHOD

    grpc::Status Server_anmelden(grpc::ServerContext* context, tCallbackStream* stream) override;

    // The engine-thread parts (public for the tests of their rules).
    // The lowest id from 0 that no entry but `index` uses, or `id` when no other entry uses it.
    static int32_t UniqueProjectId(const std::vector<int32_t>& ids, int32_t index, int32_t id);

private:
    // Neues_Projekt (index -1) and Bearbeite_Projekt: `Value`. The project is parsed on the
    // request's thread, checked and taken over on the engine's.
    int32_t NumberEdit(int32_t index, const std::string& record, int32_t& elementCount,
                       int32_t& handback, std::string& errString);
    // Server_anmelden's language file: the texts that replace the engine's when serverPath is a
    // folder inside the data folder (dataPath, dataPathNative: the engine's) that holds one;
    // none else. Read on the request's thread.
    std::vector<std::string> LoginLanguage(const std::string& serverPath, const std::string& dataPath,
                                           const std::string& dataPathNative);

    // Server_anmelden streams of one caller waiting for their login message: each holds a call
    // thread, so one account may not hold more than a few.
    static constexpr int kWaitingLoginsPerCaller = 4;
    bool TakeWaitingLogin(const std::string& identity);
    void ReturnWaitingLogin(const std::string& identity);

    tRpcEnvironment& env_;
    // An edit of the number table and a removal from it, one at a time.
    std::mutex tableEdits_;
    std::mutex loginsMu_;
    std::map<std::string, int> waitingLogins_;
};

class TExternCOM final : public rpc::IExternCOM::Service {
public:
    explicit TExternCOM(tRpcEnvironment& env) : env_(env) {}

    grpc::Status Disconnect(grpc::ServerContext* context, const rpc::DisconnectRequest* request,
                            rpc::DisconnectReply* reply) override;
    grpc::Status Event(grpc::ServerContext* context, const rpc::EventRequest* request,
                       rpc::EventReply* reply) override;
    grpc::Status StartActiveProject(
        grpc::ServerContext* context, const rpc::StartActiveProjectRequest* request,
        grpc::ServerWriter<rpc::StartActiveProjectEvent>* writer) override;
    grpc::Status GetVar(grpc::ServerContext* context, const rpc::GetVarRequest* request,
                        rpc::GetVarReply* reply) override;
    grpc::Status SetVar(grpc::ServerContext* context, const rpc::SetVarRequest* request,
                        rpc::SetVarReply* reply) override;

    // A line's call ended (engine thread): the run started for it, if any, hears of it.
    void CallEnded(int32_t lineIndex);
    // Lets every waiting StartActiveProject stream end (the server stops).
    void Shutdown();

private:
    struct tWaiter {
        int32_t ProjectId = 0;
        std::optional<int32_t> EndedLine;
        bool Cancelled = false;
    };
    // Writes event to the stream within the write deadline; a stream whose peer does not take it
    // by then is ended (said in the running log, at a bounded rate). False when not written.
    bool WriteWithin(grpc::ServerContext* context, grpc::ServerWriter<rpc::StartActiveProjectEvent>* writer,
                     const rpc::StartActiveProjectEvent& event, const std::string& caller);

    tRpcEnvironment& env_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<int32_t, std::shared_ptr<tWaiter>> waiters_;  // by QX_Handle of the run
    bool shutdown_ = false;
    runtime::tRunningLogRate stalledLog_{"stalled start streams", 10, std::chrono::minutes(1)};
};

}  // namespace tavrix::service
