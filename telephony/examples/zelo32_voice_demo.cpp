// zelo32-voice-demo GREETING.wav ANSWER.wav [CONTROLLER]
//
// A small application on libzelo32.so: waits for one call, answers it, plays the greeting,
// records the caller's answer until a second of silence (at most 20 s), then hangs up and
// prints what happened. The CAPI library, registry and exchange come from the environment
// (TAVRIX_CAPI_LIB, TAVRIX_REGISTRY, TAVRIX_EXCHANGE) as for every program on the library.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "zelo32.h"

namespace {

// Events arrive on the library's thread; the main thread takes them one at a time.
struct Event {
    std::string what;
    int32_t a = 0, b = 0, c = 0;
};
std::mutex mu;
std::condition_variable cv;
std::deque<Event> events;

void post(Event e) {
    {
        std::lock_guard lk(mu);
        events.push_back(std::move(e));
    }
    cv.notify_all();
}

// The next event of that kind ("disconnect" always ends the wait); false after the time-out.
bool waitFor(const std::string& what, Event* out, int seconds) {
    std::unique_lock lk(mu);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
        for (auto it = events.begin(); it != events.end(); ++it) {
            if (it->what == what || it->what == "disconnect") {
                *out = *it;
                events.erase(it);
                return true;
            }
        }
        if (cv.wait_until(lk, deadline) == std::cv_status::timeout) return false;
    }
}

int32_t onConnect(int32_t, int32_t kind, const char* called, const char*, const char* calling, const char*,
                  const char*, const void*, uintptr_t) {
    std::printf("call of kind %d from \"%s\" to \"%s\"\n", kind, calling ? calling : "", called ? called : "");
    post({"offer"});
    return 0;
}
int32_t onActive(int32_t, int32_t mode, const char*, const char*, const void*, uintptr_t) {
    post({"active", mode});
    return 0;
}
int32_t onDisconnect(int32_t, int32_t reason, const void*, int32_t, uintptr_t) {
    post({"disconnect", reason});
    return 0;
}
int32_t onComplete(int32_t, int32_t result, int32_t value, int32_t kind, uintptr_t) {
    post({"complete", result, value, kind});
    return 0;
}

int fail(const char* step, int32_t rc) {
    std::printf("%s failed: %d\n", step, rc);
    return 1;
}

}  // namespace

constexpr const char* kUsage =
    "usage: zelo32-voice-demo GREETING.wav ANSWER.wav [CONTROLLER]\n"
    "Waits for one call on the controller (default 1), answers it, plays GREETING.wav, records\n"
    "the caller's answer into ANSWER.wav until a second of silence (at most 20 s), hangs up and\n"
    "prints what happened.\n"
    "Options: --help  this text\n"
    "Environment: TAVRIX_CAPI_LIB (the CAPI library), TAVRIX_EXCHANGE (the simulated exchange),\n"
    "TAVRIX_REGISTRY (the library's options), TAVRIX_SHM_PREFIX (name of the shared block).\n";

bool IsOption(const char* a) { return a[0] == '-' && a[1] != 0; }

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3 || argc > 4 || IsOption(argv[1]) || IsOption(argv[2]) || (argc == 4 && IsOption(argv[3]))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int32_t controller = argc > 3 ? std::atoi(argv[3]) : 1;
    int32_t handle = 0;
    if (int32_t rc = ZELO32_REGISTER(&handle, controller, "TAVRIX", "voice demo", 0, 0, 0, 0)) return fail("register", rc);
    ZELO32_ON_ACTIVE(handle, onActive);
    ZELO32_ON_DISCONNECT(handle, onDisconnect);
    ZELO32_ON_COMPLETE(handle, onComplete);
    ZELO32_ON_CONNECT2(handle, onConnect, 0x4000000F);
    std::printf("waiting for a call on controller %d\n", controller);

    Event e;
    int status = 1;
    if (!waitFor("offer", &e, 60)) {
        std::printf("no call came\n");
    } else if (int32_t rc = ZELO32_ACCEPT(handle, 0, 1, nullptr, nullptr, 0, nullptr)) {
        fail("answer", rc);
    } else if (!waitFor("active", &e, 10) || e.what != "active") {
        std::printf("the call did not become active\n");
    } else {
        std::printf("answered; playing %s\n", argv[1]);
        char names[256] = {};
        std::strncpy(names, argv[1], sizeof names - 1);
        int32_t count = 1, position = 0;
        const int32_t rc = ZELO32_SENDWAVE2(handle, &count, names, 0, &position);
        if (rc != 0) {
            fail("play", rc);
        } else if (waitFor("complete", &e, 60) && e.what == "complete") {
            std::printf("greeting played (result %d)\n", e.a);
            // Record until a second of silence, which is cut off; at most 20 seconds.
            const int32_t r = ZELO32_RECWAVE2(handle, argv[2], 20, 1, 0, 4 | 8, "answer to the demo greeting", -1);
            if (r != 0) {
                fail("record", r);
            } else if (!waitFor("complete", &e, 30)) {
                std::printf("the recording did not end\n");
            } else {
                if (e.what == "complete")
                    std::printf("recorded %d ms into %s (result %d)\n", e.b, argv[2], e.a);
                else
                    std::printf("caller hung up (0x%04x)\n", static_cast<unsigned>(e.a));
                status = 0;
            }
        }
        if (e.what != "disconnect") {
            ZELO32_DISCONNECT(handle, 0, 0);
            if (waitFor("disconnect", &e, 10)) std::printf("call ended (0x%04x)\n", static_cast<unsigned>(e.a));
        }
    }
    ZELO32_RELEASE(handle);
    return status;
}
