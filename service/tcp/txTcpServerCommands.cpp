// The command server's commands: selection, login check and the 25 commands.
#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>

#include "ParserVars.h"
#include "oisdn32.h"
#include "txLine.h"
#include "txLinePreparation.h"
#include "txServel.h"
#include "txServelProcess.h"
#include "txServiceConfig.h"
#include "txTcpServer.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

using Reply = std::vector<std::string>;

// The first word of an entry, up to its first blank, is also the name Help looks for in its
// argument, so an entry must begin with the command's name followed by a blank. "shutdown" has no
// entry, so "help" does not list it and "help shutdown" gets the error answer.
const char* const kHelp[] = {
    "active        shows the currently running projects",
    "callers       shows the amount of callers",
    "clients       shows tcp/ip-clients connected",
    "controllers   shows the controllers available and the enabled lines",
    "event         sends an event to a running project",
    "exit          terminates the connection",
    "getvar        reads a variable of a running project",
    "group         adds or removes this client to/from popup-groups",
    "help          shows list of commands",
    "login         login for this client under certain username and password",
    "logout        logout of this client",
    "message       sends a message to other connected clients",
    "popup         enables or disables popup messages for this client",
    "projects      shows the configured projects",
    "quit          terminates the connection",
    "reload        reloads all configured projects",
    "server        enables or disables the function of Tavrix ",
    "setvar        sets a variable of a running project",
    "start         starts an active project",
    "stop          stops a running project",
    "stopall       stops all running projects ",
    "trace         enables or disables trace-messages",
    "uptime        shows the time the server has been online",
    "usetime       shows the amount of time all projects have been online",
};

// The order decides: Run takes the first keyword that occurs anywhere in the typed command.
// "stopall" has to stand before "stop", since it contains it; the other way round "stopall" would
// be run as "stop". Check a new keyword against the ones before and after it for the same overlap.
const char* const kKeywords[] = {"help",     "exit",     "quit",   "uptime",  "usetime",
                                 "callers",  "controllers", "active", "stopall", "projects",
                                 "start",    "message",  "shutdown", "clients", "stop",
                                 "event",    "getvar",   "setvar", "reload",  "trace",
                                 "server",   "popup",    "login",  "logout",  "group"};
// Commands Run lets through without a login. A command not named here is refused to such a client
// before its own code is reached, so a new command needs a login unless it is added.
const char* const kWithoutLogin[] = {"help", "exit", "quit", "clients", "message", "login",
                                     "logout"};

const char* const kOnOff = "ERROR - you must specify \"on\" or \"off\" as subcommand";
// Not for shutdown alone: StopAll and Stop use it, and GetVar and SetVar answer with it when their
// engine step does not run.
const char* const kShutdownFailed = "ERROR - project-shutdown failed";
// The answer of most engine commands when OnEngine returns false; the locals their function was to
// fill are then not used.
const char* const kEngineBusy = "ERROR - service not responding";

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 may have.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
bool Contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }
// Order for a set that ignores case: "Sales" and "sales" are equivalent under it, so Group counts
// them as one.
bool NoCaseLessThan(const std::string& a, const std::string& b) { return Lower(a) < Lower(b); }

// Blanks and commas separate tokens; a double-quoted token keeps both ("" is a quote inside).
std::vector<std::string> Tokenize(const std::string& line) {
    // Examples: `a, b` gives two tokens; `a,,b` gives three with an empty one between; `a,` gives
    // "a" and an empty token; trailing blanks add none. A leading comma makes the first token
    // empty, which Run treats as an empty line.
    std::vector<std::string> out;
    size_t i = 0;
    // Control characters count as blanks too. The cast keeps bytes above 127, such as those of
    // UTF-8 text, from being negative and so taken for blanks.
    const auto blank = [&](size_t k) { return static_cast<unsigned char>(line[k]) <= ' '; };
    while (i < line.size() && blank(i)) ++i;
    while (i < line.size()) {
        std::string tok;
        if (line[i] == '"') {
            // A quoted part without a closing quote runs to the end of the line. Text directly
            // after the closing quote is joined to the token, so `"a b"c` becomes `a bc`.
            for (++i; i < line.size(); ++i) {
                if (line[i] == '"') {
                    // The pair stands for one quote: the second is skipped here and the loop's own
                    // step moves past it, so it cannot end the token.
                    if (i + 1 < line.size() && line[i + 1] == '"') { tok += '"'; ++i; continue; }
                    ++i;
                    break;
                }
                tok += line[i];
            }
            while (i < line.size() && line[i] != ',' && !blank(i)) tok += line[i++];
        } else {
            while (i < line.size() && line[i] != ',' && !blank(i)) tok += line[i++];
        }
        out.push_back(tok);
        while (i < line.size() && blank(i)) ++i;
        if (i < line.size() && line[i] == ',') {
            ++i;
            while (i < line.size() && blank(i)) ++i;
            // A comma at the end of the line announces one more token, which the outer loop would
            // not see since nothing is left to read.
            if (i == line.size()) out.emplace_back();
        }
    }
    return out;
}

