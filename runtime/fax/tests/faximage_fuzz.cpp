// The SFF page index and every page's decoding over arbitrary bytes. Seeds: fuzz/corpus/faximage_fuzz/.
#include <cstddef>
#include <cstdint>

#include "FaxImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavrix::service;
    tPageList pages;
    // A file cut short keeps the pages read so far, which are decoded all the same.
    static_cast<void>(ReadSffPageIndex(data, size, pages));
    if (!pages) return 0;
    for (size_t i = 0; i < pages->size() && i < 8; ++i) {
        tFaxBitmap bmp;
        int32_t bad = 0;
        DecodeSffPage(data, size, pages, static_cast<int32_t>(i), bmp, bad);
    }
    return 0;
}
