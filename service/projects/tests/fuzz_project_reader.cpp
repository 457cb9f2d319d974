// libFuzzer target: the service's project-file reader (tProjektObj::LoadFromFile) on a project
// and its global-variable file, in a private temporary data folder. The input is the project
// file, then a NUL byte and the global-variable file "comglobs\FUZZ.GLO" (named in the project
// by globalvarfile='fuzz.glo'). Whatever the files hold, the reader answers true or false with
// a reason; it never crashes, hangs or leaks.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTemp.h"
#include "COLanguage.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/Registry.h"
#include "txProjekt.h"

using namespace tavrix;
using namespace tavrix::service;

namespace {

std::string g_data;
std::unique_ptr<platform::PathMapper> g_mapper;
runtime::TAnyLanguage g_language;

void Write(const std::string& relative, std::string_view text) {
    std::ofstream(g_data + "/" + relative, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           }) != text.end();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string dir = tavrix::testsupport::FuzzTempFolder("tavrix-fuzz-project");
    g_data = dir + "/data";
    for (const char* folder : {"f", "comglobs"}) std::filesystem::create_directories(g_data + "/" + folder);
    setenv("TAVRIX_REGISTRY", (dir + "/machine.db").c_str(), 1);
    setenv("TAVRIX_USER_REGISTRY", (dir + "/user.db").c_str(), 1);
    setenv("TAVRIX_SECRETS", (dir + "/secrets.db").c_str(), 1);
    setenv("TAVRIX_LOG", dir.c_str(), 1);
    platform::Registry::reset();
    g_mapper = std::make_unique<platform::PathMapper>(g_data);
    std::vector<std::string> texts;
    for (int i = 0; i < 1300; ++i) texts.push_back("<" + std::to_string(i) + ">");
    g_language.SetItems(texts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Server libraries would be loaded by the names the input makes up: not here.
    if (ContainsNoCase(input, "dll_server_start")) return 0;
    const size_t split = input.find('\0');
    Write("f/f.trx", input.substr(0, split));
    Write("comglobs/FUZZ.GLO", split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
    tProjectServices services;
    services.DataDir = "C:\\Tavrix\\Data\\";
    services.Mapper = g_mapper.get();
    services.Language = &g_language;
    services.SystemMessage = [](const std::string&) {};
    tProjektListe list;
    int32_t count = 0;
    std::string error;
    (void)tProjektObj::LoadFromFile(std::make_unique<tProjektObj>("f\\f.trx"), list, count, error, services);
    return 0;
}
