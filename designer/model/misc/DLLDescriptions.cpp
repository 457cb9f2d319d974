/*
 * Reads .dli text files that describe DLLs and their functions into a list, by default the one
 * shared list behind DLLDescriptions(). The loader walks the common folder and then each project's
 * misc folder; every file found is read whole, its first line giving the DLL and each further line
 * one function. All these lines are cut up by SplitDLLDescriptionToken, which eats its input from
 * the front. Files that cannot be read are collected as messages and do not stop the load.
 */
#include "DLLDescriptions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>

#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/FolderWalk.h"
#include <fstream>

#include "NamedFiles.h"
#include "tavrix/platform/PathMap.h"
#include "txRecDef.h"

namespace tavrix::designer {

namespace {

// A word's place in this table is the kind number stored in ParamKinds, so reordering or inserting
// words changes the meaning of stored kinds. The same holds for kResultWords and ResultKind.
constexpr std::array<const char*, 14> kParamWords = {
    "int", "int_var", "str", "str_var", "lstr", "lstr_var", "strlst",
    "strlst_var", "cstr", "cstr_var", "cstrlst", "cstrlst_var", "int64", "int64_var"};
constexpr std::array<const char*, 7> kResultWords = {"int_res",  "str_res",     "lstr_res", "strlst_res",
                                                     "cstr_res", "cstrlst_res", "int64_res"};

template <std::size_t N>
int IndexOf(const std::array<const char*, N>& words, const std::string& key) {
    for (std::size_t i = 0; i < N; ++i)
        if (key == words[i]) return static_cast<int>(i);
    return -1;
}

void ApplyToken(tDLLFunktionObj& f, int& params, const std::string& key, const std::string& text,
                const std::string& size) {
    if (const int kind = DLLParamKindOf(key); kind >= 0) {
        // Only the first eight parameters are kept. A ninth finds params at 8 and is dropped,
        // while result and call type words after it still count.
        if (params < 8) {
            f.ParamKinds[params] = kind;
            f.ParamLabels[params] = text;
            f.ParamSizes[params] = size;
        }
        ++params;
    } else if (const int result = DLLResultKindOf(key); result >= 0) {
        f.ResultKind = result;
        f.ResultLabel = text;
    } else if (key == "stdcall") {
        f.CallType = 1;
    } else if (key == "pascal") {
        f.CallType = 0;
    } else if (key == "thread") {
        f.InThread = true;
    }
}

// Takes the line by value because splitting consumes it. For
// "Add:Adds;int:First;int_res:Sum;stdcall" the first token gives Name "Add" and Description
// "Adds"; the rest set ParamKinds[0] to 0 with label "First", ResultKind to 0 with label "Sum",
// and CallType to 1. Words that are not known are skipped.
tDLLFunktionObj ParseFunction(std::string line) {
    tDLLFunktionObj f;
    std::string key, text, size;
    SplitDLLDescriptionToken(line, f.Name, f.Description, size);
    int params = 0;
    while (SplitDLLDescriptionToken(line, key, text, size)) ApplyToken(f, params, key, text, size);
    return f;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Entries of root/rel that lie inside root (a link out of it or into a loop is left out), in
// name order, case ignored (ties by bytes, so the order is fixed).
std::vector<platform::WalkEntry> Listing(const std::string& root, const std::string& rel) {
    std::vector<platform::WalkEntry> entries;
    platform::WalkFolder(root, rel, {}, [&](const platform::WalkEntry& e) {
        entries.push_back(e);
        return true;
    });
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const std::string al = Lower(a.name), bl = Lower(b.name);
        return al != bl ? al < bl : a.name < b.name;
    });
    return entries;
}

void LoadFolder(const std::string& root, const std::string& rel, tDLLDescriptionList& into,
                std::vector<std::string>* unreadable) {
    for (const auto& e : Listing(root, rel))
        // A pipe or device of that name is read as no file is: it is refused and named.
        if ((e.kind == platform::WalkKind::File || e.kind == platform::WalkKind::Other) &&
            Lower(std::filesystem::path(e.name).extension().string()) == ".dli")
            LoadDLLDescriptionFile(e.real.string(), into, unreadable);
}

}  // namespace

tDLLDescriptionList& DLLDescriptions() {
    // Created on the first call and kept until the program ends, so the returned reference stays
    // valid across loading and freeing.
    static tDLLDescriptionList list;
    return list;
}

