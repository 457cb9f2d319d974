/*
 * Wraps the speech engine's C calls in strings, vectors and optionals. Lists and texts are read by
 * asking for a size and then fetching the bytes, and zero-separated names are split into a vector.
 * Queries and Open check that an engine is loaded before they call it. Work on one context runs
 * from Open through the word and info calls to Close, all with the handle Open gave.
 */
#include "AsrOperations.h"

#include <algorithm>
#include <cstring>

#include "asrapi.h"

namespace tavrix::designer::dialogs {

namespace rt = tavrix::runtime;

// Splits names that are each ended by a zero byte. For "ab\0cd\0\0" with size 7 it reads "ab" at 0
// and "cd" at 3, then finds an empty name at 6 and stops. A null buffer gives an empty list, and a
// last name without a zero runs to the end of the buffer.
std::vector<std::string> SplitAsrNames(const char* buffer, size_t size) {
    std::vector<std::string> names;
    if (buffer == nullptr) return names;
    size_t at = 0;
    while (at < size) {
        const char* start = buffer + at;
        const void* zero = std::memchr(start, 0, size - at);
        const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - start) : size - at;
        // An empty name ends the list, so zero padding at the end of the buffer yields no entries.
        if (length == 0) break;
        names.emplace_back(start, std::min(length, kAsrMaxName));
        // Steps by the full length, not the one cut to kAsrMaxName, or the rest of a long name
        // would be read as the next one.
        at += length + 1;
    }
    return names;
}

namespace {

// The two-call pattern: ask for the size, then read exactly that many bytes. A failing first
// call leaves the list empty without a second one.
template <class Call>
std::optional<std::vector<std::string>> TryReadList(Call call) {
    // Without an engine nothing is asked (an unbound entry would only note itself in the log).
    if (!rt::AsrEngineLoaded()) return std::nullopt;
    uint32_t size = 0;
    if (call(nullptr, &size) != 0) return std::nullopt;
    // Size zero is a successful answer, an empty list, and differs from the nullopt of a failed
    // call.
    if (size == 0) return std::vector<std::string>{};
    std::vector<char> buffer(size, '\0');
    uint32_t filled = size;
    if (call(buffer.data(), &filled) != 0) return std::nullopt;
    // The whole buffer is split, not just the filled part: it was zeroed beforehand, so unused
    // bytes end the list.
    return SplitAsrNames(buffer.data(), buffer.size());
}

// For callers that need no difference between a failure and an empty list.
template <class Call>
std::vector<std::string> ReadList(Call call) {
    return TryReadList(call).value_or(std::vector<std::string>{});
}

template <class Call>
std::optional<std::string> ReadText(Call call) {
    if (!rt::AsrEngineLoaded()) return std::nullopt;
    uint32_t size = 0;
    // Unlike in TryReadList, size zero counts as no text at all.
    if (call(nullptr, &size) != 0 || size == 0) return std::nullopt;
    std::vector<char> buffer(size, '\0');
    uint32_t filled = size;
    if (call(buffer.data(), &filled) != 0) return std::nullopt;
    const void* zero = std::memchr(buffer.data(), 0, buffer.size());
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - buffer.data()) : buffer.size();
    return std::string(buffer.data(), length);
}

}  // namespace

bool tAsrOps::Loaded() { return rt::AsrEngineLoaded(); }

// Stays optional so that callers can tell a failed query from a user without contexts.
std::optional<std::vector<std::string>> tAsrOps::Contexts() const {
    return TryReadList([&](char* b, uint32_t* s) { return rt::asrUsrGetInfo(db_, kAsrUser, 0, b, s); });
}

std::vector<std::string> tAsrOps::Languages() const {
    return ReadList([&](char* b, uint32_t* s) { return rt::asrUsrGetInfo(db_, kAsrUser, 1, b, s); });
}

std::vector<std::string> tAsrOps::Classes(const std::string& language) const {
    return ReadList([&](char* b, uint32_t* s) { return rt::asrLangGetInfo(db_, language.c_str(), 0, b, s); });
}

int32_t tAsrOps::CreateContext(const std::string& language, const std::string& className,
                               const std::string& name) const {
    return rt::asrCtxCreate(db_, kAsrUser, language.c_str(), className.c_str(), name.c_str());
}

void tAsrOps::DeleteContext(const std::string& name) const {
    rt::asrCtxDelete(db_, kAsrUser, name.c_str());
}

int32_t tAsrOps::CompileGrammar(const std::string& language, const std::string& file,
                                const std::string& name) const {
    return rt::asrCtxCompileGrammar(db_, kAsrUser, language.c_str(), 0, "BNF Grammar Compiler",
                                    file.c_str(), name.c_str(), 0);
}

std::optional<std::string> tAsrOps::ErrorText(int32_t code) {
    if (!Loaded()) return std::nullopt;
    char buffer[254] = {};
    uint32_t length = sizeof buffer;
    // The buffer is fixed, so there is no size query; a text filling all 254 bytes without a zero
    // is still taken correctly.
    if (rt::asrRecGetErrorString(0, 0, code, buffer, &length) != 0) return std::nullopt;
    const void* zero = std::memchr(buffer, 0, sizeof buffer);
    const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - buffer) : sizeof buffer;
    return std::string(buffer, n);
}

// One number carries either a handle or an error code, so test it with IsHandle before use. A
// handle must go back through Close.
int32_t tAsrOps::Open(const std::string& context, int32_t mode) const {
    if (!Loaded()) return rt::kEntryMissing;
    return rt::asrCtxOpen(db_, kAsrUser, context.c_str(), mode);
}

void tAsrOps::Close(int32_t handle, int32_t written) {
    // An error code from Open is ignored here, so its result can be passed on unchecked.
    if (IsHandle(handle)) rt::asrCtxClose(handle, written);
}

std::vector<std::string> tAsrOps::Words(int32_t handle) {
    return ReadList([&](char* b, uint32_t* s) { return rt::asrCtxGetWords(handle, 1, 0, b, s); });
}

std::optional<std::string> tAsrOps::Info(int32_t handle, int32_t item) {
    return ReadText([&](char* b, uint32_t* s) { return rt::asrCtxGetInfo(handle, item, b, s); });
}

int32_t tAsrOps::AddWord(int32_t handle, const std::string& wordClass, const std::string& word) {
    return rt::asrCtxAddWordEx(handle, 0, wordClass.c_str(), word.c_str(), 0, 0, 0, 0);
}

void tAsrOps::DeleteWord(int32_t handle, const std::string& wordClass, const std::string& word) {
    // Cut to the same length as the names SplitAsrNames returns.
    const std::string cls = wordClass.substr(0, kAsrMaxName);
    rt::asrCtxDeleteWord(handle, cls.c_str(), word.c_str());
}

}  // namespace tavrix::designer::dialogs
