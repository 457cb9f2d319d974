#pragma once
// A scripted service for the administration program's tests: an in-process gRPC server on a Unix
// socket, built from the service's own interface, that answers, counts and fails as a case says.
#include <grpcpp/grpcpp.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TavrixService.grpc.pb.h"
#include "txServiceRecords.h"

namespace tavrix::admin::test {

template <class R>
std::string Packed(const R& rec) {
    std::vector<uint8_t> b;
    (void)service::EncodeRecord(rec, b);
    return std::string(b.begin(), b.end());
}

class FakeService final : public rpc::IServiceCOM::Service {
public:
    // Script (set before the program connects).
    int initialisedAfter = 0;          // polls answered "not initialised" first; -1 = never
    bool attached = false;             // Teste_Anmeldung
    int32_t callbackError = 0;
    std::string callbackMessage;
    bool running = true;
    int32_t demandStarted = 0;
    bool refuseLogin = false;          // Server_anmelden: PERMISSION_DENIED
    int lines = 2, available = 2;
    std::string failMethod;            // this method fails with failCode and failText
    grpc::StatusCode failCode = grpc::StatusCode::UNAVAILABLE;
    std::string failText = "Verbindung verloren";
    std::string startUp = Packed(service::StartUpRec{});
    std::map<int, service::ProtFormRec> places;
    service::ServerFormPos formPos{10, 20};
    std::string wrongSize;             // a method whose record comes back one byte short

    // What arrived.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }
    int Count(const std::string& method) {
        std::lock_guard lock(mu_);
        int n = 0;
        for (const auto& c : calls_) n += c == method;
        return n;
    }
    // Runs f under the lock the handlers hold: a test changes the script or reads what arrived
    // while the program is connected only through this (the handlers run on the RPC threads).
    template <class F>
    auto Locked(F&& f) {
        std::lock_guard lock(mu_);
        return f();
    }
    std::vector<std::pair<int, bool>> protocolStates;  // Setze_Protokoll_State
    std::vector<int> listenedTo;                       // Abhoeren
    std::atomic<bool> loginSeen{false};

    // Sends a report on the open callback stream; true when it was answered with 0.
    bool Send(rpc::ServerCallbackEvent e);

#define FAKE_UNARY(Name) grpc::Status Name(grpc::ServerContext*, const rpc::Name##Request*, rpc::Name##Reply*) override
    FAKE_UNARY(Teste_Initialisierung);
    FAKE_UNARY(Teste_Anmeldung);
    FAKE_UNARY(Hole_VoiceDir);
    FAKE_UNARY(Hole_StartUpRec);
    FAKE_UNARY(Hole_DebugRec);
    FAKE_UNARY(Hole_Anzahl_Lines);
    FAKE_UNARY(Hole_LineRec);
    FAKE_UNARY(Hole_ProtFormRec);
    FAKE_UNARY(Setze_ProtFormRec);
    FAKE_UNARY(Hole_ServerFormPos);
    FAKE_UNARY(Setze_ServerFormPos);
    FAKE_UNARY(Hole_AllgEinstellRec);
    FAKE_UNARY(Setze_Protokoll_State);
    FAKE_UNARY(Server_abmelden);
    FAKE_UNARY(Hole_SystemMeldung);
    FAKE_UNARY(Abhoeren);
    FAKE_UNARY(AlleProjekteAbbrechen);
    FAKE_UNARY(CloseService);
    FAKE_UNARY(Hole_N4H);
    FAKE_UNARY(Setze_N4H);
    FAKE_UNARY(Hole_IP_Konfig);
    FAKE_UNARY(Setze_IP_Konfig);
    FAKE_UNARY(Hole_Popup_Konfig);
    FAKE_UNARY(Setze_Popup_Konfig);
    FAKE_UNARY(Hole_Anzahl_Controller);
    FAKE_UNARY(Hole_Controller);
    FAKE_UNARY(Setze_Controller);
    FAKE_UNARY(Hole_CapiSysInfoRec);
    FAKE_UNARY(Hole_Anzahl_Projekte);
    FAKE_UNARY(Hole_Projekt);
    FAKE_UNARY(Neues_Projekt);
    FAKE_UNARY(Bearbeite_Projekt);
    FAKE_UNARY(Loesche_Projekt);
    FAKE_UNARY(Starte_Aktives_Projekt);
    FAKE_UNARY(Teste_Projekt_ID);
    FAKE_UNARY(Hole_DDIRec);
    FAKE_UNARY(Setze_DDIRec);
    FAKE_UNARY(Setze_AllgEinstellRec);
    FAKE_UNARY(Teste_Watchdog);
    FAKE_UNARY(Hole_ProtRec);
    FAKE_UNARY(Setze_ProtRec);
#undef FAKE_UNARY
    grpc::Status Server_anmelden(
        grpc::ServerContext* context,
        grpc::ServerReaderWriter<rpc::ServerCallbackEvent, rpc::CallbackAnswer>* stream) override;

    std::vector<std::string> systemMessages;

    // Settings records as the service holds them (packed), and what the Setze_ calls sent,
    // keyed by the record's name ("Controller<i>" for one controller).
    std::map<std::string, std::string> held;
    std::vector<std::string> controllers;
    // The number table.
    std::vector<service::ProjektEinstellRec> projects;
    int reportedProjects = -1;  // Hole_Anzahl_Projekte answers this when not -1
    service::DDIRec ddi{true, false, 4, 7};
    int32_t started = 1;        // Starte_Aktives_Projekt
    int32_t handback = 0;       // Neues_Projekt / Bearbeite_Projekt
    int32_t elementCount = 12;
    std::vector<int> removed, startedIndexes;
    service::AllgEinstellRec general;
    service::ProtRec prot{true, 1, 5, "/var/log/tavrix"};
    std::map<std::string, std::string> Sent() {
        std::lock_guard lock(mu_);
        return sent_;
    }

private:
    grpc::Status Enter(const char* method);
    template <class R>
    std::string Record(const char* method, const R& rec);

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> calls_;
    int polls_ = 0;
    grpc::ServerReaderWriter<rpc::ServerCallbackEvent, rpc::CallbackAnswer>* stream_ = nullptr;
    uint64_t nextId_ = 1;
    std::map<uint64_t, int32_t> answers_;
    std::map<std::string, std::string> sent_;
    std::string Held(const std::string& name);
    void Keep(const std::string& name, const std::string& bytes);
};

// The fake on "<folder>/service.sock".
class FakeServer {
public:
    FakeServer(FakeService& service, const std::string& folder);
    ~FakeServer();

private:
    std::unique_ptr<grpc::Server> server_;
};

}  // namespace tavrix::admin::test
