// A stand-in fuzz target for scripts/tests/fuzz_target_test.sh: with STANDIN_FAULT an input
// starting with 'x' overflows a signed int, which UBSan reports and, in recover mode, goes on.
#include <climits>
#include <cstddef>
#include <cstdint>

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
