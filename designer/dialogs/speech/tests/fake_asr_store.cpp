// A speech-recognition engine stand-in with a context store in memory, for the designer's
// dialogs: answers the entries the dialogs call and records each call.
#include <cstdio>
#include <cstring>
#include <string>

#include "FakeAsrStore.h"

namespace {

// The one store behind every entry point. Tests reach it through fake_asr_store() to set up
// contexts and the results to return; the entries read and change it and append their calls to it,
// so it carries its state from one call to the next.
FakeAsrStore gStore;

// A null pointer is recorded as the text "null", since std::string must not be built from one.
// Having every argument as a string lets a test compare a whole call with a plain list.
std::string Arg(const char* s) { return s ? std::string(s) : std::string("null"); }
std::string Arg(int32_t v) { return std::to_string(v); }
// Only the presence of a buffer is recorded, because its address would differ from run to run.
std::string Buf(const char* b) { return b ? std::string("buffer") : std::string("null"); }

// The engine entries call this before they check anything, so refused calls are recorded too.
void Record(const char* entry, std::vector<std::string> args) { gStore.calls.push_back({entry, std::move(args)}); }

// Each name ends in a zero byte and one more zero closes the list. "yes" and "no" take 4 + 3 + 1 =
// 8 bytes; an empty list is a single zero.
std::string Joined(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list.append(n).push_back('\0');
    list.push_back('\0');
    return list;
}

// The two-call answer: a null buffer learns the size; a buffer gets the list when it fits.
int32_t Answer(const char* entry, const std::string& list, char* buffer, uint32_t* size) {
    // The size query reports the full length including the zeros, so a buffer of exactly that size
    // passes the check further down.
    if (buffer == nullptr) {
        // Failures are set by entry name, separately for the query and the read, so a test can let
        // the first call succeed and the second fail.
        if (auto f = gStore.sizeQueryFails.find(entry); f != gStore.sizeQueryFails.end()) return f->second;
        *size = static_cast<uint32_t>(list.size());
        return 0;
    }
    if (auto f = gStore.readFails.find(entry); f != gStore.readFails.end()) return f->second;
    // This comes before the size check and leaves *size alone. The caller sees success and a
    // buffer without any terminator.
    if (gStore.overrun > 0) {
        // A misbehaving engine: fills the whole buffer with names and no final zero.
        std::memset(buffer, 'x', *size);
        return 0;
    }
    // A buffer that is too small gets nothing at all, not a shortened list, and *size is not
    // updated.
    if (*size < list.size()) return 13;
    std::memcpy(buffer, list.data(), list.size());
    *size = static_cast<uint32_t>(list.size());
    return 0;
}

// A handle leads to a name, and the context is looked up by that name on each call. If the context
// has been deleted meanwhile, the result is null, just as for an unknown handle.
FakeAsrContext* Opened(int32_t handle) {
    auto it = gStore.open.find(handle);
    return it == gStore.open.end() ? nullptr : gStore.Find(it->second);
}

}  // namespace

// C linkage keeps the plain names, and default visibility exports them even from a library built
// with hidden symbols, so they can be looked up by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The pointer refers to the library's own object, so changes made through it affect the next
// engine call. The caller must not delete it.
FAKE_EXPORT FakeAsrStore* fake_asr_store() { return &gStore; }

FAKE_EXPORT int32_t asrDbOpen(const char* database) {
    Record("asrDbOpen", {Arg(database)});
    return gStore.database;
}

FAKE_EXPORT int32_t asrDbClose(int32_t database) {
    Record("asrDbClose", {Arg(database)});
    return 0;
}

FAKE_EXPORT int32_t asrUsrGetInfo(int32_t database, const char* user, int32_t kind, char* buffer, uint32_t* size) {
    // The size is recorded here, before Answer() can overwrite it. It is read without a check, so
    // callers must pass a valid pointer.
    Record("asrUsrGetInfo", {Arg(database), Arg(user), Arg(kind), Buf(buffer), Arg(static_cast<int32_t>(*size))});
    std::vector<std::string> names;
    // Kind 0 lists the contexts in store order, and any other kind lists the languages. The user
    // is recorded but does not narrow the list.
    if (kind == 0)
        for (const FakeAsrContext& c : gStore.contexts) names.push_back(c.name);
    else
        names = gStore.languages;
    return Answer("asrUsrGetInfo", Joined(names), buffer, size);
}

