// The browsers with a few sample files, for people to look at (--screenshots DIR writes
// them; without it the announcement browser is shown).
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTableWidget>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MessageSink.h"
#include "QtGerman.h"
#include "FileChooser.h"
#include "Screenshots.h"
#include "Txbrowse.h"
#include "Txfaxbro.h"
#include "Txglobro.h"
#include "Txwavcfg.h"
#include "media/HandwaveFile.h"
#include "txGlobs.h"
#include "txtextbrowse.h"

using namespace tavrix;
using namespace tavrix::designer;

namespace {

// Only the file services: enough to show a file's format without a telephone.
class FileOnlyLine : public tBrowserLine {
public:
    // The telephone calls answer with fixed values and touch no device; only WaveInfo and Convert
    // do real work.
    int32_t Connect(const std::string&, const std::string&) override { return 1; }
    int32_t Disconnect() override { return 0; }
    int32_t SendWave(const std::string&) override { return 1; }
    int32_t StopWave() override { return 0; }
    int32_t RecordWave(const std::string&, int32_t) override { return 1; }
    int32_t StopRecord() override { return 0; }
    int32_t DisconnectReason() override { return 0; }
    // The three outputs are assigned whatever the read returns, so a caller must look at the
    // result first. ShowWaveInfo in the dialog takes any non-zero result as a file that needs
    // converting.
    int32_t WaveInfo(const std::string& file, int32_t& ms, int32_t& rate, int32_t& format) override {
        zelo32::WaveFileInfo info;
        const int r = zelo32::ReadWaveInfo(file, info);
        ms = static_cast<int32_t>(info.lengthMs);
        rate = static_cast<int32_t>(info.rate);
        format = static_cast<int32_t>(info.format);
        return r;
    }
    int32_t Convert(const std::string& s, const std::string& t, int32_t code) override {
        return zelo32::ConvertWave(s, t, "", "", static_cast<uint32_t>(code));
    }
};

// Owns everything the dialogs point to: sample files, folder lists, settings, message sink and
// file chooser. It has to outlive each dialog made from it. The temporary folder and its files are
// removed with it.
struct Samples {
    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it. The closing slash lets folder names be
    // appended directly.
    std::string root = dir.path().toStdString() + "/";
    std::vector<std::string> waves, misc, fax;
    tSDKKonfig settings;
    gui::ScriptedMessageSink sink;
    gui::ScriptedFileChooser chooser;

