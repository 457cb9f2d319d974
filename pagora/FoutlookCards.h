#pragma once
// The number picker's address lists, read from vCard files: each file is one list named after
// the file, each telephone entry typed "fax" one entry, named by its card.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrix::pagora {

struct CardEntry {
    std::string Name;     // the card's FN, else its N
    std::string Address;  // the TEL value ("tel:" URIs without the scheme)
    // The card's properties as read (name, value), for the properties dialog.
    std::vector<std::pair<std::string, std::string>> Properties;
};

struct AddressList {
    std::string Name;  // the file's name without folder and extension
    std::vector<CardEntry> Entries;
};

// vCard 2.1, 3.0 and 4.0: folded lines, 2.1 quoted-printable and charsets. Nothing when the
// file cannot be read.
std::optional<AddressList> ReadAddressList(const std::string& fileName);
// Parses vCard text (UTF-8 unless a property names another charset).
std::vector<CardEntry> ParseVCards(const std::string& text);

// The number of an address: what follows the first "@", or the whole address without one.
std::string PickedNumber(const std::string& address);

}  // namespace tavrix::pagora
