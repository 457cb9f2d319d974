// The program element: starts a program with a command line from an expression and goes on at
// once. The command line never passes through a shell: it is split into arguments as Windows
// programs split theirs, and the program gets only the standard descriptors.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "txElementKit.h"
#include "txElementStart.h"
#include "txElementsCall.h"

extern char** environ;

namespace tavrix::service {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: between quotes when it starts with one, else up to the first blank.
size_t ProgramName(std::string_view s, size_t i, std::string& out) {
    if (i < s.size() && s[i] == '"') {
        const size_t close = s.find('"', i + 1);
        out = std::string(s.substr(i + 1, close == std::string_view::npos ? s.npos : close - i - 1));
        return close == std::string_view::npos ? s.size() : close + 1;
    }
    size_t j = i;
    while (j < s.size() && !IsBlank(s[j])) ++j;
    out = std::string(s.substr(i, j - i));
    return j;
}

// One argument from i; returns where the next one may start.
size_t Argument(std::string_view s, size_t i, std::string& out) {
    bool quoted = false;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\') {
            size_t n = 0;
            while (i < s.size() && s[i] == '\\') ++n, ++i;
            if (i < s.size() && s[i] == '"') {
                out.append(n / 2, '\\');
                if (n % 2 == 1) {
                    out += '"';
                    ++i;
                }
            } else {
                out.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                out += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        if (IsBlank(c) && !quoted) break;
        out += c;
        ++i;
    }
    return i;
}

// Waits for the child on a thread of its own, so no finished program stays a zombie and the
// engine never blocks; the exit code is not used.
void Reap(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// 0 and the child's pid, or the error number.
int Spawn(const std::vector<std::string>& args, pid_t& pid) {
    if (args.empty() || args[0].empty()) return ENOENT;
    const std::string& name = args[0];
    const bool bare = name.find_first_of("\\/:") == std::string::npos;
    const std::string program = bare ? name : kit::NativePath(name);
    if (program.empty()) return ENOENT;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const std::string cwd = kit::NativeDataDirectory();
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The program starts with ordinary signals, not with the service's ignored broken pipes and
    // its blocked stop signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipe);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int r = bare ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                       : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) return args;
    std::string program;
    i = ProgramName(line, i, program);
    args.push_back(program);
    while (true) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) break;
        std::string arg;
        i = Argument(line, i, arg);
        args.push_back(arg);
    }
    return args;
}

void tExecElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    if (const auto* t = dynamic_cast<const tExecElement*>(Template)) {
        Expression = t->Expression;
        Interactive = t->Interactive;
    }
}

bool tExecElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.size() == 1 && LowerAscii(t[0]) == "interactive") {
        Interactive = true;
        return true;
    }
    if (t.size() == 3 && t[1] == "=" && LowerAscii(t[0]) == "expression") {
        Expression = t[2];
        return true;
    }
    return false;
}

int32_t tExecElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    std::string command;
    if (!kit::EvalStr(*Line, Expression, command)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(163));
        return index;
    }
    pid_t pid = 0;
    const std::vector<std::string> args = SplitCommandLine(command);
    // A program given by its path: the path is mapped before it is started.
    if (!args.empty() && args[0].find_first_of("\\/:") != std::string::npos) kit::MapFirst(*Line, {{args[0]}});
    const int r = Spawn(args, pid);
    if (OnStatus) OnStatus(Name + ": " + command);
    if (r != 0) {
        // The code as it always stood, then the program and why in the operator's words.
        const std::string program = args.empty() ? std::string() : args[0];
        kit::Fail(*this, "errCantExecute",
                  Line->Text(502) + std::to_string(r) + " (" +
                      kit::RefusedFile("", program, r, kit::NativePath(program), kit::tFileUse::Read) + ")");
        return index;
    }
    Reap(pid);
    kit::GoOn(*this, "exec/start/noout");
    return index;
}

}  // namespace tavrix::service