FAKE_EXPORT int32_t asrLangGetInfo(int32_t database, const char* language, int32_t item, char* buffer, uint32_t* size) {
    Record("asrLangGetInfo", {Arg(database), Arg(language), Arg(item), Buf(buffer), Arg(static_cast<int32_t>(*size))});
    // For a language without an entry, operator[] supplies an empty list, so the answer is a
    // single zero byte and not an error.
    return Answer("asrLangGetInfo", Joined(gStore.classes[language]), buffer, size);
}

FAKE_EXPORT int32_t asrCtxCreate(int32_t database, const char* user, const char* language, const char* cls,
                                 const char* name) {
    Record("asrCtxCreate", {Arg(database), Arg(user), Arg(language), Arg(cls), Arg(name)});
    // A preset result wins over the check for a taken name. Names are kept unique only here, so a
    // test can still push a second context of the same name itself.
    if (gStore.createResult != 0) return gStore.createResult;
    if (gStore.Find(name)) return 11;
    gStore.contexts.push_back({name, language, cls, {}, false});
    return 0;
}

FAKE_EXPORT int32_t asrCtxDelete(int32_t database, const char* user, const char* name) {
    Record("asrCtxDelete", {Arg(database), Arg(user), Arg(name)});
    // The first context of that name goes, and a second one of the same name would stay. The loop
    // ends right after erase(), which invalidates the iterator.
    for (auto it = gStore.contexts.begin(); it != gStore.contexts.end(); ++it)
        if (it->name == name) {
            gStore.contexts.erase(it);
            return 0;
        }
    return 12;
}

FAKE_EXPORT int32_t asrCtxCompileGrammar(int32_t database, const char* user, const char* language, int32_t r1,
                                         const char* compiler, const char* file, const char* name, int32_t r2) {
    Record("asrCtxCompileGrammar",
           {Arg(database), Arg(user), Arg(language), Arg(r1), Arg(compiler), Arg(file), Arg(name), Arg(r2)});
    if (gStore.compileResult != 0) return gStore.compileResult;
    // Replacing changes only the language and keeps the words and the class. The grammar file is
    // never opened; its path is just recorded.
    if (FakeAsrContext* c = gStore.Find(name)) c->language = language;
    else gStore.contexts.push_back({name, language, "Grammatik", {}, false});
    return 0;
}

FAKE_EXPORT int32_t asrRecGetErrorString(int32_t r, int32_t r2, int32_t code, char* buffer, uint32_t* length) {
    Record("asrRecGetErrorString", {Arg(r), Arg(r2), Arg(code), Buf(buffer), Arg(static_cast<int32_t>(*length))});
    if (gStore.errorTextFails) return 5;
    const std::string text = "line 2: expected ';' (code " + std::to_string(code) + ")";
    // snprintf cuts the text to *length - 1 characters and ends it with a zero. The length is not
    // written back.
    std::snprintf(buffer, *length, "%s", text.c_str());
    return 0;
}

FAKE_EXPORT int32_t asrCtxOpen(int32_t database, const char* user, const char* name, int32_t mode) {
    Record("asrCtxOpen", {Arg(database), Arg(user), Arg(name), Arg(mode)});
    // A preset result is returned in place of a handle, and nothing is entered in open.
    if (gStore.openResult != 0) return gStore.openResult;
    FakeAsrContext* c = gStore.Find(name);
    if (c == nullptr) return 8;
    // Only mode 1 respects the lock; any other mode opens a locked context as well.
    if (mode == 1 && c->locked) return 24;
    // Handles and error codes share the return value, so the numbers given out must not meet 8 or
    // 24. They count up and are not reused, so a closed handle stays unknown.
    const int32_t handle = gStore.nextHandle++;
    gStore.open[handle] = name;
    return handle;
}

