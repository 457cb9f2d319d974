#pragma once
// One entry of a speech engine library bound at run time (asrapi, tts): a variable named as
// the export and called like it. While the entry is not bound (no library loaded, or the
// library lacks it) a call returns the entry's missing-entry result and names the entry in the
// running log once, instead of jumping through an empty pointer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "tavrix/platform/SharedLibrary.h"

namespace tavrix::runtime {

// The result of an entry the loaded engine lacks (Windows' ERROR_PROC_NOT_FOUND): below 200,
// so callers that test handles take it as an error, and none of the codes they accept.
inline constexpr int32_t kEntryMissing = 127;

class tEngineEntryBase {
public:
    constexpr tEngineEntryBase(const char* unit, const char* name, int32_t missing)
        : unit_(unit), name_(name), missing_(missing) {}
    tEngineEntryBase(const tEngineEntryBase&) = delete;
    tEngineEntryBase& operator=(const tEngineEntryBase&) = delete;

    const char* name() const { return name_; }
    int32_t missingResult() const { return missing_; }
    void* address() const { return address_.load(std::memory_order_acquire); }
    bool bound() const { return address() != nullptr; }
    void set(void* address);  // binding and unbinding only

protected:
    int32_t NotBound() const;

private:
    const char* unit_;
    const char* name_;
    int32_t missing_;
    std::atomic<void*> address_{nullptr};
    mutable std::atomic<bool> logged_{false};
};

template <class Fn>
class tEngineEntry;

template <class... Args>
class tEngineEntry<int32_t (*)(Args...)> final : public tEngineEntryBase {
public:
    using Function = int32_t (*)(Args...);
    using tEngineEntryBase::tEngineEntryBase;

    int32_t operator()(Args... args) const {
        void* const p = address();
        if (p == nullptr) return NotBound();
        return reinterpret_cast<Function>(p)(args...);
    }
};

// Loads what the stored name DllName stands for, else what Fallback stands for. Every failed
// attempt's loader text goes to the running log. On failure: nullptr, Code = the first
// attempt's error (126). An empty name counts as a failed attempt.
std::unique_ptr<platform::SharedLibrary> LoadEngineLibrary(const std::string& DllName,
                                                           const char* Fallback, int32_t& Code);

}  // namespace tavrix::runtime
