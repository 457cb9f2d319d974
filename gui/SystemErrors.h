#pragma once
// Why a file or a program could not be used, in German for the user (CP1252 bytes): the
// system's error texts are English and belong in logs.
#include <string>

namespace tavrix::gui {

std::string GermanSystemError(int errnum);
// The same as UTF-8, for texts kept in UTF-8.
std::string GermanSystemErrorUtf8(int errnum);

}  // namespace tavrix::gui
