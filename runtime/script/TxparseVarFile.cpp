// Variable files: one variable a line, "Name 'value'" and an optional "CONST".
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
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

// Lines of a text ended by CR LF, LF or CR; a last line without an end counts too.
void SplitLines(const std::string& data, std::vector<std::string>& lines) {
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
}

bool ReadAllLines(const std::string& fileName, std::vector<std::string>& lines) {
    std::string data;
    int err = 0;
    if (!ReadProjectFile(fileName, data, err)) return false;
    SplitLines(data, lines);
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

namespace {

// A character given by its code after a closing quote ("#13"); false, i unchanged, when what
// follows is no such code.
bool ReadCharCode(std::string_view s, size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '#') return false;
    size_t j = i + 1;
    unsigned code = 0;
    while (j < s.size() && j - i <= 3 && s[j] >= '0' && s[j] <= '9') code = code * 10 + static_cast<unsigned>(s[j++] - '0');
    if (j == i + 1 || code > 255) return false;
    out.push_back(static_cast<char>(code));
    i = j;
    return true;
}

// One field from i, as GetQuotedField reads it, except that a quoted field goes on where its
// closing quote is followed by a second quote (one quote of the value) or by "#" and a code
// (that character), then by a further quoted piece: how a value holding quotes or line ends
// is written. A field the old writer wrote reads as it always did.
std::string ReadField(std::string_view s, size_t& i) {
    std::string value;
    if (s[i] != '\'') {
        const size_t j = s.find_first_of(" '", i);
        const size_t end = j == std::string_view::npos ? s.size() : j;
        value.assign(s.substr(i, end - i));
        i = end;
        return value;
    }
    size_t from = i + 1;
    while (true) {
        const size_t close = s.find('\'', from);
        if (close == std::string_view::npos) {
            value.append(s.substr(from));
            i = s.size();
            return value;
        }
        value.append(s.substr(from, close - from));
        size_t next = close + 1;
        if (next < s.size() && s[next] == '\'') {
            value.push_back('\'');
            from = next + 1;
            continue;
        }
        bool coded = false;
        while (ReadCharCode(s, next, value)) coded = true;
        if (coded && next < s.size() && s[next] == '\'') {
            from = next + 1;
            continue;
        }
        i = next;
        return value;
    }
}

}  // namespace

bool ReadVarFileLine(std::string_view line, tVarFileLine& out) {
    std::string fields[3];
    int n = 0;
    for (size_t i = 0; i < line.size() && n < 3;) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        fields[n++] = ReadField(line, i);
    }
    if (fields[0].empty()) return false;
    out.Name = std::move(fields[0]);
    out.Value = std::move(fields[1]);
    out.Const = EqualsIgnoringCase(fields[2], "CONST");
    return true;
}

std::string QuoteVarValue(std::string_view value) {
    std::string out = "'";
    bool quoted = true;
    for (char c : value) {
        const bool lineEnd = c == '\r' || c == '\n';
        if (lineEnd == quoted) out.push_back('\'');  // a quoted piece ends or begins
        quoted = !lineEnd;
        if (lineEnd) out += c == '\r' ? "#13" : "#10";
        else if (c == '\'') out += "''";
        else out.push_back(c);
    }
    if (quoted) out.push_back('\'');
    return out;
}

std::string VarFileLine(const std::string& name, std::string_view value, bool isConst) {
    return name + " " + QuoteVarValue(value) + (isConst ? " CONST" : "");
}

std::string GlobalVarFileName(std::string_view name) { return ChangeFileExtension(UpperAscii(name), ".GLO"); }

int LoadVarFile(const std::string& fileName, tVarList& vars, bool clearFirst, std::vector<std::string>* refused) {
    WaitForVarFileSaves(fileName);
    std::vector<std::string> lines;
    if (!ReadVarFileLines(fileName, lines)) return -1;
    if (clearFirst) vars.FreeAll();
    std::vector<std::string> said = ApplyVarFileLines(lines, vars);
    if (refused) *refused = std::move(said);
    return static_cast<int>(lines.size());
}

bool ReadVarFileLines(const std::string& fileName, std::vector<std::string>& lines) {
    lines.clear();
    return ReadAllLines(fileName, lines);
}

