#pragma once
// The announcement browser's telephone line in the program: a tOISDN line registered with
// the bound telephony library, whose "ZELO32MSG" events reach the dialog through target.
#include <memory>

#include "TxbrowseRecorder.h"

namespace tavrix::runtime {
class MessageTarget;
}

namespace tavrix::designer {

// Null when the library lists no controller (or is not bound).
std::unique_ptr<tBrowserLine> MakeTelephoneLine(runtime::MessageTarget& target, int32_t controller);

}  // namespace tavrix::designer
