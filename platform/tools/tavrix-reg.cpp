// tavrix-reg: reads and changes the registry stores from the command line.
// Texts on the command line and on the terminal are UTF-8; the stores keep Windows-1252
// bytes (what the runtime uses), so they are converted on the way in and out. Export and
// import files are REGEDIT4 text with the stored bytes as they are.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include "tavrix/platform/CodePage.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/platform/RegistryText.h"
#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/OutsidePath.h"
#include "tavrix/platform/ReplacingFile.h"

using namespace tavrix::platform;

namespace {

// Goes to standard output with exit code 0 for -h, and to standard error with exit code 2 when the
// command line is wrong.
constexpr const char* kUsage =
    "Aufruf: tavrix-reg list KEY\n"
    "        tavrix-reg get KEY [NAME]\n"
    "        tavrix-reg set [-t SZ|MULTI_SZ|DWORD|BINARY] KEY NAME DATA...\n"
    "        tavrix-reg delete KEY [NAME]\n"
    "        tavrix-reg import FILE|-\n"
    "        tavrix-reg export KEY [FILE]\n"
    "KEY: HKEY_LOCAL_MACHINE\\..., HKLM\\..., HKCR\\..., HKCU\\... oder SECRETS\\...\n"
    "NAME '' ist der Standardwert des Schl\u00fcssels. set: MULTI_SZ nimmt ein DATA-Argument je Eintrag,\n"
    "DWORD eine Dezimal- oder 0x-Zahl, BINARY Hex-Ziffern; SZ ist der vorgegebene Typ.\n"
    "Liest und \u00e4ndert die Einstellungsspeicher, die an die Stelle der Windows-Registrierung treten.\n"
    "Optionen: -t, --type TYPE  Werttyp f\u00fcr set;  -h, --help  dieser Text\n"
    "Umgebung: TAVRIX_REGISTRY (Schl\u00fcssel der Maschine, Vorgabe /var/lib/tavrix/registry.db),\n"
    "TAVRIX_USER_REGISTRY (HKCU, Vorgabe $XDG_CONFIG_HOME oder $HOME/.config + /tavrix/registry.db),\n"
    "TAVRIX_SECRETS (Schl\u00fcssel unter SECRETS, Vorgabe /var/lib/tavrix-secrets/secrets.db).\n";

// Thrown by the argument checks and caught in main, which prints the text followed by the usage
// and returns 2. A failing store or file goes through fail instead and returns 1 without the
// usage.
struct UsageError {
    std::string text;
};

// Returns the exit code, so a command can end with "return fail(...)".
int fail(const std::string& message) {
    std::cerr << "tavrix-reg: " << message << "\n";
    return 1;
}

// Refuses the whole text when even one character has no Windows-1252 byte, so no altered key, name
// or data reaches a store. The parameter what only names the argument in the message.
std::string stored(const std::string& utf8, const char* what) {
    Encoded e = fromUtf8(utf8);
    if (e.unmapped) {
        throw UsageError{fmt::format("{} \"{}\" has characters Windows-1252 cannot hold", what, utf8)};
    }
    return e.bytes;
}

// Converts before parsing, so the key part already holds stored bytes; the message quotes the
// argument as it was typed.
RootedKey keyArg(const std::string& arg) {
    auto key = parseRootedKey(stored(arg, "key"));
    if (!key) throw UsageError{fmt::format("\"{}\" does not start with a root key (HKLM, HKCU, ...)", arg)};
    return *key;
}

// For printing: a root alone gets no trailing backslash.
std::string fullName(const RootedKey& k) {
    return k.key.empty() ? rootLongName(k.root) : rootLongName(k.root) + "\\" + k.key;
}

// For store calls. Unlike in fullName the backslash is there even when the key is empty.
std::string storeKey(const RootedKey& k) { return Registry::treeName(k.root) + "\\" + k.key; }

const char* typeName(RegType t) {
    switch (t) {
        case RegType::Sz: return "REG_SZ";
        case RegType::MultiSz: return "REG_MULTI_SZ";
        case RegType::Dword: return "REG_DWORD";
        case RegType::Binary: return "REG_BINARY";
    }
    // Reached only for a number outside the four enumerators. The switch has no default label, so
    // a compiler that checks switches can point out a newly added type.
    return "REG_?";
}

// Going through unsigned char gives each byte as 0 to 255 even where char is signed: the bytes 0A
// FF become "0AFF". parseValue reads the same form back for BINARY.
std::string hexString(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
    return out;
}

// The form used by list, always on one line unless the text itself has line breaks; get prints the
// bare data instead.
std::string shownData(const RegValue& v) {
    switch (v.type) {
        case RegType::Dword: {
            // Data that does not yield a number shows as 0. A 5 reads "0x00000005 (5)".
            uint32_t n = v.asDword().value_or(0);
            return fmt::format("0x{:08x} ({})", n, n);
        }
        case RegType::Binary: return hexString(v.data);
        case RegType::MultiSz: {
            std::string out;
            auto entries = v.asMultiSz();
            // The separator is the two visible characters backslash and 0, not a zero byte: the
            // entries a and b show as a\0b.
            for (size_t i = 0; i < entries.size(); ++i) out += (i ? "\\0" : "") + toUtf8(entries[i]);
            return out;
        }
        // Text shares the return after the switch, which also takes any type outside the
        // enumerators.
        case RegType::Sz: break;
    }
    return toUtf8(v.data);
}

int cmdList(Registry& reg, const std::vector<std::string>& args) {
    if (args.size() != 1) throw UsageError{"list takes one KEY"};
    RootedKey k = keyArg(args[0]);
    std::vector<RegTreeKey> tree;
    // Read whole before anything is printed: a store that fails half-way prints nothing.
    if (Status s = reg.store(k.root)->tree(storeKey(k), tree); !s) {
        // ENOENT means the key is absent and gets a message quoting the argument; other failures
        // keep the store's own words.
        return fail(s.code() == ENOENT ? fmt::format("no key \"{}\"", args[0]) : s.message());
    }
    std::string text;
    for (const auto& node : tree) {
        // node.path is relative to the listed key and empty for that key itself. With key
        // "Software" and path "X" the result is "Software\X"; when a bare root is listed it is
        // just "X", without a leading backslash.
        RootedKey sub{k.root, node.path.empty() ? k.key : k.key.empty() ? node.path : k.key + "\\" + node.path};
        text += toUtf8(fullName(sub)) + "\n";
        for (const auto& v : node.values) {
            text += "    " + (v.name.empty() ? std::string("(Default)") : toUtf8(v.name)) + "    " +
                    typeName(v.type) + "    " + shownData(v) + "\n";
        }
    }
    std::cout << text;
    // Flushing here turns a failed write, such as to a full disk, into exit code 1.
    return std::cout.flush() ? 0 : fail("cannot write standard output");
}

// Without NAME the name is empty, which reads the key's default value. The status reports a
// failing store and the empty optional an absent value; both end with 1 but with different
// messages.
int cmdGet(Registry& reg, const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) throw UsageError{"get takes KEY [NAME]"};
    RootedKey k = keyArg(args[0]);
    std::string name = args.size() > 1 ? stored(args[1], "value name") : "";
    std::optional<RegValue> v;
    if (Status s = reg.store(k.root)->getValue(storeKey(k), name, v); !s) return fail(s.message());
    if (!v) return fail(fmt::format("no value \"{}\" in \"{}\"", args.size() > 1 ? args[1] : "", args[0]));
    // Prints bare data without type or name: a DWORD in decimal, a MULTI_SZ with one entry per
    // line, so an empty list prints nothing.
    switch (v->type) {
        case RegType::Dword: std::cout << v->asDword().value_or(0) << "\n"; break;
        case RegType::Binary: std::cout << hexString(v->data) << "\n"; break;
        case RegType::MultiSz:
            for (const auto& e : v->asMultiSz()) std::cout << toUtf8(e) << "\n";
            break;
        case RegType::Sz: std::cout << toUtf8(v->data) << "\n"; break;
    }
    return 0;
}

