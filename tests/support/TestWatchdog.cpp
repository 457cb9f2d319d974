// Every test program carries this watchdog. When one test runs past TAVRIX_TEST_WATCHDOG
// seconds (set well below the test's ctest time-out), the stacks of all the program's
// threads go to stderr once, so a hang on a CI machine leaves the place it hangs in the log
// that ctest prints for the killed test. The test itself goes on; ctest's time-out ends it.
//
// The watching is done by a small shell process started with the first test and told of each
// test's start and end over a socket: a hung program may hold its allocator's or a
// sanitizer's locks, and then nothing inside it can start a debugger any more.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace {

// $1 limit in seconds, $2 the program's pid, $3 a folder for a copy of the stacks (or "").
// A line "start <name>" begins a test, "end" ends it; the end of input ends the watcher.
constexpr const char* kWatcher = R"(
limit=$1; pid=$2; dir=$3; name=""; start=0; dumped=0
while :; do
  if IFS= read -r -t 1 line; then
    case "$line" in
      "start "*) name=${line#start }; start=$SECONDS; dumped=0 ;;
      end) name="" ;;
    esac
  elif [ $? -le 128 ]; then
    exit 0
  fi
  if [ -n "$name" ] && [ $dumped = 0 ] && [ $((SECONDS - start)) -ge "$limit" ]; then
    dumped=1
    report() {
      echo "== watchdog: $name still runs after $limit s; stacks of every thread:"
      timeout 100 gdb -nx -batch -p "$pid" -ex "set pagination off" -ex "thread apply all bt" 2>&1
      echo "== watchdog: end of stacks"
    }
    if [ -n "$dir" ]; then
      out="$dir/$(printf %s "$name" | tr '/ ' '__').$pid.txt"
      report > "$out"
      cat "$out" >&2
    else
      report >&2
    fi
  fi
done
)";

class tWatchdog : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& info) override {
        if (!started_) Begin();
        Tell("start " + std::string(info.test_suite_name()) + "." + info.name() + "\n");
    }
    void OnTestEnd(const ::testing::TestInfo&) override { Tell("end\n"); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    // Read at the first test, not at load: the program's own environment is set by another
    // static initialiser.
    void Begin() {
        started_ = true;
        const char* value = std::getenv("TAVRIX_TEST_WATCHDOG");
        const long limit = value ? std::strtol(value, nullptr, 10) : 0;
        if (limit <= 0) return;
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        const char* dir = std::getenv("TAVRIX_TEST_HANG_DIR");
        const std::string limitText = std::to_string(limit), pid = std::to_string(::getpid());
        const char* argv[] = {"bash", "-c", kWatcher, "watchdog", limitText.c_str(), pid.c_str(),
                              dir ? dir : "", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
        // The watcher is our child, which Yama would not let attach to its parent without this.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        pid_t child = 0;
        const int rc = posix_spawnp(&child, "bash", &actions, nullptr, const_cast<char* const*>(argv),
                                    environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            return;
        }
        fd_ = fds[0];
    }
    // A watcher that is gone costs the tests nothing (no SIGPIPE).
    void Tell(const std::string& line) {
        if (fd_ >= 0) (void)!::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
    }

    bool started_ = false;
    int fd_ = -1;
};

const int kWatchdogInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new tWatchdog);
    return 0;
}();

}  // namespace
