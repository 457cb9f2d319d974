// The check beneath the program that no wait escapes a thread that must not block (see
// tavrix/platform/Blocking.h). A test program that links it defines the C library's calls that
// can wait (file and folder calls, the stat family, sync, sockets, waits with a long deadline);
// the program exports them, so they stand in front of the C library for the program and every
// library it loads, the telephony library included. Each one, made on a marked thread outside a
// listed wait, is reported as if its caller had declared it, then goes on to the C library.
// Declared calls are still reported by their own names; this finds the ones nobody declared.
//
// Only the plain build links it: the sanitizers wrap the same calls and must keep seeing them.
#include <dirent.h>
#include <execinfo.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <linux/magic.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tavrix/platform/Blocking.h"

namespace {

// A wait up to this long is not felt by a caller of another line.
constexpr int64_t kFeltWaitMs = 50;

// Each call's C-library function is looked up while the program (or the preloaded check) is
// loaded: a first look-up later takes the loader's lock, which a thread loading a library holds
// for as long as that library's start-up runs, and the check would stall the thread it watches.
#define TAVRIX_CALLS(X) \
    X(open) X(open64) X(openat) X(openat64) X(creat) X(fopen) X(fopen64) X(opendir) X(read) \
    X(write) X(pread) X(pread64) X(pwrite) X(pwrite64) X(readv) X(writev) X(fread) X(fwrite) \
    X(fgets) X(fputs) X(fflush) X(fclose) X(readdir) X(readdir64) X(sendfile) X(copy_file_range) \
    X(fsync) X(fdatasync) X(sync) X(syncfs) X(stat) X(stat64) X(lstat) X(lstat64) X(fstatat) \
    X(fstatat64) X(statx) X(access) X(faccessat) X(statvfs) X(statvfs64) X(fstatvfs) X(mkdir) \
    X(mkdirat) X(rmdir) X(unlink) X(unlinkat) X(remove) X(rename) X(renameat) X(renameat2) X(link) \
    X(symlink) X(truncate) X(ftruncate) X(realpath) X(connect) X(send) X(sendto) X(sendmsg) \
    X(recv) X(recvfrom) X(recvmsg) X(pthread_cond_wait) X(pthread_cond_timedwait) \
    X(pthread_cond_clockwait) X(pthread_join) X(waitpid) X(waitid) X(poll) X(ppoll) X(select) \
    X(epoll_wait) X(nanosleep) X(clock_nanosleep)

// Makes one global pointer for each listed call. They start as null before any constructor runs,
// so a wrapper entered early sees null and not garbage. A new wrapper needs its name in
// TAVRIX_CALLS too, because TAVRIX_NEXT refers to the gNext_ pointer of the same name and does not
// compile without it.
#define TAVRIX_SLOT(name) void* gNext_##name = nullptr;
TAVRIX_CALLS(TAVRIX_SLOT)
#undef TAVRIX_SLOT

__attribute__((constructor(101))) void LookUpCalls() {
// RTLD_NEXT searches the libraries that come after this one in the loader's order, so it finds the
// C library's function. A plain look-up by name would find the wrapper defined below, which would
// then call itself without end.
#define TAVRIX_LOOK_UP(name) gNext_##name = ::dlsym(RTLD_NEXT, #name);
    TAVRIX_CALLS(TAVRIX_LOOK_UP)
#undef TAVRIX_LOOK_UP
}

// A call made before the look-up (by a library's own start-up) finds its function itself.
template <class F>
F Next(void* found, const char* name) {
    // A null pointer means that LookUpCalls() has not filled the slot yet. The caller names F, and
    // nothing checks that the address really has that signature, so it has to come from the
    // declaration of the same function.
    return reinterpret_cast<F>(found != nullptr ? found : ::dlsym(RTLD_NEXT, name));
}

// Defines the local name real inside a wrapper. Its type comes from the header's declaration, so
// the signature is not written twice. As a static it is set once, on the wrapper's first run, and
// later calls go straight through the kept pointer.
#define TAVRIX_NEXT(name) \
    static const auto real = Next<decltype(&::name)>(gNext_##name, #name)

// True when the current thread must not block at this point. The helpers below ask this before
// they look at descriptors or clocks, so threads that may block pay only for this question.
bool Refused() { return tavrix::platform::BlockingIsRefusedHere(); }

// TAVRIX_BLOCKING_CHECK_STACKS=1: each report also writes the calling stack to the standard
// error, for finding the place behind it.
void Report(const char* what) {
    // The steps below can change errno. The program did not ask for them, so the value it had
    // before the report is put back at the end.
    const int saved = errno;
    // Making this object is what declares the call. It lives only until Report() returns, so it is
    // already gone when the wrapper goes on to the C library's function.
    const tavrix::platform::ScopedBlockingCall call(what);
    // Read once, on the first report, so setting the variable later in the run has no effect. Only
    // its presence counts: the value 0 turns the stacks on as well.
    static const bool stacks = std::getenv("TAVRIX_BLOCKING_CHECK_STACKS") != nullptr;
    // The wrappers and helpers have checked for refusal before they come here. This second
    // question is put while the declaration above is in force, and the stack is written only if
    // blocking is still refused then.
    if (stacks && tavrix::platform::BlockingIsRefusedHere()) {
        // Holds the 24 innermost frames, starting with this function and the wrapper. A deeper
        // stack loses its outermost callers.
        void* frames[24];
        const int n = ::backtrace(frames, 24);
        ::dprintf(2, "blocking check: %s\n", what);
        ::backtrace_symbols_fd(frames, n, 2);
    }
    // From here on the wrapper's caller sees errno as the C library's function leaves it.
    errno = saved;
}

// The kernel's own files answer from memory.
bool KernelPath(const char* path) {
    // Compares text only: links and relative names are not resolved. "/proc/self/status" matches,
    // while "/proc" without the closing slash does not. A null path gives false and is therefore
    // reported like a disk path.
    return path != nullptr && (std::strncmp(path, "/proc/", 6) == 0 || std::strncmp(path, "/sys/", 5) == 0 ||
                               std::strcmp(path, "/dev/null") == 0);
}

// For calls that name their file. The path's text decides, whether or not the file exists, since
// looking for a missing name can wait for the disk as well.
void ReportPath(const char* what, const char* path) {
    if (Refused() && !KernelPath(path)) Report(what);
}

// A descriptor whose read or write can wait: a file on a disk, or a pipe or socket that waits
// for its peer. The standard streams are the test's own output.
bool FdCanWait(int fd) {
    // This also takes in -1 and other negative values, on which the real call fails at once.
    if (fd <= 2) return false;
    // fstat, fstatfs and fcntl are not among the calls wrapped here, so these questions do not
    // come back into the check. Wrapping one of them would make this function call itself through
    // its own report helper.
    struct stat st {};
    // A descriptor that is not open cannot wait: the real call returns its error immediately.
    if (::fstat(fd, &st) != 0) return false;
    // O_NONBLOCK is not looked at for these kinds, because on Linux it does not stop a disk read
    // or write from waiting.
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)) {
        // Files under /proc and /sys look like regular files to fstat, and a descriptor no longer
        // tells its path, so the file system's type has to separate them from disk files.
        struct statfs fs {};
        if (::fstatfs(fd, &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC))
            return false;
        // Also reached when fstatfs fails: in doubt the descriptor counts as one that can wait.
        return true;
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        // A non-blocking pipe or socket returns EAGAIN instead of waiting for its peer. The flag
        // is read at each call because the program can change it while the descriptor is open.
        const int fl = ::fcntl(fd, F_GETFL);
        return fl >= 0 && (fl & O_NONBLOCK) == 0;
    }
    // Character devices, such as terminals, and descriptors of no file type, such as an eventfd,
    // count as not waiting.
    return false;
}