// A whole decimal number (or "$" hexadecimal) in the range of 32 bits, signed or not.
std::optional<int64_t> Number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    size_t i = 0;
    bool neg = false;
    // The sign comes before the "$", so "-$10" is -16 while "$-10" is refused.
    if (s[0] == '-' || s[0] == '+') { neg = s[0] == '-'; i = 1; }
    int base = 10;
    if (i < s.size() && s[i] == '$') { base = 16; ++i; }
    // A sign or "$" without digits is no number.
    if (i == s.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        const int d = std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0'
                      : base == 16 && std::isxdigit(static_cast<unsigned char>(s[i]))
                          ? std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10
                          : -1;
        if (d < 0) return std::nullopt;
        v = v * base + d;
        // Tested at every digit, so v is at most 0xFFFFFFFF before the next step and the
        // multiplication cannot overflow 64 bits, however long the text.
        if (v > 0xFFFFFFFFLL) return std::nullopt;
    }
    v = neg ? -v : v;
    // Negative values end at -2147483648 while positive ones go up to 4294967295. Callers that
    // cast the result to int32_t therefore take "$FFFFFFFF" as -1.
    if (v < INT32_MIN) return std::nullopt;
    return v;
}

// With 90061 seconds (one day, one hour, one minute, one second) daysApart gives "1:01:01:01", and
// without it the day goes into the hours: "25:01:01". Below one day both forms are the same. The
// caller keeps seconds from being negative.
std::string Clock(int64_t seconds, bool daysApart) {
    const int64_t days = seconds / 86400, rest = seconds % 86400;
    const auto hms = fmt::format("{:02}:{:02}:{:02}", rest / 3600, rest / 60 % 60, rest % 60);
    if (days < 1) return hms;
    if (daysApart) return fmt::format("{}:{}", days, hms);
    return fmt::format("{}:{:02}:{:02}", days * 24 + rest / 3600, rest / 60 % 60, rest % 60);
}

// A missing token reads as "", the same as one given as `""`; a command that must tell them apart
// tests t.size() itself. The result refers into t, or to the static string, so it must not outlive
// the token list.
const std::string& Token(const std::vector<std::string>& t, size_t i) {
    static const std::string empty;
    return i < t.size() ? t[i] : empty;
}

}  // namespace

// ---- Selection ----------------------------------------------------------------------------

std::vector<std::string> tTcpCommandServer::Run(tSession& s) {
    // Tokens may be read without Lock because they belong to the connection's own thread, which is
    // the one running the command; the other fields of User need it.
    tTCPUser& u = s.Conn->User;
    const std::vector<std::string>& t = u.Tokens;
    // An empty reply makes HandleLine queue nothing, so an empty line gets no answer, not even
    // "OK".
    if (t.empty() || t[0].empty()) return {};
    const std::string cmd = Lower(t[0]);
    const char* selected = nullptr;
    // A match inside the word is enough: "restart" selects "start", and case was removed by Lower.
    // The unknown-command answer repeats the word as it was typed.
    for (const char* k : kKeywords)
        if (Contains(cmd, k)) { selected = k; break; }
    if (selected == nullptr) return {"ERROR - unknown command (" + t[0] + ")"};
    const std::string k = selected;
    const bool open = std::any_of(std::begin(kWithoutLogin), std::end(kWithoutLogin),
                                  [&](const char* w) { return k == w; });
    if (!open) {
        // Lock is held for this test alone. The commands take it again themselves, and a
        // std::mutex must not be locked twice by one thread.
        std::lock_guard lock(u.Lock);
        if (!u.LoggedIn) return {"ERROR - you must login first"};
    }
    if (k == "help") return Help(s);
    // No text is sent; the flag in the session is the whole result.
    if (k == "exit" || k == "quit") { s.Exit = true; return {}; }
    if (k == "uptime") return Uptime();
    if (k == "usetime") return Usetime();
    if (k == "callers") return Callers();
    if (k == "controllers") return Controllers();
    if (k == "active") return Active();
    if (k == "stopall") return StopAll();
    if (k == "projects") return Projects();
    if (k == "start") return Start(s);
    if (k == "message") return Message(s);
    if (k == "shutdown") return Shutdown();
    if (k == "clients") return Clients(s);
    if (k == "stop") return Stop(s);
    if (k == "event") return Event(s);
    if (k == "getvar") return GetVar(s);
    if (k == "setvar") return SetVar(s);
    if (k == "reload") return Reload();
    if (k == "trace") return Trace(s);
    if (k == "server") return Server(s);
    if (k == "popup") return Popup(s);
    if (k == "login") return Login(s);
    if (k == "logout") return Logout(s);
    // What is left here is "group". A keyword added to kKeywords without a branch above would end
    // up in Group as well.
    return Group(s);
}

