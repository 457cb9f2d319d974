/*
 * Reads one text by index, giving an empty string outside the list.
 */
#include "COLanguage.h"

namespace tavrix::runtime {

std::string TAnyLanguage::Text(int index) const {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

}  // namespace tavrix::runtime
