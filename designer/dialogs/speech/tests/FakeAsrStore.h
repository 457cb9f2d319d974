#pragma once
// Control block of the speech-recognition stand-in the dialog tests load as their engine
// (fake_asr_store.cpp): its contexts, languages and classes, what it refuses, and a record of
// every call with its arguments. The test opens the same library file and edits this block.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeAsrContext {
    std::string name, language, className;
    std::vector<std::string> words;
    bool locked = false;  // held by another program: a write open answers 24
};

struct FakeAsrCall {
    std::string entry;
    std::vector<std::string> args;  // as decimal texts; a null buffer is "null"
};

struct FakeAsrStore {
    int32_t database = 201;
    std::vector<std::string> languages;
    std::map<std::string, std::vector<std::string>> classes;  // by language
    std::vector<FakeAsrContext> contexts;
    std::vector<FakeAsrCall> calls;

    // Scripting.
    std::map<std::string, int32_t> sizeQueryFails;  // entry -> result of its size query
    std::map<std::string, int32_t> readFails;       // entry -> result of its second call
    int32_t openResult = 0;           // when not 0, asrCtxOpen answers this
    int32_t createResult = 0;
    int32_t compileResult = 0;
    bool errorTextFails = false;
    std::set<std::string> unpronounceable;  // words asrCtxAddWordEx refuses (code 31)
    int32_t overrun = 0;  // the second call writes this many bytes beyond the list, no zero
    std::set<int32_t> infoFails;  // items asrCtxGetInfo refuses

    // State.
    std::map<int32_t, std::string> open;  // handle -> context
    int32_t nextHandle = 300;

    void Reset() { *this = FakeAsrStore{}; }
    FakeAsrContext* Find(const std::string& name) {
        for (FakeAsrContext& c : contexts)
            if (c.name == name) return &c;
        return nullptr;
    }
    std::vector<const FakeAsrCall*> CallsOf(const std::string& entry) const {
        std::vector<const FakeAsrCall*> out;
        for (const FakeAsrCall& c : calls)
            if (c.entry == entry) out.push_back(&c);
        return out;
    }
};

extern "C" FakeAsrStore* fake_asr_store();