void tTcpCommandServer::HandleLine(tSession& s, const std::string& line) {
    // Replaces the tokens of the line before. The commands keep references into this list while
    // they run, so a connection's lines have to be run one after the other.
    s.Conn->User.Tokens = Tokenize(line);
    // One unit: a listing is queued whole or not at all, with one wake of the writer.
    if (const Reply reply = Run(s); !reply.empty()) s.Conn->WriteLines(reply);
}

// ---- Information --------------------------------------------------------------------------

Reply tTcpCommandServer::Help(tSession& s) {
    const auto& t = s.Conn->User.Tokens;
    // Without an argument the whole table is sent, closed by "OK" like the other listings.
    if (t.size() < 2) {
        Reply r(std::begin(kHelp), std::end(kHelp));
        r.push_back("OK");
        return r;
    }
    for (const char* line : kHelp) {
        // Cuts the command's name off the entry at its first blank: "getvar        reads ..."
        // gives "getvar".
        const std::string name(line, std::string_view(line).find(' '));
        // The argument has to contain the name, and here case counts: "help login" is answered
        // with "OK", "help LOGIN" with the error. The entry's text is not sent.
        if (Contains(t[1], name)) return {"OK"};
    }
    return {"ERROR - no help for this command"};
}

Reply tTcpCommandServer::Uptime() {
    int64_t seconds = 0;
    if (!OnEngine([&] {
            // The process start time comes first; a default value there means it was not set, and
            // the engine's own ProgramStart is taken if it has one.
            auto start = ServiceProcess().ProgramStartTime;
            if (start == platform::Clock::SystemTime{} && engine_.ProgramStart) start = *engine_.ProgramStart;
            seconds = std::chrono::duration_cast<std::chrono::seconds>(engine_.Clock().utcNow() - start).count();
        }))
        return {kEngineBusy};
    // The start may lie after the current time, for instance when the system clock was set back;
    // the negative difference is then shown as 00:00:00.
    return {"uptime: " + Clock(std::max<int64_t>(0, seconds), true), "OK"};
}

Reply tTcpCommandServer::Usetime() {
    int64_t seconds = 0;
    if (!OnEngine([&] {
            seconds = std::chrono::duration_cast<std::chrono::seconds>(engine_.TotalOnlineTime).count();
        }))
        return {kEngineBusy};
    // Total hours instead of days: 100000 seconds are shown as "27:46:40".
    return {"usetime: " + Clock(seconds, false), "OK"};
}

Reply tTcpCommandServer::Callers() {
    int32_t calls = 0;
    // The counter is copied in an engine step, so this thread does not read it while the engine
    // changes it.
    if (!OnEngine([&] { calls = engine_.TotalCalls; })) return {kEngineBusy};
    return {"callers: " + std::to_string(calls), "OK"};
}

Reply tTcpCommandServer::ListOnEngine(const std::function<void(Reply&)>& fill, const char* none) {
    // The function passed as fill writes to r on the engine thread and adds only its own lines.
    // The text for an empty list and the closing "OK" are added here, so the listings end alike
    // and a failed engine step sends the error alone.
    Reply r;
    if (!OnEngine([&] { fill(r); })) return {kEngineBusy};
    if (r.empty()) r.push_back(none);
    r.push_back("OK");
    return r;
}

Reply tTcpCommandServer::Controllers() {
    return ListOnEngine(
        [&](Reply& r) {
            const auto& list = engine_.Settings().Controllers;
            for (size_t i = 0; i < list.size(); ++i) {
                // Controllers are shown counted from 1, while LinesNotListening gets the index
                // from 0. A controller with two channels and one such line reads "controller: 1 ->
                // 2, 1 not listening".
                std::string line = fmt::format("controller: {} -> {}", i + 1, list[i].used_bchannels);
                // Lines whose driver went away take no calls until they are registered again.
                if (const int32_t deaf = engine_.LinesNotListening(i); deaf > 0)
                    line += fmt::format(", {} not listening", deaf);
                r.push_back(line);
            }
        },
        "no controllers");
}

