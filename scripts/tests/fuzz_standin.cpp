// A stand-in fuzz target for scripts/tests/fuzz_target_test.sh: with STANDIN_FAULT an input
// starting with 'x' overflows a signed int, which UBSan reports and, in recover mode, goes on;
// with STANDIN_LEAVE_TMP it leaves a folder with a file in TMPDIR, as a target that forgets to
// clean up does; with STANDIN_NO_INPUT it ends in its initialisation, before any input.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#ifdef STANDIN_LEAVE_TMP
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/standin-data";
    mkdir(dir.c_str(), 0700);
    if (FILE* f = std::fopen((dir + "/left.txt").c_str(), "w")) std::fclose(f);
    return 0;
}
#endif

#ifdef STANDIN_NO_INPUT
extern "C" int LLVMFuzzerInitialize(int*, char***) { std::exit(0); }
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    volatile int base = INT_MAX - 4;
    volatile int sum = base;
#ifdef STANDIN_FAULT
    if (size > 0 && data[0] == 'x') sum = base + static_cast<int>(size) * 8;
#else
    if (size > 0 && data[0] == 'x') sum = base - static_cast<int>(size % 8);
#endif
    (void)sum;
    return 0;
}