std::vector<std::string> ApplyVarFileLines(const std::vector<std::string>& lines, tVarList& vars) {
    std::vector<std::string> refused;
    tVarFileLine line;
    for (const std::string& text : lines) {
        if (!ReadVarFileLine(text, line)) continue;
        const std::string& name = line.Name;
        tVar* v = nullptr;
        if (!line.Const) {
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
        if (tIntVar* iv = AsIntVar(v)) {
            int64_t x = 0;
            iv->Value = ParseDelphiInt64(line.Value, x) ? x : 0;
        } else if (tStrVar* sv = AsStrVar(v)) {
            // Never taken cut: the variable keeps what it held, and the caller says so.
            if (!sv->Value.Set(line.Value)) refused.push_back(TextTooLarge(line.Value.size(), "Variable " + name));
        }
    }
    return refused;
}

namespace {

// The value a variable is saved with; false for a kind never saved (lists).
bool SavedValue(const tVar& v, std::string& value) {
    if (v.Class() == VarClass::Int) value = fmt::format("{}", static_cast<const tIntVar&>(v).Value);
    else if (v.Class() == VarClass::Str) value = static_cast<const tStrVar&>(v).Value;
    else return false;
    return true;
}

std::string VarFileText(tVarList& vars) {
    std::string text, value;
    for (const tVar& v : vars)
        if (SavedValue(v, value)) text += VarFileLine(v.Name, value, v.IsConst) + "\r\n";
    return text;
}

// One line a save changes: the value the file held when the list last read or wrote it (none:
// no such line), and the line written in its place.
struct tVarFileChange {
    std::string upperName;
    std::optional<std::string> before;
    std::string line;
};

std::optional<std::string> ValueInLine(const std::string& text) {
    tVarFileLine line;
    if (!ReadVarFileLine(text, line)) return std::nullopt;
    return std::move(line.Value);
}

// The file as it is now with the changes put in where it still holds what the list knew;
// false when it cannot be read (a missing file is written whole). kept: the names left.
bool MergeVarFile(const std::string& fileName, const std::vector<tVarFileChange>& changes, const std::string& whole,
                  std::string& text, std::string& why, std::vector<std::string>& kept) {
    std::string bytes;
    int err = 0;
    if (!ReadProjectFile(fileName, bytes, err)) {
        if (err != ENOENT) {
            why = FileErrorText(err, fileName);
            return false;
        }
        text = whole;
        return true;
    }
    std::vector<std::string> lines;
    SplitLines(bytes, lines);
    std::unordered_map<std::string, size_t> at;  // the last line of a name is the one a load keeps
    tVarFileLine parsed;
    for (size_t i = 0; i < lines.size(); ++i)
        if (ReadVarFileLine(lines[i], parsed)) at[UpperAscii(parsed.Name)] = i;
    for (const tVarFileChange& c : changes) {
        const auto found = at.find(c.upperName);
        const std::optional<std::string> now =
            found == at.end() ? std::nullopt : ValueInLine(lines[found->second]);
        if (now != c.before) {
            kept.push_back(c.upperName);
        } else if (found != at.end()) {
            lines[found->second] = c.line;
        } else {
            at[c.upperName] = lines.size();
            lines.push_back(c.line);
        }
    }
    text.clear();
    for (const std::string& l : lines) text += l + "\r\n";
    return true;
}

bool WriteVarFile(const std::string& fileName, const std::string& text, std::string* why) {
    // Written beside the file and renamed over it: a crash or a full disk leaves the old one.
    platform::ReplacingFile f;
    if (f.open(fileName, 0666) && f.write(text) && f.commit()) return true;
    platform::debugf("variable file {}: not saved: {}", fileName, f.errorText());
    if (why) *why = f.errorText();
    return false;
}

// A save handed over. A merging save (changes given) reads the file first; failure leads the
// words of a save that fails, said those of what a merging save keeps.
struct tSave {
    std::string file, text, failure, said;
    bool merge = false;
    std::vector<tVarFileChange> changes;

    // A newer save of the same file in place of this one, not yet begun: a name both change
    // keeps what the file held before the first.
    void TakeOver(tSave&& newer) {
        if (merge && newer.merge) {
            for (tVarFileChange& c : newer.changes) {
                const auto same = std::find_if(changes.begin(), changes.end(),
                                               [&](const tVarFileChange& o) { return o.upperName == c.upperName; });
                if (same == changes.end()) changes.push_back(std::move(c));
                else same->line = std::move(c.line);
            }
            newer.changes = std::move(changes);
        }
        *this = std::move(newer);
    }
};

// False when the file was not written: a merging save is then tried again with the next one.
bool WriteSave(const tSave& save) {
    std::string why;
    if (!save.merge) {
        if (!WriteVarFile(save.file, save.text, &why)) RunningLog(save.failure + why);
        return true;
    }
    std::string text;
    std::vector<std::string> kept;
    if (!MergeVarFile(save.file, save.changes, save.text, text, why, kept)) {
        RunningLog(save.said + save.file + " cannot be read: " + why + "; nothing saved, the file is left as it is");
        return false;
    }
    for (const std::string& name : kept)
        RunningLog(save.said + save.file + ": " + name +
                   " was changed in the file since it was read: the file's value is kept, this one is not saved");
    if (kept.size() == save.changes.size()) return true;
    if (WriteVarFile(save.file, text, &why)) return true;
    RunningLog(save.failure + why);
    return false;
}

// The one thread that writes handed-over saves, started while there are any. Never destroyed:
// a save may still be written while the process ends.
class tVarFileWriter {
public:
    void Add(tSave save) {
        std::lock_guard lock(mutex_);
        if (const auto failed = failed_.find(save.file); failed != failed_.end() && save.merge) {
            // What a failed save did not write goes with this one.
            tSave earlier = std::move(failed->second);
            failed_.erase(failed);
            earlier.TakeOver(std::move(save));
            save = std::move(earlier);
        }
        bool replaced = false;
        for (tSave& queued : queue_) {
            if (queued.file != save.file) continue;
            queued.TakeOver(std::move(save));
            replaced = true;
            break;
        }
        if (!replaced) queue_.push_back(std::move(save));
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
    // A save that failed goes with the next of its file, one queued already or the next one.
    void Retry(tSave failed) {
        for (tSave& queued : queue_) {
            if (queued.file != failed.file) continue;
            failed.TakeOver(std::move(queued));
            queued = std::move(failed);
            return;
        }
        failed_.insert_or_assign(failed.file, std::move(failed));
    }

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
            const bool written = WriteSave(save);
            lock.lock();
            if (!written) Retry(std::move(save));
            writing_.clear();
            written_.notify_all();
        }
        running_ = false;
        written_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable written_;
    std::deque<tSave> queue_;
    std::unordered_map<std::string, tSave> failed_;  // by file, until its next save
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
    return WriteVarFile(fileName, VarFileText(vars), why);
}

void SaveVarFileLater(const std::string& fileName, tVarList& vars, std::string failure) {
    if (vars.Empty()) return;
    CountSave(fileName);
    VarFileWriter().Add({fileName, VarFileText(vars), std::move(failure), {}, false, {}});
}

void tVarFileBase::Read(const std::vector<std::string>& lines) {
    byName_.clear();
    tVarFileLine line;
    for (const std::string& text : lines) {
        if (!ReadVarFileLine(text, line)) continue;
        const bool tooLarge = line.Value.size() > MaxStringBytes;
        byName_[UpperAscii(line.Name)] = {tooLarge ? std::string() : std::move(line.Value), tooLarge};
    }
}

void SaveVarFileChangesLater(const std::string& fileName, tVarList& vars, tVarFileBase& base, std::string said,
                             std::string failure) {
    tSave save{fileName, VarFileText(vars), std::move(failure), said, true, {}};
    std::string value;
    for (const tVar& v : vars) {
        if (!SavedValue(v, value)) continue;
        auto known = base.byName_.find(v.UpperName);
        if (known != base.byName_.end() && known->second.tooLarge) {
            RunningLog(said + fileName + ": " + v.Name +
                       ": the file holds a text over the bound for it, which is kept; this value is not saved");
            continue;
        }
        if (known != base.byName_.end() && known->second.value == value) continue;
        std::optional<std::string> before;
        if (known != base.byName_.end()) before = known->second.value;
        save.changes.push_back({v.UpperName, std::move(before), VarFileLine(v.Name, value, v.IsConst)});
        base.byName_[v.UpperName] = {value, false};
    }
    if (save.changes.empty()) return;
    CountSave(fileName);
    VarFileWriter().Add(std::move(save));
}

void WaitForVarFileSaves(const std::string& fileName) { VarFileWriter().Wait(fileName); }

}  // namespace tavrix::runtime