Reply tTcpCommandServer::Active() {
    return ListOnEngine(
        [&](Reply& r) {
            for (int i = 0; i < engine_.Lines.Count(); ++i) {
                tLine& l = engine_.Lines[i];
                // Narrower than StopAll, which aborts lines in any state but psIdle: a line
                // between the two states is not listed but is still stopped there.
                if (l.ProjectState() != psRunning) continue;
                const char* label = "";
                // The kind tells how the project was started; -5 is the one Start puts into its
                // request. An unknown kind leaves the label empty and the line is still listed.
                switch (l.StartKind) {
                case 0: label = "passive    : "; break;
                case -2: label = "cyclic     : "; break;
                case -3: label = "active     : "; break;
                case -5: label = "tcp/ip     : "; break;
                case -1: label = "com/dcom   :  "; break;
                case -4: label = "n4h        : "; break;
                case -6: label = "filechange : "; break;
                default: break;
                }
                std::string line = fmt::format("[{:03}] {}{}", i + 1, label, l.ProjectPath);
                // The two call numbers are added for kind 0 alone.
                if (l.StartKind == 0) line += " (" + l.CallerNumber + "->" + l.DialledNumber + ")";
                r.push_back(line);
            }
        },
        "no active projects");
}

Reply tTcpCommandServer::Projects() {
    return ListOnEngine(
        [&](Reply& r) {
            for (int n = 0; n < engine_.Numbers.Count(); ++n) {
                const ProjektEinstellRec& e = engine_.Numbers[n].Settings;
                // A value of active other than 0, 1 and 2 gives an empty label; cyclic matters
                // only when active is 1.
                const char* label = e.active == 0   ? "passive: "
                                    : e.active == 1 ? (e.cyclic ? "cyclic : " : "active : ")
                                    : e.active == 2 ? "n4h    : "
                                                    : "";
                // The number in brackets is the entry's active_id, not its place in the list,
                // unlike the line number that Active shows.
                std::string line = fmt::format("[{:03}] {}{}", e.active_id, label, e.project);
                if (e.active == 0) line += " (" + e.msn + ")";
                r.push_back(line);
            }
        },
        "no projects");
}

// ---- Engine commands ----------------------------------------------------------------------

Reply tTcpCommandServer::StopAll() {
    // The exception is caught inside the engine step and carried out by this flag. It ends the
    // loop, so lines after the one that threw are not aborted, and the client gets the failure
    // text.
    bool failed = false;
    const bool ran = OnEngine([&] {
        try {
            for (int i = 0; i < engine_.Lines.Count(); ++i)
                if (engine_.Lines[i].ProjectState() != psIdle) engine_.Lines[i].Abort();
        } catch (const std::exception&) {
            failed = true;
        }
    });
    if (!ran || failed) return {kShutdownFailed};
    return {"OK"};
}

Reply tTcpCommandServer::Start(tSession& s) {
    const auto& t = s.Conn->User.Tokens;
    if (t.size() < 2) return {"ERROR - please specify project-id"};
    const auto id = Number(t[1]);
    if (!id) return {"ERROR - project-id must be numeric"};
    tActiveStartRequest req;
    // The parameters go by position: project id, text, number. To give the number without a text,
    // the client leaves the text empty, as in `start 5,,7`.
    req.ParamStr = Token(t, 2);
    if (t.size() > 3) {
        const auto v = Number(t[3]);
        if (!v) return {"ERROR - paramint must be numeric"};
        // Takes the low 32 bits, so values above 2147483647 become negative: 4294967295 arrives as
        // -1.
        req.ParamInt = static_cast<int32_t>(*v);
    }
    req.Kind = -5;
    {
        // The name is copied and Lock released before the engine step. The pop-up element takes
        // client Locks on the engine thread, so holding this one while waiting for the engine
        // could leave both waiting.
        std::lock_guard lock(s.Conn->User.Lock);
        req.RemoteUser = s.Conn->User.UserName;
    }
    req.RemoteSource = s.Conn->PeerAddress();
    req.RemoteId = static_cast<int32_t>(s.Conn->ClientId);
    int32_t result = 0;
    std::shared_ptr<tActiveStartAnswer> answer;
    if (!OnEngine([&] { result = engine_.StartActiveProjectHere(static_cast<int32_t>(*id), req, &answer); }))
        return {"ERROR - project-startup failed: " + std::string("-1")};
    // The project's tables and libraries are opened off the engine; this connection waits.
    if (answer) {
        // An outcome of 0 keeps the result of the engine step; any other value replaces it, so a
        // start that failed later is reported with its own number.
        if (const int32_t outcome = answer->Wait(); outcome != 0) result = outcome;
    }
    if (result < 1) return {"ERROR - project-startup failed: " + std::to_string(result)};
    // The low 16 bits are the line and the whole value names this one run: 65539 (0x10003) is
    // shown as "line: 3 (65539)". Stop, Event, GetVar and SetVar take a number of either form,
    // which CheckLine tells apart.
    return {fmt::format("project was started on line: {} ({})", result & 0xFFFF, result), "OK"};
}

