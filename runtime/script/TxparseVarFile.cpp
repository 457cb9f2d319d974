// Variable files: one variable a line, "Name 'value'" and an optional "CONST".
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "Parser.h"
#include "ProjectFiles.h"
#include "RunningLog.h"
#include "TxparseVars.h"
#include "txRecDef.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/Debug.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::runtime {

namespace {

// Lines of a text file ended by CR LF, LF or CR; a last line without an end counts too.
bool ReadAllLines(const std::string& fileName, std::vector<std::string>& lines) {
    std::string data;
    int err = 0;
    if (!ReadProjectFile(fileName, data, err)) return false;
    size_t start = 0;
    while (start < data.size()) {
        const size_t end = data.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(data.substr(start));
            break;
        }
        lines.push_back(data.substr(start, end - start));
        start = end + ((data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1);
    }
    return true;
}

}  // namespace

std::string GetQuotedField(std::string_view s, int n) {
    int field = 0;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') { ++i; continue; }
        std::string_view value;
        if (s[i] == '\'') {
            const size_t close = s.find('\'', i + 1);
            const size_t end = close == std::string_view::npos ? s.size() : close;
            value = s.substr(i + 1, end - i - 1);
            i = close == std::string_view::npos ? s.size() : close + 1;
        } else {
            size_t j = i;
            while (j < s.size() && s[j] != ' ' && s[j] != '\'') ++j;
            value = s.substr(i, j - i);
            i = j;
        }
        if (++field == n) return std::string(value);
    }
    return {};
}

int LoadVarFile(const std::string& fileName, tVarList& vars, bool clearFirst) {
    WaitForVarFileSaves(fileName);
    std::vector<std::string> lines;
    if (!ReadVarFileLines(fileName, lines)) return -1;
    if (clearFirst) vars.FreeAll();
    ApplyVarFileLines(lines, vars);
    return static_cast<int>(lines.size());
}

bool ReadVarFileLines(const std::string& fileName, std::vector<std::string>& lines) {
    lines.clear();
    return ReadAllLines(fileName, lines);
}

void ApplyVarFileLines(const std::vector<std::string>& lines, tVarList& vars) {
    for (const std::string& line : lines) {
        const std::string name = GetQuotedField(line, 1);
        if (name.empty()) continue;
        const bool markedConst = EqualsIgnoringCase(GetQuotedField(line, 3), "CONST");
        tVar* v = nullptr;
        if (!markedConst) {
            bool isConst = false;
            v = vars.GetVar(name, 0, isConst);
            if (v && isConst) continue;  // a constant keeps its value
        } else {
            v = vars.FindVar(name);
            if (v && v->IsConst) continue;  // constants are set only once
            if (!v) {
                bool isConst = true;
                v = vars.GetVar(name, 0, isConst);
            }
        }
        if (!v) continue;  // a name of no variable class
        const std::string value = GetQuotedField(line, 2);
        if (tIntVar* iv = AsIntVar(v)) {
            int64_t x = 0;
            iv->Value = ParseDelphiInt64(value, x) ? x : 0;
        } else if (tStrVar* sv = AsStrVar(v)) {
            // A value past the bound cannot have been saved by the service: the line is skipped.
            if (!sv->Value.Set(value)) continue;
        }
    }
}

namespace {

std::string VarFileText(const std::string& fileName, tVarList& vars) {
    std::string text;
    for (const tVar& v : vars) {
        std::string value;
        if (v.Class() == VarClass::Int) value = fmt::format("{}", static_cast<const tIntVar&>(v).Value);
        else if (v.Class() == VarClass::Str) value = static_cast<const tStrVar&>(v).Value;
        else continue;
        if (value.find('\'') != std::string::npos)
            platform::debugf("variable file {}: the value of {} holds a quote and will not read back whole", fileName, v.Name);
        text += v.Name + " '" + value + "'" + (v.IsConst ? " CONST" : "") + "\r\n";
    }
    return text;
}

bool WriteVarFile(const std::string& fileName, const std::string& text, std::string* why) {
    // Written beside the file and renamed over it: a crash or a full disk leaves the old one.
    platform::ReplacingFile f;
    if (f.open(fileName, 0666) && f.write(text) && f.commit()) return true;
    platform::debugf("variable file {}: not saved: {}", fileName, f.errorText());
    if (why) *why = f.errorText();
    return false;
}

// The one thread that writes handed-over saves, started while there are any. Never destroyed:
// a save may still be written while the process ends.
class tVarFileWriter {
public:
    void Add(std::string file, std::string text, std::string failure) {
        std::lock_guard lock(mutex_);
        bool replaced = false;
        for (tSave& queued : queue_) {
            if (queued.file != file) continue;
            queued.text = std::move(text);
            queued.failure = std::move(failure);
            replaced = true;
            break;
        }
        if (!replaced) queue_.push_back({std::move(file), std::move(text), std::move(failure)});
        if (running_) return;
        running_ = true;
        std::thread([this] { Run(); }).detach();
    }

    // Declared only when there is a save to wait for: a load of a file nobody saves waits for nothing.
    void Wait(const std::string& file) {
        std::unique_lock lock(mutex_);
        if (!Pending(file)) return;
        lock.unlock();
        const platform::ScopedBlockingCall blocking("variable file saves");
        lock.lock();
        written_.wait(lock, [&] { return !Pending(file); });
    }

private:
    struct tSave {
        std::string file, text, failure;
    };

    bool Pending(const std::string& file) const {
        if (file.empty()) return running_;
        if (writing_ == file) return true;
        for (const tSave& queued : queue_)
            if (queued.file == file) return true;
        return false;
    }

    void Run() {
        std::unique_lock lock(mutex_);
        while (!queue_.empty()) {
            tSave save = std::move(queue_.front());
            queue_.pop_front();
            writing_ = save.file;
            lock.unlock();
            std::string why;
            if (!WriteVarFile(save.file, save.text, &why)) RunningLog(save.failure + why);
            lock.lock();
            writing_.clear();
            written_.notify_all();
        }
        running_ = false;
        written_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable written_;
    std::deque<tSave> queue_;
    std::string writing_;
    bool running_ = false;
};

tVarFileWriter& VarFileWriter() {
    static auto* writer = new tVarFileWriter;
    return *writer;
}

// Kept for the process's life, like the writer: a save may be counted while the program ends.
struct tSaveCounts {
    std::mutex lock;
    std::unordered_map<std::string, uint64_t> byFile;
};

tSaveCounts& SaveCounts() {
    static auto* counts = new tSaveCounts;
    return *counts;
}

void CountSave(const std::string& fileName) {
    tSaveCounts& c = SaveCounts();
    const std::lock_guard lock(c.lock);
    ++c.byFile[fileName];
}

}  // namespace

uint64_t VarFileSaves(const std::string& fileName) {
    tSaveCounts& c = SaveCounts();
    const std::lock_guard lock(c.lock);
    const auto it = c.byFile.find(fileName);
    return it == c.byFile.end() ? 0 : it->second;
}

bool SaveVarFile(const std::string& fileName, tVarList& vars, std::string* why) {
    if (vars.Empty()) return true;
    CountSave(fileName);
    return WriteVarFile(fileName, VarFileText(fileName, vars), why);
}

void SaveVarFileLater(const std::string& fileName, tVarList& vars, std::string failure) {
    if (vars.Empty()) return;
    CountSave(fileName);
    VarFileWriter().Add(fileName, VarFileText(fileName, vars), std::move(failure));
}

void WaitForVarFileSaves(const std::string& fileName) { VarFileWriter().Wait(fileName); }

}  // namespace tavrix::runtime
