#include "FakeService.h"

#include <chrono>

namespace tavrix::admin::test {

grpc::Status FakeService::Enter(const char* method) {
    std::lock_guard lock(mu_);
    calls_.push_back(method);
    if (failMethod == method) return {failCode, failText};
    return grpc::Status::OK;
}

template <class R>
std::string FakeService::Record(const char* method, const R& rec) {
    std::string b = Packed(rec);
    if (wrongSize == method) b.pop_back();
    return b;
}

#define FAKE_BODY(Name) \
    grpc::Status FakeService::Name(grpc::ServerContext*, const rpc::Name##Request* request, rpc::Name##Reply* reply) { \
        (void)request; (void)reply;                                                                               \
        if (auto st = Enter(#Name); !st.ok()) return st;

FAKE_BODY(Teste_Initialisierung)
    std::lock_guard lock(mu_);
    reply->set_initialisiert(initialisedAfter >= 0 && polls_++ >= initialisedAfter);
    return grpc::Status::OK;
}
FAKE_BODY(Teste_Anmeldung)
    reply->set_server_angemeldet(attached);
    return grpc::Status::OK;
}
FAKE_BODY(Hole_VoiceDir)
    reply->set_voicedir("/srv/tavrix/");
    return grpc::Status::OK;
}
FAKE_BODY(Hole_StartUpRec)
    reply->set_startuprec(startUp);
    return grpc::Status::OK;
}
FAKE_BODY(Hole_DebugRec)
    reply->set_debugrec(Record("Hole_DebugRec", service::DebugRec{}));
    return grpc::Status::OK;
}
FAKE_BODY(Hole_Anzahl_Lines)
    reply->set_anzahl(lines);
    reply->set_available(available);
    return grpc::Status::OK;
}
FAKE_BODY(Hole_LineRec)
    service::LineRec rec;
    rec.ControllerIndex = request->index() / 2;
    rec.ChannelIndex = request->index() % 2;
    rec.LineIndex = request->index();
    reply->set_linerec(Record("Hole_LineRec", rec));
    return grpc::Status::OK;
}
FAKE_BODY(Hole_ProtFormRec)
    std::lock_guard lock(mu_);
    const auto it = places.find(request->index());
    reply->set_protformrec(Packed(it == places.end() ? service::ProtFormRec{50, 50, 300, 150, false} : it->second));
    return grpc::Status::OK;
}
FAKE_BODY(Setze_ProtFormRec)
    service::ProtFormRec rec;
    if (service::DecodeRecord(request->protformrec(), rec).ok()) {
        std::lock_guard lock(mu_);
        places[request->index()] = rec;
    }
    return grpc::Status::OK;
}
FAKE_BODY(Hole_ServerFormPos)
    std::lock_guard lock(mu_);
    reply->set_serverformpos(Packed(formPos));
    return grpc::Status::OK;
}
FAKE_BODY(Setze_ServerFormPos)
    std::lock_guard lock(mu_);
    (void)service::DecodeRecord(request->serverformpos(), formPos);
    return grpc::Status::OK;
}
FAKE_BODY(Hole_AllgEinstellRec)
    std::lock_guard lock(mu_);
    reply->set_allgeinstellrec(Packed(general));
    return grpc::Status::OK;
}
FAKE_BODY(Setze_Protokoll_State)
    std::lock_guard lock(mu_);
    protocolStates.emplace_back(request->index(), request->state());
    return grpc::Status::OK;
}
FAKE_BODY(Server_abmelden)
    return grpc::Status::OK;
}
FAKE_BODY(Hole_SystemMeldung)
    std::lock_guard lock(mu_);
    reply->set_last(systemMessages.empty());
    if (!systemMessages.empty()) {
        reply->set_astr(systemMessages.front());
        systemMessages.erase(systemMessages.begin());
    }
    return grpc::Status::OK;
}
FAKE_BODY(Abhoeren)
    std::lock_guard lock(mu_);
    listenedTo.push_back(request->index());
    return grpc::Status::OK;
}
FAKE_BODY(AlleProjekteAbbrechen)
    return grpc::Status::OK;
}
FAKE_BODY(CloseService)
    return grpc::Status::OK;
}