// Builds a value from command line texts. The type is taken in any letter case and with or without
// the REG_ prefix: "reg_dword" becomes "REG_DWORD" and then "DWORD".
RegValue parseValue(const std::string& type, const std::string& name,
                    const std::vector<std::string>& data) {
    RegValue v;
    v.name = stored(name, "value name");
    std::string t = type;
    // The cast is needed because toupper is undefined for a negative char.
    for (auto& c : t) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (t.rfind("REG_", 0) == 0) t = t.substr(4);
    // Handled before the check for a single DATA argument, as any number of entries is allowed;
    // none at all makes an empty list.
    if (t == "MULTI_SZ") {
        v.type = RegType::MultiSz;
        std::vector<std::string> entries;
        for (const auto& d : data) entries.push_back(stored(d, "entry"));
        v.data = joinMultiSz(entries);
        return v;
    }
    if (data.size() != 1) throw UsageError{fmt::format("a {} value takes one DATA argument", t)};
    const std::string& d = data[0];
    if (t == "SZ") {
        v.type = RegType::Sz;
        v.data = stored(d, "data");
    } else if (t == "DWORD") {
        errno = 0;
        char* end = nullptr;
        // Base 0 lets the prefix decide: "10" gives 10 and "0x10" gives 16.
        unsigned long long n = std::strtoull(d.c_str(), &end, 0);
        // strtoull takes "-1" and wraps it to a huge number, so a minus sign is refused
        // separately. *end catches trailing characters, errno a number beyond 64 bits, and the
        // last test one beyond 32 bits. An empty text would otherwise pass as 0.
        if (d.empty() || d[0] == '-' || *end || errno || n > 0xFFFFFFFFull) {
            throw UsageError{fmt::format("\"{}\" is not a DWORD (0 to 4294967295 or 0x...)", d)};
        }
        v.type = RegType::Dword;
        v.data.assign(4, '\0');
        // Lowest byte first, whatever the machine's byte order: 258 is stored as 02 01 00 00.
        for (size_t i = 0; i < 4; ++i) v.data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    } else if (t == "BINARY") {
        v.type = RegType::Binary;
        if (d.size() % 2) throw UsageError{"BINARY data needs an even number of hex digits"};
        for (size_t i = 0; i < d.size(); i += 2) {
            char* end = nullptr;
            std::string pair = d.substr(i, 2);
            long b = std::strtol(pair.c_str(), &end, 16);
            // strtol skips blanks and takes a sign, so " 5" and "+5" would pass on *end alone; the
            // first character must therefore be a hex digit itself. A bad second character leaves
            // *end non-zero.
            if (*end || !isxdigit(static_cast<unsigned char>(pair[0]))) {
                throw UsageError{fmt::format("\"{}\" is not hex", d)};
            }
            v.data += static_cast<char>(b);
        }
    } else {
        throw UsageError{fmt::format("unknown type \"{}\" (SZ, MULTI_SZ, DWORD, BINARY)", type)};
    }
    return v;
}