namespace {

// The line a command names, checked on the engine thread; an error text, or "" with line set.
std::string CheckLine(TTavrixService& e, int64_t value, tLine*& line) {
    // Splits the argument: the low 16 bits are the line number, what lies above belongs to the
    // instance. A plain line number such as 3 has nothing above.
    const uint32_t v = static_cast<uint32_t>(value);
    const uint32_t number = v & 0xFFFF;
    // Comes before the test for small values, so -1, whose low 16 bits are 65535, is answered with
    // "too big" unless there are that many lines.
    if (number > static_cast<uint32_t>(e.Lines.Count())) return "ERROR - line too big";
    if (value < 1 || number == 0) return "ERROR - line too small";
    line = e.LineByNumber(number);
    if (line == nullptr || line->ProjectState() != psRunning) return "ERROR - line not active";
    if (v > 0xFFFF && static_cast<uint32_t>(line->IntValue("QX_Handle")) != v)
        return "ERROR - instance no longer valid";
    return {};
}

// The line argument's own checks, before the engine is asked.
std::optional<std::string> LineArgument(const std::vector<std::string>& t, int64_t& value) {
    // Here nullopt means the argument is good, whereas CheckLine reports that with an empty text.
    if (t.size() < 2) return "ERROR - please specify line";
    const auto v = Number(t[1]);
    if (!v) return "ERROR - line must be numeric";
    value = *v;
    return std::nullopt;
}

}  // namespace

Reply tTcpCommandServer::Stop(tSession& s) {
    int64_t value = 0;
    if (auto e = LineArgument(s.Conn->User.Tokens, value)) return {*e};
    std::string error;
    bool failed = false;
    if (!OnEngine([&] {
            tLine* line = nullptr;
            error = CheckLine(engine_, value, line);
            // The check and the Abort below share one engine step, so the line that was checked is
            // the line that is stopped.
            if (!error.empty()) return;
            try {
                line->Abort();
            } catch (const std::exception&) {
                failed = true;
            }
        }))
        return {kShutdownFailed};
    if (!error.empty()) return {error};
    if (failed) return {kShutdownFailed};
    return {"OK"};
}

Reply tTcpCommandServer::Event(tSession& s) {
    const auto& t = s.Conn->User.Tokens;
    int64_t value = 0;
    if (auto e = LineArgument(t, value)) return {*e};
    std::string error;
    // The line is checked in a step of its own, before the other arguments, so a wrong line is
    // reported ahead of a missing event name or a bad number.
    if (!OnEngine([&] {
            tLine* line = nullptr;
            error = CheckLine(engine_, value, line);
        }))
        return {"ERROR - exception during event-trigger"};
    if (!error.empty()) return {error};
    if (t.size() < 3) return {"ERROR - please specify event"};
    int32_t paramInt = 0;
    // The number is the fifth word, after the event's text parameter: "event 3 name text 7".
    // Without it 0 is sent.
    if (t.size() > 4) {
        const auto v = Number(t[4]);
        if (!v) return {"ERROR - paramint must be numeric"};
        paramInt = static_cast<int32_t>(*v);
    }
    std::string user;
    {
        std::lock_guard lock(s.Conn->User.Lock);
        user = s.Conn->User.UserName;
    }
    int32_t result = 0;
    bool failed = false;
    if (!OnEngine([&] {
            try {
                // The line goes in by its low 16 bits; the instance part was needed for CheckLine
                // only.
                result = engine_.SendLineEvent(static_cast<int32_t>(value & 0xFFFF), t[2], paramInt,
                                               Token(t, 3), user, s.Conn->PeerAddress(),
                                               static_cast<int32_t>(s.Conn->ClientId));
            } catch (const std::exception&) {
                failed = true;
            }
        }) ||
        failed)
        return {"ERROR - exception during event-trigger"};
    if (result == 0) return {"OK"};
    // -9 counts as success for the client, with a text of its own; other nonzero results are
    // errors and show their number.
    if (result == -9) return {"OK - Event was stored"};
    return {"ERROR - event could not be triggered: " + std::to_string(result)};
}

Reply tTcpCommandServer::GetVar(tSession& s) {
    const auto& t = s.Conn->User.Tokens;
    int64_t value = 0;
    if (auto e = LineArgument(t, value)) return {*e};
    Reply r;
    std::string error;
    if (!OnEngine([&] {
            tLine* line = nullptr;
            error = CheckLine(engine_, value, line);
            if (!error.empty()) return;
            // Tested after the line, so a wrong line is reported first even when the name is
            // missing as well.
            if (t.size() < 3) { error = "ERROR - please specify varname"; return; }
            rt::tVar* v = line->Variables.FindVar(t[2]);
            // A number or a string gives one reply line and a list one per element, so an empty
            // list is answered with "OK" alone. CR and LF inside a value become blanks when the
            // line is queued, so a value cannot spread over several lines.
            if (auto* i = rt::AsIntVar(v)) r.push_back(std::to_string(i->Value));
            else if (auto* sv = rt::AsStrVar(v)) r.push_back(sv->Value);
            else if (auto* l = rt::AsListVar(v)) r.insert(r.end(), l->Value.begin(), l->Value.end());
            else error = "ERROR - variable not found";
        }))
        return {kShutdownFailed};
    if (!error.empty()) return {error};
    r.push_back("OK");
    return r;
}

