/*
 * Points the registry and log environment variables into a temporary directory, maps the DLL name
 * to a fake library and opens that same file itself, so a test can script and inspect the copy the
 * binding uses. A test fires callbacks on the library's thread, then reads the recorded calls and
 * the messages a RecordingTarget has collected. A derived fixture has to run this SetUp before it
 * binds, and let go of its lines before this TearDown unbinds the library.
 */
#pragma once
// Shared set-up of the line tests: a temporary registry that maps "zelo32.dll" to the test
// stand-in library, a temporary log folder, and the stand-in's control block.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "fake_zelo32.h"
#include "oisdn32.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::runtime::test {

class BindingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TAVRIX_REGISTRY", (dir_ / "registry.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", dir_.path().c_str(), 1);
        platform::Registry::reset();
        UseLibrary(FAKE_ZELO32_PATH);
    }
    // The binding is released before the test's own handle is closed, and the registry is reset
    // last.
    void TearDown() override {
        UnbindTelephonyLibrary();
        if (handle_ != nullptr) ::dlclose(handle_);
        platform::Registry::reset();
    }

    // Makes "zelo32.dll" stand for file; opens the stand-in's control block when it is one.
    void UseLibrary(const std::string& file) {
        ASSERT_TRUE(platform::Registry::instance()
                        .setString(platform::RegRoot::LocalMachine,
                                   "Software\\Morvane\\Tavrix\\Libraries", "zelo32.dll", file)
                        .ok());
        // dlopen counts references, so a second call gives up the earlier handle here and TearDown
        // is left with one to close.
        if (handle_ != nullptr) ::dlclose(handle_);
        handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        fake_ = nullptr;
        // A file that does not open is not reported as a failure: fake_ stays null, and Calls or
        // LastCall must not be used then.
        if (handle_ == nullptr) return;
        auto state = reinterpret_cast<FakeZelo32* (*)()>(::dlsym(handle_, "fake_zelo32_state"));
        auto reset = reinterpret_cast<void (*)()>(::dlsym(handle_, "fake_zelo32_reset"));
        onThread_ = reinterpret_cast<void (*)(void (*)(void*), void*)>(
            ::dlsym(handle_, "fake_zelo32_on_library_thread"));
        // A library still loaded from an earlier test keeps its data, so it is cleared before the
        // control block is handed out.
        reset();
        fake_ = state();
    }

    // Runs fn on a thread of the library and waits for it.
    void OnLibraryThread(const std::function<void()>& fn) {
        // A captureless lambda converts to the plain function pointer the library takes, and fn
        // travels as its context. Passing the address of the caller's object works because the
        // call waits until fn has run.
        onThread_([](void* c) { (*static_cast<const std::function<void()>*>(c))(); },
                  const_cast<std::function<void()>*>(&fn));
    }

    // Returns copies made under the fake's mutex, so the result stays valid while the library
    // thread records further calls.
    std::vector<FakeZelo32Call> Calls(const std::string& name) {
        std::lock_guard lock(fake_->mu);
        std::vector<FakeZelo32Call> out;
        for (const FakeZelo32Call& c : fake_->calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    FakeZelo32Call LastCall(const std::string& name) {
        auto calls = Calls(name);
        EXPECT_FALSE(calls.empty()) << name << " not called";
        return calls.empty() ? FakeZelo32Call{} : calls.back();
    }

    // Splits at CR LF and drops an unterminated tail: "a\r\nb" gives just "a".
    std::vector<std::string> LogLines(const std::string& file) {
        std::vector<std::string> lines;
        const std::string text = ReadFile(file);
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find("\r\n", at);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    TempDir dir_;
    void* handle_ = nullptr;
    FakeZelo32* fake_ = nullptr;
    void (*onThread_)(void (*)(void*), void*) = nullptr;
};

// A MessageTarget that keeps what is posted to it.
class RecordingTarget final : public MessageTarget {
public:
    void post(uint32_t id, uintptr_t wParam, intptr_t lParam) override {
        std::lock_guard lock(mu_);
        messages_.push_back(Message{id, wParam, lParam});
    }
    std::vector<Message> Take() {
        std::lock_guard lock(mu_);
        std::vector<Message> out;
        out.swap(messages_);
        return out;
    }

private:
    std::mutex mu_;
    std::vector<Message> messages_;
};

}  // namespace tavrix::runtime::test
