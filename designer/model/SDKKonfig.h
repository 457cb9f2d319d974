#pragma once
// The designer's settings the element classes read: defaults for new elements and the
// connection-deletion question. Loading and saving them is the shell's business.
#include <array>
#include <string>
#include <vector>

#include "txRecDefPrompts.h"

namespace tavrix::designer {

struct tReadCharEntry {
    char Char = 0;
    runtime::tFileRef Ref;
};

struct tSDKKonfig {
    tSDKKonfig();

    // Default confirmation announcement per DTMF code 0..15.
    std::array<runtime::tFileRef, 16> Confirmations;
    runtime::tFileRef RecSignal;
    std::string FaxStationId = "\"\"";  // at most 20 characters
    std::string FaxHeadline = "\"\"";   // at most 80 characters
    // Per language (German, English, French, Italian, Spanish, Portuguese).
    std::array<std::vector<tReadCharEntry>, 6> ReadChars;
    bool AckConnectionDeletion = false;
};

}  // namespace tavrix::designer
