// Child program of the kit's tests.
//   gui_test_child args OUT ARG...   writes the arguments, each followed by NUL, to OUT
//   gui_test_child instance NAME [PATH]  single instance: prints "primary" when it is the first,
//                                        then "path:<path>" or "raise" per later start;
//                                        "refused:<why>" when the first took nothing. With
//                                        FREEZE_MS set the first blocks that long after "primary"
#include <unistd.h>

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <fstream>
#include <string>

#include "SingleInstance.h"

namespace {

int WriteArgs(int argc, char** argv) {
    const std::string out = argv[2];
    {
        std::ofstream f(out + ".part", std::ios::binary);
        for (int i = 3; i < argc; ++i) f << argv[i] << '\0';
    }
    return std::rename((out + ".part").c_str(), out.c_str()) == 0 ? 0 : 1;
}

void Say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

int Instance(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tavrix::gui::SingleInstance instance(QString::fromLocal8Bit(argv[2]));
    const QString path = argc > 3 ? QString::fromUtf8(argv[3]) : QString();
    switch (instance.Start(path)) {
        case tavrix::gui::SingleInstance::Role::HandedOver: return 0;
        case tavrix::gui::SingleInstance::Role::Failed:
            Say(QStringLiteral("failed:") + instance.error());
            return 2;
        case tavrix::gui::SingleInstance::Role::Refused:
            Say(QStringLiteral("refused:") + instance.error());
            return 3;
        case tavrix::gui::SingleInstance::Role::Primary: break;
    }
    QObject::connect(&instance, &tavrix::gui::SingleInstance::activationRequested, [](const QString& p) {
        Say(p.isEmpty() ? QStringLiteral("raise") : QStringLiteral("path:") + p);
    });
    Say(QStringLiteral("primary"));
    if (const int freeze = qEnvironmentVariableIntValue("FREEZE_MS"); freeze > 0) ::usleep(static_cast<useconds_t>(freeze) * 1000);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "args" && argc > 2) return WriteArgs(argc, argv);
    if (mode == "instance" && argc > 2) return Instance(argc, argv);
    return 64;
}
