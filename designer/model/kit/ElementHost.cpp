/*
 * Gives each of the sixteen DTMF codes its default confirmation reference: code 9 gets "9", code
 * 10 "Stern", code 12 "a".
 */
#include "ElementHost.h"

namespace tavrix::designer {

tElementSettings::tElementSettings() {
    static const char* const names[16] = {"0", "1", "2",     "3",     "4", "5", "6", "7",
                                          "8", "9", "Stern", "Raute", "a", "b", "c", "d"};
    for (size_t i = 0; i < Confirmations.size(); ++i)
        Confirmations[i] = {names[i], runtime::tFileRef::CommonAnnouncements};
}

}  // namespace tavrix::designer