FAKE_EXPORT int32_t asrCtxClose(int32_t handle, int32_t written) {
    Record("asrCtxClose", {Arg(handle), Arg(written)});
    // erase() returns the number of entries removed, so a second close of the same handle gives 9.
    return gStore.open.erase(handle) ? 0 : 9;
}

FAKE_EXPORT int32_t asrCtxGetWords(int32_t handle, int32_t kind, int32_t r, char* buffer, uint32_t* size) {
    Record("asrCtxGetWords", {Arg(handle), Arg(kind), Arg(r), Buf(buffer), Arg(static_cast<int32_t>(*size))});
    FakeAsrContext* c = Opened(handle);
    if (c == nullptr) return 9;
    return Answer("asrCtxGetWords", Joined(c->words), buffer, size);
}

FAKE_EXPORT int32_t asrCtxGetInfo(int32_t handle, int32_t item, char* buffer, uint32_t* size) {
    Record("asrCtxGetInfo", {Arg(handle), Arg(item), Buf(buffer), Arg(static_cast<int32_t>(*size))});
    FakeAsrContext* c = Opened(handle);
    if (c == nullptr || gStore.infoFails.count(item)) return 9;
    // Item 4 is the class and item 5 the word class, made from the context name: "words:Zahlen"
    // for "Zahlen". Any other item gives an empty text of one zero byte.
    std::string text = item == 4 ? c->className : item == 5 ? "words:" + c->name : std::string();
    // This is a single string, so it ends in one zero and not in the two of a list.
    text.push_back('\0');
    if (buffer == nullptr) {
        *size = static_cast<uint32_t>(text.size());
        return 0;
    }
    if (*size < text.size()) return 13;
    std::memcpy(buffer, text.data(), text.size());
    return 0;
}

FAKE_EXPORT int32_t asrCtxAddWordEx(int32_t handle, int32_t r, const char* cls, const char* word, int32_t a,
                                    int32_t b, int32_t c2, int32_t d) {
    Record("asrCtxAddWordEx", {Arg(handle), Arg(r), Arg(cls), Arg(word), Arg(a), Arg(b), Arg(c2), Arg(d)});
    FakeAsrContext* c = Opened(handle);
    if (c == nullptr) return 9;
    // A refused word returns before the push, so the context keeps its words. A word that is
    // already there is not refused and would be added again.
    if (gStore.unpronounceable.count(word)) return 31;
    c->words.push_back(word);
    return 0;
}

FAKE_EXPORT int32_t asrCtxDeleteWord(int32_t handle, const char* cls, const char* word) {
    Record("asrCtxDeleteWord", {Arg(handle), Arg(cls), Arg(word)});
    FakeAsrContext* c = Opened(handle);
    if (c == nullptr) return 9;
    // Removes the first equal word only, and answers 10 when there is none.
    for (auto it = c->words.begin(); it != c->words.end(); ++it)
        if (*it == word) {
            c->words.erase(it);
            return 0;
        }
    return 10;
}

// Entries the dialogs never call: counted only.
#define FAKE_ASR_UNUSED(name) \
    FAKE_EXPORT int32_t name() { return Record(#name, {}), 0; }
// The macro records the entry's own name as text and returns 0. The functions take no parameters,
// which a lookup by name does not notice, because C symbols carry no argument types.
FAKE_ASR_UNUSED(asrDbList)
FAKE_ASR_UNUSED(asrDbGetInfo)
FAKE_ASR_UNUSED(asrDbExport)
FAKE_ASR_UNUSED(asrDbInstall)
FAKE_ASR_UNUSED(asrUsrRegister)
FAKE_ASR_UNUSED(asrCtxGetTranscription)
FAKE_ASR_UNUSED(asrDictGetTranscription)
FAKE_ASR_UNUSED(asrDictOpen)
FAKE_ASR_UNUSED(asrDictClose)
