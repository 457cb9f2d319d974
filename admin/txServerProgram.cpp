#include "txServerProgram.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QSessionManager>
#include <QtWidgets/QApplication>

#include "SingleInstance.h"
#include "TermAsClose.h"
#include "txServerForm.h"

namespace tavrix::admin {

int RunServerProgram(const QStringList& args, gui::MessageSink& sink, gui::FileChooser& chooser) {
    gui::TermAsClose term;
    gui::SingleInstance instance(QStringLiteral("tavrix-admin"));
    if (const auto ends = gui::StartsAsProgram(instance, QString(), sink, "Tavrix III Server")) return *ends;

    const bool minimized = args.contains(QStringLiteral("--minimized"));
    tServerFormEnv env;
    env.sink = &sink;
    env.chooser = &chooser;
    env.startMinimized = minimized;
    // Ends the loop whatever windows are open: asking them to close first would let a log
    // window, which only hides, keep the program alive.
    env.quit = [] { QCoreApplication::exit(0); };
    QApplication::setQuitOnLastWindowClosed(false);
    TServerForm form(std::move(env));
    // Nobody answers a question at a signal: the program ends as at the desktop's log-off,
    // logged off from the service, without asking whether the service ends too.
    term.CloseWith([&form] { form.EndSession(); });
    QObject::connect(&instance, &gui::SingleInstance::activationRequested, &form,
                     [&form] { gui::RestoreAndRaise(&form); });
    // A start from now on must not be handed to this program, which is going away.
    QObject::connect(&form, &TServerForm::ProgramEnding, &instance, &gui::SingleInstance::Release);
    QObject::connect(&form, &TServerForm::HandOversPaused, &instance, [&instance, &form](bool paused) {
        if (!paused && !instance.Resume()) form.Quit();  // another start is the program now
        if (paused) instance.Release();
    });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.EndSession(); });
    if (minimized)
        form.showMinimized();
    else
        form.show();
    return QApplication::exec();
}

}  // namespace tavrix::admin
