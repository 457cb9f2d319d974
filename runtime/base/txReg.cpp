#include "txReg.h"

namespace tavrix::runtime {

using platform::Registry;
using platform::RegType;

TRegExt::TRegExt(platform::RegRoot rootKey, std::string basePath)
    : root_(rootKey), basePath_(std::move(basePath)) {}

void TRegExt::ReadStr(std::string_view subKey, std::string_view name, std::string& value,
                      std::string_view defaultValue) const {
    const auto v = Registry::instance().getValue(root_, basePath_ + std::string(subKey), name);
    value = v && v->type == RegType::Sz ? v->data : std::string(defaultValue);
}

bool TRegExt::ReadBool(std::string_view subKey, std::string_view name, bool defaultValue) const {
    const auto v = Registry::instance().getValue(root_, basePath_ + std::string(subKey), name);
    if (!v) return defaultValue;
    const auto d = v->asDword();
    return d ? *d != 0 : defaultValue;
}

}  // namespace tavrix::runtime
