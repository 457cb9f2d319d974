// tavrix-admin: the administration program of the service.
#include <QtCore/QCoreApplication>
#include <QtGui/QSessionManager>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "Codec.h"
#include "FileChooser.h"
#include "MessageSink.h"
#include "Screenshots.h"
#include "SingleInstance.h"
#include "Txprot.h"
#include "txServerEinrichten.h"
#include "txServerForm.h"

using namespace tavrix;
using namespace tavrix::admin;

namespace {

// The main window with four lines, one of them busy, as the screenshots show it.
std::unique_ptr<TServerForm> SampleForm(gui::MessageSink& sink, gui::FileChooser& chooser) {
    tServerFormEnv env;
    env.sink = &sink;
    env.chooser = &chooser;
    env.autoConnect = false;
    env.shutdownLog.clear();
    auto form = std::make_unique<TServerForm>(std::move(env));
    form->setWindowTitle(QStringLiteral("Tavrix III Server [lokal]"));
    form->LineCount = 4;
    form->AvailableLines = 4;
    for (int i = 4; i < TServerForm::kDiodePlaces; ++i) form->SetDiode(i, 2);
    for (int i = 0; i < 4; ++i) {
        service::LineRec rec;
        rec.ControllerIndex = i / 2;
        rec.ChannelIndex = i % 2;
        rec.LineIndex = i;
        form->AddLine(rec, service::ProtFormRec{100, 100, 400, 200, false});
    }
    rpc::ServerCallbackEvent e;
    auto* p = e.mutable_projektausgabe();
    p->set_index(0);
    p->set_astate(1);
    p->set_msn("100");
    p->set_projekt("demo");
    p->set_anrufer("03012345");
    form->ShowReport(e);
    form->RunTimePanel->setText(QStringLiteral("1:02:03:04"));
    return form;
}

std::vector<gui::ScreenshotWindow> Windows(gui::MessageSink& sink, gui::FileChooser& chooser) {
    return {
        {QStringLiteral("main"), [&] { return std::unique_ptr<QWidget>(SampleForm(sink, chooser)); }},
        {QStringLiteral("log"),
         [] {
             auto w = std::make_unique<TProtokollForm>(0, QStringLiteral("1-1"), nullptr);
             for (const char* line : {"Anruf von 03012345 an 100", "Projekt demo gestartet", "Ansage begruessung.wav",
                                      "Aufgelegt"})
                 w->AddStatus(QString::fromUtf8(line));
             w->StatusLabel->setText(QStringLiteral("demo:  03012345 -> 100"));
             return std::unique_ptr<QWidget>(std::move(w));
         }},
        {QStringLiteral("settings"),
         [&] {
             auto d = std::make_unique<TServerEinrichtenDlg>(chooser, nullptr, QString());
             tConnectionSettings s;
             s.Remote = true;
             s.RemoteComputer = "voice1.example.org";
             s.RemoteDir = "/mnt/voice1/tavrix/";
             s.CaFile = "/etc/tavrix/ca.pem";
             s.CertFile = "/home/admin/.config/tavrix/admin.pem";
             s.KeyFile = "/home/admin/.config/tavrix/admin.key";
             d->Load(s);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("takeover"),
         [] {
             auto d = std::make_unique<TEntkoppelDlg>();
             d->Label4->setText(QStringLiteral("ADMIN-PC2"));
             return std::unique_ptr<QWidget>(std::move(d));
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrix Server"));
    gui::QtMessageSink sink;
    gui::QtFileChooser chooser;
    const QStringList args = QApplication::arguments();
    const QString shots = gui::ScreenshotDir(args);
    if (!shots.isEmpty()) {
        // The settings dialog reads the user's settings when shown; the pictures use a sample.
        return gui::RunScreenshots(QStringLiteral("tavrix-admin"), shots, Windows(sink, chooser));
    }

    gui::SingleInstance instance(QStringLiteral("tavrix-admin"));
    if (instance.Start(QString()) == gui::SingleInstance::Role::HandedOver) return 0;

    tServerFormEnv env;
    env.sink = &sink;
    env.chooser = &chooser;
    env.startMinimized = args.contains(QStringLiteral("--minimized"));
    env.quit = [] { QCoreApplication::quit(); };
    QApplication::setQuitOnLastWindowClosed(false);
    TServerForm form(std::move(env));
    QObject::connect(&instance, &gui::SingleInstance::activationRequested, &form,
                     [&form] { gui::RestoreAndRaise(&form); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager&) { form.EndSession(); });
    if (args.contains(QStringLiteral("--minimized")))
        form.showMinimized();
    else
        form.show();
    return QApplication::exec();
}
