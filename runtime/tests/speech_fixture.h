#pragma once
// Shared set-up of the speech binding tests: a temporary registry store that maps stored
// engine names to the test stand-ins, a temporary log folder, and the stand-ins' control
// blocks (the tests open the same files, so they share the binding's copy).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "RunningLog.h"
#include "TestSupport.h"
#include "asrapi.h"
#include "fake_speech.h"
#include "tavrix/platform/Registry.h"
#include "tts.h"

namespace tavrix::runtime::test {

class SpeechFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TAVRIX_REGISTRY", (dir_ / "registry.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", dir_.path().c_str(), 1);
        platform::Registry::reset();
        TtsHandle = 0;
        TtsLastError = 0;
    }
    void TearDown() override {
        UnloadAsrEngine();
        UnloadTtsEngine();
        for (void* h : handles_) ::dlclose(h);
        platform::Registry::reset();
    }

    // Makes the stored name dllName stand for file.
    void Map(const std::string& dllName, const std::string& file) {
        ASSERT_TRUE(platform::Registry::instance()
                        .setString(platform::RegRoot::LocalMachine,
                                   "Software\\Morvane\\Tavrix\\Libraries", dllName, file)
                        .ok());
    }

    template <class T>
    T* Control(const std::string& file, const char* symbol) {
        void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(h, nullptr) << ::dlerror();
        if (h == nullptr) return nullptr;
        handles_.push_back(h);
        return reinterpret_cast<T* (*)()>(::dlsym(h, symbol))();
    }
    FakeTtsScript* Tts(const std::string& file = FAKE_TTS_PATH) {
        FakeTtsScript* s = Control<FakeTtsScript>(file, "fake_tts_script");
        if (s != nullptr) *s = FakeTtsScript{};
        return s;
    }

    std::string LogText() { return ReadFile(RunningLogFile()); }

    TempDir dir_;
    std::vector<void*> handles_;
};

}  // namespace tavrix::runtime::test
