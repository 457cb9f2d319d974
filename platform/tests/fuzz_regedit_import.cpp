// libFuzzer target: REGEDIT4 text into the registry stores (in a private temporary folder).
// A bad text is refused with its line and changes nothing; a good one is applied and exports.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzTemp.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/platform/RegistryText.h"

using namespace tavrix::platform;

namespace {

std::string g_dir;

void FreshStores() {
    Registry::reset();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    std::filesystem::create_directories(g_dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = tavrix::testsupport::FuzzTempFolder("tavrix-fuzz-reg");
    setenv("TAVRIX_REGISTRY", (g_dir + "/machine.db").c_str(), 1);
    setenv("TAVRIX_USER_REGISTRY", (g_dir + "/user.db").c_str(), 1);
    setenv("TAVRIX_SECRETS", (g_dir + "/secrets.db").c_str(), 1);
    FreshStores();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    if (++runs % 500 == 0) FreshStores();  // keep the stores small
    Registry& reg = Registry::instance();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!importRegistryText(reg, text)) return 0;
    std::string out;
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) (void)exportRegistryText(reg, {root, ""}, out);
    return 0;
}