    Samples() {
        // The folders must exist before the samples are written, because an ofstream does not
        // create them. mkpath also makes the parent p.
        for (const char* f : {"p/wave", "p/wavein", "comwave", "p/misc", "commisc", "p/sff", "comsff", "comglobs"})
            QDir().mkpath(QString::fromStdString(root + f));
        waves = {root + "p/wave/", root + "p/wavein/", root + "comwave/"};
        // p/sff and comsff stand in both misc and fax, so the fax samples also lie in the third
        // misc folder.
        misc = {root + "p/misc/", root + "commisc/", root + "p/sff/", root + "comsff/"};
        fax = {root + "p/sff/", root + "comsff/"};
        std::string error;
        // The last name has 38 characters, so the list shows its cut at 24: "Auf Wiederhoeren bis
        // zum".
        for (const char* name : {"Begruessung", "Hauptmenue", "Auf Wiederhoeren bis zum naechsten Mal"})
            gui::WriteSoundRecording(QString::fromStdString(waves[0] + name + ".wav"), gui::SoundFormat{},
                                     std::vector<int16_t>(27200, 500), error);
        for (const char* name : {"Anfahrt.txt", "Preise.txt"}) std::ofstream(misc[0] + name) << "Text\r\n";
        for (const char* name : {"fax01.sff", "Bestellung.sff"}) std::ofstream(fax[0] + name) << "Sfff";
        // The entries differ in kind: a plain number, a name ending in $ with CONST, and
        // 5000000000, which does not fit in 32 bits.
        std::ofstream(root + "comglobs/Zaehler.glo") << "Anrufe '42'\r\nFirma$ 'Morvane' CONST\r\nLimit '5000000000'\r\n";
        std::ofstream(root + "comglobs/Kunden.glo") << "Kunde$ 'Meier'\r\n";
    }
    // The environment carries plain pointers to this object's members, so it is usable only while
    // this object lives and stays in place.
    tBrowserEnv Env() {
        tBrowserEnv env;
        env.settings = &settings;
        env.dataFolder = QString::fromStdString(root);
        env.sink = &sink;
        env.chooser = &chooser;
        return env;
    }
};

// Lets the window functions below reach the samples without captures. main sets it before any of
// them runs.
Samples* samples = nullptr;

std::unique_ptr<QWidget> WaveBrowser() {
    tWaveBrowserParts parts;
    // With a line present the dialog can fill its info labels and enable the buttons that depend
    // on one; with none, ShowWaveInfo returns at once.
    parts.line = [](runtime::MessageTarget&, int32_t) { return std::make_unique<FileOnlyLine>(); };
    parts.sound = [] { return std::make_unique<gui::ScriptedSoundDevice>(); };
    // No one-second timer is started, so no recorder ticks change the dialog while it is being
    // shown.
    parts.ownTimer = false;
    auto dlg = std::make_unique<TWaveFileBrowserDlg>(samples->Env(), parts);
    dlg->Folders = &samples->waves;
    dlg->FileRef = {"Begruessung", 0};
    return dlg;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gui::InstallGermanQtCatalogue(app);
    // Declared after app and before the windows, so it is destroyed after the dialog shown below,
    // whose destructor still saves the folder history, and before the application.
    Samples data;
    samples = &data;
    // Pairs each picture's name with a function that builds its window; filling this list creates
    // no dialog yet.
    std::vector<gui::ScreenshotWindow> windows{
        {QStringLiteral("wave-browser"), WaveBrowser},
        {QStringLiteral("text-browser"),
         [] {
             auto dlg = std::make_unique<tTextBrowserDlg>(samples->Env());
             dlg->Folders = &samples->misc;
             dlg->FileRef = {"Preise", 0};
             return std::unique_ptr<QWidget>(std::move(dlg));
         }},
        {QStringLiteral("fax-browser"),
         [] {
             auto dlg = std::make_unique<tFaxBrowserDlg>(samples->Env());
             dlg->Folders = &samples->fax;
             dlg->FileRef = {"fax01", 0};
             return std::unique_ptr<QWidget>(std::move(dlg));
         }},
        {QStringLiteral("globals-browser"),
         [] {
             // The globals dialogs take one folder and a bare file name instead of a folder list
             // and a FileRef.
             auto dlg = std::make_unique<tGlobaleVarsBrowserDlg>(samples->Env());
             dlg->Folder = QString::fromStdString(samples->root + "comglobs/");
             dlg->FileName = "Zaehler";
             return std::unique_ptr<QWidget>(std::move(dlg));
         }},
        {QStringLiteral("globals-editor"),
         [] {
             auto dlg = std::make_unique<TGlobaleVarsEditDlg>(samples->Env());
             dlg->Folder = QString::fromStdString(samples->root + "comglobs/");
             dlg->FileName = "Zaehler";
             return std::unique_ptr<QWidget>(std::move(dlg));
         }},
        {QStringLiteral("wave-format"), [] { return std::unique_ptr<QWidget>(std::make_unique<TWaveConfigDlg>(0)); }},
        {QStringLiteral("wave-convert"), [] { return std::unique_ptr<QWidget>(std::make_unique<TWaveConvertDlg>()); }},
    };
    const QString dir = gui::ScreenshotDir(app.arguments());
    // With a target folder the program ends with the result of the screenshot run and never enters
    // the interactive event loop.
    if (!dir.isEmpty()) return gui::RunScreenshots(QStringLiteral("tavrix-designer-browsers"), dir, windows);
    auto shown = WaveBrowser();
    shown->show();
    return app.exec();
}
