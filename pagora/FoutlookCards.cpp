/*
 * Turns vCard text into the flat list of fax entries that the number picker shows. ContentLines
 * first rebuilds whole lines from the text; ParseVCards then splits each into name, parameters and
 * value, decodes the value and collects it in a Card, which Emit turns into entries at the END
 * line. The order of decoding matters: quoted-printable bytes first, then the charset, then the
 * backslash escapes. Nothing is kept between calls.
 */
#include "FoutlookCards.h"

#include <QtCore/QStringDecoder>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "NamedFiles.h"

namespace tavrix::pagora {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool IsQuotedPrintable(const std::string& params) { return Lower(params).find("quoted-printable") != std::string::npos; }

// Content lines: folded lines joined, and quoted-printable values continued after a soft "=".
std::vector<std::string> ContentLines(const std::string& text) {
    std::vector<std::string> raw;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first blank or tab only marks the fold and is dropped: "TEL;TYPE=FAX:+49" followed
        // by " 30" becomes "TEL;TYPE=FAX:+4930".
        if (!raw.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            raw.back() += line.substr(1);
        } else if (!raw.empty() && !raw.back().empty() && raw.back().back() == '=' &&
                   IsQuotedPrintable(raw.back().substr(0, raw.back().find(':')))) {
            // Only a line whose part before the first colon names quoted-printable gets here, so a
            // plain value ending in "=", such as base64 data, stays as it is.
            raw.back().pop_back();
            raw.back() += line;
        } else {
            raw.push_back(line);
        }
    }
    return raw;
}

std::string DecodeQuotedPrintable(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A "=" without two hex digits behind it is copied as it stands; the digit test also keeps
        // std::stoi from throwing. "=C3=BC" becomes the two UTF-8 bytes of "ü".
        if (v[i] == '=' && i + 2 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(v[i + 2]))) {
            out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The parameter tokens, each lower case: "TYPE=fax,work" gives "type=fax,work" split into its
// values, a bare 2.1 "FAX" stays "fax".
std::vector<std::pair<std::string, std::string>> Params(const std::string& params) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(params);
    std::string p;
    while (std::getline(in, p, ';')) {
        if (p.empty()) continue;
        const size_t eq = p.find('=');
        // Only the key is lowered here; the values keep their case, so ParseVCards compares them
        // through Lower.
        std::string key = eq == std::string::npos ? "" : Lower(p.substr(0, eq));
        std::string values = eq == std::string::npos ? p : p.substr(eq + 1);
        // Quotes go before the split at commas, so TYPE="fax,work" gives the pairs (type, fax) and
        // (type, work).
        values.erase(std::remove(values.begin(), values.end(), '"'), values.end());
        std::istringstream vs(values);
        std::string v;
        while (std::getline(vs, v, ',')) out.emplace_back(key, v);
    }
    return out;
}

std::string ToUtf8(const std::string& bytes, const std::string& charset) {
    if (charset.empty() || Lower(charset) == "utf-8") return bytes;
    QStringDecoder decoder(charset.c_str());
    // An unknown charset name falls back to Latin-1, which has a character for each byte value, so
    // the text is kept rather than lost.
    if (!decoder.isValid()) decoder = QStringDecoder(QStringConverter::Latin1);
    return QString(decoder.decode(QByteArray::fromStdString(bytes))).toStdString();
}

std::string NameOfN(const std::string& n) {
    std::vector<std::string> parts;
    std::istringstream in(n);
    std::string p;
    while (std::getline(in, p, ';')) parts.push_back(p);
    std::string name;
    // N holds the family name first: "Muster;Max;;;" becomes "Max Muster". An empty part is
    // skipped and leaves no stray blank.
    for (size_t i : {size_t{1}, size_t{0}})  // given name, then family name
        if (i < parts.size() && !parts[i].empty()) name += (name.empty() ? "" : " ") + parts[i];
    return name;
}

// vCard text escapes: "\n", "\,", "\;", "\\".
std::string Unescape(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            // Taking the pair in one step keeps an escaped backslash followed by "n" as those two
            // characters instead of a line break. A single backslash at the end of the text stays.
            const char c = v[++i];
            out += (c == 'n' || c == 'N') ? '\n' : c;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The card being read. Names and numbers are collected apart because FN may come after TEL; the
// name is settled only in Emit.
struct Card {
    std::string fn, n;
    std::vector<std::string> faxes;
    std::vector<std::pair<std::string, std::string>> props;
};

// Each fax number becomes an entry with the same name and its own copy of the properties; a card
// without a fax number adds nothing.
void Emit(const Card& card, std::vector<CardEntry>& out) {
    const std::string name = !card.fn.empty() ? card.fn : NameOfN(card.n);
    for (const std::string& fax : card.faxes) out.push_back(CardEntry{name, fax, card.props});
}

}  // namespace

std::vector<CardEntry> ParseVCards(const std::string& text) {
    std::vector<CardEntry> out;
    std::optional<Card> card;
    for (const std::string& line : ContentLines(text)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string head = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        // Drops a group prefix: "item1.TEL;TYPE=fax" becomes "TEL;TYPE=fax". A dot after the first
        // ";" belongs to a parameter and stays.
        if (const size_t dot = head.find('.'); dot != std::string::npos && dot < head.find(';')) head.erase(0, dot + 1);
        const size_t semi = head.find(';');
        const std::string name = Lower(head.substr(0, semi));
        const std::string params = semi == std::string::npos ? "" : head.substr(semi + 1);
        if (name == "begin" && Lower(value) == "vcard") {
            // A BEGIN inside an open card discards what was collected so far, and a card that
            // never reaches END yields no entry.
            card.emplace();
            continue;
        }
        if (!card) continue;
        if (name == "end") {
            Emit(*card, out);
            card.reset();
            continue;
        }
        std::string charset, types;
        bool isFax = false;
        for (const auto& [key, v] : Params(params)) {
            if (key == "charset") charset = v;
            if ((key.empty() || key == "type") && Lower(v) == "fax") isFax = true;
            if ((key.empty() || key == "type") && Lower(v) != "quoted-printable") types += (types.empty() ? "" : ",") + v;
        }
        if (IsQuotedPrintable(params)) value = DecodeQuotedPrintable(value);
        value = ToUtf8(value, charset);
        if (name != "n") value = Unescape(value);
        if (name == "version") continue;
        // Shown with its kinds ("TEL (WORK,FAX)"), so a card's numbers can be told apart.
        const std::string shown = head.substr(0, semi) + (types.empty() ? "" : " (" + types + ")");
        card->props.emplace_back(shown, name == "n" ? NameOfN(value) : value);
        if (name == "fn") card->fn = value;
        if (name == "n") card->n = value;
        if (name == "tel" && isFax) {
            // The scheme is cut after the property was recorded, so the properties keep
            // "tel:+49-40-987654" while the entry gets "+49-40-987654".
            if (Lower(value).rfind("tel:", 0) == 0) value.erase(0, 4);
            card->faxes.push_back(value);
        }
    }
    return out;
}

std::optional<AddressList> ReadAddressList(const std::string& fileName) {
    std::string bytes, why;
    if (!runtime::ReadNamedFile(fileName, bytes, why, runtime::kTextReadLimit)) return std::nullopt;
    // A file that was read but holds no fax number still gives a list, an empty one.
    return AddressList{std::filesystem::path(fileName).stem().string(), ParseVCards(bytes)};
}

std::string PickedNumber(const std::string& address) {
    const size_t at = address.find('@');
    return at == std::string::npos ? address : address.substr(at + 1);
}

}  // namespace tavrix::pagora
