#pragma once
// One call of a DLL element: its own copies of every argument, the library it holds, and the
// call itself through libffi (internal to the DLL element).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "txElementsDllAbi.h"

namespace tavrix::platform {
class SharedLibrary;
}

namespace tavrix::service {

struct tDllArg {
    int N = 0;  // parameter number, 1 to 8
    int Kind = 0;
    std::string Target;  // the variable a by-reference value goes back to
    int32_t I32 = 0;
    int64_t I64 = 0;
    std::array<unsigned char, 256> Short{};
    std::string Text;
    std::vector<std::string> List;
    // A list argument as its variable held it, shared with the element's start: read where the
    // call runs (by value), copied there into List (by reference) or built there into Buf (a
    // word list), so a list at its bounds is never copied on the engine for a call in a thread.
    std::shared_ptr<const std::vector<std::string>> Shared;
    int32_t WordMinimum = 0;  // a word list's least size
    std::vector<const char*> Items;
    tavrix_list_view View{};
    tavrix_list ListObject{};
    tavrix_string StringObject{};
    std::vector<char> Buf;
    void* Pointer = nullptr;  // the pointer handed over, for the pointer kinds
};

struct tDllCall {
    tDllCall() = default;
    tDllCall(const tDllCall&) = delete;
    tDllCall& operator=(const tDllCall&) = delete;

    // Calls the function (any thread) and copies what a result points to; an exception
    // leaving the function sets Failed and ErrorText.
    void Invoke();

    void* Function = nullptr;
    std::shared_ptr<platform::SharedLibrary> Module;  // keeps the library loaded
    std::vector<std::unique_ptr<tDllArg>> Args;      // in preparation order
    int32_t ResultType = -1;
    std::array<unsigned char, 256> ResultShort{};
    std::string ResultText;
    tavrix_string ResultString{};
    std::vector<std::string> ResultList;
    int64_t Result = 0;
    bool Failed = false;
    std::string ErrorText;
    std::atomic<bool> Done{false};  // set by a worker when it has finished
    // The element is gone, and the engine may be going: nothing more is posted. A worker posts
    // its wake-up under PostLock, so the element's end either comes first or waits for it.
    std::mutex PostLock;
    bool Abandoned = false;
    bool LeftBehind = false;  // abandoned before its function returned: counted until it does
};

// A string object and a list object over the argument's own copies.
void BindString(tavrix_string& object, std::string& value);
void BindList(tavrix_list& object, std::vector<std::string>& value);
// Short-string buffer <-> text.
void PutShort(std::array<unsigned char, 256>& buf, const std::string& value);
std::string GetShort(const std::array<unsigned char, 256>& buf);

}  // namespace tavrix::service