// Cuts the next token off the front of rest; false, with the outputs untouched, once rest is
// empty. A semicolon at the very end therefore yields no extra empty token.
bool SplitDLLDescriptionToken(std::string& rest, std::string& key, std::string& text, std::string& size) {
    if (rest.empty()) return false;
    std::string token;
    if (const auto semi = rest.find(';'); semi != std::string::npos) {
        token = rest.substr(0, semi);
        rest.erase(0, semi + 1);
    } else {
        token.swap(rest);
        rest.clear();
    }
    size = "0";
    const auto open = token.find('['), close = token.find(']'), colon = token.find(':');
    // A size counts only when its bracket opens before the first colon. "lstr[80]:Name" gives size
    // "80" and leaves "lstr:Name", while in "str:Name[1]" the bracket belongs to the text and size
    // stays "0".
    if (open != std::string::npos && close != std::string::npos && colon != std::string::npos && open < colon &&
        open < close) {
        size = token.substr(open + 1, close - open - 1);
        token.erase(open, close - open + 1);
    }
    // Searched again because the erase may have moved the colon. Only the first one splits, so
    // "int:a:b" has the text "a:b".
    if (const auto c = token.find(':'); c != std::string::npos) {
        key = token.substr(0, c);
        text = token.substr(c + 1);
    } else {
        key = token;
        text.clear();
    }
    return true;
}

int DLLParamKindOf(const std::string& key) { return IndexOf(kParamWords, key); }
int DLLResultKindOf(const std::string& key) { return IndexOf(kResultWords, key); }

void LoadDLLDescriptionFile(const std::string& nativePath, tDLLDescriptionList& into,
                            std::vector<std::string>* unreadable) {
    std::string bytes, why;
    if (!runtime::ReadNamedFile(nativePath, bytes, why)) {
        // Its functions are missing from the DLL dialog: the user learns which file and why.
        struct stat st {};
        // lstat looks at the name itself, so a link whose target is gone is still reported. Only a
        // name that no longer exists stays silent, such as a file deleted after the folder was
        // listed.
        if (unreadable && !(::lstat(nativePath.c_str(), &st) != 0 && errno == ENOENT))
            unreadable->push_back(nativePath + ": " + why);
        return;
    }
    std::istringstream in(bytes);
    std::string line;
    // Without a first line there is no DLL to hang functions on: the file adds nothing and is not
    // reported.
    if (!runtime::ReadTextLine(in, line) || line.empty()) return;
    tDLLBeschreibungObj dll;
    std::string size;
    SplitDLLDescriptionToken(line, dll.Name, dll.Description, size);
    while (runtime::ReadTextLine(in, line))
        if (!line.empty()) dll.Functions.push_back(ParseFunction(line));
    into.push_back(std::move(dll));
}

void LoadDLLDescriptions(const std::string& dataFolder, const platform::PathMapper& paths, tDLLDescriptionList& into,
                         std::vector<std::string>* unreadable) {
    // Cleared before the paths are mapped, so a reload replaces the old entries and a folder that
    // cannot be mapped leaves an empty list.
    into.clear();
    std::string root, native;
    if (!paths.toNative(dataFolder, root).ok()) return;
    // The name is appended directly, so dataFolder must end with its separator. LoadFolder wants a
    // path relative to root, hence the conversion back.
    if (paths.toNative(dataFolder + "commisc", native).ok())
        LoadFolder(root, std::filesystem::path(native).lexically_relative(root).string(), into, unreadable);
    for (const auto& project : Listing(root, "")) {
        if (project.kind != platform::WalkKind::Folder) continue;
        // The project's "misc" folder, spelt in any case.
        for (const auto& e : Listing(root, project.rel))
            if (platform::pathNameEqual(e.name, "misc") && e.kind == platform::WalkKind::Folder) {
                LoadFolder(root, e.rel, into, unreadable);
                // One such folder per project is enough: with both "Misc" and "misc" present, the
                // byte order of Listing puts "Misc" first and only that one is read.
                break;
            }
    }
}

std::vector<std::string> LoadDLLDescriptions(const std::string& dataFolder, const platform::PathMapper& paths) {
    std::vector<std::string> unreadable;
    LoadDLLDescriptions(dataFolder, paths, DLLDescriptions(), &unreadable);
    return unreadable;
}

// Empties the list but keeps the object, so a later load can fill it again.
void FreeDLLDescriptions() { DLLDescriptions().clear(); }

}  // namespace tavrix::designer
