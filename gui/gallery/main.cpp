// The kit's dialogs side by side, for people to look at them (--screenshots DIR writes them).
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "FindDlg.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "ProgramTitle.h"
#include "QtGerman.h"
#include "Screenshots.h"
#include "SplashForm.h"
#include "Tips.h"
#include "Txladen.h"
#include "numtypedlg.h"
#include "TraceStartDlg.h"
#include "TraceStopDlg.h"
#include "Txueber.h"

using namespace tavrix::gui;

namespace {

// The chooser and the number-type form keep a reference to this sink, so it is one static object
// that outlives the opened dialogs.
QtMessageSink& Sink() {
    static QtMessageSink sink;
    return sink;
}

// A small data folder with three project folders, one project described.
QString SampleDataFolder() {
    // Static, so the folder stays on disk while choosers use it and is removed at program exit. A
    // repeated call truncates and rewrites the same files.
    static QTemporaryDir dir;
    const QDir root(dir.path());
    for (const char* folder : {"Demo/misc", "Demo/wave", "Hotline/misc", "Faxabruf"}) root.mkpath(QLatin1String(folder));
    for (const char* file : {"Demo/Demo.trx", "Demo/Demo2.trx", "Hotline/Hotline.trx", "Faxabruf/Faxabruf.trx"}) {
        // Opening for writing is enough to create an empty project file; a failure would merely
        // leave the entry out of the sample.
        QFile f(root.filePath(QLatin1String(file)));
        (void)f.open(QIODevice::WriteOnly);
    }
    QFile text(root.filePath(QStringLiteral("Demo/misc/Demo.txt")));
    // The bytes \xfc and \xdf are ü and ß in the single-byte Windows code page, not UTF-8, and the
    // lines end in CR LF.
    if (text.open(QIODevice::WriteOnly))
        text.write("Begr\xfc\xdfung mit Men\xfc:\r\n1 = Ansage 1\r\n2 = Ansage 2\r\n");
    return dir.path();
}

// Pairs window names with factories; no dialog is built until a factory runs. The trace lambdas
// copy the path because this function's local is gone by then.
std::vector<ScreenshotWindow> Windows() {
    const QString trace = QStringLiteral("/var/lib/tavrix/data/tracesdk.txt");
    return {
        {QStringLiteral("trace-start"),
         [trace] {
             auto d = std::make_unique<TTraceStartDlg>();
             d->Load(127, trace);
             // Converted here so the lambda returns the base pointer type; the other factories do
             // the same.
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("trace-stop"),
         [trace] {
             auto d = std::make_unique<TTraceStopDlg>(Sink());
             d->Load(trace, QStringLiteral("mousepad"));
             d->TelefonEdit->setText(QStringLiteral("0301 1234"));
             d->EmailEdit->setText(QStringLiteral("a@b.de"));
             d->ProblemMemo->setPlainText(QString::fromUtf8("Ansage bricht nach dem Piepton ab."));
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("search"),
         [] {
             auto d = std::make_unique<TFindDlg>();
             d->SearchComboBox->addItems({QString::fromUtf8("Begrüßung"), QStringLiteral("Ansage 2")});
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("project-chooser"),
         [] {
             auto d = std::make_unique<TLadenDlg>(Sink(), "Warnung", "Achtung");
             d->Folder = SampleDataFolder();
             // Setting the two inputs suffices, since the dialog fills its tree when shown. The
             // path uses a backslash, the separator ProjectFile is declared with.
             d->ProjectFile = "Demo\\Demo.trx";
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("number-type"),
         [] {
             auto d = std::make_unique<TNumTypeForm>(Sink(), "Warnung");
             // Bit 31 set enables the lists, low byte 2 selects "Nationale Rufnummer" and second
             // byte 1 selects "ISDN/Telephony".
             d->Load(static_cast<int32_t>(0x80000102u));
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("about"), [] { return std::unique_ptr<QWidget>(std::make_unique<TAboutBox>()); }},
        {QStringLiteral("splash"),
         [] {
             auto s = std::make_unique<TSplashForm>();
             s->SetStatus("Initialisiere System");
             return std::unique_ptr<QWidget>(std::move(s));
         }},
        {QStringLiteral("tips"),
         [] {
             auto f = std::make_unique<TTipForm>();
             TTips tips = MakeTips1();
             f->setWindowTitle(QString::fromStdString(tips.Title));
             f->TipHeader->setText(QString::fromUtf8("Tips und Tricks"));
             // Reduced to one tip so the form has no choice and repeated screenshots show the same
             // text.
             f->Tips = {tips.Tips.front()};
             return std::unique_ptr<QWidget>(std::move(f));
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SetProgramTitle(QStringLiteral("Tavrix GUI Gallery"));
    InstallGermanQtCatalogue(app);
    const QString dir = ScreenshotDir(QApplication::arguments());
    if (!dir.isEmpty()) return RunScreenshots(QStringLiteral("tavrix-gui-gallery"), dir, Windows());

    QWidget main;
    main.setWindowTitle(QStringLiteral("Tavrix GUI Gallery"));
    auto* layout = new QVBoxLayout(&main);
    // The click handlers hold references to these elements, so the vector must not be changed once
    // the buttons are connected.
    static std::vector<ScreenshotWindow> windows = Windows();
    // Owns every opened dialog until main returns. Being declared after app, it is destroyed
    // before it, as Qt requires of widgets; a repeated click adds another window.
    std::vector<std::unique_ptr<QWidget>> open;
    for (const auto& w : windows) {
        auto* button = new QPushButton(w.name);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &main, [&open, &w] {
            open.push_back(w.make());
            open.back()->show();
        });
    }
    auto* help = new QPushButton(QStringLiteral("&Hilfe"));
    layout->addWidget(help);
    // Static, so the handler below can use it without a capture.
    static HelpLauncher launcher(QStringLiteral("TavrixGallery"), QApplication::applicationDirPath() + QStringLiteral("/help"),
                                 {"Fehler beim Anzeigen der Hilfe", "Warnung"}, Sink());
    QObject::connect(help, &QPushButton::clicked, &main, [] { launcher.ShowIndex(); });
    main.show();
    return app.exec();
}
