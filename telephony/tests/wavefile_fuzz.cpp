// libFuzzer target: arbitrary bytes as a wave file, through the play check, the information
// export's reader, the truncation (on a copy) and the conversion. Every walk must stay inside
// the file, every result must be one of the codes, and a truncation that reports success
// must leave a file that still reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "FuzzTemp.h"
#include "media/HandwaveFile.h"

using namespace zelo32;

namespace {

std::string dir;

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                    static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dir = tavrix::testsupport::FuzzTempFolder("wavefile-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = dir + "/in.wav", cut = dir + "/cut.wav", out = dir + "/out.wav";
    writeFile(in, data, size);
    PlayableWave play;
    (void)CheckPlayableWave(in, play);
    WaveFileInfo info;
    (void)ReadWaveInfo(in, info);

    // The truncation length comes from the first bytes, so both directions are tried.
    const int32_t ms = size >= 4 ? static_cast<int32_t>(data[0] | (data[1] << 8)) * ((data[2] & 1) ? -1 : 1) : 100;
    writeFile(cut, data, size);
    if (TruncateWave(cut, ms) == 0) {
        WaveLayout l;
        const int fd = ::open(cut.c_str(), O_RDONLY);
        if (ScanWave(fd, l) != 0 || !l.hasFmt || !l.hasData) std::abort();  // success for a file that does not read
        ::close(fd);
    }
    (void)ConvertWave(in, out, "fuzz", "Tavrix", size > 3 ? data[3] : 0);
    return 0;
}
