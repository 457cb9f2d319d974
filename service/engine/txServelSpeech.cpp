// Speech facilities the engine installs in the telephony library for all lines: the
// recognition contexts of the loaded projects and the text-to-speech model files.
#include "txServel.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "ParserVars.h"
#include "RunningLog.h"
#include "oisdn32.h"
#include "tavrix/platform/Debug.h"
#include "tavrix/platform/FolderWalk.h"
#include "tts.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kContextNotFound = 0xFF05;
constexpr uint32_t kContextResult2 = 0xFF6A;
constexpr uint32_t kContextResult3 = 0xFF6B;

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return rt::UpperAscii(a) < rt::UpperAscii(b);
}

// Sorted insert that drops a name already there (names compare ignoring case).
void AddSorted(std::vector<std::string>& list, const std::string& name) {
    const auto at = std::lower_bound(list.begin(), list.end(), name, LessIgnoringCase);
    if (at != list.end() && rt::EqualsIgnoringCase(*at, name)) return;
    list.insert(at, name);
}

// Calls an "all slots" export of the library with the names as a block of NUL-terminated
// strings; index receives the position of the entry that failed.
template <class Entry>
int32_t CallWithList(Entry& entry, const std::vector<std::string>& names, int32_t& index) {
    std::vector<char> block;
    int32_t size = 0;
    rt::BuildWordList(names, 0, 0, block, size);
    index = 0;
    return entry("tavrix", &index, block.data(), 0);
}

bool IsModelName(const std::string& name) {
    return rt::EqualsIgnoringCase(fs::path(name).extension().string(), ".dcb");
}

// Adds the model files lying inside each folder (a link out of it names no model of this
// project); files found once stay listed for the whole run.
void AddTtsModelFiles(std::vector<std::string>& files, const std::vector<std::string>& nativeFolders) {
    for (const std::string& folder : nativeFolders) {
        std::vector<std::string> names;
        for (std::string& name : platform::ListFolder(folder, platform::WalkKind::File))
            if (IsModelName(name)) names.push_back(std::move(name));
        for (const std::string& name : names) {
            std::string file = folder + "/" + name;
            if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
        }
    }
}

}  // namespace

bool tSpeechServices::ProbeTts(const std::string& libraryName) {
    const bool ok = rt::LoadTtsEngine(libraryName) == 0;
    rt::UnloadTtsEngine();
    return ok;
}

void TTavrixService::CollectSpeechContexts() {
    CollectedContexts.clear();
    for (const tRufnummerObj& entry : Numbers) {
        if (!entry.Projekte) continue;
        for (const tProjektObj& project : entry.Projekte->Projekte)
            project.ForEachElement([&](const tElement& e) {
                const std::string context = e.SpeechContext();
                if (!context.empty()) AddSorted(CollectedContexts, context);
            });
    }
    if (CollectedContexts != InstalledContexts) ContextsChanged = true;
    InstallSpeechContexts();
}

// What the installer's thread opens and what the library answered; written by that thread
// before it posts its message, read by the engine after it.
struct TTavrixService::tContextInstall {
    std::vector<std::function<void()>> Work;  // first, in the order queued
    bool Open = true;
    std::vector<std::string> Names;
    int32_t Result = 0;
    int32_t Index = 0;
};

void TTavrixService::InstallSpeechContexts() {
    if (ContextsInstalling) {
        installAgain_ = true;
        return;
    }
    if ((!ContextsChanged && ContextsInstalled) || FreeAsrSlots == 0 || CollectedContexts.empty())
        return;
    // Reinitialising the recognisers would pull them from under a running call.
    for (const tLine& line : Lines)
        if (line.ProjectState() != psIdle && line.Projects.UsesSpeechRecognition) return;
    StartContextInstall();
}

void TTavrixService::StartContextInstall(bool open) {
    // The previous installer posted its result and ended: nothing is left to wait for.
    JoinPostedThread(contextInstaller_);
    auto job = std::make_shared<tContextInstall>();
    job->Work = std::move(recogniserWork_);
    recogniserWork_.clear();
    job->Open = open;
    if (open) job->Names = CollectedContexts;
    try {
        contextInstaller_ = std::thread([job, &loop = loop_] {
            for (auto& work : job->Work) {
                try {
                    work();
                } catch (const std::exception& ex) {
                    rt::ExceptionLog(std::string("recogniser work: ") + ex.what());
                }
            }
            if (job->Open) job->Result = CallWithList(rt::ZELO32_ASR_ALLINIT, job->Names, job->Index);
            loop.post(rt::msg::TAVRIXMSG, kContextsOpenedKind, 0);
        });
    } catch (const std::system_error& ex) {
        // No thread now: the end of the next call tries again; the work waits for it.
        rt::RunningLog(std::string("speech contexts not installed: ") + ex.what());
        recogniserWork_ = std::move(job->Work);
        return;
    }
    contextJob_ = std::move(job);
    ContextsInstalling = true;
}

