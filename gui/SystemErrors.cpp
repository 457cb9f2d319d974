/*
 * Passes on the runtime's German error text, as it is or converted to UTF-8 through QString.
 */
#include "SystemErrors.h"

#include "Codec.h"
#include "NamedFiles.h"

namespace tavrix::gui {

std::string GermanSystemError(int errnum) { return runtime::GermanSystemError(errnum); }

std::string GermanSystemErrorUtf8(int errnum) { return ToQString(GermanSystemError(errnum)).toStdString(); }

}  // namespace tavrix::gui
