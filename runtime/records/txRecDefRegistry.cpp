// Registry routines under the company key: one default (unnamed) string value per key.
#include "tavrix/platform/Registry.h"
#include "txRecDef.h"

namespace tavrix::runtime {

namespace {
using platform::Registry;
using platform::RegRoot;
using platform::RegType;

// The parts are joined as they are, with no separator added. An empty subKey therefore addresses
// the company key itself, which matters most for the delete routines.
std::string CompanyPath(std::string_view subKey) {
    return std::string(CompanyKey) + std::string(subKey);
}
}  // namespace

// Reading can write: a missing key is created, and a missing or empty value is filled with the
// default. PeekRegString reads without these side effects.
std::string ReadRegString(std::string_view subKey, std::string_view defaultValue) {
    Registry& reg = Registry::instance();
    const std::string key = CompanyPath(subKey);
    if (!reg.keyExists(RegRoot::LocalMachine, key) && !reg.createKey(RegRoot::LocalMachine, key).ok())
        return std::string(defaultValue);
    const auto value = reg.getValue(RegRoot::LocalMachine, key, "");
    // A value of another type is left as stored; only the caller gets the default.
    if (value && value->type != RegType::Sz) return std::string(defaultValue);  // unreadable
    if (!value || value->data.empty()) {
        (void)reg.setString(RegRoot::LocalMachine, key, "", defaultValue);  // read-only store: skip
        return std::string(defaultValue);
    }
    return value->data;
}

std::string PeekRegString(std::string_view subKey, std::string_view defaultValue) {
    const auto value = Registry::instance().getValue(RegRoot::LocalMachine, CompanyPath(subKey), "");
    if (!value || value->type != RegType::Sz || value->data.empty()) return std::string(defaultValue);
    return value->data;
}

// Returns the value passed in even when storing fails; WriteRegStringStatus reports the outcome.
std::string WriteRegString(std::string_view subKey, std::string_view value) {
    (void)Registry::instance().setString(RegRoot::LocalMachine, CompanyPath(subKey), "", value);
    return std::string(value);
}

platform::Status WriteRegStringStatus(std::string_view subKey, std::string_view value) {
    return Registry::instance().setString(RegRoot::LocalMachine, CompanyPath(subKey), "", value);
}

// A key that is already absent counts as success, so deleting twice gives Ok both times.
// DeleteRegKey skips this test and passes on what deleteKey itself reports.
platform::Status DeleteRegKeyStatus(std::string_view subKey) {
    Registry& reg = Registry::instance();
    const std::string key = CompanyPath(subKey);
    if (!reg.keyExists(RegRoot::LocalMachine, key)) return platform::Status::Ok();
    return reg.deleteKey(RegRoot::LocalMachine, key);
}

bool DeleteRegKey(std::string_view subKey) {
    return Registry::instance().deleteKey(RegRoot::LocalMachine, CompanyPath(subKey)).ok();
}

}  // namespace tavrix::runtime
