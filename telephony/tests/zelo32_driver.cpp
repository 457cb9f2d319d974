// A program that loads libzelo32.so (env ZELO32_LIB) and runs the steps given on its command
// line, one result line per step on stdout. Tests start it for each fresh process they need:
// start-up cases, and a second process that holds registrations.
//
//   startup                  "startup <result of ZELO32_FREE, the start-up error or 0>"
//   caps                     "caps <ctrl> <rc> <count> <bchannels> <caps hex> <manufacturer byte>"
//                            for controllers 0 .. count + 1
//   register <n> <name> <c>  "register <rc> <handle>" per registration on controller c
//   release                  "release <handle> <rc>" for every handle registered
//   canrun <kind>            "canrun <rc>"
//   wait                     "waiting", then reads one line from stdin
//   speech <asr> <tts> <ctx> "speech <init rc> <asr rc> <tts rc>": ZELO32_INIT with the slot
//                            counts, recognition with context ctx and text to speech on them
//   exit                     returns from main at once, the library still loaded (as a program
//                            that never unloads it)
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "zelo32.h"

namespace {

template <class F>
F entry(void* lib, const char* name) {
    auto f = reinterpret_cast<F>(dlsym(lib, name));
    if (!f) {
        std::printf("error missing %s\n", name);
        std::exit(2);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = std::getenv("ZELO32_LIB");
    void* lib = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!lib) {
        std::printf("error load %s\n", path ? dlerror() : "ZELO32_LIB not set");
        return 2;
    }
    auto freeLib = entry<decltype(&ZELO32_FREE)>(lib, "ZELO32_FREE");
    auto getCaps2 = entry<decltype(&ZELO32_GETCAPS2)>(lib, "ZELO32_GETCAPS2");
    auto reg = entry<decltype(&ZELO32_REGISTER)>(lib, "ZELO32_REGISTER");
    auto release = entry<decltype(&ZELO32_RELEASE)>(lib, "ZELO32_RELEASE");
    auto canRun = entry<decltype(&ZELO32_VERSION_CAN_RUN)>(lib, "ZELO32_VERSION_CAN_RUN");
    auto init = entry<decltype(&ZELO32_INIT)>(lib, "ZELO32_INIT");
    auto asrAllInit = entry<decltype(&ZELO32_ASR_ALLINIT)>(lib, "ZELO32_ASR_ALLINIT");
    auto ttsAllInit = entry<decltype(&ZELO32_TTS_ALLINIT)>(lib, "ZELO32_TTS_ALLINIT");
    std::vector<int32_t> handles;
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        if (step == "startup") {
            std::printf("startup %d\n", freeLib());
        } else if (step == "caps") {
            int32_t count = 0;
            getCaps2(0, &count, nullptr, nullptr, nullptr);
            for (int32_t c = 0; c <= count + 1; ++c) {
                int32_t n = 0, channels = 0, manu = 0;
                uint32_t caps = 0;
                int32_t rc = getCaps2(c, &n, &channels, &caps, &manu);
                std::printf("caps %d %d %d %d %x %d\n", c, rc, n, channels, caps, manu);
            }
        } else if (step == "register" && i + 3 < argc) {
            int n = std::atoi(argv[i + 1]);
            const char* name = argv[i + 2];
            int ctrl = std::atoi(argv[i + 3]);
            i += 3;
            for (int k = 0; k < n; ++k) {
                int32_t h = -1;
                int32_t rc = reg(&h, ctrl, name, "driver", 0, 0, 0, static_cast<uintptr_t>(k));
                if (rc == 0) handles.push_back(h);
                std::printf("register %d %d\n", rc, h);
            }
        } else if (step == "release") {
            for (int32_t h : handles) std::printf("release %d %d\n", h, release(h));
            handles.clear();
        } else if (step == "canrun" && i + 1 < argc) {
            std::printf("canrun %d\n", canRun(argv[++i]));
        } else if (step == "speech" && i + 3 < argc) {
            const int32_t asrSlots = std::atoi(argv[i + 1]), ttsSlots = std::atoi(argv[i + 2]);
            const std::string contexts = std::string(argv[i + 3]) + '\0';
            i += 3;
            int32_t asrCount = 0, ttsCount = 0;
            const int32_t rc = init(nullptr, 0, "Tavrix", "driver", 0, 0, 0, 0, asrSlots, 0, ttsSlots);
            const int32_t asr = asrAllInit("tavrix", &asrCount, contexts.c_str(), 0);
            const int32_t tts = ttsAllInit("tavrix", &ttsCount, nullptr, 0);
            std::printf("speech %d %d %d\n", rc, asr, tts);
        } else if (step == "exit") {
            std::fflush(stdout);
            return 0;
        } else if (step == "wait") {
            std::printf("waiting\n");
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        } else {
            std::printf("error step %s\n", step.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    dlclose(lib);
    return 0;
}