// For calls on an open descriptor. A marked thread pays for up to two extra system calls here,
// other threads for none.
void ReportFd(const char* what, int fd) {
    if (Refused() && FdCanWait(fd)) Report(what);
}

// There are two ways not to wait on a socket: MSG_DONTWAIT for this one call, or O_NONBLOCK on the
// descriptor, which FdCanWait() reads. Either one is enough to leave the call unreported.
void ReportSocket(const char* what, int fd, int flags) {
    if (Refused() && (flags & MSG_DONTWAIT) == 0 && FdCanWait(fd)) Report(what);
}

// The descriptor beneath the stream decides, not the state of its buffer: an fread that the buffer
// could answer is still reported when the stream stands on a disk file. A memory stream has no
// descriptor, so fileno gives -1 and nothing is reported.
void ReportStream(const char* what, FILE* f) {
    if (Refused() && f != nullptr) ReportFd(what, ::fileno(f));
}

// The time now on the given clock, in whole milliseconds, cut off the same way as in Ms() so that
// the two can be subtracted.
int64_t NowMs(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    // The cast comes before the multiplication, so the product is worked out in 64 bits even where
    // time_t is narrower.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Whole milliseconds, the rest dropped: 2 s and 750,900,000 ns give 2750.
int64_t Ms(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000; }

// For waits that end at a point in time. With the clock at 10,000 ms, a deadline of 10,050 leaves
// 50 ms and passes, while 10,051 is reported. A deadline already gone by leaves a negative rest
// and passes. A null deadline counts as a wait without end.
void ReportDeadline(const char* what, clockid_t clock, const timespec* abstime) {
    if (!Refused()) return;
    if (abstime == nullptr || Ms(*abstime) - NowMs(clock) > kFeltWaitMs) Report(what);
}

// A condition's deadline is on the clock the condition was made with, which the wait does not
// tell: a deadline far below the real time's now is on the steady clock.
void ReportConditionDeadline(const char* what, const timespec* abstime) {
    if (!Refused()) return;
    constexpr int64_t kDayMs = 86'400'000;
    // Real time counts from 1970 and is above 1,700,000,000,000 ms, while the steady clock on
    // Linux counts from about the machine's start: ten days of running give 864,000,000. The day's
    // margin keeps a real-time deadline that has just passed on the real-time clock. Taking a
    // steady deadline for real time would make each such wait look long expired and hide it.
    const clockid_t clock =
        abstime != nullptr && Ms(*abstime) < NowMs(CLOCK_REALTIME) - kDayMs ? CLOCK_MONOTONIC : CLOCK_REALTIME;
    ReportDeadline(what, clock, abstime);
}

// For timeouts in poll's manner: a negative value waits without end and is reported, 0 only looks
// and passes, 50 still passes and 51 is reported.
void ReportTimeoutMs(const char* what, int64_t timeoutMs) {
    if (Refused() && (timeoutMs < 0 || timeoutMs > kFeltWaitMs)) Report(what);
}

// For lengths of time, not points in time. A null span is reported, since for ppoll it means a
// wait without end.
void ReportSpan(const char* what, const timespec* span) {
    if (Refused() && (span == nullptr || Ms(*span) > kFeltWaitMs)) Report(what);
}

mode_t ModeOf(int flags, va_list ap) {
    // With none of these bits set, 0 is handed on as the mode; the C library ignores it for an
    // open that creates nothing.
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

// ---- opens ----
int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    // The report comes before the real call, as in the other wrappers, so a call that hangs has
    // already been named.
    ReportPath("file open (open)", path);
    TAVRIX_NEXT(open);
    return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    // Reported under the same name as open: which of the two a program reaches depends on how it
    // was built for large files, not on what it does.
    ReportPath("file open (open)", path);
    TAVRIX_NEXT(open64);
    return real(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    // Only the path's own text is judged, and dir is not looked at. A relative name therefore
    // counts as a disk path even if dir stands for a folder under /proc.
    ReportPath("file open (openat)", path);
    TAVRIX_NEXT(openat);
    return real(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    ReportPath("file open (openat)", path);
    TAVRIX_NEXT(openat64);
    return real(dir, path, flags, mode);
}
int creat(const char* path, mode_t mode) {
    ReportPath("file open (creat)", path);
    TAVRIX_NEXT(creat);
    return real(path, mode);
}
FILE* fopen(const char* path, const char* mode) {
    // The C library opens the file by its own inner call, which does not pass through the exported
    // open, so the stream functions need wrappers of their own.
    ReportPath("file open (fopen)", path);
    TAVRIX_NEXT(fopen);
    return real(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
    ReportPath("file open (fopen)", path);
    TAVRIX_NEXT(fopen64);
    return real(path, mode);
}
DIR* opendir(const char* path) {
    ReportPath("folder open (opendir)", path);
    TAVRIX_NEXT(opendir);
    return real(path);
}

// ---- reads and writes ----
ssize_t read(int fd, void* buf, size_t n) {
    // The kind of descriptor decides, not whether data is ready: a read from a blocking pipe is
    // reported even if the bytes are already there.
    ReportFd("read", fd);
    TAVRIX_NEXT(read);
    return real(fd, buf, n);
}
ssize_t write(int fd, const void* buf, size_t n) {
    ReportFd("write", fd);
    TAVRIX_NEXT(write);
    return real(fd, buf, n);
}
ssize_t pread(int fd, void* buf, size_t n, off_t at) {
    ReportFd("read (pread)", fd);
    TAVRIX_NEXT(pread);
    return real(fd, buf, n, at);
}
ssize_t pread64(int fd, void* buf, size_t n, off64_t at) {
    ReportFd("read (pread)", fd);
    TAVRIX_NEXT(pread64);
    return real(fd, buf, n, at);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    ReportFd("write (pwrite)", fd);
    TAVRIX_NEXT(pwrite);
    return real(fd, buf, n, at);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
    ReportFd("write (pwrite)", fd);
    TAVRIX_NEXT(pwrite64);
    return real(fd, buf, n, at);
}
ssize_t readv(int fd, const iovec* v, int n) {
    ReportFd("read (readv)", fd);
    TAVRIX_NEXT(readv);
    return real(fd, v, n);
}
ssize_t writev(int fd, const iovec* v, int n) {
    ReportFd("write (writev)", fd);
    TAVRIX_NEXT(writev);
    return real(fd, v, n);
}
size_t fread(void* buf, size_t size, size_t n, FILE* f) {
    ReportStream("read (fread)", f);
    TAVRIX_NEXT(fread);
    return real(buf, size, n, f);
}
size_t fwrite(const void* buf, size_t size, size_t n, FILE* f) {
    ReportStream("write (fwrite)", f);
    TAVRIX_NEXT(fwrite);
    return real(buf, size, n, f);
}
char* fgets(char* s, int n, FILE* f) {
    ReportStream("read (fgets)", f);
    TAVRIX_NEXT(fgets);
    return real(s, n, f);
}
int fputs(const char* s, FILE* f) {
    ReportStream("write (fputs)", f);
    TAVRIX_NEXT(fputs);
    return real(s, f);
}
int fflush(FILE* f) {
    ReportStream("write (fflush)", f);
    TAVRIX_NEXT(fflush);
    return real(f);
}
int fclose(FILE* f) {
    // Closing writes out what is left in the buffer, so it can wait like a write. The descriptor
    // has to be asked for before the real call, which ends the stream.
    ReportStream("file close (fclose)", f);
    TAVRIX_NEXT(fclose);
    return real(f);
}
struct dirent* readdir(DIR* d) {
    // Refused() is asked here as well as in ReportFd(), so that dirfd is called only on a thread
    // that must not block.
    if (Refused()) ReportFd("folder read (readdir)", ::dirfd(d));
    TAVRIX_NEXT(readdir);
    return real(d);
}
struct dirent64* readdir64(DIR* d) {
    if (Refused()) ReportFd("folder read (readdir)", ::dirfd(d));
    TAVRIX_NEXT(readdir64);
    return real(d);
}
ssize_t sendfile(int out, int in, off_t* at, size_t n) {
    // The source decides whether the copy is reported; the target descriptor is not examined.
    ReportFd("copy (sendfile)", in);
    TAVRIX_NEXT(sendfile);
    return real(out, in, at, n);
}
ssize_t copy_file_range(int in, off64_t* inAt, int out, off64_t* outAt, size_t n, unsigned flags) {
    ReportFd("copy (copy_file_range)", in);
    TAVRIX_NEXT(copy_file_range);
    return real(in, inAt, out, outAt, n, flags);
}

// ---- sync ----
int fsync(int fd) {
    // No look at the descriptor here, unlike read and write: the purpose of a sync is to wait
    // until the data is stored.
    if (Refused()) Report("sync (fsync)");
    TAVRIX_NEXT(fsync);
    return real(fd);
}
int fdatasync(int fd) {
    if (Refused()) Report("sync (fdatasync)");
    TAVRIX_NEXT(fdatasync);
    return real(fd);
}
void sync() {
    if (Refused()) Report("sync");
    TAVRIX_NEXT(sync);
    real();
}
int syncfs(int fd) {
    if (Refused()) Report("sync (syncfs)");
    TAVRIX_NEXT(syncfs);
    return real(fd);
}

// ---- names on a disk ----
int stat(const char* path, struct stat* st) {
    ReportPath("file status (stat)", path);
    TAVRIX_NEXT(stat);
    return real(path, st);
}
int stat64(const char* path, struct stat64* st) {
    ReportPath("file status (stat)", path);
    TAVRIX_NEXT(stat64);
    return real(path, st);
}
int lstat(const char* path, struct stat* st) {
    ReportPath("file status (lstat)", path);
    TAVRIX_NEXT(lstat);
    return real(path, st);
}
int lstat64(const char* path, struct stat64* st) {
    ReportPath("file status (lstat)", path);
    TAVRIX_NEXT(lstat64);
    return real(path, st);
}
int fstatat(int dir, const char* path, struct stat* st, int flags) {
    // With AT_EMPTY_PATH and an empty path the question is about dir itself, which is already
    // open, so no name is looked up and nothing is reported. The same flag with a path such as
    // "a.txt" is reported as usual.
    if ((flags & AT_EMPTY_PATH) == 0 || *path != '\0') ReportPath("file status (fstatat)", path);
    TAVRIX_NEXT(fstatat);
    return real(dir, path, st, flags);
}
int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
    if ((flags & AT_EMPTY_PATH) == 0 || *path != '\0') ReportPath("file status (fstatat)", path);
    TAVRIX_NEXT(fstatat64);
    return real(dir, path, st, flags);
}
int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
    ReportPath("file status (statx)", path);
    TAVRIX_NEXT(statx);
    return real(dir, path, flags, mask, st);
}
int access(const char* path, int mode) {
    ReportPath("file status (access)", path);
    TAVRIX_NEXT(access);
    return real(path, mode);
}
int faccessat(int dir, const char* path, int mode, int flags) {
    ReportPath("file status (faccessat)", path);
    TAVRIX_NEXT(faccessat);
    return real(dir, path, mode, flags);
}
int statvfs(const char* path, struct statvfs* st) {
    ReportPath("free space (statvfs)", path);
    TAVRIX_NEXT(statvfs);
    return real(path, st);
}
int statvfs64(const char* path, struct statvfs64* st) {
    ReportPath("free space (statvfs)", path);
    TAVRIX_NEXT(statvfs64);
    return real(path, st);
}
int fstatvfs(int fd, struct statvfs* st) {
    // The answer comes from the file system and not from the open file, so the kind of descriptor
    // is not examined.
    if (Refused()) Report("free space (fstatvfs)");
    TAVRIX_NEXT(fstatvfs);
    return real(fd, st);
}
int mkdir(const char* path, mode_t mode) {
    ReportPath("folder make (mkdir)", path);
    TAVRIX_NEXT(mkdir);
    return real(path, mode);
}
int mkdirat(int dir, const char* path, mode_t mode) {
    ReportPath("folder make (mkdirat)", path);
    TAVRIX_NEXT(mkdirat);
    return real(dir, path, mode);
}
int rmdir(const char* path) {
    ReportPath("folder removal (rmdir)", path);
    TAVRIX_NEXT(rmdir);
    return real(path);
}
int unlink(const char* path) {
    ReportPath("file removal (unlink)", path);
    TAVRIX_NEXT(unlink);
    return real(path);
}
int unlinkat(int dir, const char* path, int flags) {
    ReportPath("file removal (unlinkat)", path);
    TAVRIX_NEXT(unlinkat);
    return real(dir, path, flags);
}
int remove(const char* path) {
    ReportPath("file removal (remove)", path);
    TAVRIX_NEXT(remove);
    return real(path);
}
int rename(const char* from, const char* to) {
    // A rename cannot cross from one file system to another, so the old name is enough to tell
    // kernel files from disk files.
    ReportPath("rename", from);
    TAVRIX_NEXT(rename);
    return real(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
    ReportPath("rename (renameat)", from);
    TAVRIX_NEXT(renameat);
    return real(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    ReportPath("rename (renameat2)", from);
    TAVRIX_NEXT(renameat2);
    return real(fromDir, from, toDir, to, flags);
}
int link(const char* from, const char* to) {
    ReportPath("link", from);
    TAVRIX_NEXT(link);
    return real(from, to);
}
int symlink(const char* from, const char* to) {
    // The new name decides here, unlike in link: from is only text stored in the link and is not
    // looked up, while to is where the disk is written.
    ReportPath("link (symlink)", to);
    TAVRIX_NEXT(symlink);
    return real(from, to);
}
int truncate(const char* path, off_t size) {
    ReportPath("file truncation (truncate)", path);
    TAVRIX_NEXT(truncate);
    return real(path, size);
}
int ftruncate(int fd, off_t size) {
    ReportFd("file truncation (ftruncate)", fd);
    TAVRIX_NEXT(ftruncate);
    return real(fd, size);
}
char* realpath(const char* path, char* resolved) {
    ReportPath("path resolution (realpath)", path);
    TAVRIX_NEXT(realpath);
    return real(path, resolved);
}

// ---- sockets ----
int connect(int fd, const sockaddr* addr, socklen_t len) {
    // A non-blocking socket returns EINPROGRESS instead of waiting for the peer, and FdCanWait()
    // leaves it unreported.
    ReportFd("socket connect", fd);
    TAVRIX_NEXT(connect);
    return real(fd, addr, len);
}
ssize_t send(int fd, const void* buf, size_t n, int flags) {
    ReportSocket("socket send", fd, flags);
    TAVRIX_NEXT(send);
    return real(fd, buf, n, flags);
}
ssize_t sendto(int fd, const void* buf, size_t n, int flags, const sockaddr* addr, socklen_t len) {
    ReportSocket("socket send (sendto)", fd, flags);
    TAVRIX_NEXT(sendto);
    return real(fd, buf, n, flags, addr, len);
}
ssize_t sendmsg(int fd, const msghdr* msg, int flags) {
    ReportSocket("socket send (sendmsg)", fd, flags);
    TAVRIX_NEXT(sendmsg);
    return real(fd, msg, flags);
}
ssize_t recv(int fd, void* buf, size_t n, int flags) {
    ReportSocket("socket receive", fd, flags);
    TAVRIX_NEXT(recv);
    return real(fd, buf, n, flags);
}
ssize_t recvfrom(int fd, void* buf, size_t n, int flags, sockaddr* addr, socklen_t* len) {
    ReportSocket("socket receive (recvfrom)", fd, flags);
    TAVRIX_NEXT(recvfrom);
    return real(fd, buf, n, flags, addr, len);
}
ssize_t recvmsg(int fd, msghdr* msg, int flags) {
    ReportSocket("socket receive (recvmsg)", fd, flags);
    TAVRIX_NEXT(recvmsg);
    return real(fd, msg, flags);
}

// ---- waits ----
int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    // The caller still holds the mutex during the report, since only the real wait releases it.
    // Whatever the report does lengthens the time other threads wait for that mutex.
    if (Refused()) Report("wait without a deadline (pthread_cond_wait)");
    TAVRIX_NEXT(pthread_cond_wait);
    return real(cond, mutex);
}
int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* abstime) {
    ReportConditionDeadline("wait with a long deadline (pthread_cond_timedwait)", abstime);
    TAVRIX_NEXT(pthread_cond_timedwait);
    return real(cond, mutex, abstime);
}
int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock,
                           const timespec* abstime) {
    // This call names its clock, so the guess that pthread_cond_timedwait needs is not made here.
    ReportDeadline("wait with a long deadline (pthread_cond_clockwait)", clock, abstime);
    TAVRIX_NEXT(pthread_cond_clockwait);
    return real(cond, mutex, clock, abstime);
}
int pthread_join(pthread_t thread, void** result) {
    // Reported even when the thread has already ended, because that cannot be told from its handle
    // beforehand.
    if (Refused()) Report("thread wait (pthread_join)");
    TAVRIX_NEXT(pthread_join);
    return real(thread, result);
}
pid_t waitpid(pid_t pid, int* status, int options) {
    // With WNOHANG the call returns at once whether or not a child has ended, so polling for a
    // child's end passes.
    if ((options & WNOHANG) == 0 && Refused()) Report("process wait (waitpid)");
    TAVRIX_NEXT(waitpid);
    return real(pid, status, options);
}
int waitid(idtype_t type, id_t id, siginfo_t* info, int options) {
    if ((options & WNOHANG) == 0 && Refused()) Report("process wait (waitid)");
    TAVRIX_NEXT(waitid);
    return real(type, id, info, options);
}
int poll(pollfd* fds, nfds_t n, int timeoutMs) {
    ReportTimeoutMs("wait with a long deadline (poll)", timeoutMs);
    TAVRIX_NEXT(poll);
    return real(fds, n, timeoutMs);
}
int ppoll(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask) {
    ReportSpan("wait with a long deadline (ppoll)", timeout);
    TAVRIX_NEXT(ppoll);
    return real(fds, n, timeout, mask);
}
int select(int n, fd_set* r, fd_set* w, fd_set* e, timeval* timeout) {
    // Microseconds are cut to milliseconds: 50,999 passes as 50 and 51,000 is reported. A null
    // timeout waits without end and becomes -1, which ReportTimeoutMs() reports. The value has to
    // be read before the real call, because Linux overwrites it with the time left.
    ReportTimeoutMs("wait with a long deadline (select)",
                    timeout == nullptr ? -1 : static_cast<int64_t>(timeout->tv_sec) * 1000 + timeout->tv_usec / 1000);
    TAVRIX_NEXT(select);
    return real(n, r, w, e, timeout);
}
int epoll_wait(int fd, epoll_event* events, int n, int timeoutMs) {
    ReportTimeoutMs("wait with a long deadline (epoll_wait)", timeoutMs);
    TAVRIX_NEXT(epoll_wait);
    return real(fd, events, n, timeoutMs);
}
int nanosleep(const timespec* span, timespec* rest) {
    ReportSpan("sleep (nanosleep)", span);
    TAVRIX_NEXT(nanosleep);
    return real(span, rest);
}
int clock_nanosleep(clockid_t clock, int flags, const timespec* t, timespec* rest) {
    // With TIMER_ABSTIME, t is a point in time on the given clock, otherwise a length. Taken as a
    // length, a wake-up time of 2,750,000 ms would be reported although it may be only 10 ms away.
    if ((flags & TIMER_ABSTIME) != 0) ReportDeadline("sleep (clock_nanosleep)", clock, t);
    else ReportSpan("sleep (clock_nanosleep)", t);
    TAVRIX_NEXT(clock_nanosleep);
    return real(clock, flags, t, rest);
}

}  // extern "C"