grpc::Status FakeService::Server_anmelden(
    grpc::ServerContext* context, grpc::ServerReaderWriter<rpc::ServerCallbackEvent, rpc::CallbackAnswer>* stream) {
    if (auto st = Enter("Server_anmelden"); !st.ok()) return st;
    if (refuseLogin) return {grpc::StatusCode::PERMISSION_DENIED, "unix:gast may not call Server_anmelden"};
    rpc::CallbackAnswer first;
    if (!stream->Read(&first)) return grpc::Status::OK;
    loginSeen = true;
    rpc::ServerCallbackEvent login;
    login.mutable_login()->set_callbackerror(callbackError);
    login.mutable_login()->set_callbackmessage(callbackMessage);
    login.mutable_login()->set_running(running);
    login.mutable_login()->set_demandstarted(demandStarted);
    stream->Write(login);
    {
        std::lock_guard lock(mu_);
        stream_ = stream;
    }
    rpc::CallbackAnswer a;
    while (!context->IsCancelled() && stream->Read(&a)) {
        std::lock_guard lock(mu_);
        answers_[a.id()] = a.value();
        cv_.notify_all();
    }
    std::lock_guard lock(mu_);
    stream_ = nullptr;
    cv_.notify_all();
    return grpc::Status::OK;
}

bool FakeService::Send(rpc::ServerCallbackEvent e) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return stream_ != nullptr; })) return false;
    const uint64_t id = nextId_++;
    e.set_id(id);
    stream_->Write(e);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return answers_.count(id) > 0 || !stream_; }) &&
           answers_.count(id) && answers_[id] == 0;
}

FakeServer::FakeServer(FakeService& service, const std::string& folder) {
    grpc::ServerBuilder b;
    b.AddListeningPort("unix:" + folder + "/service.sock", grpc::InsecureServerCredentials());
    b.RegisterService(&service);
    server_ = b.BuildAndStart();
}

FakeServer::~FakeServer() { server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2)); }

}  // namespace tavrix::admin::test

namespace tavrix::admin::test {

std::string FakeService::Held(const std::string& name) {
    std::lock_guard lock(mu_);
    return held[name];
}
void FakeService::Keep(const std::string& name, const std::string& bytes) {
    std::lock_guard lock(mu_);
    sent_[name] = bytes;
}

FAKE_BODY(Hole_N4H)
    reply->set_n4h(Held("N4H"));
    return grpc::Status::OK;
}
FAKE_BODY(Setze_N4H)
    Keep("N4H", request->n4h());
    return grpc::Status::OK;
}
FAKE_BODY(Hole_IP_Konfig)
    reply->set_ipkonfig(Held("IPKonfig"));
    return grpc::Status::OK;
}
FAKE_BODY(Setze_IP_Konfig)
    Keep("IPKonfig", request->ipkonfig());
    return grpc::Status::OK;
}
FAKE_BODY(Hole_Popup_Konfig)
    reply->set_popupkonfig(Held("PopupKonfig"));
    return grpc::Status::OK;
}
FAKE_BODY(Setze_Popup_Konfig)
    Keep("PopupKonfig", request->popupkonfig());
    return grpc::Status::OK;
}
FAKE_BODY(Hole_Anzahl_Controller)
    std::lock_guard lock(mu_);
    reply->set_anzahl(static_cast<int32_t>(controllers.size()));
    return grpc::Status::OK;
}
FAKE_BODY(Hole_Controller)
    std::lock_guard lock(mu_);
    const auto i = static_cast<size_t>(request->index());
    if (i < controllers.size()) reply->set_controller(controllers[i]);
    return grpc::Status::OK;
}
FAKE_BODY(Setze_Controller)
    Keep("Controller" + std::to_string(request->index()), request->controller());
    return grpc::Status::OK;
}
FAKE_BODY(Hole_CapiSysInfoRec)
    reply->set_capisysinforec(Held("CapiSysInfoRec"));
    return grpc::Status::OK;
}