Reply tTcpCommandServer::SetVar(tSession& s) {
    const auto& t = s.Conn->User.Tokens;
    int64_t value = 0;
    if (auto e = LineArgument(t, value)) return {*e};
    std::string error;
    if (!OnEngine([&] {
            tLine* line = nullptr;
            error = CheckLine(engine_, value, line);
            if (!error.empty()) return;
            if (t.size() < 3) { error = "ERROR - please specify varname"; return; }
            bool isConst = false;
            rt::tVar* v = line->Variables.GetVar(t[2], 2, isConst);
            // Stands before the null test so that a constant gets its own answer instead of one
            // about creation.
            if (v != nullptr && isConst) { error = "ERROR - variable is constant"; return; }
            if (v == nullptr) { error = "ERROR - variable not created"; return; }
            if (auto* sv = rt::AsStrVar(v)) {
                // An empty string has to be written out as `""`, which Tokenize turns into an
                // empty fourth token; leaving the value out is an error.
                if (t.size() < 4) { error = "ERROR - please specify string value"; return; }
                // WriteText reports trouble by a text, so an empty result means the value was
                // stored.
                if (!rt::WriteText(*sv, t[3], "").empty()) { error = "ERROR - value too large"; return; }
            } else if (auto* iv = rt::AsIntVar(v)) {
                if (t.size() < 4) { error = "ERROR - please specify integer value"; return; }
                const auto n = Number(t[3]);
                if (!n) { error = "ERROR - value must be numeric"; return; }
                // Stored without the cast to 32 bits used for paramint: 4294967295 stays positive
                // here.
                iv->Value = *n;
            } else if (auto* l = rt::AsListVar(v)) {
                // No value empties the list. Values go to AppendToList without clearing it first,
                // so a client that wants to replace the contents sends the command once without
                // values and once with them.
                if (t.size() < 4) l->Value.Clear();
                else if (!rt::AppendToList(*l, {t.begin() + 3, t.end()}, "").empty()) error = "ERROR - value too large";
            }
        }))
        return {kShutdownFailed};
    if (!error.empty()) return {error};
    return {"OK"};
}

Reply tTcpCommandServer::Reload() {
    // "OK" means the request was made in an engine step; this command does not wait for the reload
    // itself.
    if (!OnEngine([&] { engine_.RequestReload(); })) return {kEngineBusy};
    return {"OK"};
}

Reply tTcpCommandServer::Shutdown() {
    // Only a plain application ends its loop; the service manager stops a service.
    if (!OnEngine([&] {
            if (!engine_.RunningAsService) engine_.Loop().Quit();
        }))
        return {kEngineBusy};
    // The same answer whether or not the loop was told to quit, so a client cannot tell from it
    // which of the two cases it met.
    return {"OK"};
}

Reply tTcpCommandServer::Trace(tSession& s) {
    const auto& t = s.Conn->User.Tokens;
    std::string error;
    bool running = false;
    // Without a subcommand the state is reported and nothing changes.
    if (t.size() < 2) {
        if (!OnEngine([&] { running = ServiceConfig().Debug.debug; })) return {kEngineBusy};
        return {running ? "trace activated" : "trace deactivated", "OK"};
    }
    const std::string sub = Lower(t[1]);
    if (Contains(sub, "on")) {
        // Used when the client gives no mask. Number also accepts hexadecimal, so "$7E" asks for
        // the same mask.
        int32_t mask = 126;
        if (t.size() > 2) {
            const auto m = Number(t[2]);
            if (!m) return {"ERROR - tracemask must be numeric"};
            mask = static_cast<int32_t>(*m);
        }
        std::string name = "trace.txt";
        if (t.size() > 3) {
            // A name given as `""` is not replaced by the default; the test below refuses it.
            name = t[3];
            // The file is written by the service: only a plain name inside the data folder.
            if (name.empty() || name == "." || name == ".." ||
                name.find_first_of("/\\:") != std::string::npos || Contains(name, ".."))
                return {"ERROR - trace file must be a plain file name"};
        }
        if (!OnEngine([&] {
                // Testing and setting the flag in one engine step keeps two clients from both
                // starting a trace; the second gets the error and the running trace keeps its file
                // and mask.
                if (ServiceConfig().Debug.debug) { error = "ERROR - trace already running"; return; }
                // The two parts are joined as they are, with no separator put between them.
                const std::string file = engine_.DataPathNative + name;
                rt::ZELO32_TRACE(0, mask, file.c_str());
                engine_.Admin().ShowTrace(true);
                ServiceConfig().Debug.debug = true;
            }))
            return {kEngineBusy};
        if (!error.empty()) return {error};
        return {"OK"};
    }
    if (Contains(sub, "off")) {
        if (!OnEngine([&] {
                // Switching off a trace that is not running does nothing and is still answered
                // with "OK".
                if (!ServiceConfig().Debug.debug) return;
                ServiceConfig().Debug.debug = false;
                rt::ZELO32_TRACE(0, 0, nullptr);
                engine_.Admin().ShowTrace(false);
            }))
            return {kEngineBusy};
        return {"OK"};
    }
    return {kOnOff};
}

