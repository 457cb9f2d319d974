// The extended variable list: aliases, computed system variables and list variables.
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "EngineLoop.h"
#include "ProjectFiles.h"
#include "RunningLog.h"
#include "ScriptState.h"
#include "TxparseVars.h"
#include "tavrix/platform/Debug.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/Sync.h"
#include "txRecDef.h"

namespace tavrix::runtime {

namespace {

// The pointers refer to string literals, so rows can be copied freely and stay valid for the whole
// run.
struct AliasRow {
    const char* target;
    std::vector<const char*> aliases;
};

// Built once on first use; the lookup map and the printable list both derive from it, so a new
// alias needs an entry here only.
const std::vector<AliasRow>& AliasRows() {
    static const std::vector<AliasRow> rows = {
        {"QX_RecordAbort$", {"QX_LastDTMF$"}},
        {"QX_Error", {"Error", "Fehler"}},
        {"QX_Time$", {"Time$", "Zeit$"}},
        {"QX_TempStr$", {"TempStr$"}},
        {"QX_Date$", {"Date$", "Datum$"}},
        {"QX_CallingNum$", {"Caller$", "Anrufer$"}},
        {"QX_CalledNum$", {"Called$", "Rufnummer$"}},
        {"QX_FaxStationID$", {"StationID$", "Faxkennung$"}},
        {"QX_FaxPages", {"FaxPagesSent", "FaxSeitenGesendet"}},
        {"QX_FaxBaudrate", {"FaxBaudrate"}},
        {"QX_Charges", {"Charges", "Gebuehren"}},
        {"QX_Duration", {"Duration", "Dauer"}},
        {"QX_Line", {"Line", "Leitung"}},
        {"QX_LineActive", {"LineAktiv", "LineActive"}},
        {"QX_Day", {"Day", "Tag"}},
        {"QX_Hour", {"Hour", "Stunde"}},
        {"QX_Minute", {"Minute"}},
        {"QX_Second", {"Second", "Sekunde"}},
        {"QX_RedirNum$", {"Redirecting$", "UmlenkNr$"}},
        {"QX_RedirReason", {"RedirReason", "UmlenkGrund"}},
        {"QX_RecordLength", {"RecordLength", "AufnahmeDauer"}},
        {"QX_RecordAbort", {"RecordAbort", "AufnahmeEnde"}},
        {"QX_BearerService", {"BearerService", "AnrufService"}},
        {"QX_Transferred$", {"Transferred$", "VermitteltNr$"}},
        {"QX_ConnectedNum$", {"Connected$", "VerbundeneNummer$"}},
        {"QX_German", {"German", "Deutsch"}},
        {"QX_English", {"English", "Englisch"}},
        {"QX_ProjectDir$", {"ProjectDir$", "ProjektDir$"}},
        {"QX_VoiceDir$", {"VoiceDir$"}},
        {"QX_ChannelID", {"ChannelID"}},
        {"QX_ControllerID", {"ControllerID"}},
        {"QX_Cause", {"Cause"}},
        {"QX_LinesUsed", {"LinesUsed"}},
        {"QX_TotalLines", {"TotalLines"}},
        {"QX_Instance", {"Instance"}},
    };
    return rows;
}

// Upper-case alias -> target.
const std::unordered_map<std::string, std::string>& AliasMap() {
    static const std::unordered_map<std::string, std::string> map = [] {
        std::unordered_map<std::string, std::string> m;
        // emplace keeps an existing key, so if two rows named the same alias, the earlier row
        // would win.
        for (const AliasRow& row : AliasRows())
            for (const char* alias : row.aliases) m.emplace(UpperAscii(alias), row.target);
        return m;
    }();
    return map;
}

enum class Computed { None, Time, Date, Duration, TempStr, LineActive, LinesUsed, LocalStarts,
                      GlobalStarts, UpTime, OnlineTime, SystemTime };

// Exact lookup: the name must already be upper-case. "QX_TIME$" gives Time, while "QX_Time$" or
// the bare alias "TIME$" gives None.
Computed ComputedKind(const std::string& upperName) {
    static const std::unordered_map<std::string, Computed> kinds = {
        {"QX_TIME$", Computed::Time},           {"QX_DATE$", Computed::Date},
        {"QX_DURATION", Computed::Duration},    {"QX_TEMPSTR$", Computed::TempStr},
        {"QX_LINEACTIVE", Computed::LineActive}, {"QX_LINESUSED", Computed::LinesUsed},
        {"QX_LOCALSTARTS", Computed::LocalStarts}, {"QX_GLOBALSTARTS", Computed::GlobalStarts},
        {"QX_UPTIME", Computed::UpTime},        {"QX_ONLINETIME", Computed::OnlineTime},
        {"QX_SYSTEMTIME", Computed::SystemTime},
    };
    const auto it = kinds.find(upperName);
    return it == kinds.end() ? Computed::None : it->second;
}

// Whole seconds between two moments; a full count, not only the time of day, so a service up
// for three days reports three days.
int64_t SecondsBetween(platform::Clock::SystemTime from, platform::Clock::SystemTime to) {
    // The cast cuts toward zero, so 59.9 seconds count as 59. A `from` later than `to`, as after
    // the clock is set back, gives a negative count.
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

constexpr int64_t FileTimeEpochOffsetMs = 11644473600000LL;  // 1601-01-01 to 1970-01-01

// A variable that is not an integer variable is left untouched.
void SetInt(tVar& v, int64_t value) {
    if (tIntVar* iv = AsIntVar(&v)) iv->Value = value;
}

void SetStr(tVar& v, std::string value) {
    // Computed values are a few bytes: never refused.
    if (tStrVar* sv = AsStrVar(&v); sv && !sv->Value.Set(std::move(value))) sv->Value.Clear();
}

}  // namespace

tVarListExt::tVarListExt(const platform::Clock& clock) : clock_(clock) {}


// Copies the variables and the values behind the pointers, so later changes to the source's
// counters do not show in the copy. Values that depend on the clock are still worked out at each
// lookup: with a call start set, QX_Duration goes on counting in the copy.
std::unique_ptr<tVarListExt> tVarListExt::Snapshot() const {
    auto copy = std::make_unique<tVarListExt>(clock_);
    for (const tVar& v : *this)
        if (std::unique_ptr<tVar> c = CopyOfVar(v)) copy->InsertVar(std::move(c), v.Level, v.IsConst);
    // The copied readings live in a block that the new list holds itself; its pointers lead into
    // this block and not to the source's data.
    auto& own = *(copy->own_ = std::make_unique<tReadValues>());
    // Without a call start the pointer is not set, because a zero moment would make QX_Duration
    // count from the clock's epoch. The counters below can simply become 0, which is what Refresh
    // reports for a missing one.
    if (CallStart) {
        own.callStart = *CallStart;
        copy->CallStart = &own.callStart;
    }
    own.linesUsed = LinesUsed ? *LinesUsed : 0;
    own.globalStarts = GlobalStarts ? *GlobalStarts : 0;
    own.localStarts = LocalStarts ? *LocalStarts : 0;
    copy->LinesUsed = &own.linesUsed;
    copy->GlobalStarts = &own.globalStarts;
    copy->LocalStarts = &own.localStarts;
    if (OnlineTime) {
        own.onlineTime = *OnlineTime;
        copy->OnlineTime = &own.onlineTime;
    }
    copy->LineActive = LineActive;
    copy->ProgramStart = ProgramStart;
    return copy;
}

// Entries read "Anrufer$=QX_CallingNum$", in the spelling of the table, sorted without regard to
// case.
const std::vector<std::string>& tVarListExt::AliasList() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> l;
        for (const AliasRow& row : AliasRows())
            for (const char* alias : row.aliases) l.push_back(std::string(alias) + "=" + row.target);
        std::sort(l.begin(), l.end(), [](const std::string& a, const std::string& b) {
            return UpperAscii(a) < UpperAscii(b);
        });
        return l;
    }();
    return list;
}

