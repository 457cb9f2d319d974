#pragma once
// What the forwarding dialog hands a fax gateway, apart from the dialog itself: the job's
// values and their "key=value" lines, the deferred send time of the command line, the
// histories, and the job file pair dropped into the folder a gateway watches.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrix/platform/Clock.h"

namespace tavrix::pagora {

// A moment as the dialog's date and time pickers hold it.
struct PickerTime {
    int Year = 0, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
    bool operator==(const PickerTime&) const = default;
};
PickerTime PickerTimeOf(const std::tm& local);

// The values of one job. Deferred is set only when deferred sending is ticked.
struct FaxJob {
    std::string Number, Headline, StationId;
    int32_t Retries = 3;
    std::string Computer, User;
    std::optional<PickerTime> Deferred;
};

// A one-line value: control characters (CR and LF among them) removed, all else kept, so a
// typed value can never start a line of its own in the control file, the mail or the form.
std::string OneLine(std::string_view text);

// "yyyymmddhhnnss".
std::string DeferredText(const PickerTime& t);

// The job's lines "number=" .. "user=" and, when deferred, "deferred=", each ending in CR LF.
std::string JobLines(const FaxJob& job);
// The control file: "[faxcontrol]" and the job's lines.
std::string ControlFileText(const FaxJob& job);

// The computer name (at most 15 characters) and the login name (at most 39) of every job.
std::string JobComputerName();
std::string JobUserName();

// The deferred send time of the command line, read at `now`: time "hhnnss" or "hhnn" (midnight
// counts as none), date "yyyymmdd" or "mmdd" (this year). With either, deferred sending is
// ticked at the date (else today) and the time (else the pickers' time); without a date it is
// unticked again when the time has passed today.
struct DeferredStart {
    bool Ticked = false;
    PickerTime When;  // the pickers
};
DeferredStart ParseDeferred(std::string_view dateText, std::string_view timeText, const PickerTime& now);

// A text typed into a history field goes to the top (moved when already there); at most 10.
void PushHistory(std::vector<std::string>& history, const std::string& text);
inline constexpr size_t HistorySize = 10;

// The job file pair "fax" + 8 upper-case hex digits of the millisecond tick, ".ini" and ".sff",
// in folder. The control file is created exclusively (up to 51 names, each on a later tick)
// and held locked until complete; its lines are written only after the fax copy is complete.
// On failure nothing is left behind. Returns the pair's path without extension, or nothing.
std::optional<std::string> WriteFaxJob(const std::string& folder, const std::string& faxFile, const FaxJob& job,
                                       const platform::Clock& clock);
inline constexpr int JobNameAttempts = 51;

}  // namespace tavrix::pagora
