// The fax viewer: view, print or forward one SFF fax file.
#include <QtWidgets/QApplication>

#include "Pagora.h"
#include "ProgramUsage.h"

namespace {

// Only the printed help; ParseCommandLine does the reading of the switches, so a changed switch
// must be changed in both places.
constexpr const char* kUsage =
    "Aufruf: pagora [FAXDATEI.sff] [/P | /E [/N:NUMMER] [/H:KOPFZEILE] [/I:KENNUNG] [/R:VERSUCHE]\n"
    "              [/D:DATUM] [/T:UHRZEIT]]\n"
    "Der Fax-Betrachter von Tavrix: zeigt eine Faxdatei (SFF), druckt sie oder leitet sie weiter.\n"
    "Schalter beginnen mit \"/\" oder \"-\", gro\u00df oder klein geschrieben:\n"
    "  /P             druckt die Faxdatei und endet\n"
    "  /E             leitet die Faxdatei per Mail oder HTTP weiter und endet\n"
    "  /N: /H: /I: /R: /D: /T:  Rufnummer, Kopfzeile, Kennung der Gegenstelle, Zahl der Versuche,\n"
    "                 Datum und Uhrzeit des Faxes f\u00fcr die Weiterleitung (\"_\" steht f\u00fcr ein\n"
    "                 Leerzeichen)\n"
    "  --help         dieser Text\n"
    "Umgebung: TAVRIX_REGISTRY (Einstellungen der Maschine, Vorgabe /var/lib/tavrix/registry.db),\n"
    "TAVRIX_USER_REGISTRY (eigene Einstellungen, Vorgabe $XDG_CONFIG_HOME/tavrix/registry.db).\n";

}  // namespace

// The result of RunPagora is the exit code of the process, and 0 is returned after the help text.
int main(int argc, char** argv) {
    // Answered before the QApplication is created, since that needs a display and would end the
    // program on a console without one.
    if (tavrix::gui::AnswersHelp(argc, argv, kUsage)) return 0;
    QApplication app(argc, argv);
    return tavrix::pagora::RunPagora(app, argc, argv);
}
