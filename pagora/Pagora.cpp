/*
 * Starts the fax viewer and carries its printing. RunPagora sets title and language, handles a
 * screenshot run, then reads the machine settings, parses the arguments and converts the fax
 * file's path before it branches: print and forward modes finish without the main window, view
 * mode runs the event loop. PagoraArgs carries the command line to that branch. PrintFaxFile and
 * PrintCommand each load the file into a tFaxPrint of their own, while ProgramPrint hands out one
 * static printer, so a changed printer setup holds for later prints.
 */
#include "Pagora.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>

#include "Abortdlg.h"
#include "Codec.h"
#include "FaxImage.h"
#include "FaxImagePrint.h"
#include "FaxInfoDlg.h"
#include "Fmail.h"
#include "PagoraScreenshots.h"
#include "MessageSink.h"
#include "PathHelpers.h"
#include "ProgramTitle.h"
#include "QtGerman.h"
#include "Pamain.h"
#include "Screenshots.h"
#include "TermAsClose.h"
#include "TextLists.h"
#include "Txueber.h"
#include "txReg.h"
#include "txRecDef.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

namespace tavrix::pagora {

namespace {

bool StartsWithNoCase(std::string_view arg, std::string_view prefix) {
    if (arg.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(arg[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// "/X" or "-X" followed by the rest of the switch.
bool IsSwitch(std::string_view arg, std::string_view name) {
    // Only the beginning is compared, so "/print" counts as "P" as well. A longer name therefore
    // has to be tried before a shorter one that it starts with.
    return !arg.empty() && (arg[0] == '/' || arg[0] == '-') && StartsWithNoCase(arg.substr(1), name);
}

// Lets a value hold blanks without quoting: "/H:Muster_GmbH" gives "Muster GmbH". An underscore
// cannot be passed through in these texts.
std::string Blanks(std::string_view value) {
    std::string s(value);
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

// The whole text must be an integer that fits: "3" passes, while "", "3x", " 3" and "+3" fail.
// With "3x" the value has already become 3 when false is returned, so callers may use it only
// after true.
bool ParseInt(std::string_view text, int32_t& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// 0 is a valid count; a negative, unreadable or overflowing one becomes -1, the mark for "not
// given".
int32_t Retries(std::string_view value) {
    int32_t n = -1;
    return ParseInt(value, n) && n >= 0 ? n : -1;
}

// The error_code overload gives false instead of throwing, which matters because switches are
// tried here as paths too.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

runtime::TRegExt Machine() { return runtime::TRegExt(platform::RegRoot::LocalMachine, runtime::CompanyKey); }

std::string SettingKey(std::string_view name) { return std::string(SettingsKey) + "\\" + std::string(name); }

}  // namespace

PagoraArgs ParseCommandLine(const std::vector<std::string>& args) {
    PagoraArgs a;
    a.AnyArgument = !args.empty();
    bool haveFile = false;
    for (const std::string& arg : args) {
        // Without this test coming first, an existing "/export/fax.sff" would match the switch "E"
        // and select forward mode. The first file wins; a later one is skipped, but still not read
        // as a switch.
        if (arg.size() > 1 && arg[0] == '/' && IsFile(arg)) {
            if (!haveFile) a.FaxFile = arg;
            haveFile = true;
            continue;
        }
        // A switch with a value takes three characters before it, so "/R:5" gives "5". The size
        // test keeps substr from throwing on an argument as short as "/P".
        const std::string_view value = arg.size() > 3 ? std::string_view(arg).substr(3) : std::string_view();
        if (IsSwitch(arg, "N:")) a.Number = std::string(value);
        else if (IsSwitch(arg, "H:")) a.Headline = Blanks(value);
        else if (IsSwitch(arg, "I:")) a.StationId = Blanks(value);
        else if (IsSwitch(arg, "R:")) a.Retries = Retries(value);
        else if (IsSwitch(arg, "D:")) a.DateText = Blanks(value);
        else if (IsSwitch(arg, "T:")) a.TimeText = Blanks(value);
        else if (IsSwitch(arg, "P:")) continue;  // keeps "/P:" from selecting print mode
        else if (IsSwitch(arg, "P")) a.PrintFlag = true;
        else if (IsSwitch(arg, "E")) a.ForwardFlag = true;
        else if (IsSwitch(arg, "1") || IsSwitch(arg, "C:")) continue;
        else if (!arg.empty() && arg[0] != '/' && arg[0] != '-' && !haveFile) {
            // A name without a leading slash is taken whether or not the file exists, unlike the
            // absolute paths above.
            a.FaxFile = arg;
            haveFile = true;
        }
    }
    return a;
}

int32_t ReadStartSetting(std::string_view name) {
    const runtime::TRegExt machine = Machine();
    std::string text;
    machine.ReadStr(SettingKey(name), "", text, "");
    // An overlong value counts as empty, so "1" is written in its place. A shorter value that is
    // no integer stays in the store and is only read as 1.
    if (text.size() > 79) text.clear();
    if (text.empty()) {
        // A store that may only be read keeps its empty value; the default holds all the same.
        static_cast<void>(machine.WriteStr(SettingKey(name), "", "1"));
        return 1;
    }
    int32_t n = 1;
    return ParseInt(text, n) ? n : 1;
}

int32_t ReadSettingReadOnly(std::string_view name) {
    int32_t n = 1;
    return ParseInt(runtime::ReadHKLMDefault(SettingKey(name), "1"), n) ? n : 1;
}

void ReadStartSettings() {
    // Both are variables of the decoder shared by the whole program, so RunPagora calls this ahead
    // of the mode switch, before a fax file is loaded.
    service::ShowErroneous = ReadStartSetting("ShowErroneous");
    service::OutputMode = ReadStartSetting("OutputMode");
}

}  // namespace tavrix::pagora


namespace tavrix::pagora {

namespace {

// The arguments Qt left, as the bytes were given.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

// The fax file named on the command line, as every desktop program takes a path from outside;
// false (after saying why) for a name that cannot be taken: the start then ends, as it does for
// a file it cannot read. Print mode runs from scripts with nobody to close a box: it says why
// on standard error only.
bool TakeFaxFile(PagoraArgs& args, gui::MessageSink& sink) {
    if (args.FaxFile.empty()) return true;
    const gui::OutsidePath outside = gui::PathFromOutside(args.FaxFile);
    // The converted path replaces the raw argument, so the modes work only with the converted one.
    // An empty result marks a name that cannot be taken.
    args.FaxFile = gui::PathFromQString(outside.native);
    if (!args.FaxFile.empty()) return true;
    std::fputs(("pagora: " + outside.error + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    if (args.Mode() != PagoraMode::Print)
        sink.Show(gui::FromQString(outside.error).bytes, gui::ProgramTitle().toStdString(), gui::MsgIcon::Warning);
    return false;
}

QString DemoFile(QTemporaryDir& dir) {
    // A ":/" resource path is known only to Qt, so the demo is written out as a real file. The
    // caller must keep the directory for as long as the path is used.
    const QString path = dir.filePath(QStringLiteral("Fax-Muster.sff"));
    QFile::copy(QStringLiteral(":/tavrix/pagora/screenshots/demo.sff"), path);
    return path;
}

int Screenshots(const QString& out) {
    auto dir = std::make_shared<QTemporaryDir>();
    const QString demo = DemoFile(*dir);
    MainFormServices services = ProgramServices();
    // Holds the directory as well as the path: QTemporaryDir deletes its folder when the last
    // owner goes, and the window is built only later, on request.
    auto makeMain = [services, demo, dir] {
        PagoraArgs args;
        auto form = std::make_unique<TPAMainForm>(args, services);
        form->resize(1100, 760);
        form->Darstellen(demo);
        form->ZoomItem(6);
        return form;
    };
    std::vector<gui::ScreenshotWindow> windows{
        {QStringLiteral("main"), [makeMain] { return std::unique_ptr<QWidget>(makeMain()); }},
         {QStringLiteral("info"),
          [demo] {
              auto d = std::make_unique<TFaxInfoDlg>();
              service::tPageList pages;
              static_cast<void>(service::ReadSffPageIndex(demo.toStdString(), pages));  // shot: pages or none
              d->DateiLabel->setText(demo);
              d->BreiteLabel->setText(QString::number(pages ? (*pages)[0].LineLength : 0));
              d->HoeheLabel->setText(QString::number(pages ? (*pages)[0].LineCount : 0));
              d->FehlerLabel->setText(QStringLiteral("0"));
              d->AufloesungLabel->setText(QStringLiteral("Fein (196 dpi)"));
              return std::unique_ptr<QWidget>(std::move(d));
          }},
         {QStringLiteral("about"), [] { return std::unique_ptr<QWidget>(std::make_unique<gui::TAboutBox>()); }}};
    // This call already switches the user settings to the demo store. The windows above exist only
    // as functions so far, so they are created after the switch too.
    for (gui::ScreenshotWindow& w : ForwardingScreenshots(demo, dir)) windows.push_back(std::move(w));
    return gui::RunScreenshots(QStringLiteral("pagora"), out, windows);
}

// The program's one printer: "Drucker einrichten" changes it for the prints that follow.
PrintServices ProgramPrint() {
    // Created at the first call, when the QApplication that QPrinter needs already exists. Later
    // calls hand out the same object.
    static QPrinter printer;
    PrintServices p;
    p.Printer = &printer;
    p.Progress = service::AbortDialog();
    p.Dialog = SystemPrintDialog();
    p.Setup = SystemPrintDialog();
    return p;
}

}  // namespace

ForwardRequest ForwardRequestOf(const PagoraArgs& args) {
    // The values follow the member order of ForwardRequest. Six of them are strings, so a swapped
    // pair would still compile and put, say, the headline in the station id.
    return {args.FaxFile, args.Number, args.Headline, args.StationId, args.DateText, args.TimeText, args.Retries};
}

namespace {

// A new object for each job, so no pages of an earlier file remain. Printer and progress window
// are passed as bare pointers and must live until the job is done.
std::unique_ptr<service::tFaxPrint> FaxPrinterFor(const PrintServices& print) {
    auto fax = std::make_unique<service::tFaxPrint>(print.Printer);
    fax->Abort_Dialog = true;
    fax->Progress = print.Progress;
    fax->JobTitle = "SFF Print";
    return fax;
}

}  // namespace

PrintDialogFn SystemPrintDialog() {
    return [](QPrinter& printer, int pageCount, int currentPage, QWidget* owner) -> std::optional<PrintChoice> {
        QPrintDialog dialog(&printer, owner);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        // Keeps the upper limit from falling below the lower one when there are no pages.
        dialog.setMinMax(1, std::max(1, pageCount));
        // currentPage counts from 0, the dialog from 1: index 2 is offered as 3 to 3. The next
        // line still presets all pages, and both overwrite what an earlier job left on the shared
        // printer.
        printer.setFromTo(currentPage + 1, currentPage + 1);
        printer.setPrintRange(QPrinter::AllPages);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        // An accepted dialog with another setting than a page range counts as all pages.
        if (printer.printRange() != QPrinter::PageRange) return PrintChoice{};
        return PrintChoice{true, printer.fromPage(), printer.toPage()};
    };
}

void PrintFaxFile(const std::string& fileName, const PrintServices& print, gui::MessageSink& sink, QWidget* owner) {
    auto fax = FaxPrinterFor(print);
    // Loaded before the dialog, because the page count limits its range and the warning has to
    // come first.
    const bool complete = fax->LoadFile(fileName);
    if (!complete && fax->PageCount > 0) {
        const runtime::TAnyLanguage texts = gui::RequireTextList(QStringLiteral(":/tavrix/pagora/text/pamain.txt"));
        sink.Show(texts.Text(0) + gui::FromQString(QString::fromStdString(fileName)).bytes,
                  gui::KitText(gui::kWarningCaption), gui::MsgIcon::Warning);
    }
    if (!complete && fax->PageCount == 0) return;
    // Only acceptance is looked at here; the pages in the returned choice are not used.
    if (print.Dialog(*print.Printer, fax->PageCount, 0, owner)) fax->PrintAll();
}

void PrintCommand(const std::string& fileName, int pageCount, int currentPage, const PrintServices& print, QWidget* owner) {
    // The count comes from the caller's shown file, so a cancelled dialog costs no reading.
    const std::optional<PrintChoice> choice = print.Dialog(*print.Printer, pageCount, currentPage, owner);
    if (!choice) return;
    auto fax = FaxPrinterFor(print);
    const bool complete = fax->LoadFile(fileName);
    if (!complete && fax->PageCount == 0) return;
    // The dialog's pages count from 1, PrintRange's from 0: 2 to 4 becomes 1 to 3.
    if (choice->Range) fax->PrintRange(choice->From - 1, choice->To - 1);
    else fax->PrintAll();
}

int RunPagora(QApplication& app, int argc, char** argv) {
    gui::SetProgramTitle(QStringLiteral("ISDNPagora"));
    gui::InstallGermanQtCatalogue(app);
    const QString shots = gui::ScreenshotDir(QApplication::arguments());
    // Returns before ReadStartSettings, which may write to the machine store.
    if (!shots.isEmpty()) return Screenshots(shots);
    // Also the print and forward modes' dialogs close at SIGTERM, and the program ends.
    gui::TermAsClose term;
    ReadStartSettings();
    PagoraArgs args = ParseCommandLine(ProgramArguments(argc, argv));
    gui::QtMessageSink sink;
    if (!TakeFaxFile(args, sink)) return 1;
    // Mode puts print before forward, so "/P" and "/E" together print.
    switch (args.Mode()) {
    case PagoraMode::Print:
        // Scripts start the viewer to print: it ends when the job is done.
        PrintFaxFile(args.FaxFile, ProgramPrint(), sink, nullptr);
        return 0;
    case PagoraMode::Forward:
        // The viewer's own window never opens: the program ends with the dialog.
        return RunForwardMode(ForwardRequestOf(args), ProgramFMailServices());
    case PagoraMode::View:
        break;
    }
    MainFormServices services = ProgramServices();
    services.Printing = ProgramPrint();
    TPAMainForm form(args, services);
    // SIGTERM may have come while the form was being built, when there was nothing to close yet;
    // the program then ends without showing it.
    if (term.Requested()) return 0;
    term.CloseWith([&form] { form.close(); });
    form.showMaximized();
    return app.exec();
}

}  // namespace tavrix::pagora
