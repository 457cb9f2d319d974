// tavrix-admin: the administration program of the service.
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTabWidget>

#include "Codec.h"
#include "FileChooser.h"
#include "MessageSink.h"
#include "ProgramUsage.h"
#include "QtGerman.h"
#include "Screenshots.h"
#include "Tximpcon.h"
#include "Txprjimp.h"
#include "TextLists.h"
#include "txRecDef.h"
#include "Txctrls.h"
#include "Txprot.h"
#include "Txprotan.h"
#include "Txstell.h"
#include "rejectdlg.h"
#include "txCapiInf.h"
#include "txKommEinrichten.h"
#include "txProjektDlg.h"
#include "txprojekte.h"
#include "txprots.h"
#include "txServerEinrichten.h"
#include "txServerForm.h"
#include "txServerProgram.h"

using namespace tavrix;
using namespace tavrix::admin;

namespace {

// The main window with four lines, one of them busy, as the screenshots show it.
std::unique_ptr<TServerForm> SampleForm(gui::MessageSink& sink, gui::FileChooser& chooser) {
    // The form receives plain pointers to the sink and the chooser, so both must outlive it; the
    // caller owns them and the form does not.
    tServerFormEnv env;
    env.sink = &sink;
    env.chooser = &chooser;
    env.autoConnect = false;
    env.shutdownLog.clear();
    // env is moved into the form here, so every field has to be filled before this line.
    auto form = std::make_unique<TServerForm>(std::move(env));
    form->setWindowTitle(QStringLiteral("Tavrix III Server [lokal]"));
    // Both counts have to match the loop below that adds the lines, so a change to the number of
    // sample lines touches all of them and the diode loop too.
    form->LineCount = 4;
    form->AvailableLines = 4;
    // Places 0 to 3 belong to the four lines added below; only the places after them get state 2.
    for (int i = 4; i < TServerForm::kDiodePlaces; ++i) form->SetDiode(i, 2);
    for (int i = 0; i < 4; ++i) {
        service::LineRec rec;
        // Spreads the lines over two controllers with two channels each: i = 0, 1, 2, 3 gives
        // controller/channel 0/0, 0/1, 1/0, 1/1.
        rec.ControllerIndex = i / 2;
        rec.ChannelIndex = i % 2;
        rec.LineIndex = i;
        form->AddLine(rec, service::ProtFormRec{100, 100, 400, 200, false});
    }
    rpc::ServerCallbackEvent e;
    // p points into e, which keeps ownership, so it may be used only while e lives. The filled
    // event goes straight to ShowReport, with no service in between.
    auto* p = e.mutable_projektausgabe();
    // Index 0 matches the LineIndex of the first record added above. The other three lines get no
    // report.
    p->set_index(0);
    p->set_astate(1);
    p->set_msn("100");
    p->set_projekt("demo");
    p->set_anrufer("03012345");
    form->ShowReport(e);
    form->RunTimePanel->setText(QStringLiteral("1:02:03:04"));
    return form;
}

const runtime::TAnyLanguage& MainTexts() {
    // Loaded on the first call and kept until the program ends, so the returned reference stays
    // valid for every dialog built with it. A list that is loaded per call could not be returned
    // by reference.
    static const runtime::TAnyLanguage texts = gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/main.txt"));
    return texts;
}

// Fills one complete record so that callers need to change only what differs. The type goes
// unchanged into active; the samples use 0 to 3. Project and comment are stored texts, so umlauts
// are given as CP1252 bytes.
service::ProjektEinstellRec SampleEntry(int type, const char* project, const char* comment) {
    service::ProjektEinstellRec e;
    e.active = type;
    e.project = project;
    // The name is derived from the project path, so the two cannot drift apart in the samples.
    e.name = tavrix::runtime::StripFileExtension(project);
    e.comment = comment;
    e.msn = "100-199";
    e.active_id = 7;
    e.notifydir = "/srv/eingang";
    e.n4hobjsrc = "12";
    e.n4hobjdest = "40";
    e.ElementCount = 23;
    e.waittime = 3;
    e.disctime = 240;
    // Times of day are fractions of a day: 8.0 / 24 is about 0.333 and 18.0 / 24 is 0.75. The
    // decimal point matters, because 8 / 24 in integers would give 0.
    e.starttime = 8.0 / 24;
    e.endtime = 18.0 / 24;
    // Sets the five lowest bits, 1 + 2 + 4 + 8 + 16 = 31.
    e.days = 0x1F;
    e.time = true;
    e.stdprotocol = true;
    e.cycle = 1;
    e.maxinstances = 1;
    e.controller_id = "1";
    e.notifyname = true;
    return e;
}

// The number table over a client that never connects: the pictures need no service.
std::unique_ptr<QWidget> SampleProjects(gui::MessageSink& sink) {
    // Static, so the client lives on after this function has returned the form built with it.
    // Creating a gRPC channel does not connect yet, so the missing socket causes no failure here.
    static TServiceClient client(grpc::CreateChannel("unix:/nonexistent", grpc::InsecureChannelCredentials()));
    auto form = std::make_unique<TProjekteForm>(client, sink, MainTexts(), nullptr);
    service::ProjektEinstellRec cyclic = SampleEntry(1, "abfrage\\abfrage.trx", "jede Stunde");
    cyclic.cyclic = true;
    service::ProjektEinstellRec onRequest = SampleEntry(1, "rueckruf\\rueckruf.trx", "auf Anforderung");
    // Gives this entry an id of its own; the other samples keep the 7 from SampleEntry.
    onRequest.active_id = 8;
    // The rows cover the types 0, 1, 2 and 3, with type 1 once cyclic and once not. In the comment
    // text a hex escape runs on as long as hex digits follow: \xdf ends properly because the next
    // letter is u. A letter from a to f there would be swallowed and would need a split literal.
    form->SetTable({SampleEntry(0, "demo\\demo.trx", "Begr\xfc\xdfung"), cyclic, onRequest,
                    SampleEntry(2, "licht\\licht.trx", "Flur"), SampleEntry(3, "fax\\eingang.trx", "Faxeingang")},
                   service::DDIRec{true, false, 3, 5});
    return form;
}

// The system information as a service on this machine sends it.
service::CapiSysInfoRec SampleSystemInfo() {
    service::CapiSysInfoRec info;
    info.LibMajor = 3;
    info.LibMinor = 1;
    info.CapiMajor = 2;
    info.ManufacturerMajor = 1;
    info.Manufacturer = "Simulierte Vermittlung";
    info.SerialNumber = "0000001";
    // The 2 controllers and 32 channels agree with the two records of the "controllers" picture, 2
    // + 30 channels. Change them together.
    info.ControllerTotal = 2;
    info.BChannelTotal = 32;
    info.Functions = 0x1000000F;
    // Packs two numbers into one value: 6 in the low byte and 1 in the next, 6 + 256 = 262.
    info.WindowsVersion = 6 | (1 << 8);
    info.DbDllVersion = "Tavrix dBase 0.1.0 (dBase III/IV)";
    return info;
}

// A day's call log of three projects, in a folder that lives as long as the program.
QString SampleLogFolder() {
    // The folder is created on the first call and removed with its contents when the static is
    // destroyed at program exit. A local object would delete it on return and leave the caller
    // with a dead path.
    static QTemporaryDir dir;
    // The digits repeat the date of the rows in reverse order: 15.03.26 becomes 260315. Keep both
    // in step.
    QFile f(dir.filePath(QStringLiteral("SP260315.log")));
    // If the file cannot be opened, the folder is still returned, just without a log. Opening for
    // writing truncates, so a second call does not double the rows. The third project count relies
    // on case: "demo\demo" and "DEMO\demo" differ only in it. The file is closed when f goes out
    // of scope, so the rows are on disk before the caller uses the path.
    if (f.open(QIODevice::WriteOnly))
        f.write("0301234;100;demo\\demo;15.03.26;09:12:05;00:03:10;\r\n"
                "0307777;100;demo\\demo;15.03.26;10:40:51;00:01:45;\r\n"
                "0409999;200;hotline\\hotline;15.03.26;11:02:13;00:12:30;\r\n"
                "0891111;100;DEMO\\demo;15.03.26;14:20:00;00:00:50;\r\n"
                "0221234;300;Kunde\\Kunde;15.03.26;16:05:42;00:05:05;\r\n");
    return dir.path();
}

// Returns names paired with factories; no window is built until its factory runs. The factories
// hold references to the caller's sink and chooser, so the list must not be used after those are
// gone. Everything else a factory needs it creates itself or takes by value.
std::vector<gui::ScreenshotWindow> Windows(gui::MessageSink& sink, gui::FileChooser& chooser) {
    // Collected separately and appended at the end, so the project dialog's pictures come after
    // the others.
    std::vector<gui::ScreenshotWindow> pages;
    // The position of a name is the tab index passed to PageControl1, so the order must follow the
    // tabs of the dialog, and the loop bound must follow the number of names.
    const char* pageNames[] = {"projekt", "protokoll", "zeit", "erweitert", "zyklisch", "instanzen"};
    // i is captured by value, so each factory keeps its own page number; a reference would dangle
    // once the loop has ended.
    for (int i = 0; i < 6; ++i)
        pages.push_back({QStringLiteral("project-") + QString::fromLatin1(pageNames[i]), [&sink, i] {
                             auto d = std::make_unique<TProjektDlg>(sink, MainTexts(), nullptr);
                             d->Load(SampleEntry(0, "demo\\demo.trx", "Begr\xfc\xdfung"));
                             d->PageControl1->setCurrentIndex(i);
                             // Ownership passes to whoever runs the factory, as a pointer to the
                             // base class. QWidget has a virtual destructor, so the whole dialog
                             // is destroyed through it.
                             return std::unique_ptr<QWidget>(std::move(d));
                         }});
    pages.push_back({QStringLiteral("project-watch"), [&sink] {
                         // Starts from the common sample, then replaces the watched folder; Load
                         // must come after the change because it is what hands the record to the
                         // dialog.
                         auto e = SampleEntry(3, "fax\\eingang.trx", "Faxeingang");
                         e.notifydir = "/var/spool/tavrix/eingang";
                         e.notifyname = true;
                         auto d = std::make_unique<TProjektDlg>(sink, MainTexts(), nullptr);
                         d->Load(e);
                         return std::unique_ptr<QWidget>(std::move(d));
                     }});
    std::vector<gui::ScreenshotWindow> windows = {
        {QStringLiteral("main"), [&] { return std::unique_ptr<QWidget>(SampleForm(sink, chooser)); }},
        {QStringLiteral("log"),
         [] {
             auto w = std::make_unique<TProtokollForm>(0, QStringLiteral("1-1"), nullptr);
             // The lines tell one call from ring to hang-up, and the status label below repeats
             // its caller, project and number. Change them together.
             for (const char* line : {"Anruf von 03012345 an 100", "Projekt demo gestartet", "Ansage begruessung.wav",
                                      "Aufgelegt"})
                 w->AddStatus(QString::fromUtf8(line));
             w->StatusLabel->setText(QStringLiteral("demo:  03012345 -> 100"));
             return std::unique_ptr<QWidget>(std::move(w));
         }},
        {QStringLiteral("settings"),
         [&] {
             auto d = std::make_unique<TServerEinrichtenDlg>(chooser, nullptr, QString());
             // Sample values are loaded instead of the user's own settings, so no personal path
             // gets into the picture.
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
        {QStringLiteral("communication"),
         [&] {
             auto d = std::make_unique<TKommEinrichtenDlg>(sink, nullptr);
             tKommRecords r;
             r.n4h.DllVersion = "2.1.0";
             r.n4h.tcpaddress = "bus.example.org";
             r.n4h.objectaddress = 100;
             r.n4h.moduleaddress = 200;
             r.n4h.enabled = true;
             r.popup.port = 6868;
             d->Load(r);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("controllers"),
         [] {
             auto d = std::make_unique<TCtrlForm>(nullptr);
             // TCtrlForm::Load adds these up to 2 + 30 = 32 channels, of which 2 + 20 = 22 are in
             // use, and opens the first tab.
             d->Load({{2, 2, "ISDN1", 0x1000000F}, {30, 20, "S2M", 0x3}});
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("systeminfo"),
         [] {
             auto d = std::make_unique<TCapiInfoDlg>(false, nullptr);
             d->Load(SampleSystemInfo());
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("systeminfo-system"),
         [] {
             auto d = std::make_unique<TCapiInfoDlg>(false, nullptr);
             d->Load(SampleSystemInfo());
             // Same dialog and data as "systeminfo"; only the tab differs. Tabs count from 0, so 1
             // is the second.
             d->PageControl1->setCurrentIndex(1);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("projects"), [&] { return SampleProjects(sink); }},
        {QStringLiteral("general"),
         [&] {
             auto d = std::make_unique<TAllgemeineEinstellungenForm>(sink, chooser, MainTexts(), nullptr,
                                                                     gui::ModalRunner(), nullptr);
             service::AllgEinstellRec s;
             s.editor = "/usr/bin/mousepad";
             s.exchange = "0";
             s.exchange_count = 3;
             s.reject_default = 3;
             s.AsrAvailable = s.TtsAvailable = 4;
             d->Load(s);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("reject"),
         [&] {
             auto d = std::make_unique<TRejectForm>(sink, MainTexts(), nullptr);
             service::AllgEinstellRec s;
             // SituationCauses yields pointers to fields of s, so the loop writes into s itself.
             // It has to run before Load, which takes s.
             for (int32_t* c : SituationCauses(s)) *c = 0x3401;
             d->Load(s, QStringLiteral("$3"));
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("callog"),
         [&] {
             auto d = std::make_unique<TProtStellForm>(sink, chooser, MainTexts(), QString(), nullptr,
                                                       gui::ModalRunner());
             d->Load(service::ProtRec{true, 2, 5, "/var/log/tavrix"});
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("callog-viewer"),
         [&] {
             // The log file is written when this factory runs, before the dialog is constructed
             // with its folder.
             auto d = std::make_unique<TProtAnzeigenDlg>(SampleLogFolder(), sink, "Warnung", nullptr);
             d->Evaluate(0);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("import"),
         [&] {
             // Only the sink and the chooser are set. That is enough to show the form;
             // Importieren, which also uses voiceDir and run, is not called here.
             tImportEnv e;
             e.sink = &sink;
             e.chooser = &chooser;
             auto d = std::make_unique<TImportForm>(std::move(e));
             d->Label7->setText(QStringLiteral("Kunde/wave/begruessung.wav"));
             d->ProgressBar1->setValue(40);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("import-confirm"),
         [] {
             auto d = std::make_unique<TImportConfirmDlg>();
             // Set by hand here; in a real import TImportForm::ConfirmItem fills this label with
             // the target path.
             d->DateiLabel->setText(QStringLiteral("/var/lib/tavrix/data/Kunde/Kunde.trx"));
             return std::unique_ptr<QWidget>(std::move(d));
         }},
    };
    windows.insert(windows.end(), pages.begin(), pages.end());
    return windows;
}

}  // namespace

constexpr const char* kUsage =
    "Aufruf: tavrix-admin [--minimized]\n"
    "Das Verwaltungsprogramm des Tavrix-Dienstes: Rufnummern und ihre Projekte, die Leitungen im\n"
    "laufenden Betrieb, die Anrufprotokolle und der Import von Projektarchiven. L\u00e4uft es schon,\n"
    "kommt es nach vorn, und dieser Start endet.\n"
    "  --minimized    startet minimiert\n"
    "  --help         dieser Text\n"
    "Umgebung: TAVRIX_RUN (Ordner des Dienstes auf dieser Maschine mit service.sock, Vorgabe\n"
    "/run/tavrix), TAVRIX_REGISTRY (Einstellungen der Maschine, Vorgabe /var/lib/tavrix/registry.db),\n"
    "TAVRIX_USER_REGISTRY (eigene Einstellungen, Vorgabe $XDG_CONFIG_HOME/tavrix/registry.db),\n"
    "XDG_RUNTIME_DIR (Ordner der \u00dcbergabe an ein laufendes Programm).\n";

int main(int argc, char** argv) {
    // Answered before QApplication exists, because its constructor needs a display and ends the
    // program without one. So the help also works on a plain console.
    if (gui::AnswersHelp(argc, argv, kUsage)) return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrix Server"));
    // Installed before the first dialog is built, so that Qt's own texts in it are found in
    // German.
    gui::InstallGermanQtCatalogue(app);
    // Declared after app and therefore destroyed before it, while still outliving the windows that
    // are given references to them.
    gui::QtMessageSink sink;
    gui::QtFileChooser chooser;
    const QStringList args = QApplication::arguments();
    const QString shots = gui::ScreenshotDir(args);
    // With a screenshot folder given, the program only makes its pictures and ends;
    // RunServerProgram is not reached.
    if (!shots.isEmpty()) {
        // The settings dialog reads the user's settings when shown; the pictures use a sample.
        return gui::RunScreenshots(QStringLiteral("tavrix-admin"), shots, Windows(sink, chooser));
    }

    return RunServerProgram(args, sink, chooser);
}