FAKE_BODY(Hole_Anzahl_Projekte)
    std::lock_guard lock(mu_);
    reply->set_anzahl(reportedProjects >= 0 ? reportedProjects : static_cast<int32_t>(projects.size()));
    return grpc::Status::OK;
}
FAKE_BODY(Hole_Projekt)
    std::lock_guard lock(mu_);
    const auto i = static_cast<size_t>(request->index());
    reply->set_projekteinstellrec(Packed(i < projects.size() ? projects[i] : service::ProjektEinstellRec{}));
    return grpc::Status::OK;
}
FAKE_BODY(Neues_Projekt)
    std::lock_guard lock(mu_);
    service::ProjektEinstellRec rec;
    (void)service::DecodeRecord(request->projekteinstellrec(), rec);
    projects.push_back(rec);
    sent_["Neues_Projekt"] = request->projekteinstellrec();
    reply->set_elementcount(elementCount);
    reply->set_handback(handback);
    if (handback != 0) reply->set_errstring("Datei nicht gefunden");
    return grpc::Status::OK;
}
FAKE_BODY(Bearbeite_Projekt)
    std::lock_guard lock(mu_);
    service::ProjektEinstellRec rec;
    (void)service::DecodeRecord(request->projekteinstellrec(), rec);
    const auto i = static_cast<size_t>(request->index());
    if (i < projects.size()) projects[i] = rec;
    sent_["Bearbeite_Projekt"] = request->projekteinstellrec();
    reply->set_elementcount(elementCount);
    reply->set_handback(handback);
    return grpc::Status::OK;
}
FAKE_BODY(Loesche_Projekt)
    std::lock_guard lock(mu_);
    removed.push_back(request->index());
    const auto i = static_cast<size_t>(request->index());
    if (i < projects.size()) projects.erase(projects.begin() + static_cast<std::ptrdiff_t>(i));
    return grpc::Status::OK;
}
FAKE_BODY(Starte_Aktives_Projekt)
    std::lock_guard lock(mu_);
    startedIndexes.push_back(request->index());
    reply->set_gestartet(started);
    return grpc::Status::OK;
}
FAKE_BODY(Teste_Projekt_ID)
    std::lock_guard lock(mu_);
    auto used = [&](int32_t id) {
        for (size_t i = 0; i < projects.size(); ++i)
            if (static_cast<int>(i) != request->index() && projects[i].active_id == id) return true;
        return false;
    };
    int32_t id = request->projektid();
    if (used(id))
        for (id = 0; used(id); ++id) {}
    reply->set_projektid(id);
    return grpc::Status::OK;
}
FAKE_BODY(Hole_DDIRec)
    std::lock_guard lock(mu_);
    reply->set_ddirec(Packed(ddi));
    return grpc::Status::OK;
}
FAKE_BODY(Setze_DDIRec)
    std::lock_guard lock(mu_);
    (void)service::DecodeRecord(request->ddirec(), ddi);
    sent_["DDIRec"] = request->ddirec();
    return grpc::Status::OK;
}
FAKE_BODY(Setze_AllgEinstellRec)
    Keep("AllgEinstellRec", request->allgeinstellrec());
    return grpc::Status::OK;
}
FAKE_BODY(Teste_Watchdog)
    return grpc::Status::OK;
}
FAKE_BODY(Hole_ProtRec)
    std::lock_guard lock(mu_);
    reply->set_protrec(Packed(prot));
    return grpc::Status::OK;
}
FAKE_BODY(Setze_ProtRec)
    Keep("ProtRec", request->protrec());
    return grpc::Status::OK;
}

}  // namespace tavrix::admin::test
#undef FAKE_BODY
