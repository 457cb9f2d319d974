// libFuzzer target: any bytes as an SFF file through the page census, the receiver's filter
// and both forms of the TIFF conversion. Everything read is bounded by the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzTemp.h"
#include "fax/HandsffFile.h"
#include "fax/HandsffTiff.h"

namespace {

std::string tempDir() {
    static const std::string dir = [] {
        return tavrix::testsupport::FuzzTempFolder("handsff-fuzz");
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("sff", 0);
    if (fd < 0) return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    int32_t pages = 0;
    uint32_t mask = 0;
    int err = 0;
    zelo32::sff::ReadSffInfo(path.c_str(), &pages, &mask, &err);

    zelo32::sff::ReceiveFilter filter;
    filter.start(data && size ? data[0] % 8 : 0);
    std::vector<uint8_t> kept;
    filter.feed(data, size, kept);

    const std::string dir = tempDir();
    int32_t files = 0;
    zelo32::sff::ConvertSffToTiff(path, dir + "/out.tif", 2, &files, &err);
    zelo32::sff::ConvertSffToTiff(path, dir + "/page.tif", 1, &files, &err);
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
    ::close(fd);
    return 0;
}
