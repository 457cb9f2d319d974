/*
 * Starts and stops a trace and appends the user's notes to the file it wrote. AskTraceStart turns
 * the start dialog into a mask and a choice of file, which Start applies before it calls the
 * library; Stop ends the trace, collects the notes in a second dialog and passes them to
 * AppendTraceNotes. Start and Stop write the new state into the caller's running flag and tell the
 * indicator, if there is one.
 */
#include "TraceCommands.h"

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLineEdit>

#include <cerrno>
#include <cstring>

#include <fmt/printf.h>

#include "Codec.h"
#include "MessageSink.h"
#include "ProgramTitle.h"
#include "SystemErrors.h"
#include "TextLists.h"
#include "TraceStartDlg.h"
#include "txRecDef.h"

namespace tavrix::gui {

std::optional<TraceStartChoice> AskTraceStart(int32_t mask, const QString& path, MessageSink& sink,
                                              const DialogRunner& run, QWidget* owner) {
    TTraceStartDlg dlg(owner);
    dlg.Load(mask, path);
    const int result = run(dlg);
    if (result != TTraceStartDlg::NewFile && result != TTraceStartDlg::Append) return std::nullopt;
    const std::string text = FromQString(dlg.TraceEdit->text()).bytes;
    try {
        return TraceStartChoice{runtime::ParseInt(text), result == TTraceStartDlg::NewFile};
    } catch (const runtime::tFormatError&) {
        sink.Show(fmt::sprintf(KitText(kNoIntegerValue), text),
                  FromQString(ProgramTitle()).bytes, MsgIcon::Error);
        return std::nullopt;
    }
}

std::string AppendTraceNotes(const QString& path, const TraceNotes& notes) {
    std::string text = "\r\n";
    if (!notes.phone.empty()) text += "Telefon: " + notes.phone + "\r\n";
    if (!notes.email.empty()) text += "Email: " + notes.email + "\r\n";
    for (const auto& line : notes.problem) text += "Problem: " + line + "\r\n";
    text += std::string(42, '-') + "\r\n";
    // Appending needs the file the trace wrote; a missing one is an error, not a new file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return GermanSystemError(errno);
    const int err = runtime::WriteAll(fd, text.data(), text.size());
    // Closed even after a failed write, so the descriptor is not leaked; errno is saved at once,
    // and a write error is reported ahead of a close error.
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (err) return GermanSystemError(err);
    if (closed) return GermanSystemError(closed);
    return {};
}

void TraceLocally::Start(int32_t& mask, bool& running, MessageSink& sink, const DialogRunner& run,
                         QWidget* owner) const {
    const auto choice = AskTraceStart(mask, path, sink, run, owner);
    // Cancelled or no number: mask, running and the file stay untouched.
    if (!choice) return;
    mask = choice->mask;
    // The old file goes before the library is handed the path; with Append it stays.
    if (choice->newFile) QFile::remove(path);
    if (trace) trace(0, static_cast<uint32_t>(mask), QFile::encodeName(path).constData());
    running = true;
    if (indicator) indicator(true);
}

void TraceLocally::Stop(const QString& editorProgram, bool& running, MessageSink& sink, const DialogRunner& run,
                        QWidget* owner) const {
    // Mask 0 and no file end the trace before the dialog opens, so the notes are appended after
    // tracing was switched off.
    if (trace) trace(0, 0, nullptr);
    TTraceStopDlg dlg(sink, owner, launcher);
    dlg.Load(path, editorProgram);
    // The result does not matter: leaving by Esc appends the notes too, and with empty fields the
    // blank line and the dashes are still written.
    run(dlg);
    TraceNotes notes{FromQString(dlg.TelefonEdit->text()).bytes, FromQString(dlg.EmailEdit->text()).bytes, {}};
    for (const QString& line : dlg.ProblemLines()) notes.problem.push_back(FromQString(line).bytes);
    if (const std::string error = AppendTraceNotes(path, notes); !error.empty()) {
        // The user typed these details for a reason: say they did not reach the file.
        sink.Show(fmt::sprintf(KitText(kTraceNotesLost), FromQString(path).bytes, error),
                  KitText(kWarningCaption), MsgIcon::Warning);
    }
    running = false;
    if (indicator) indicator(false);
}

}  // namespace tavrix::gui
