// The export wizard's three pages and its progress window on a sample data folder, for
// people to look at (scripts/screenshots.sh).
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeWidget>

#include "MessageSink.h"
#include "Screenshots.h"
#include "Txexpdlg.h"
#include "Txprjexp.h"

using namespace tavrix;
using namespace tavrix::designer;

namespace {

// Creates the parent folders first, because opening a file for writing does not create them. The
// file stays empty; the wizard only lists names.
void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    (void)f.open(QIODevice::WriteOnly);
}

// Drives a real wizard to the wanted page through its own click handlers, so the picture shows the
// state a user would get.
std::unique_ptr<QWidget> Wizard(const QString& data, gui::MessageSink& sink, int page) {
    tExportEnv env;
    env.dataFolder = data;
    env.sink = &sink;
    auto w = std::make_unique<TExportForm>(env);
    w->TreeView1->expandAll();
    // Bank and Kunde are the only sample folders with .trx files, so in name order Kunde is item
    // 1. Choosing the folder adds both of its projects.
    if (QTreeWidgetItem* kunde = w->TreeView1->topLevelItem(1)) {
        w->TreeView1->setCurrentItem(kunde);
        w->SpeedButton1Click();
    }
    // Needs at least one file in comwave, as the item is used without a test.
    w->WaveListBox->item(0)->setSelected(true);
    // Page 0 needs no click and page 2 needs two; the second also fills in the archive name.
    for (int i = 0; i < page; ++i) w->WeiterButtonClick();
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString shots = gui::ScreenshotDir(QApplication::arguments());
    if (shots.isEmpty()) return 2;
    // The folder, data and sink must outlive RunScreenshots(), since the window builders hold
    // references to data and sink.
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/");
    for (const char* f : {"Kunde/Kunde.trx", "Kunde/Zweit.trx", "Bank/Bank.trx", "comwave/begruessung.wav",
                          "comwave/musik.wav", "comsff/formular.sff", "comdb/kunden.dbf", "commisc/liesmich.txt"})
        Touch(data + QLatin1String(f));
    gui::ScriptedMessageSink sink;
    std::vector<gui::ScreenshotWindow> windows;
    const char* names[3] = {"export-projects", "export-common", "export-end"};
    // The builder copies page, because the loop variable is gone by the time a later call could
    // use it.
    for (int page = 0; page < 3; ++page)
        windows.push_back({QLatin1String(names[page]), [&, page] { return Wizard(data, sink, page); }});
    windows.push_back({QStringLiteral("export-progress"), [] {
                           // Fixed sample values; no export runs behind this window.
                           auto d = std::make_unique<TExportDlg>();
                           d->StatusLabel->setText(QStringLiteral("Kunde/wave/begruessung.wav"));
                           d->AnzLabel->setText(QStringLiteral("Datei 7"));
                           d->ProgressBar1->setValue(60);
                           d->ProjektLabel->setText(QStringLiteral("Kunde/Kunde"));
                           d->DauerLabel->setText(QStringLiteral("00:00:02"));
                           d->DateiLabel->setText(QStringLiteral("/var/lib/tavrix/data/Kunde.PRJ"));
                           d->ProgressBar2->setValue(35);
                           return std::unique_ptr<QWidget>(std::move(d));
                       }});
    return gui::RunScreenshots(QStringLiteral("tavrix-designer-export"), shots, windows);
}