// Missing DATA is left to parseValue, which accepts it for MULTI_SZ and refuses it for the other
// types.
int cmdSet(Registry& reg, const std::string& type, const std::vector<std::string>& args) {
    if (args.size() < 2) throw UsageError{"set takes KEY NAME DATA..."};
    RootedKey k = keyArg(args[0]);
    if (k.key.empty()) throw UsageError{"values cannot be set on a root key"};
    RegValue v = parseValue(type, args[1], {args.begin() + 2, args.end()});
    Status s = reg.store(k.root)->setValue(storeKey(k), v);
    return s ? 0 : fail(s.message());
}

// The number of arguments decides what is deleted: KEY alone deletes the key, while KEY with NAME
// '' deletes only its default value.
int cmdDelete(Registry& reg, const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) throw UsageError{"delete takes KEY [NAME]"};
    RootedKey k = keyArg(args[0]);
    Status s = args.size() == 1 ? reg.store(k.root)->deleteKey(storeKey(k))
                                : reg.store(k.root)->deleteValue(storeKey(k), stored(args[1], "value name"));
    return s ? 0 : fail(s.message());
}

// A file named on the command line, as every path a program is given: absolute before use.
std::string fileArg(const std::string& given) {
    std::string path;
    // A path that cannot be made absolute counts as a usage mistake, so the exit code is 2, not 1.
    if (Status s = absoluteFromOutside(given, "file", path); !s) throw UsageError{s.message()};
    return path;
}

