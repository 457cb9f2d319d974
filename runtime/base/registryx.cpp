/*
 * Reads and writes string lists in the registry under one remembered key. OpenKey stores only the
 * path, which ReadMultiSz and WriteMultiSz pass to the shared Registry on each call; with no key
 * open both throw.
 */
#include "registryx.h"

#include <fmt/printf.h>

namespace tavrix::runtime {

using platform::Registry;
using platform::RegType;

namespace {
// Windows-1252 texts ("\xFC" = u umlaut).
constexpr const char* kReadError = "Konnte Daten f\xFCr '%s' nicht holen";
constexpr const char* kWriteError = "Konnte Daten f\xFCr '%s' nicht setzen";
}  // namespace

bool TRegistryEx::OpenKey(std::string_view key, bool canCreate) {
    Registry& reg = Registry::instance();
    // On failure the key opened before stays the current one.
    if (!reg.keyExists(root_, key) && !(canCreate && reg.createKey(root_, key).ok())) return false;
    key_ = std::string(key);
    open_ = true;
    return true;
}

void TRegistryEx::ReadMultiSz(std::string_view name, std::vector<std::string>& strings) const {
    const auto v = open_ ? Registry::instance().getValue(root_, key_, name) : std::nullopt;
    if (!v || v->type != RegType::MultiSz)
        throw ERegistryException(fmt::sprintf(kReadError, std::string(name)));
    // Strings are appended to what the caller's vector already holds; a stored a, b, empty, c adds
    // only a and b.
    for (std::string& s : v->asMultiSz()) {
        if (s.empty()) break;
        strings.push_back(std::move(s));
    }
}

void TRegistryEx::WriteMultiSz(std::string_view name, const std::vector<std::string>& strings) {
    const platform::Status st = open_ ? Registry::instance().setMultiSz(root_, key_, name, strings)
                                      : platform::Status::Error(-1, "no key open");
    if (!st.ok()) throw ERegistryException(fmt::sprintf(kWriteError, std::string(name)));
}

}  // namespace tavrix::runtime
