/*
 * Reads typed registry values under a base path and falls back to the caller's default when a
 * value is missing or has another type; writes give back only whether the store accepted them.
 * Each TRegExt call builds the full key with Key() and goes straight to the process-wide Registry,
 * so nothing is cached between calls. ReadIntSetting adds a running-log line to ReadInt when the
 * stored type is wrong. ReadHKLMDefault stands apart from the class, with a fixed root and a
 * length limit.
 */
#include "txReg.h"

#include <fmt/format.h>

#include "RunningLog.h"

namespace tavrix::runtime {

using platform::Registry;
using platform::RegType;

TRegExt::TRegExt(platform::RegRoot rootKey, std::string basePath)
    : root_(rootKey), basePath_(std::move(basePath)) {}

void TRegExt::ReadStr(std::string_view subKey, std::string_view name, std::string& value,
                      std::string_view defaultValue) const {
    const auto v = Registry::instance().getValue(root_, Key(subKey), name);
    // A stored empty string is returned as it is; only a missing value or another type gives the
    // default.
    value = v && v->type == RegType::Sz ? v->data : std::string(defaultValue);
}

bool TRegExt::ReadBool(std::string_view subKey, std::string_view name, bool defaultValue) const {
    const auto v = Registry::instance().getValue(root_, Key(subKey), name);
    if (!v) return defaultValue;
    const auto d = v->asDword();
    return d ? *d != 0 : defaultValue;
}

int32_t TRegExt::ReadInt(std::string_view subKey, std::string_view name, int32_t defaultValue) const {
    const auto v = Registry::instance().getValue(root_, Key(subKey), name);
    if (!v) return defaultValue;
    const auto d = v->asDword();
    // The bits are kept, so a stored 0xFFFFFFFF reads as -1, matching what WriteInt stores for -1.
    return d ? static_cast<int32_t>(*d) : defaultValue;
}

std::string TRegExt::NotDwordNote(std::string_view subKey, std::string_view name, int32_t defaultValue) const {
    const auto v = Registry::instance().getValue(root_, Key(subKey), name);
    // asDword() decides here just as in ReadInt, so a note appears exactly when ReadInt would pass
    // over an existing value.
    if (!v || v->asDword()) return {};
    const char* type = v->type == RegType::Sz        ? "a string"
                       : v->type == RegType::Binary  ? "binary"
                       : v->type == RegType::MultiSz ? "a multi-string"
                       : v->type == RegType::Dword   ? "a DWORD of the wrong size"
                                                     : "of an unknown type";
    return fmt::format("setting {} in {}: the value is {}, not a DWORD; {} is used", name, Key(subKey), type,
                       defaultValue);
}

int32_t TRegExt::ReadIntSetting(std::string_view subKey, std::string_view name, int32_t defaultValue) const {
    if (const std::string note = NotDwordNote(subKey, name, defaultValue); !note.empty()) RunningLog(note);
    return ReadInt(subKey, name, defaultValue);
}

bool TRegExt::WriteStr(std::string_view subKey, std::string_view name, std::string_view value) const {
    return Registry::instance().setString(root_, Key(subKey), name, value).ok();
}

bool TRegExt::WriteInt(std::string_view subKey, std::string_view name, int32_t value) const {
    return Registry::instance().setDword(root_, Key(subKey), name, static_cast<uint32_t>(value)).ok();
}

bool TRegExt::WriteBool(std::string_view subKey, std::string_view name, bool value) const {
    return Registry::instance().setDword(root_, Key(subKey), name, value ? 1u : 0u).ok();
}

// The parts are joined without a separator, so subKey must begin with its own backslash. A value
// of 79 characters is returned, one of 80 gives the default.
std::string ReadHKLMDefault(std::string_view subKey, std::string_view defaultValue) {
    // The older layout read into an 80-byte buffer: a longer value never came back.
    constexpr size_t kMaxLength = 79;
    const auto v = Registry::instance().getValue(platform::RegRoot::LocalMachine,
                                                 std::string("SOFTWARE\\Morvane") + std::string(subKey), "");
    if (!v || v->type != RegType::Sz || v->data.empty() || v->data.size() > kMaxLength)
        return std::string(defaultValue);
    return v->data;
}

}  // namespace tavrix::runtime
