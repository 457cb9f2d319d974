#pragma once
// The service's texts are UTF-8; message boxes take the text lists' CP1252.
#include <QtCore/QString>

#include <string>

#include "Codec.h"

namespace tavrix::admin {

inline QString U(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string Cp(const std::string& utf8) { return gui::FromQString(U(utf8)).bytes; }

}  // namespace tavrix::admin