// "zeit$" gives "QX_Time$"; a name that is no alias comes back unchanged. In that case the result
// views the caller's own characters and lives no longer than they do. A level suffix must be
// removed beforehand, since the table holds bare names.
std::string_view tVarListExt::ResolveAlias(std::string_view name) {
    const auto& map = AliasMap();
    const auto it = map.find(UpperAscii(name));
    return it == map.end() ? name : std::string_view(it->second);
}

bool tVarListExt::IsComputed(std::string_view upperName) {
    return ComputedKind(std::string(upperName)) != Computed::None;
}

// Looking a variable up is what brings a computed value up to date, so a lookup can have an
// effect: finding QX_TempStr$ may use up a name.
tVar* tVarListExt::FindVarAt(std::string_view name, int level) {
    tVar* v = PlainFindVarAt(ResolveAlias(name), level);
    if (v) Refresh(*v);
    return v;
}

// An overlong name never becomes a list variable here; the base class decides what happens to it.
std::unique_ptr<tVar> tVarListExt::MakeVar(std::string_view name) const {
    if (name.size() <= MaxVarNameLength && IsListVarName(name)) return std::make_unique<tStrLstVar>(name);
    return tVarList::MakeVar(name);
}

tVar* tVarListExt::GetVar(std::string_view name, int level, bool& isConst) {
    // An alias is never a variable of its own: create under the system variable's name.
    const bool exact = HasLevelSuffix(name);
    // A copy is needed because the suffix is appended to it. "Zeit$\N" is looked up as "Zeit$" and
    // goes on as "QX_Time$\N".
    std::string target(ResolveAlias(DropLevelSuffix(name)));
    if (exact) target += "\\N";
    // List names are created only without the suffix.
    if (exact && IsListVarName(DropLevelSuffix(target))) {
        // With the suffix a list variable is only looked up, so the result may be null. isConst is
        // written only when the variable sits at exactly the requested level; otherwise the
        // caller's value stays.
        tVar* found = FindVarAt(DropLevelSuffix(target), level);
        if (found && found->Level == level) isConst = found->IsConst;
        return found;
    }
    return tVarList::GetVar(target, level, isConst);
}

