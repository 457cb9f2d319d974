// libFuzzer target: the designer's project reader (TtxMain::LoadProject, no widgets) on a
// project and its view file, in a private temporary data folder, then the writer on what was
// read. The input is the project file, then a NUL byte and the view file beside it. Whatever
// the files hold, the reader opens a window or shows its message; it never crashes, hangs or
// leaks, and the window it opens has a zoom and a size the canvas can show.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "tavrix/platform/PathMap.h"
#include "txdevelo.h"

using namespace tavrix;
using namespace tavrix::designer;

namespace {

class QuietPrompts : public PromptProvider {
public:
    tPromptAnswer Show(const std::string&, const std::string&, tPromptIcon, bool) override { return tPromptAnswer::OK; }
};

std::string g_dir;
std::unique_ptr<platform::PathMapper> g_mapper;
QuietPrompts g_prompts;
TtxMain* g_main = nullptr;

void Write(const std::string& relative, std::string_view text) {
    std::ofstream(g_dir + "/" + relative, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
}

// The data folder goes with the run.
void RemoveDataFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavrix-fuzz-designer-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) abort();
    g_dir = tmpl;
    atexit(RemoveDataFolder);
    std::filesystem::create_directories(g_dir + "/p");
    g_mapper = std::make_unique<platform::PathMapper>(g_dir);
    g_mapper->setDriveRoot('D', g_dir);
    g_main = new TtxMain;
    std::string error;
    if (!g_main->LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) abort();
    g_main->DataFolder = "D:\\";
    g_main->Paths = g_mapper.get();
    g_main->Prompts = &g_prompts;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    Write("p/p.trx", input.substr(0, split));
    Write("p/p.icf", split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
    if (tProjectModel* w = g_main->LoadProject("p\\p.trx", false)) {
        if (!IsZoomLevel(w->Zoom) || !DiagramSideFits(w->DiagramWidth) || !DiagramSideFits(w->DiagramHeight)) abort();
        (void)g_main->SaveProject(*w);
    }
    g_main->ActiveWindow = nullptr;
    g_main->Windows.FreeAll();
    return 0;
}
