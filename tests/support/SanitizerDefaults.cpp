// Linked into every program of the sanitizer trees (cmake/Tavrix.cmake). A process that was given
// an environment of its own (execve with a made-up list, `env -i`, a QProcess environment built
// from nothing) loses the run's sanitizer settings, and with them the report folder that
// scripts/run_test.sh reads: its report would go to a standard error nobody reads. Such a process
// takes the settings of its nearest ancestor that carries the run's report folder.
//
// The sanitizers call these while they set themselves up, before their shadow memory and
// interceptors exist: this file is built without instrumentation and without built-in string
// functions, and uses only raw system calls, static buffers and loops of its own.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace {

unsigned long Len(const char* s) {
    unsigned long n = 0;
    while (s[n] != '\0') ++n;
    return n;
}
bool StartsWith(const char* s, const char* prefix) {
    for (; *prefix != '\0'; ++s, ++prefix)
        if (*s != *prefix) return false;
    return true;
}
void Copy(char* out, const char* s) {
    while ((*out++ = *s++) != '\0') {
    }
}

constexpr char kReports[] = "TAVRIX_SANITIZER_REPORTS=";

char environ_[1 << 17];

long ReadAll(const char* path, char* buf, long size) {
    const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    long total = 0;
    while (total < size - 1) {
        const long n = ::syscall(SYS_read, fd, buf + total, size - 1 - total);
        if (n <= 0) break;
        total += n;
    }
    ::syscall(SYS_close, fd);
    buf[total] = '\0';
    return total;
}

void ProcPath(char* out, long pid, const char* leaf) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid > 0);
    Copy(out, "/proc/");
    char* p = out + 6;
    while (n > 0) *p++ = digits[--n];
    *p++ = '/';
    Copy(p, leaf);
}

// The parent of `pid` (field 4 of its stat, after the command's closing parenthesis); 0 if unknown.
long ParentOf(long pid) {
    char path[64], stat[512];
    ProcPath(path, pid, "stat");
    if (ReadAll(path, stat, sizeof stat) <= 0) return 0;
    const char* p = nullptr;
    for (const char* q = stat; *q != '\0'; ++q)
        if (*q == ')') p = q;
    if (p == nullptr || p[1] != ' ' || p[2] == '\0' || p[3] != ' ') return 0;
    long ppid = 0;
    for (p += 4; *p >= '0' && *p <= '9'; ++p) ppid = ppid * 10 + (*p - '0');
    return ppid;
}

// The value of `name` (with its '=') in the nearest ancestor that carries the report folder,
// copied to `out`; "" when this process carries it itself or no ancestor does.
const char* FromAncestor(const char* name, char* out, unsigned long size) {
    out[0] = '\0';
    if (std::getenv("TAVRIX_SANITIZER_REPORTS") != nullptr) return out;
    long pid = ::syscall(SYS_getppid);
    for (int depth = 0; depth < 16 && pid > 1; ++depth, pid = ParentOf(pid)) {
        char path[64];
        ProcPath(path, pid, "environ");
        const long n = ReadAll(path, environ_, sizeof environ_);
        if (n <= 0) continue;
        bool carries = false;
        const char* value = nullptr;
        for (const char* e = environ_; e < environ_ + n; e += Len(e) + 1) {
            if (StartsWith(e, kReports)) carries = true;
            if (StartsWith(e, name)) value = e + Len(name);
        }
        if (!carries) continue;
        if (value != nullptr && Len(value) < size) Copy(out, value);
        return out;
    }
    return out;
}

char asan_[4096], ubsan_[4096], lsan_[4096], tsan_[4096];

}  // namespace

extern "C" {
__attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return FromAncestor("ASAN_OPTIONS=", asan_, sizeof asan_);
}
__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
    return FromAncestor("UBSAN_OPTIONS=", ubsan_, sizeof ubsan_);
}
__attribute__((visibility("default"), used)) const char* __lsan_default_options() {
    return FromAncestor("LSAN_OPTIONS=", lsan_, sizeof lsan_);
}
__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return FromAncestor("TSAN_OPTIONS=", tsan_, sizeof tsan_);
}
}
