#pragma once
// The library trace as the instances and exports use it (MiscTrace.h does the writing).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/MiscTrace.h"

namespace zelo32 {

inline bool traceWanted(uint32_t level) { return TraceEnabled(level); }

// printf-style formats as the trace lines are written; arguments are type-checked by fmt.
template <class... Args>
void tracef(int32_t handle, uint32_t level, const char* format, const Args&... args) {
    TraceMessage(static_cast<uint32_t>(handle), level, format, args...);
}

inline void traceCapiMessage(int32_t handle, uint32_t level, CapiIn message) {
    TraceCapiMessage(static_cast<uint32_t>(handle), level, message);
}

inline void writeLogFile(std::string_view text) { WriteLogFile(text); }

// Pointers print as their low 32 bits in 8 hex digits.
inline std::string tracePointer(const void* p) {
    return fmt::format("{:08X}", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
}

// Connects the trace to the instance table and the shared block's LOGFILE.
void wireTrace();

}  // namespace zelo32