Reply tTcpCommandServer::Server(tSession& s) {
    const auto& t = s.Conn->User.Tokens;
    bool enabled = false;
    if (t.size() < 2) {
        if (!OnEngine([&] { enabled = engine_.LinesEnabled; })) return {kEngineBusy};
        return {enabled ? "server activated" : "server deactivated", "OK"};
    }
    const std::string sub = Lower(t[1]);
    const bool on = Contains(sub, "on");
    // "on" and "off" may be part of a longer word; a word holding both counts as "on", and one
    // holding neither is refused before the engine is asked.
    if (!on && !Contains(sub, "off")) return {kOnOff};
    if (!OnEngine([&] {
            // Asking for the state that already holds skips EnableLines and the display, and the
            // client still gets "OK".
            if (engine_.LinesEnabled == on) return;
            engine_.EnableLines(on);
            engine_.Admin().ShowListen(on);
        }))
        return {kEngineBusy};
    return {"OK"};
}

// ---- Client commands ----------------------------------------------------------------------

Reply tTcpCommandServer::Popup(tSession& s) {
    tTCPUser& u = s.Conn->User;
    // Message and Clients read PopupEnabled from other connections' threads, so it is read and
    // changed under Lock. Nothing here waits for the engine, so Lock can be held to the end.
    std::lock_guard lock(u.Lock);
    if (u.Tokens.size() < 2) return {u.PopupEnabled ? "popups activated" : "popups deactivated", "OK"};
    const std::string sub = Lower(u.Tokens[1]);
    if (Contains(sub, "on")) u.PopupEnabled = true;
    else if (Contains(sub, "off")) u.PopupEnabled = false;
    else return {kOnOff};
    return {"OK"};
}

Reply tTcpCommandServer::Login(tSession& s) {
    tTCPUser& u = s.Conn->User;
    // A missing name or password becomes "" and goes through the same check, so it is refused like
    // a wrong one and counts as a failure.
    const std::string user = Token(u.Tokens, 1);
    tTcpConnection& c = *s.Conn;
    const int rank = CheckRank(c.PeerAddress());
    // A peer that has closed its side may be gone, or a script that still reads its answer
    // (nc -N); an address that logged in before is more likely the latter, so its check keeps
    // its place.
    const tPasswordCheckWait wait{rank, [&] { return stopping_ || c.IsClosed() || LoginDeadlinePassed(c); },
                                  rank < 0 ? std::function<bool()>{} : [&] { return c.PeerHungUp(); }};
    // May block this connection's thread until its turn comes. No lock is held here, which the two
    // functions in wait need, since they take the connection's own locks.
    const tLoginCheck check = CheckTcpAccount(user, Token(u.Tokens, 2), wait);
    if (check == tLoginCheck::Abandoned) {
        // Closed while it waited: no check was made, so no failure is counted.
        s.Exit = true;
        return {};
    }
    const bool ok = check == tLoginCheck::Match;
    {
        std::lock_guard lock(u.Lock);
        // The name is stored even when the check failed; a login without any name keeps the one
        // before.
        if (u.Tokens.size() > 1) u.UserName = user;
        // A failed login also ends a session that was open: a logged-in client that then sends a
        // wrong password has to log in again.
        u.SetLoggedIn(ok);
    }
    if (ok) {
        LoginSucceeded(c.PeerAddress());
        return {"OK"};
    }
    // Like LoginSucceeded above, called after the client's Lock has been released.
    LoginFailed(s, user);
    return {"ERROR - login failed"};
}

Reply tTcpCommandServer::Logout(tSession& s) {
    std::lock_guard lock(s.Conn->User.Lock);
    // Changes the state through SetLoggedIn, as Login does. A client that was not logged in gets
    // "OK" as well.
    s.Conn->User.SetLoggedIn(false);
    return {"OK"};
}