void TTavrixService::QueueRecogniserWork(std::function<void()> work) {
    recogniserWork_.push_back(std::move(work));
    if (!ContextsInstalling) StartContextInstall(false);
}

void TTavrixService::FinishContextInstall() {
    if (!contextJob_) return;
    JoinPostedThread(contextInstaller_);
    const std::shared_ptr<tContextInstall> job = std::move(contextJob_);
    ContextsInstalling = false;
    if (job->Open) ApplyContextInstall(*job);
    for (tLine& line : Lines) line.SpeechContextsSettled();
    if (installAgain_) {
        installAgain_ = false;
        InstallSpeechContexts();
    }
    if (!ContextsInstalling && !recogniserWork_.empty()) StartContextInstall(false);
}

void TTavrixService::ApplyContextInstall(const tContextInstall& job) {
    if (job.Result == 0) {
        InstalledContexts = job.Names;
        ContextsInstalled = true;
        // A collection that came while they were opened asks for its own installation.
        ContextsChanged = CollectedContexts != InstalledContexts;
        return;
    }
    ContextsInstalled = false;
    const auto code = static_cast<uint32_t>(job.Result);
    std::string text;
    if (code == kContextNotFound) {
        const bool inList = job.Index >= 0 && static_cast<size_t>(job.Index) < job.Names.size();
        text = Text(297) + ": " + (inList ? job.Names[static_cast<size_t>(job.Index)] : "");
    } else {
        const int number = code == kContextResult2 ? 298 : code == kContextResult3 ? 299 : 44;
        text = fmt::format("{}{:04X}", Text(number), code);
    }
    StatusOnEveryLine(text);
}

void TTavrixService::InstallTtsEngines() {
    if (TtsInstalling) {
        ttsAgain_ = true;
        return;
    }
    bool used = false;
    for (const tRufnummerObj& entry : Numbers)
        if (entry.Projekte && entry.Projekte->UsesTextToSpeech) used = true;
    // The runtime keeps the handle of an engine that initialised at start.
    if (!used || rt::TtsHandle == 0) return;
    StartTtsInstall();
}

// What the installer of the text-to-speech engines walks and hands to the library; written by
// its thread before it posts its message, read by the engine after it.
struct TTavrixService::tTtsInstall {
    std::vector<std::string> Folders;  // native
    std::vector<std::string> Files;    // the list so far, then with what the folders hold
    int32_t Result = 0;
};

void TTavrixService::StartTtsInstall() {
    // The previous installer posted its result and ended: nothing is left to wait for.
    JoinPostedThread(ttsInstaller_);
    auto job = std::make_shared<tTtsInstall>();
    job->Folders = TtsModelFolders();
    job->Files = TtsModelFiles;
    try {
        ttsInstaller_ = std::thread([job, &loop = loop_] {
            AddTtsModelFiles(job->Files, job->Folders);
            int32_t index = 0;
            job->Result = CallWithList(rt::ZELO32_TTS_ALLINIT, job->Files, index);
            loop.post(rt::msg::TAVRIXMSG, kTtsInstalledKind, 0);
        });
    } catch (const std::system_error& ex) {
        // No thread now: the next load of a project tries again.
        rt::RunningLog(std::string("text-to-speech engines not installed: ") + ex.what());
        return;
    }
    ttsJob_ = std::move(job);
    TtsInstalling = true;
}

void TTavrixService::FinishTtsInstall() {
    if (!ttsJob_) return;
    JoinPostedThread(ttsInstaller_);
    const std::shared_ptr<tTtsInstall> job = std::move(ttsJob_);
    TtsInstalling = false;
    TtsModelFiles = job->Files;
    TtsInstalled = job->Result == 0;
    if (!TtsInstalled)
        StatusOnEveryLine(fmt::format("{}: ${:04X}", Text(316), static_cast<uint32_t>(job->Result)));
    if (ttsAgain_) {
        ttsAgain_ = false;
        InstallTtsEngines();
    }
    // A line waits on for the installation asked for meanwhile.
    if (!TtsInstalling)
        for (tLine& line : Lines) line.SpeechContextsSettled();
}

// The common folder first, then each project's own "misc" folder.
std::vector<std::string> TTavrixService::TtsModelFolders() const {
    std::vector<std::string> folders{DataPathNative + "commisc"};
    for (const tRufnummerObj& entry : Numbers) {
        if (!entry.Projekte) continue;
        for (const tProjektObj& project : entry.Projekte->Projekte) {
            std::string folder = NativePath(DataPath + project.Folder() + "misc");
            if (!folder.empty()) folders.push_back(std::move(folder));
        }
    }
    return folders;
}

void TTavrixService::StatusOnEveryLine(const std::string& text) {
    for (tLine& line : Lines) line.StatusOutput(text);
}

}  // namespace tavrix::service
