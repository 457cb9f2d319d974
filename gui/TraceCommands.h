#pragma once
// F5 in the programs: start and stop the trace of the telephony library. The designer and the
// tools program trace the library in their own process (TraceLocally); the administration
// program only asks for the choices (AskTraceStart) and hands them to the service.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DialogRunner.h"
#include "TraceStopDlg.h"

class QWidget;

namespace tavrix::gui {

class MessageSink;

struct TraceStartChoice {
    int32_t mask = 0;
    bool newFile = false;  // "&Neue Datei"
};

// Shows the start dialog; nullopt when cancelled or when the flags are no number (the
// conversion error has been shown then).
std::optional<TraceStartChoice> AskTraceStart(int32_t mask, const QString& path, MessageSink& sink,
                                              const DialogRunner& run, QWidget* owner);

struct TraceNotes {
    std::string phone, email;      // CP1252
    std::vector<std::string> problem;  // memo lines, CP1252
};
// Appends the notes to the trace file (which must exist): an empty line, "Telefon: ",
// "Email: " when given, "Problem: " per line, 42 "-"; lines end in CR LF. Empty on success,
// else the reason.
std::string AppendTraceNotes(const QString& path, const TraceNotes& notes);

// ZELO32_TRACE(handle, mask, file) of the bound library.
using TraceFunction = std::function<int32_t(int32_t handle, uint32_t mask, const char* file)>;

struct TraceLocally {
    QString path;                          // "tracesdk.txt", "tracetools.txt" in the data folder
    TraceFunction trace;                   // empty while the library is not loaded
    std::function<void(bool)> indicator;   // Debug1Image shown or hidden; may be empty
    TTraceStopDlg::Launcher launcher = LaunchDetached;

    // The settings' Trace (mask) and Debug (running) are updated in place.
    void Start(int32_t& mask, bool& running, MessageSink& sink, const DialogRunner& run, QWidget* owner) const;
    void Stop(const QString& editorProgram, bool& running, MessageSink& sink, const DialogRunner& run,
              QWidget* owner) const;
};

}  // namespace tavrix::gui