// Resolving first keeps an alias from becoming a second variable: "Fehler" creates QX_Error.
tVar* tVarListExt::NewVar(std::string_view name, int level, bool isConst) {
    return tVarList::NewVar(ResolveAlias(name), level, isConst);
}

namespace {

// Names drawn in advance for the current thread, or null when none were handed over. The queue
// belongs to whoever handed it over.
thread_local std::deque<std::string>* tHandedTempStrs = nullptr;

// Handed names go out in the order they were drawn. With two in the queue, a third draw falls
// through to the shared counter.
std::string TakeTempStr() {
    std::deque<std::string>* handed = tHandedTempStrs;
    if (handed == nullptr || handed->empty()) return NextTempStr();
    std::string name = std::move(handed->front());
    handed->pop_front();
    return name;
}

}  // namespace

// The previous queue is remembered, so these objects can be nested. The queue passed in must
// outlive the object.
HandedTempStrs::HandedTempStrs(std::deque<std::string>& drawn) : before_(std::exchange(tHandedTempStrs, &drawn)) {}

// Must run on the thread that constructed the object, and in reverse order when nested, because
// the pointer is kept per thread.
HandedTempStrs::~HandedTempStrs() { tHandedTempStrs = before_; }

// Counts by text alone, without evaluating: TempStr$ + QX_TempStr$ gives 2, while "TempStr$" in
// quotes and MyTempStr$ give 0.
size_t TempStrDrawsIn(std::string_view expression) {
    constexpr std::string_view kName = "TEMPSTR$";
    constexpr std::string_view kPrefix = "QX_";
    size_t draws = 0;
    bool quoted = false;
    for (size_t i = 0; i < expression.size(); ++i) {
        // A doubled quote inside a string toggles twice and so leaves the state as it was.
        if (expression[i] == '"') quoted = !quoted;
        if (quoted || !EqualsIgnoringCase(expression.substr(i, kName.size()), kName)) continue;
        size_t start = i;
        // Steps back over the prefix so that the character before the whole name is tested.
        // Otherwise the underscore of QX_ would make every prefixed name look like the tail of a
        // longer one.
        if (start >= kPrefix.size() && EqualsIgnoringCase(expression.substr(start - kPrefix.size(), kPrefix.size()), kPrefix))
            start -= kPrefix.size();
        // Together with the loop's own increment this continues right after the name.
        i += kName.size() - 1;
        // A name at the very start counts as preceded by a blank. The cast is needed because
        // isalnum is undefined for negative char values.
        const auto before = static_cast<unsigned char>(start == 0 ? ' ' : expression[start - 1]);
        if (std::isalnum(before) == 0 && before != '_') ++draws;
    }
    return draws;
}