// Reads the whole input into memory before the registry sees any of it.
int cmdImport(Registry& reg, const std::vector<std::string>& args) {
    if (args.size() != 1) throw UsageError{"import takes FILE (or - for standard input)"};
    std::string text;
    if (args[0] == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(fileArg(args[0]), std::ios::binary);
        if (!in) return fail(fmt::format("cannot read {}: {}", args[0], std::strerror(errno)));
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    Status s = importRegistryText(reg, text);
    return s ? 0 : fail(s.message());
}

// The text is complete before the output file is opened, so a failed export leaves an existing
// file as it was.
int cmdExport(Registry& reg, const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) throw UsageError{"export takes KEY [FILE]"};
    std::string text;
    Status s = exportRegistryText(reg, keyArg(args[0]), text);
    if (!s) return fail(s.message());
    if (args.size() == 1 || args[1] == "-") {
        std::cout << text;
        return std::cout.flush() ? 0 : fail("cannot write standard output");
    }
    int err = 0;
    if (writeWhole(fileArg(args[1]), text, err)) return 0;
    return fail(fmt::format("cannot write {}: {}", args[1], fileErrorText(err, args[1])));
}

}  // namespace

int main(int argc, char** argv) {
    std::string type = "SZ";
    static const option kOptions[] = {{"type", required_argument, nullptr, 't'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    int c;
    // The leading "+" stops getopt at the first argument that is not an option, here the command.
    // Data such as "-5" after it is therefore never taken for an option.
    while ((c = getopt_long(argc, argv, "+t:h", kOptions, nullptr)) != -1) {
        if (c == 't') {
            type = optarg;
        } else if (c == 'h') {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (optind >= argc) {
        std::cerr << kUsage;
        return 2;
    }
    std::string cmd = argv[optind];
    // Options may also follow the command (set -t DWORD KEY NAME 5).
    optind++;
    std::vector<std::string> args;
    for (int i = optind; i < argc; ++i) {
        std::string a = argv[i];
        // Only accepted before the first plain argument, so a later DATA of "-t" stays data. In
        // "set -t DWORD KEY NAME 5" the type becomes DWORD and args holds KEY, NAME and 5.
        if ((a == "-t" || a == "--type") && i + 1 < argc && args.empty()) {
            type = argv[++i];
        } else if (a.rfind("--type=", 0) == 0 && args.empty()) {
            type = a.substr(7);
        } else {
            args.push_back(a);
        }
    }
    Registry& reg = Registry::instance();
    try {
        if (cmd == "list") return cmdList(reg, args);
        if (cmd == "get") return cmdGet(reg, args);
        if (cmd == "set") return cmdSet(reg, type, args);
        if (cmd == "delete") return cmdDelete(reg, args);
        if (cmd == "import") return cmdImport(reg, args);
        if (cmd == "export") return cmdExport(reg, args);
        // Thrown inside the try, so an unknown command also gets the usage and exit code 2.
        throw UsageError{fmt::format("unknown command \"{}\"", cmd)};
    } catch (const UsageError& e) {
        std::cerr << "tavrix-reg: " << e.text << "\n" << kUsage;
        return 2;
    }
}
