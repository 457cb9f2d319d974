#include "SystemErrors.h"

#include "NamedFiles.h"

namespace tavrix::gui {

std::string GermanSystemError(int errnum) { return runtime::GermanSystemError(errnum); }

}  // namespace tavrix::gui
