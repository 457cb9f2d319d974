#pragma once
// The fax viewer's start: its settings tree, the command line and the choice of mode.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::pagora {

// Below "SOFTWARE\Morvane"; every setting is a key of its own holding an unnamed value.
inline constexpr const char* SettingsKey = "\\ISDNPagora";

enum class PagoraMode { View, Print, Forward };

// What the command line asked for. Empty texts and Retries -1 mean "not given".
struct PagoraArgs {
    bool AnyArgument = false;
    std::string FaxFile;
    bool PrintFlag = false;
    bool ForwardFlag = false;
    std::string Number;
    std::string Headline;
    std::string StationId;
    std::string DateText;
    std::string TimeText;
    int32_t Retries = -1;

    PagoraMode Mode() const {
        return PrintFlag ? PagoraMode::Print : ForwardFlag ? PagoraMode::Forward : PagoraMode::View;
    }
};

// Reads the arguments (without the program's name); switches start with "/" or "-" and are
// matched without regard to case. Absolute paths start with "/" here too: an argument that
// names an existing file is taken as a file before it is tried as a switch.
PagoraArgs ParseCommandLine(const std::vector<std::string>& args);

// A machine setting of the viewer read at start: an empty value is replaced by "1" in the store
// (when the store takes it) and counts as 1; a value that is no integer counts as 1 too.
int32_t ReadStartSetting(std::string_view name);
// The same setting read only (missing, empty or not an integer: 1), as the main window reads it.
int32_t ReadSettingReadOnly(std::string_view name);

// Start-up: sets the decoder's ShowErroneous and OutputMode.
void ReadStartSettings();

}  // namespace tavrix::pagora

class QApplication;
class QPrinter;
class QWidget;
namespace tavrix::gui {
class MessageSink;
}
namespace tavrix::service {
class tPrintProgress;
}
namespace tavrix::pagora {

// What forward mode hands the forwarding dialog. Without a fax file argument the file is empty:
// the dialog then has nothing to send.
struct ForwardRequest {
    std::string FaxFile;
    std::string Number, Headline, StationId, DateText, TimeText;
    int32_t Retries = -1;
};
ForwardRequest ForwardRequestOf(const PagoraArgs& args);

// The print dialog's answer: all pages, or pages From to To (1-based).
struct PrintChoice {
    bool Range = false;
    int From = 1, To = 1;
};
// A print dialog over the printer, offering pages 1 to pageCount with From = To = currentPage + 1;
// nothing when cancelled. The printer setup is one too (its page values unused).
using PrintDialogFn = std::function<std::optional<PrintChoice>(QPrinter& printer, int pageCount, int currentPage, QWidget* owner)>;
PrintDialogFn SystemPrintDialog();

// What printing needs around it: the printer, the dialogs and the progress window.
struct PrintServices {
    QPrinter* Printer = nullptr;
    service::tPrintProgress* Progress = nullptr;
    PrintDialogFn Dialog;
    PrintDialogFn Setup;
};

// Prints every page of a fax file after the print dialog; an incomplete file with pages is
// warned about first, a file without pages prints nothing and says nothing.
void PrintFaxFile(const std::string& fileName, const PrintServices& print, gui::MessageSink& sink, QWidget* owner);

// The main window's print command: the dialog chooses all pages or a range of the shown file,
// which is read afresh from disk.
void PrintCommand(const std::string& fileName, int pageCount, int currentPage, const PrintServices& print, QWidget* owner);

// The program's main block: start settings, command line, then the chosen mode. Returns the
// exit code.
int RunPagora(QApplication& app, int argc, char** argv);

}  // namespace tavrix::pagora