Reply tTcpCommandServer::Group(tSession& s) {
    tTCPUser& u = s.Conn->User;
    // Held for the whole command, so the count tested against the bound is still right when the
    // groups are added.
    std::lock_guard lock(u.Lock);
    const auto& t = u.Tokens;
    if (t.size() < 2) {
        Reply r = u.Groups;
        if (r.empty()) r.push_back("member of no group");
        r.push_back("OK");
        return r;
    }
    const std::string sub = Lower(t[1]);
    // Comes before the subcommand is looked at, so a wrong subcommand without a group is answered
    // with the missing group.
    if (t.size() < 3) return {"ERROR - no group specified"};
    if (Contains(sub, "add")) {
        // A line adds all its groups or, past the bound, none.
        std::set<std::string, decltype(&NoCaseLessThan)> joining(&NoCaseLessThan);
        for (size_t i = 2; i < t.size(); ++i)
            if (!u.InGroup(t[i])) joining.insert(t[i]);
        // With a bound of 256 and 255 groups joined, "group add Sales,sales" adds one and passes;
        // two different new names would make 257 and neither is added. Groups the client is
        // already in are not counted again.
        if (u.Groups.size() + joining.size() > options_.MaxGroupsPerClient) return {"ERROR - too many groups"};
        for (const std::string& g : joining) u.AddGroup(g);
    } else if (Contains(sub, "remove")) {
        // The answer does not tell whether the client was in the group.
        for (size_t i = 2; i < t.size(); ++i) u.RemoveGroup(t[i]);
    } else {
        return {"ERROR - you must specify \"add\" or \"remove\" as subcommand"};
    }
    return {"OK"};
}

Reply tTcpCommandServer::Message(tSession& s) {
    const auto& t = s.Conn->User.Tokens;
    const std::string kind = Lower(Token(t, 1));
    // Index of the first word of the text: 3 after a group or user name, 2 after "all".
    size_t first = 0;
    std::string target;
    enum { ToGroup, ToUser, ToAll } mode;
    if (t.size() > 1 && Contains(kind, "group")) {
        if (t.size() < 3) return {"ERROR - you must specify a group-name as param"};
        mode = ToGroup, target = t[2], first = 3;
    } else if (t.size() > 1 && Contains(kind, "user")) {
        if (t.size() < 3) return {"ERROR - you must specify a user-name as param"};
        mode = ToUser, target = t[2], first = 3;
    } else if (t.size() > 1 && Contains(kind, "all")) {
        mode = ToAll, first = 2;
    } else {
        return {"ERROR - you must specify \"group\" or \"user\" or \"all\" as subcommand"};
    }
    // Each word becomes a line of its own at the receiver: `message all hello world` sends two
    // lines, `message all "hello world"` one. The text may be empty.
    const std::vector<std::string> text(t.begin() + static_cast<long>(std::min(first, t.size())), t.end());
    // The number after the sender's address tells the receiver how many text lines follow.
    const std::string head = "++ " + s.Conn->PeerAddress() + " " + std::to_string(text.size());
    int sent = 0;
    WalkClients([&](tTcpConnection& c) {
        // The sender is left out, so a message to one's own user name reaches that user's other
        // connections only.
        if (&c == s.Conn.get()) return;
        {
            // Runs under the list lock, so this follows the lock order. The sender's own Lock is
            // not held, which matters because two clients messaging each other would otherwise
            // wait for one another.
            std::lock_guard lock(c.User.Lock);
            if (!c.User.LoggedIn || !c.User.PopupEnabled) return;
            if (mode == ToGroup && !c.User.InGroup(target)) return;
            // User names must match exactly, case included, whereas groups are compared without
            // case.
            if (mode == ToUser && c.User.UserName != target) return;
        }
        c.WriteLine(head);
        for (const auto& line : text) c.WriteLine(line);
        ++sent;
    });
    if (sent == 0) return {"ERROR - no destination found"};
    return {sent == 1 ? "message sent to 1 client" : fmt::format("message sent to {} clients", sent), "OK"};
}

Reply tTcpCommandServer::Clients(tSession& s) {
    const auto& t = s.Conn->User.Tokens;
    // Sorts the lines as text and merges equal ones. Without group arguments, two connections with
    // the same address and user show as one line; with them the id keeps the lines apart, and id
    // 10 sorts before id 9.
    std::set<std::string> lines;
    WalkClients([&](tTcpConnection& c) {
        std::lock_guard lock(c.User.Lock);
        if (!c.User.LoggedIn || !c.User.PopupEnabled) return;
        if (t.size() < 2) {
            lines.insert(c.PeerAddress() + " " + c.User.UserName);
            return;
        }
        for (size_t i = 1; i < t.size(); ++i)
            if (c.User.InGroup(t[i])) {
                lines.insert(fmt::format("{} {} {}", c.ClientId, c.PeerAddress(), c.User.UserName));
                // One matching group is enough; a client in several of the named groups is listed
                // once.
                return;
            }
    });
    Reply r(lines.begin(), lines.end());
    r.push_back("OK");
    return r;
}

}  // namespace tavrix::service
