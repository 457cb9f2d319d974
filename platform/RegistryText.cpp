/*
 * Converts registry content to and from REGEDIT4 text. Export fetches a key's subtree from its
 * store, finds the stored spelling of the key's path, and renders each key and value into a buffer
 * that is handed over only on success. Import runs in two passes: the whole text is first parsed
 * into an ordered list of changes, so a syntax error is reported before any store is touched. The
 * changes are then applied in text order inside nested transactions, one per distinct store. Both
 * directions share the root name table and must agree on quoting, hex layout and the final NUL of
 * string data.
 */
#include "tavrix/platform/RegistryText.h"

#include <cerrno>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "RegistryPath.h"

namespace tavrix::platform {

namespace {

struct RootName {
    const char* longName;
    const char* shortName;
    RegRoot root;
};

// Export writes the long name, while parseRootedKey accepts either one. SECRETS has no separate
// short form, so both columns hold the same text.
constexpr RootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM", RegRoot::LocalMachine},
    {"HKEY_CLASSES_ROOT", "HKCR", RegRoot::ClassesRoot},
    {"HKEY_CURRENT_USER", "HKCU", RegRoot::CurrentUser},
    {"SECRETS", "SECRETS", RegRoot::Secrets},
};

constexpr size_t kHexBytesPerLine = 24;

// Escapes backslash and quote with a backslash, the form readQuoted undoes: C:\a becomes "C:\\a".
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Tells whether a string can be written in quotes on one line. A control character such as LF
// would split the line, so valueLine falls back to hex for it. The loop variable is unsigned
// because bytes from 0x80 up could otherwise be negative, compare below 0x20 and be refused.
bool plainText(std::string_view s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Writes two-digit bytes separated by commas, breaking before every 24th byte: byte 24 (counting
// from 0) follows a comma, a backslash, CR LF and two spaces. logicalLines joins such lines again
// by dropping the backslash and the indent.
std::string hexList(std::string_view prefix, std::string_view bytes) {
    std::string out(prefix);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += (i % kHexBytesPerLine == 0) ? ",\\\r\n  " : ",";
        out += fmt::format("{:02x}", static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

// An empty name is the key's default value and is written as @.
std::string valueLine(const RegValue& v) {
    std::string line = v.name.empty() ? "@=" : quoted(v.name) + "=";
    switch (v.type) {
        case RegType::Dword:
            return line + fmt::format("dword:{:08x}", v.asDword().value_or(0));
        case RegType::Binary:
            return line + hexList("hex:", v.data);
        case RegType::MultiSz:
            // The stored data lacks the last NUL of the text form, so one is added here and
            // stripFinalNul takes one off on import. Changing only one side would make the data
            // grow or shrink on each round trip.
            return line + hexList("hex(7):", v.data + '\0');
        case RegType::Sz:
            if (plainText(v.data)) return line + quoted(v.data);
            return line + hexList("hex(1):", v.data + '\0');
    }
    // Any other type keeps its number, in hex, in the prefix: type 11 would give hex(b):. The data
    // goes out unchanged, with no NUL added.
    return line + hexList(fmt::format("hex({:x}):", static_cast<uint32_t>(v.type)), v.data);
}

// Only an empty first part is treated specially, which lets callers build a path up from an empty
// string without a leading backslash.
std::string joinKey(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    return std::string(a) + "\\" + std::string(b);
}

// The key path as its keys were created (the caller may have typed it in another case).
Status storedSpelling(RegistryStore& store, const RootedKey& key, std::string& spelled) {
    std::string parent = Registry::treeName(key.root);
    spelled.clear();
    std::vector<std::string> subs;
    for (auto part : detail::splitKey(key.key)) {
        std::string name(part);
        // Walks down one level at a time, listing the children of the path found so far. A part
        // with no matching child keeps the caller's spelling.
        if (Status s = store.subKeys(parent, subs); !s) return s;
        for (const auto& sub : subs) {
            if (detail::nameEqual(sub, part)) name = sub;
        }
        parent += "\\" + name;
        // The result leaves out the tree name that parent starts with, because export puts the
        // root's long name in front instead.
        spelled = joinKey(spelled, name);
    }
    return Status::Ok();
}

// One change read from a REGEDIT4 text.
struct Op {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    RegRoot root;
    // Path below the root, without the root name; empty for the root itself.
    std::string key;
    // Empty for the key operations; DeleteValue uses only its name.
    RegValue value;
};

Status lineError(size_t line, std::string_view what) {
    return Status::Error(EINVAL, fmt::format("registry text, line {}: {}", line, what));
}

// Reads a "..." string at s[pos] (backslash escapes the next character).
bool readQuoted(std::string_view s, size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < s.size()) c = s[++pos];
        out += c;
    }
    return false;
}

int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Blanks around bytes and a comma after the last byte are accepted, and empty input gives an empty
// string. Thus "0a, ff," yields two bytes, while "a" or "0a ff" yields nullopt.
std::optional<std::string> parseHexBytes(std::string_view s) {
    std::string out;
    size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
        if (pos == s.size()) break;
        int hi = hexVal(s[pos]);
        int lo = pos + 1 < s.size() ? hexVal(s[pos + 1]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        pos += 2;
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
        if (pos < s.size()) {
            if (s[pos] != ',') return std::nullopt;
            ++pos;
        }
    }
    return out;
}

std::string stripFinalNul(std::string s) {
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

// Parses the data after '=' of a value line.
Status parseData(std::string_view data, size_t lineNo, RegValue& v, bool& remove) {
    remove = false;
    if (data == "-") {
        remove = true;
        return Status::Ok();
    }
    if (!data.empty() && data[0] == '"') {
        size_t pos = 0;
        std::string text;
        if (!readQuoted(data, pos, text) || pos != data.size()) {
            return lineError(lineNo, "unterminated or trailing text after a string");
        }
        v.type = RegType::Sz;
        v.data = std::move(text);
        return Status::Ok();
    }
    if (data.substr(0, 6) == "dword:") {
        std::string_view digits = data.substr(6);
        // With at most 8 digits, the shifts below cannot push bits out of the 32-bit number.
        if (digits.empty() || digits.size() > 8) return lineError(lineNo, "dword needs 1 to 8 hex digits");
        uint32_t n = 0;
        for (char c : digits) {
            int d = hexVal(c);
            if (d < 0) return lineError(lineNo, "dword needs hex digits");
            n = (n << 4) | static_cast<uint32_t>(d);
        }
        v.type = RegType::Dword;
        v.data.assign(4, '\0');
        // Stored lowest byte first: dword:00000102 becomes the bytes 02 01 00 00. The hex(4) form
        // below is taken as bytes already in that order.
        for (size_t i = 0; i < 4; ++i) v.data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return Status::Ok();
    }
    if (data.substr(0, 3) == "hex") {
        size_t colon = data.find(':');
        if (colon == std::string_view::npos) return lineError(lineNo, "hex data needs ':'");
        // The text between hex and the colon, such as (7); empty for plain hex:.
        std::string_view kind = data.substr(3, colon - 3);
        auto bytes = parseHexBytes(data.substr(colon + 1));
        if (!bytes) return lineError(lineNo, "hex data must be two-digit bytes separated by ','");
        if (kind.empty()) {
            v.type = RegType::Binary;
            v.data = std::move(*bytes);
        } else if (kind == "(7)") {
            v.type = RegType::MultiSz;
            v.data = stripFinalNul(std::move(*bytes));
        } else if (kind == "(1)") {
            v.type = RegType::Sz;
            v.data = stripFinalNul(std::move(*bytes));
        } else if (kind == "(4)") {
            if (bytes->size() != 4) return lineError(lineNo, "hex(4) needs 4 bytes");
            v.type = RegType::Dword;
            v.data = std::move(*bytes);
        } else if (kind == "(3)") {
            v.type = RegType::Binary;
            v.data = std::move(*bytes);
        } else {
            return lineError(lineNo, fmt::format("value type {} is not supported", kind));
        }
        return Status::Ok();
    }
    return lineError(lineNo, "value data must be \"text\", dword:, hex:, hex(7): or -");
}

// Splits the text into logical lines (CR LF or LF; a hex line ending in '\' continues).
std::vector<std::pair<size_t, std::string>> logicalLines(std::string_view text) {
    std::vector<std::pair<size_t, std::string>> lines;
    size_t lineNo = 0;
    size_t pos = 0;
    bool continued = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (continued) {
            size_t start = line.find_first_not_of(" \t");
            lines.back().second += start == std::string::npos ? "" : line.substr(start);
        } else {
            lines.emplace_back(lineNo, line);
        }
        std::string& cur = lines.back().second;
        // The test runs on the joined line, so =hex from the first piece still counts when a third
        // or later piece ends in a backslash. Without the =hex condition, other lines ending in a
        // backslash would swallow the next one.
        continued = !cur.empty() && cur.back() == '\\' && cur.find("=hex") != std::string::npos;
        if (continued) cur.pop_back();
    }
    return lines;
}

// Appends changes to ops in text order. The caller must discard ops on failure, since lines before
// the bad one have already been added.
Status parseText(std::string_view text, std::vector<Op>& ops) {
    auto lines = logicalLines(text);
    size_t i = 0;
    while (i < lines.size() && lines[i].second.empty()) ++i;
    if (i == lines.size() || lines[i].second != "REGEDIT4") {
        return lineError(i < lines.size() ? lines[i].first : 1, "the text must start with \"REGEDIT4\"");
    }
    std::optional<RootedKey> current;
    for (++i; i < lines.size(); ++i) {
        const auto& [lineNo, line] = lines[i];
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return lineError(lineNo, "a key line must end with ']'");
            // The size check keeps the length below from wrapping around: [-] has 3 characters and
            // gives an empty path, which is then refused as an unknown root.
            bool del = line.size() > 2 && line[1] == '-';
            auto key = parseRootedKey(std::string_view(line).substr(del ? 2 : 1, line.size() - (del ? 3 : 2)));
            if (!key) return lineError(lineNo, "unknown root key");
            if (size_t depth = detail::splitKey(key->key).size(); depth > kMaxKeyDepth) {
                return lineError(lineNo, fmt::format("a key may be at most {} levels deep, not {}",
                                                     kMaxKeyDepth, depth));
            }
            if (del) {
                if (detail::splitKey(key->key).empty()) return lineError(lineNo, "a root key cannot be deleted");
                ops.push_back({Op::DeleteKey, key->root, key->key, {}});
                // With no current key, value lines after a deletion are refused until another key
                // line appears.
                current.reset();
            } else {
                ops.push_back({Op::CreateKey, key->root, key->key, {}});
                current = key;
            }
            continue;
        }
        if (!current) return lineError(lineNo, "a value line outside a key");
        RegValue v;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!readQuoted(line, pos, v.name)) {
            return lineError(lineNo, "a value line starts with \"name\" or @");
        }
        if (pos >= line.size() || line[pos] != '=') return lineError(lineNo, "'=' expected after the value name");
        bool remove = false;
        if (Status s = parseData(std::string_view(line).substr(pos + 1), lineNo, v, remove); !s) return s;
        ops.push_back({remove ? Op::DeleteValue : Op::SetValue, current->root, current->key, std::move(v)});
    }
    return Status::Ok();
}

// Stops at the first failure and returns it. Order matters: a text may delete a key and then
// create it again to start with an empty one.
Status applyOps(Registry& reg, const std::vector<Op>& ops) {
    for (const auto& op : ops) {
        auto store = reg.store(op.root);
        std::string full = joinKey(Registry::treeName(op.root), op.key);
        Status s;
        switch (op.kind) {
            case Op::CreateKey: s = store->createKey(full); break;
            case Op::DeleteKey:
                s = store->deleteKey(full);
                if (s.code() == ENOENT) s = Status::Ok();  // already gone
                break;
            case Op::SetValue: s = store->setValue(full, op.value); break;
            case Op::DeleteValue:
                s = store->deleteValue(full, op.value.name);
                if (s.code() == ENOENT) s = Status::Ok();
                break;
        }
        if (!s) return s;
    }
    return Status::Ok();
}

// Opens a transaction on every store the text touches, then applies all changes inside.
Status applyInTransactions(Registry& reg, const std::vector<Op>& ops,
                           std::vector<std::shared_ptr<RegistryStore>>& stores, size_t next) {
    if (next == stores.size()) return applyOps(reg, ops);
    return stores[next]->transaction(
        [&](RegistryStore&) { return applyInTransactions(reg, ops, stores, next + 1); });
}

}  // namespace

