#pragma once
// The service's own ranges of the elements' integer fields, under the names the dialogs use.
#include "ElementDlg.h"
#include "ElementRanges.h"

namespace tavrix::designer::dialogs::ranges {

using namespace runtime::ranges;

}  // namespace tavrix::designer::dialogs::ranges
