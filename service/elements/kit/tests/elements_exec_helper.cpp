// A program the program element's tests start: it writes its process id, working folder,
// arguments and open descriptors to the file named by TAVRIX_EXEC_HELPER_OUT (written under
// a temporary name and renamed, so the test sees it whole); last, how many signals it started
// with blocked and whether a broken pipe would end it.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* out = std::getenv("TAVRIX_EXEC_HELPER_OUT");
    if (out == nullptr) return 2;
    std::vector<int> fds;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const int fd = std::atoi(e->d_name);
            if (fd != ::dirfd(d)) fds.push_back(fd);
        }
        ::closedir(d);
    }
    const std::string tmp = std::string(out) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return 3;
    char cwd[4096] = "";
    if (::getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
    std::fprintf(f, "pid %d\ncwd %s\n", static_cast<int>(::getpid()), cwd);
    std::fprintf(f, "fds");
    for (int fd : fds) std::fprintf(f, " %d", fd);
    std::fprintf(f, "\n");
    for (int i = 0; i < argc; ++i) std::fprintf(f, "arg %s\n", argv[i]);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    int count = 0;
    for (int s = 1; s < NSIG; ++s) count += sigismember(&blocked, s) == 1;
    struct sigaction pipe {};
    sigaction(SIGPIPE, nullptr, &pipe);
    std::fprintf(f, "signals blocked %d pipe %s\n", count, pipe.sa_handler == SIG_IGN ? "ignored" : "default");
    std::fclose(f);
    return std::rename(tmp.c_str(), out) == 0 ? 0 : 4;
}