// Writes the current value into the variable itself. Ordinary variables are left alone, and a
// number whose source is not set reads as 0.
void tVarListExt::Refresh(tVar& v) {
    using namespace std::chrono;
    switch (ComputedKind(v.UpperName)) {
    case Computed::None: return;
    case Computed::Time: {
        const std::tm t = platform::toLocalTm(clock_.utcNow());
        // Fixed width with leading zeros: 9:05:07 becomes "090507".
        SetStr(v, fmt::format("{:02}{:02}{:02}", t.tm_hour, t.tm_min, t.tm_sec));
        return;
    }
    case Computed::Date: {
        const std::tm t = platform::toLocalTm(clock_.utcNow());
        // tm_year counts from 1900 and tm_mon from 0, so 124, 0 and 5 become "20240105".
        SetStr(v, fmt::format("{:04}{:02}{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday));
        return;
    }
    case Computed::Duration:
        SetInt(v, CallStart ? SecondsBetween(*CallStart, clock_.utcNow()) : 0);
        return;
    // When the effect is not allowed, the variable keeps the text it had.
    case Computed::TempStr:
        // A name drawn is gone from the counter: an evaluation given up draws none.
        if (NoteEvaluationEffect()) SetStr(v, TakeTempStr());
        return;
    case Computed::LineActive: SetInt(v, LineActive); return;
    case Computed::LinesUsed: SetInt(v, LinesUsed ? *LinesUsed : 0); return;
    case Computed::LocalStarts: SetInt(v, LocalStarts ? *LocalStarts : 0); return;
    case Computed::GlobalStarts: SetInt(v, GlobalStarts ? *GlobalStarts : 0); return;
    case Computed::UpTime:
        SetInt(v, ProgramStart ? SecondsBetween(*ProgramStart, clock_.utcNow()) : 0);
        return;
    case Computed::OnlineTime:
        SetInt(v, OnlineTime ? duration_cast<seconds>(*OnlineTime).count() : 0);
        return;
    case Computed::SystemTime:
        // Milliseconds since 1601: the moment 1970-01-01 00:00 UTC reads as 11644473600000.
        SetInt(v, duration_cast<milliseconds>(clock_.utcNow().time_since_epoch()).count() + FileTimeEpochOffsetMs);
        return;
    }
}

// ---- The temp-name counter ---------------------------------------------------------------

namespace {

// 16777216 values, 000000 to FFFFFF: exactly what six hex digits can show.
constexpr int64_t kTempStrSpan = 0x1000000;
// Claims kept behind the newest one: far more than draws that can overlap.
constexpr int64_t kKeptClaims = 256;

std::string ClaimFile(const std::string& folder, int64_t value) { return fmt::format("{}/{:06X}", folder, value); }

// The first value from `value` on that no draw of any process holds: each value is claimed by
// creating a file of its own exclusively, so processes never wait for each other. -1 with errno
// when the claims folder takes no file.
int64_t Claim(const std::string& folder, int64_t value) {
    // Gives up after 4096 taken values in a row; after FFFFFF the search goes on at 000000.
    for (int64_t tries = 0; tries < 16 * kKeptClaims; ++tries, value = (value + 1) % kTempStrSpan) {
        // O_CREAT with O_EXCL lets exactly one process create the file. Its existence is the
        // claim; nothing is written to it.
        const int fd = ::open(ClaimFile(folder, value).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (fd >= 0) {
            ::close(fd);
            std::error_code ec;
            // Drops the claim 256 places back so the folder does not keep growing. Adding the span
            // first keeps the number from going negative: for value 5 the file removed is FFFF05.
            // A failed removal is ignored.
            std::filesystem::remove(ClaimFile(folder, (value + kTempStrSpan - kKeptClaims) % kTempStrSpan), ec);
            return value;
        }
        // Only an existing file means the value is taken; with any other error, trying further
        // values would not help.
        if (errno != EEXIST) return -1;
    }
    // Gives the caller a definite reason to report once the tries are used up.
    errno = EEXIST;
    return -1;
}

// A trouble of the counter goes to the running log once, until another one comes.
void SayCounterTrouble(std::string& said, const std::string& text) {
    // A draw without trouble forgets the last text, so the same trouble is logged again if it
    // returns later.
    if (text.empty()) said.clear();
    if (text.empty() || text == said) return;
    said = text;
    RunningLog("QX_TempStr$: " + text);
}

}  // namespace

// Reads the last value, takes the next one, claims it, saves it and returns it as six hex digits.
// Trouble with the files is logged, but a name is still returned.
std::string NextTempStr() {
    // Declared ahead of the lock, so it is destroyed only after the mutex has been released.
    ScriptStateUnlocked unlocked;
    // Threads of this process take turns for a read and a replace of a small file; a value
    // another process drew in the meantime is passed over by its claim.
    static std::mutex mu;
    // The value this process drew last, -1 before the first draw; guarded by the mutex, like the
    // text below.
    static int64_t lastDrawn = -1;
    static std::string said;
    std::lock_guard lock(mu);
    const std::string path = NativeFilePath(DataDir + "commisc\\tempctr.txt");
    const std::string claims = path + ".claims";
    std::error_code ec;
    // The error is not checked here: a folder that could not be made shows up as a failed claim
    // below.
    std::filesystem::create_directories(claims, ec);
    tVarList counter;
    const bool read = LoadVarFile(path, counter, false) >= 0;
    struct stat st {};
    // lstat looks at the entry itself, so a link with no target does not count as missing. Only
    // ENOENT does; any other error is treated as unreadable.
    const bool missing = !read && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    bool isConst = false;
    tIntVar* tmp = nullptr;
    int64_t value = 0;
    std::string trouble;
    if (read) {
        // Must be asked before GetVar, which creates the variable: a new counter starts at 0,
        // whereas a stored 41 continues with 42.
        const bool existed = counter.FindVar("TmpInt") != nullptr;
        tmp = AsIntVar(counter.GetVar("TmpInt", 0, isConst));
        value = existed && tmp ? tmp->Value + 1 : 0;
    } else if (missing) {
        // A new round from 0; a value of the old one drawn a moment ago is still passed over.
        tmp = AsIntVar(counter.GetVar("TmpInt", 0, isConst));
    } else {
        // Never overwritten while it cannot be read: the names go on from this process's own.
        trouble = path + " cannot be read; it is left as it is";
        value = lastDrawn + 1;
    }
    // Wraps after FFFFFF and also catches a stored number outside the range.
    if (value < 0 || value >= kTempStrSpan) value = 0;
    const int64_t claimed = Claim(claims, value);
    if (claimed < 0) {
        trouble = "no name can be claimed in " + claims + ": " + std::strerror(errno) +
                  "; names are unique in this program only";
        // Without claims only this process's own order keeps its names apart.
        if (lastDrawn >= 0 && value <= lastDrawn) value = (lastDrawn + 1) % kTempStrSpan;
    } else {
        // The claim may lie further on: if 42 is taken and 43 is free, 43 is saved and returned.
        value = claimed;
    }
    // Null when the file could not be read, which is what keeps that file from being overwritten.
    if (tmp) {
        tmp->Value = value;
        std::string why;
        if (!SaveVarFile(path, counter, &why))
            trouble += (trouble.empty() ? "" : "; ") + std::string("the counter ") + path + " cannot be saved: " + why;
    }
    // Called on every draw, also with an empty text, since that resets the remembered trouble.
    SayCounterTrouble(said, trouble);
    lastDrawn = value;
    return fmt::format("{:06X}", value);
}

namespace {
// Not owned; null means that paths are mapped from the current directory.
std::atomic<const platform::PathMapper*> gPathMapper{nullptr};
}

// The mapper must stay alive for as long as any thread may still be using it.
void SetScriptPathMapper(const platform::PathMapper* mapper) { gPathMapper = mapper; }

namespace {

// A path the mapper did not take is used as written, except one that climbs above the base
// folder or leads to the secrets store: that gives no path at all (every file operation on ""
// fails).
std::string Unmapped(std::string_view storedPath, const platform::Status& why) {
    // The one refusal that leaves no entry in the running log.
    if (why.code() == EACCES) return {};
    if (why.code() == platform::kSecretsRefused || platform::reachesSecretsStore(storedPath)) {
        RunningLog(why.code() == platform::kSecretsRefused
                       ? why.message()
                       : "path: \"" + std::string(storedPath) + "\" leads to the service's secrets store");
        return {};
    }
    return std::string(storedPath);
}

}  // namespace

// An empty result means the path was refused, so callers must not take it for a usable file name.
std::string NativeFilePath(std::string_view storedPath) {
    std::string native;
    // Loaded once, so the pointer tested is also the one used, even if another thread sets a new
    // mapper in between.
    if (const platform::PathMapper* mapper = gPathMapper.load()) {
        const platform::Status st = mapper->toNative(storedPath, native);
        return st.ok() ? native : Unmapped(storedPath, st);
    }
    char cwd[4096];
    // Built anew on each call and so follows a change of the current directory; "/" stands in when
    // that directory cannot be determined or does not fit the buffer.
    const platform::PathMapper fallback(::getcwd(cwd, sizeof cwd) ? cwd : "/");
    const platform::Status st = fallback.toNative(storedPath, native);
    return st.ok() ? native : Unmapped(storedPath, st);
}

}  // namespace tavrix::runtime
