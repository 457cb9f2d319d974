// "&Projekt importieren...": the import window with the service's context installation.
#include <QtCore/QEventLoop>

#include "Codec.h"
#include "MessageSink.h"
#include "Txprjimp.h"
#include "txServerForm.h"

namespace tavrix::admin {

using Stub = TServiceClient::Stub;

void TServerForm::ImportProjectClick() {
    tImportEnv env;
    env.voiceDir = VoiceDir;
    env.sink = env_.sink;
    env.chooser = env_.chooser;
    env.run = env_.run;
    env.warningCaption = Text(kWarning);
    // The import goes step by step; each context waits for the service's answer while the
    // windows stay alive. A broken connection is reported once and the import goes on.
    env.installContext = [this](const std::string& context) {
        std::string message;
        if (!client_ || client_->IsReleased()) return message;
        rpc::Installiere_KontextRequest request;
        request.set_kontext(context);
        QEventLoop wait;
        client_->Call<rpc::Installiere_KontextRequest, rpc::Installiere_KontextReply>(
            &Stub::Installiere_Kontext, request,
            [&message](const rpc::Installiere_KontextReply& r) {
                message = gui::FromQString(QString::fromStdString(r.meldung())).bytes;
            },
            [this](const tCallError& e) { ShowConnectionLost(e); });
        client_->AfterQueued([&wait] { wait.quit(); });
        wait.exec();
        return message;
    };
    TImportForm form(std::move(env), this);
    form.show();
    if (form.Importieren()) env_.sink->Show(Text(kRestartNeeded), Text(kInformation), gui::MsgIcon::Information);
}

}  // namespace tavrix::admin
