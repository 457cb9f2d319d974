#include "DLLDescriptions.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "NamedFiles.h"
#include "tavrix/platform/PathMap.h"
#include "txRecDef.h"

namespace tavrix::designer {

namespace {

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

// Entries of a folder in name order, case ignored (ties by bytes, so the order is fixed).
std::vector<std::filesystem::directory_entry> Listing(const std::string& native) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const std::string an = a.path().filename().string(), bn = b.path().filename().string();
        const std::string al = Lower(an), bl = Lower(bn);
        return al != bl ? al < bl : an < bn;
    });
    return entries;
}

void LoadFolder(const std::string& native, tDLLDescriptionList& into) {
    for (const auto& e : Listing(native)) {
        std::error_code ec;
        if (!e.is_regular_file(ec)) continue;
        if (Lower(e.path().extension().string()) == ".dli") LoadDLLDescriptionFile(e.path().string(), into);
    }
}

}  // namespace

tDLLDescriptionList& DLLDescriptions() {
    static tDLLDescriptionList list;
    return list;
}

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
    if (open != std::string::npos && close != std::string::npos && colon != std::string::npos && open < colon &&
        open < close) {
        size = token.substr(open + 1, close - open - 1);
        token.erase(open, close - open + 1);
    }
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

void LoadDLLDescriptionFile(const std::string& nativePath, tDLLDescriptionList& into) {
    std::string bytes, why;
    if (!runtime::ReadNamedFile(nativePath, bytes, why)) return;  // listed without it, as an empty one
    std::istringstream in(bytes);
    std::string line;
    if (!in || !runtime::ReadTextLine(in, line) || line.empty()) return;
    tDLLBeschreibungObj dll;
    std::string size;
    SplitDLLDescriptionToken(line, dll.Name, dll.Description, size);
    while (runtime::ReadTextLine(in, line))
        if (!line.empty()) dll.Functions.push_back(ParseFunction(line));
    into.push_back(std::move(dll));
}

void LoadDLLDescriptions(const std::string& dataFolder, const platform::PathMapper& paths, tDLLDescriptionList& into) {
    into.clear();
    std::string native;
    if (paths.toNative(dataFolder + "commisc", native).ok()) LoadFolder(native, into);
    if (!paths.toNative(dataFolder, native).ok()) return;
    for (const auto& project : Listing(native)) {
        std::error_code ec;
        if (!project.is_directory(ec)) continue;
        // The project's "misc" folder, spelt in any case.
        for (const auto& e : Listing(project.path().string()))
            if (platform::pathNameEqual(e.path().filename().string(), "misc") && e.is_directory(ec)) {
                LoadFolder(e.path().string(), into);
                break;
            }
    }
}

void LoadDLLDescriptions(const std::string& dataFolder, const platform::PathMapper& paths) {
    LoadDLLDescriptions(dataFolder, paths, DLLDescriptions());
}

void FreeDLLDescriptions() { DLLDescriptions().clear(); }

}  // namespace tavrix::designer
