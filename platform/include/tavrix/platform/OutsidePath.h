#pragma once
// Paths a program takes from its environment (TAVRIX_REGISTRY, TAVRIX_SECRETS, TAVRIX_LOG, ...)
// or its command line. A relative one names another file once the program or a program it is
// handed to runs in another folder, and a walk up over the folders above it never reaches "/".
// So each is made absolute against the current folder once, here, before anything uses it.
#include <string>
#include <string_view>

#include "tavrix/platform/Status.h"

namespace tavrix::platform {

// given made absolute (against the current folder) and lexically normal ("." and doubled
// separators dropped, a trailing "/" kept); "" stays "". Refused, with a message naming what, when the current
// folder cannot be read or the text holds a NUL.
Status absoluteFromOutside(std::string_view given, std::string_view what, std::string& out);

// The environment variable's value as absoluteFromOutside makes it; "" when it is unset or
// empty. A value that cannot be made absolute is reported on standard error once and taken as
// unset, so nothing opens a path that depends on where the program was started.
std::string pathFromEnvironment(const char* name);

}  // namespace tavrix::platform
