// A recogniser whose database cannot be opened: asrDbOpen answers the error code 150.
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int32_t asrDbOpen(const char*) { return 150; }
FAKE_EXPORT int32_t asrDbClose(int32_t) { return 0; }
