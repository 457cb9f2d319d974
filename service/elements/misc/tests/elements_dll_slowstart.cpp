// A library whose load waits, as one that asks a server from its constructor does: the
// constructor reads the named pipe TAVRIX_TEST_LIBRARY_GATE names until its writer writes a
// byte or goes away, and then removes it, so that a later load goes on at once.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {
struct WaitAtLoad {
    WaitAtLoad() {
        const char* gate = std::getenv("TAVRIX_TEST_LIBRARY_GATE");
        if (gate == nullptr) return;
        const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char byte = 0;
        (void)::read(fd, &byte, 1);
        ::close(fd);
        ::unlink(gate);
    }
} gWaitAtLoad;
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t f() { return 0; }