// Skips leading backslashes, matches the first part against the root table and rebuilds the rest
// with single separators: \HKLM\Software\Demo gives LocalMachine and Software\Demo. A bare root
// name gives an empty key; an unknown or empty one gives nullopt.
std::optional<RootedKey> parseRootedKey(std::string_view full) {
    size_t start = full.find_first_not_of('\\');
    if (start == std::string_view::npos) return std::nullopt;
    full = full.substr(start);
    size_t slash = full.find('\\');
    std::string_view rootName = full.substr(0, slash);
    for (const auto& r : kRoots) {
        if (detail::nameEqual(rootName, r.longName) || detail::nameEqual(rootName, r.shortName)) {
            std::string rest;
            for (auto part : detail::splitKey(slash == std::string_view::npos ? "" : full.substr(slash))) {
                rest = joinKey(rest, part);
            }
            return RootedKey{r.root, rest};
        }
    }
    return std::nullopt;
}

std::string rootLongName(RegRoot root) {
    for (const auto& r : kRoots) {
        if (r.root == root) return r.longName;
    }
    return "HKEY_LOCAL_MACHINE";
}

Status exportRegistryText(Registry& reg, const RootedKey& key, std::string& out) {
    auto store = reg.store(key.root);
    std::vector<RegTreeKey> tree;
    if (Status s = store->tree(joinKey(Registry::treeName(key.root), key.key), tree); !s) {
        if (s.code() != ENOENT) return s;
        // A missing key is reported under its long root name rather than the store's internal tree
        // name.
        return Status::Error(ENOENT, fmt::format("registry: no key \"{}\"",
                                                 joinKey(rootLongName(key.root), key.key)));
    }
    std::string top;
    if (Status s = storedSpelling(*store, key, top); !s) return s;
    std::string text = "REGEDIT4\r\n\r\n";
    for (const auto& k : tree) {
        // Paths in tree are relative to the exported key, whose own entry has an empty path.
        text += "[" + joinKey(rootLongName(key.root), k.path.empty() ? top : joinKey(top, k.path)) + "]\r\n";
        for (const auto& v : k.values) text += valueLine(v) + "\r\n";
        text += "\r\n";
    }
    out += text;
    return Status::Ok();
}

Status importRegistryText(Registry& reg, std::string_view text) {
    std::vector<Op> ops;
    if (Status s = parseText(text, ops); !s) return s;
    std::set<RegistryStore*> seen;
    std::vector<std::shared_ptr<RegistryStore>> stores;
    for (const auto& op : ops) {
        auto store = reg.store(op.root);
        // Several roots may share a store. Comparing pointers lists each store once, in order of
        // first use, so no second transaction is opened on it. The shared pointers in stores keep
        // the objects alive while seen holds their addresses.
        if (seen.insert(store.get()).second) stores.push_back(store);
    }
    return applyInTransactions(reg, ops, stores, 0);
}

}  // namespace tavrix::platform
