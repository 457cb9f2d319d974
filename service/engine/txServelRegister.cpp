// Lines whose CAPI application is gone: the driver was restarted, the remote CAPI connection
// dropped, or the controller was not there when the service started; and a service started
// before its driver, which has no lines yet. Without this the lines would stay deaf until
// someone restarted the service.
#include <systemd/sd-journal.h>

#include <algorithm>

#include <fmt/format.h>

#include "RunningLog.h"
#include "oisdn32.h"
#include "oisdn32Entries.h"
#include "txServel.h"
#include "tavrix/platform/BlockingAllowances.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

constexpr int32_t kLongestPause = 60;  // seconds

std::string LineNumbers(const std::vector<int>& lines) {
    std::string out;
    for (int n : lines) out += (out.empty() ? "" : ", ") + std::to_string(n);
    return out;
}

// Where an operator looks first: the running log and, under systemd, the journal.
void Report(int priority, const std::string& text) {
    rt::RunningLog(text);
    const platform::ScopedAllowBlocking allowed(platform::kJournalLine);
    sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=TavrixService",
                    nullptr);
}

// The lines the settings give the controllers: what waits while the driver does not answer.
std::vector<int> ConfiguredLines(const std::vector<Controller>& controllers) {
    std::vector<int> lines;
    for (const Controller& c : controllers)
        for (int32_t b = 0; b < c.used_bchannels; ++b) lines.push_back(static_cast<int>(lines.size()) + 1);
    return lines;
}

}  // namespace

int32_t TTavrixService::LinesNotListening(size_t index) const {
    if (WaitingForDriver())
        return index < settings_.Controllers.size() ? std::max(0, settings_.Controllers[index].used_bchannels) : 0;
    if (index >= static_cast<size_t>(rt::ControllerList.Count())) return 0;
    const int32_t number = rt::ControllerList[static_cast<int>(index)].Number;
    int32_t count = 0;
    for (const tLine& line : Lines)
        if (line.CapiLost && line.ControllerNo == number) ++count;
    return count;
}

void TTavrixService::WaitForDriver() {
    driverRetry_.Known = true;
    driverRetry_.PauseSeconds = 1;
    driverRetry_.Due = clock_.steadyNow() + std::chrono::seconds(1);
    const std::vector<int> lines = ConfiguredLines(settings_.Controllers);
    Report(LOG_ERR, fmt::format("CAPI driver not answering ({:04X}): {} wait for it, binding again", bindFailure_,
                                lines.empty() ? std::string("the lines") : "lines " + LineNumbers(lines)));
}

void TTavrixService::BindAgain() {
    const auto now = clock_.steadyNow();
    if (now < driverRetry_.Due) return;
    rt::UnbindTelephonyLibrary();
    if (!BindLibrary(false)) {
        driverRetry_.PauseSeconds = std::min(driverRetry_.PauseSeconds * 2, kLongestPause);
        driverRetry_.Due = now + std::chrono::seconds(driverRetry_.PauseSeconds);
        return;
    }
    driverRetry_ = {};
    // The count the failed start cleared, so that only what the driver reports differently
    // counts as a change of controllers.
    settings_.ControllerCount = configuredControllers_;
    BoundSteps();
    PublishState();
    if (LinesEnabled) EnableLines(true);
    std::vector<int> lines;
    for (const tLine& line : Lines)
        if (!line.CapiLost) lines.push_back(line.LineIndex + 1);
    Report(LOG_NOTICE, fmt::format("CAPI driver answers: {}{}",
                                   lines.empty() ? std::string("no line registered") : "lines " + LineNumbers(lines) + " registered",
                                   LinesEnabled && !lines.empty() ? " and listening" : ""));
}

void TTavrixService::RegisterLostLines() {
    registerRetries_.resize(static_cast<size_t>(Lines.Count()));
    const auto now = clock_.steadyNow();
    std::vector<int> lost, back;
    uint32_t info = 0;
    for (int i = 0; i < Lines.Count(); ++i) {
        tLine& line = Lines[i];
        tRegisterRetry& retry = registerRetries_[static_cast<size_t>(i)];
        if (!line.CapiLost) {
            retry = {};
            continue;
        }
        if (!retry.Known) {
            retry.Known = true;
            retry.PauseSeconds = 1;
            retry.Due = now + std::chrono::seconds(1);
            // A line that never registered was reported at start already.
            if (line.CapiLostInfo != 0) {
                lost.push_back(i + 1);
                info = line.CapiLostInfo;
            }
            continue;
        }
        // A call still ending keeps its line until it is over.
        if (now < retry.Due || line.ProjectState() != psIdle) continue;
        if (line.RegisterAgain(loop_, lineDescription_) != 0) {
            retry.PauseSeconds = std::min(retry.PauseSeconds * 2, kLongestPause);
            retry.Due = now + std::chrono::seconds(retry.PauseSeconds);
            continue;
        }
        line.CapiLostInfo = 0;
        retry = {};
        if (LinesEnabled) line.Listen(static_cast<int32_t>(ListenMask()));
        line.StatusOutput(Text(14));
        back.push_back(i + 1);
    }
    if (!lost.empty())
        Report(LOG_ERR, fmt::format("CAPI application lost ({:04X}) on lines {}: registering again", info,
                                    LineNumbers(lost)));
    if (!back.empty())
        Report(LOG_NOTICE, fmt::format("lines {} registered again{}", LineNumbers(back),
                                       LinesEnabled ? " and listening" : ""));
}

}  // namespace tavrix::service
