// IServiceCOM: the administration program's login and its language file.
#include "txServiceCOM.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "ProjectFiles.h"
#include "txRecDef.h"
#include "txServelProcess.h"
#include "txServiceCOMServe.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
namespace fs = std::filesystem;
using namespace rpcdetail;

// The map creates a missing entry at 0, so a new caller needs no setup. With the bound of 4, a
// caller's fifth waiting stream gets false and the count stays at 4, so only a call that returned
// true may be paired with ReturnWaitingLogin.
bool TServiceCOM::TakeWaitingLogin(const std::string& identity) {
    std::lock_guard lock(loginsMu_);
    int& n = waitingLogins_[identity];
    if (n >= kWaitingLoginsPerCaller) return false;
    ++n;
    return true;
}

void TServiceCOM::ReturnWaitingLogin(const std::string& identity) {
    std::lock_guard lock(loginsMu_);
    // Erasing at 0 keeps the map to callers with a stream waiting now; otherwise it would keep an
    // entry for each identity ever seen.
    if (--waitingLogins_[identity] <= 0) waitingLogins_.erase(identity);
}

std::vector<std::string> TServiceCOM::LoginLanguage(const std::string& serverPath, const std::string& dataPath,
                                                    const std::string& dataPathNative) {
    if (serverPath.empty() || serverPath == dataPath || serverPath == dataPathNative) return {};
    // Only a folder inside the service's own data folder may replace its texts: the caller's
    // path names nothing else on this host.
    std::error_code ec;
    fs::path folder(serverPath);
    // Without this a relative path would be resolved against the process's working directory.
    if (folder.is_relative()) folder = fs::path(dataPathNative) / folder;
    // Both paths are resolved through links and ".." before they are compared, so a link inside
    // the data folder that leads elsewhere counts as outside.
    const fs::path dataRoot = fs::weakly_canonical(dataPathNative, ec);
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (ec) return {};
    // The comparison goes by path components, not characters: with root /data, /data/en gives "en"
    // and passes, while /data2 gives "../data2" and is refused.
    const auto rel = real.lexically_relative(dataRoot);
    if (rel.empty() || *rel.begin() == "..") {
        env_.Callback->LogLogin("login: language folder outside the data folder ignored: " + serverPath);
        return {};
    }
    std::string bytes;
    int err = 0;
    // A folder without a readable file is no error: the empty list makes the login keep the
    // engine's texts.
    if (!rt::ReadProjectFile((real / "tavrixservice.lng").string(), bytes, err)) return {};
    std::istringstream f(bytes);
    std::vector<std::string> items;
    for (std::string line; rt::ReadTextLine(f, line);) items.push_back(line);
    return items;
}

grpc::Status TServiceCOM::Server_anmelden(grpc::ServerContext* context, tCallbackStream* stream) {
    const auto caller = env_.Access ? env_.Access->Caller(context) : std::nullopt;
    if (!caller) return Refuse(env_, context, grpc::StatusCode::UNAUTHENTICATED, "caller not identified");
    if (!caller->Admin)
        return Refuse(env_, context, grpc::StatusCode::PERMISSION_DENIED, caller->Identity + " may not call Server_anmelden");
    // No return may come between here and ReturnWaitingLogin, or the caller would lose one of its
    // places for good.
    if (!TakeWaitingLogin(caller->Identity))
        return Refuse(env_, context, grpc::StatusCode::RESOURCE_EXHAUSTED,
                      caller->Identity + " has too many logins waiting for their first message");
    rpc::CallbackAnswer first;
    bool read = false, late = false;
    {
        tCallDeadline deadline(context, env_.FirstMessageDeadline);
        read = stream->Read(&first);
        // Asked while the deadline object still exists; it tells a read that ran out of time from
        // a stream the program closed itself.
        late = deadline.Passed();
    }
    ReturnWaitingLogin(caller->Identity);
    if (late)
        return Refuse(env_, context, grpc::StatusCode::DEADLINE_EXCEEDED,
                      fmt::format("{} sent no login within {} ms", caller->Identity, env_.FirstMessageDeadline.count()));
    if (!read || !first.has_login())
        return {grpc::StatusCode::INVALID_ARGUMENT, "the first message must be the login"};
    const rpc::Server_anmeldenRequest& login = first.login();
    const std::string name = FromWire(login.servername());
    rpc::Server_anmeldenReply results;
    results.set_callbackerror(login.callbackerror());
    results.set_callbackmessage(login.callbackmessage());
    results.set_serverpath(login.serverpath());
    try {
        env_.Callback->LogLogin("Try login server:" + name);
        // The result is not used: whether or not the previous program answers, the new login goes
        // on.
        env_.Callback->Entkopple_Server(name);
        std::string dataPath, dataPathNative;
        // The paths are copied out in one engine run and the texts handed in by a second, so the
        // file access between them does not hold up the engine.
        RunOnEngine(env_, [&] {
            dataPath = env_.Engine->DataPath;
            dataPathNative = env_.Engine->DataPathNative;
        });
        // A language file is read here: the engine only takes its texts.
        const std::vector<std::string> texts = LoginLanguage(FromWire(login.serverpath()), dataPath, dataPathNative);
        RunOnEngine(env_, [&] {
            TTavrixService& e = *env_.Engine;
            results.set_demandstarted(
                e.RunningAsService
                    ? static_cast<int32_t>(e.Clock().tickCount() - ServiceProcess().ProgramStartTick)
                    : 0);
            if (!texts.empty()) e.Language.SetItems(texts);
            results.set_running(e.LinesEnabled);
        });
    } catch (const std::exception& ex) {
        rt::ExceptionLog(std::string("Server_anmelden: ") + ex.what());
        // The failure travels in the reply's value, while the call itself ends with OK. No session
        // exists yet, so this thread may write to the stream directly.
        results.set_value(kValueError);
        rpc::ServerCallbackEvent event;
        *event.mutable_login() = results;
        tCallDeadline deadline(context, env_.WriteDeadline);
        stream->Write(event);
        return grpc::Status::OK;
    }
    const std::string client = fmt::format("\"{}\" ({}, {})", name, caller->Identity, context->peer());
    auto session = std::make_shared<tCallbackSession>(context, stream, client);
    std::thread reader([session] { session->ReadAnswers(); });
    // This thread is the stream's writer while the program is attached; the test callback
    // goes out from another, since it waits for the writer.
    std::thread test([this, &session, &name, &results] {
        // If the callback is closed, SetServerCallback releases the session, so ServeWrites
        // returns and no test is sent.
        if (env_.Callback->SetServerCallback(session, &results)) env_.Callback->Teste_Callback(name);
    });
    // Returns once the session is released. Both joins must come before the return, because the
    // threads use the stream and this function's locals; the release is also what ends their
    // waits.
    session->ServeWrites();
    test.join();
    reader.join();
    return grpc::Status::OK;
}

}  // namespace tavrix::service
