// The context store of libtavrix-asr.so: recognition contexts as files, shared by the designer
// (which edits them) and the service (which opens them), with locks that work across processes.
//
// <data>/<database>/<user>/<context>.ctx, names encoded so that no name leaves its folder:
//   language=English
//   class=General
//   word=yes                 (one line per word)
//   grammar=<JSGF line>      (compiled grammars only, one line each)
// Locks are open-file-description locks on the context's file: a read handle holds a shared
// lock, a write handle an exclusive one taken without waiting.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <fstream>
#include <sstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "tavrix/platform/FileGate.h"
#include "AsrEngineInternal.h"
#include "tavrix_asr_engine.h"

// C linkage keeps the plain function names for callers that look them up by name, and the
// visibility attribute exports them even when the library is built with hidden symbols.
#define ASR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kDefaultData = "/var/lib/tavrix/asr";
constexpr const char* kEnglish = "English";
constexpr const char* kGerman = "German";
constexpr const char* kBnfCompiler = "BNF Grammar Compiler";
// The classes a context can be created with, offered for German as well as English. The class of
// compiled grammars is not among them, so asrCtxCreate refuses it.
const std::vector<std::string> kEnglishClasses = {"General", "Digits"};

struct ContextFile {
    std::string language, className;
    std::vector<std::string> words;
    std::vector<std::string> grammar;
};

// One context file held open behind a handle. The struct does not close fd itself: asrCtxOpen
// closes it on its error paths, and asrCtxClose does so once the entry is in gOpen. The file lock
// lives as long as the descriptor.
struct Open {
    int32_t database = 0;
    int fd = -1;
    bool write = false;
    std::string path;
};

// Guards gOpen and the two error texts below. It is not recursive, so a function that locks it
// must not be called while it is held. asrCtxAddWordEx takes the dictionary's mutex while holding
// this one, so the dictionary code must not lock this one in turn.
std::mutex gStoreMu;
std::map<int32_t, Open> gOpen;
std::string gSyntaxError;  // the last grammar error's text
std::string gUnpronounceable;  // the word last refused for want of a pronunciation

std::string DataFolder() {
    const char* env = std::getenv("TAVRIX_ASR_DATA");
    // A variable that is set but empty counts as unset.
    return env && *env ? env : kDefaultData;
}

// Letters, digits, blank, "-", "_" and "." (not leading) stay; anything else becomes %XX.
std::string Encode(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // "%" is itself encoded, as %25, so Decode can reverse the result. "a/b" becomes "a%2Fb"
        // and ".." becomes "%2E.", so a name can neither add a path level nor name the parent
        // folder.
        if (std::isalnum(c) || c == ' ' || c == '-' || c == '_' || (c == '.' && i > 0)) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string Decode(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // A "%" with fewer than two characters after it is copied as it stands.
        if (name[i] == '%' && i + 2 < name.size()) {
            out.push_back(static_cast<char>(std::strtol(name.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

// Group "tavrix" and mode 0660 (folders 2770), like the registry store; the group where it exists.
void Share(const std::string& path, bool folder) {
    // A uid of -1 leaves the owner unchanged. The chmod that follows sets the exact mode, because
    // the umask may have removed bits when the file or folder was created; the set-group-ID bit on
    // folders makes new entries inherit the group.
    if (const group* g = ::getgrnam("tavrix")) (void)::chown(path.c_str(), static_cast<uid_t>(-1), g->gr_gid);
    ::chmod(path.c_str(), folder ? 02770 : 0660);
}

bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 02770) == 0) {
        Share(path, true);
        return true;
    }
    // A folder that is already there counts as success, and its group and mode are left alone.
    return errno == EEXIST;
}

// Builds <data>/<database>/<user> and fails on a null or empty user or an unknown database.
// Without create the path is only composed, so true does not mean that the folder exists. With
// create the levels are made from the top down, since mkdir makes one level at a time.
bool UserFolder(int32_t database, const char* user, std::string& folder, bool create) {
    std::string name, dict;
    if (!user || !*user || !asrDatabaseOf(database, name, dict)) return false;
    const std::string root = DataFolder();
    const std::string db = root + "/" + Encode(name);
    folder = db + "/" + Encode(user);
    if (!create) return true;
    return MakeFolder(root) && MakeFolder(db) && MakeFolder(folder);
}

std::string ContextPath(const std::string& folder, const std::string& context) {
    return folder + "/" + Encode(context) + ".ctx";
}

ContextFile Parse(const std::string& text) {
    ContextFile f;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The split is at the first "=", so a stored line such as "grammar=public <start> = yes;"
        // keeps the second one in its value. Lines without "=" and unknown keys are skipped.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "language") f.language = value;
        else if (key == "class") f.className = value;
        else if (key == "word") f.words.push_back(value);
        else if (key == "grammar") f.grammar.push_back(value);
    }
    return f;
}

// The reverse of Parse. Since word changes read, parse and rewrite the whole file, a key that
// Parse does not know is gone after the next change.
std::string Format(const ContextFile& f) {
    std::string out = "language=" + f.language + "\nclass=" + f.className + "\n";
    for (const std::string& w : f.words) out += "word=" + w + "\n";
    for (const std::string& g : f.grammar) out += "grammar=" + g + "\n";
    return out;
}

bool ReadFd(int fd, std::string& text) {
    text.clear();
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        // pread takes its own offset and leaves the file position alone, so a handle that stays
        // open can be read from the start any number of times.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

bool WriteFd(int fd, const std::string& text) {
    // The file is rewritten in place, not replaced by a renamed copy as in WriteWhole: the lock
    // belongs to this file, and other handles have the same file open. Callers hold the exclusive
    // lock before they come here.
    if (::ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
}

bool Lock(int fd, bool exclusive) {
    // The zeroed struct matters: l_start and l_len of 0 cover the whole file however far it grows,
    // and open-file-description locks require l_pid to be 0.
    struct flock fl{};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    // Returns at once when another handle holds a conflicting lock, even one in the same process.
    // A write lock needs a descriptor opened for writing, a read lock one opened for reading.
    // Closing the descriptor releases the lock.
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Writes a whole context file under an exclusive lock; ASR_ERR_LOCKED when someone holds it.
int32_t WriteContext(const std::string& path, const ContextFile& f, bool mustBeNew) {
    // There is no O_TRUNC here, because it would empty a context before the lock shows whether
    // someone is using it; WriteFd truncates once the lock is held. With mustBeNew, O_EXCL makes
    // the check for an existing file and its creation one step.
    const int fd = tavrix::platform::openRegular(path, O_RDWR | O_CREAT | (mustBeNew ? O_EXCL : 0), 0660);
    if (fd < 0) return mustBeNew && errno == EEXIST ? ASR_ERR_EXISTS : ASR_ERR_STORE;
    Share(path, false);
    int32_t r = 0;
    if (!Lock(fd, true)) r = ASR_ERR_LOCKED;
    else if (!WriteFd(fd, Format(f))) r = ASR_ERR_STORE;
    ::close(fd);
    return r;
}

// The pronunciation dictionary, read once per file.
const std::unordered_set<std::string>& Dictionary(const std::string& path) {
    static std::mutex mu;
    static std::map<std::string, std::unordered_set<std::string>> cache;
    // Held during loading too, so a second caller waits for the full set. The returned reference
    // stays valid without the lock, because map entries do not move and none is erased. A change
    // to the file is not seen until the process restarts.
    std::lock_guard lk(mu);
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    std::unordered_set<std::string>& words = cache[path];
    std::string held;
    int err = 0;
    (void)tavrix::platform::readWhole(path, held, err);
    std::istringstream in(held);
    std::string line;
    while (std::getline(in, line)) {
        std::string w = line.substr(0, line.find(' '));
        // Further pronunciations of a word are listed as "read(2)"; cutting at the parenthesis
        // folds them into "read".
        if (const size_t paren = w.find('('); paren != std::string::npos) w.resize(paren);
        if (!w.empty()) words.insert(w);
    }
    return words;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every blank-separated part of the word is in the dictionary of its language.
bool Pronounceable(int32_t database, const std::string& language, const std::string& word) {
    std::string name, dict;
    if (!asrDatabaseOf(database, name, dict)) return false;
    // German words are checked against their own dictionary; an empty path means there is none,
    // and the word is refused.
    if (language == kGerman) dict = asrGermanDictionary(database);
    if (dict.empty()) return false;
    const auto& words = Dictionary(dict);
    std::istringstream in(word);
    std::string part;
    bool any = false;
    while (in >> part) {
        // Parts are looked up in lower case: "New York" needs both "new" and "york".
        if (!words.count(Lower(part))) return false;
        any = true;
    }
    // A word made of nothing but blanks has no parts and is refused.
    return any;
}

// The languages usable with a database, English first. The list is empty for an unknown database
// or when the English dictionary file is missing, so callers that look a language up in it then
// answer ASR_ERR_NOT_FOUND.
std::vector<std::string> Languages(int32_t database) {
    std::string name, dict;
    if (!asrDatabaseOf(database, name, dict)) return {};
    struct stat st{};
    if (::stat(dict.c_str(), &st) != 0) return {};
    if (asrGermanDictionary(database).empty()) return {kEnglish};
    return {kEnglish, kGerman};
}

// Refuses a word the dictionary of its language lacks, remembering it for the error text.
int32_t RefuseUnpronounceable(int32_t database, const std::string& language, const std::string& word) {
    if (Pronounceable(database, language, word)) return 0;
    // Takes gStoreMu itself, so it must not be called with that mutex held; asrCtxAddWordEx, which
    // holds it, sets the text on its own.
    std::lock_guard lk(gStoreMu);
    gUnpronounceable = word;
    return ASR_ERR_WORD;
}

// Answers in two steps: a null buffer only reports the size needed, and a second call with that
// much room gets the list. A buffer that is too small is an error and nothing is copied.
int32_t AnswerList(const std::vector<std::string>& names, char* buffer, uint32_t* size) {
    if (!size) return ASR_ERR_ARGUMENT;
    std::string list;
    // Each name ends in a zero byte and one more closes the list: "a" and "b" take 5 bytes, an
    // empty list takes 1.
    for (const std::string& n : names) list.append(n).push_back('\0');
    list.push_back('\0');
    if (!buffer) {
        *size = static_cast<uint32_t>(list.size());
        return 0;
    }
    if (*size < list.size()) return ASR_ERR_ARGUMENT;
    std::memcpy(buffer, list.data(), list.size());
    *size = static_cast<uint32_t>(list.size());
    return 0;
}

// ---- BNF ------------------------------------------------------------------------------------

struct Token {
    std::string text;
    int line = 0;
    bool word = false;
};

struct Grammar {
    std::vector<std::string> rules;  // JSGF lines
    std::vector<std::string> words;  // terminals, first seen first
    std::string error;
};

// Splits the grammar text for BnfParser. Each branch moves i forward, so the loop ends for any
// input; blanks and comments give no token.
std::vector<Token> Tokens(const std::string& text) {
    std::vector<Token> out;
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') ++line, ++i;
        else if (std::isspace(static_cast<unsigned char>(c))) ++i;
        else if (c == '#') i = text.find('\n', i) == std::string::npos ? text.size() : text.find('\n', i);
        else if (text.compare(i, 3, "::=") == 0) out.push_back({"::=", line, false}), i += 3;
        else if (std::strchr("|[]();", c)) out.push_back({std::string(1, c), line, false}), ++i;
        else if (c == '<') {
            const size_t end = text.find('>', i);
            const size_t nl = text.find('\n', i);
            // A "<" without a ">" on the same line becomes a token of its own. IsRule rejects it,
            // so the error names this line instead of swallowing text up to a later ">".
            if (end == std::string::npos || (nl != std::string::npos && nl < end)) {
                out.push_back({std::string(1, c), line, false});
                ++i;
            } else {
                out.push_back({text.substr(i, end - i + 1), line, false});
                i = end + 1;
            }
        } else {
            size_t end = i;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '\'' ||
                                         text[end] == '-' || text[end] == '_'))
                ++end;
            // A character that fits nowhere else becomes a one-character word, which keeps the
            // loop moving and leaves the refusal to the dictionary check.
            if (end == i) end = i + 1;
            out.push_back({text.substr(i, end - i), line, true});
            i = end;
        }
    }
    return out;
}

// A recursive descent parser that turns the tokens into JSGF rules while it checks them. Parse
// reads whole rules, Expansion the alternatives between "|", and Sequence the items of one
// alternative, calling Expansion again inside brackets. at_ is the shared position; the first
// failure sets error and ends everything through false returns.
class BnfParser {
public:
    explicit BnfParser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    bool Parse(Grammar& g) {
        if (t_.empty()) return Fail(1, "a rule");
        while (at_ < t_.size()) {
            if (!IsRule(Peek())) return Fail(Line(), "a rule name such as <start>");
            const std::string name = Peek().text;
            ++at_;
            if (!Expect("::=")) return false;
            std::string body;
            if (!Expansion(body)) return false;
            if (!Expect(";")) return false;
            defined_.insert(name);
            // The first rule is made public, which makes it the one a recogniser can start from.
            // "<start> ::= yes | no ;" becomes "public <start> = yes | no;".
            g.rules.push_back((g.rules.empty() ? "public " : "") + name + " = " + body + ";");
        }
        // References are checked after the last rule, so a rule may be used before it is defined.
        // used_ is sorted by name, so among several missing rules the first by name is reported,
        // with the line of its first use.
        for (const auto& [name, line] : used_)
            if (!defined_.count(name)) return Fail(line, "a definition of " + name);
        g.words = words_;
        return true;
    }
    std::string error;

private:
    static bool IsRule(const Token& t) { return !t.word && t.text.size() > 2 && t.text.front() == '<'; }
    const Token& Peek() const { return t_[at_]; }
    // At the end of the text the last token's line is used, so a missing ";" is reported where the
    // text stops.
    int Line() const { return at_ < t_.size() ? t_[at_].line : (t_.empty() ? 1 : t_.back().line); }
    bool Fail(int line, const std::string& expected) {
        error = "line " + std::to_string(line) + ": expected " + expected;
        return false;
    }
    bool Expect(const char* text) {
        if (at_ < t_.size() && !Peek().word && Peek().text == text) {
            ++at_;
            return true;
        }
        return Fail(Line(), std::string("\"") + text + "\"");
    }
    bool Expansion(std::string& out) {
        if (!Sequence(out)) return false;
        while (at_ < t_.size() && !Peek().word && Peek().text == "|") {
            ++at_;
            out += " |";
            std::string alt;
            if (!Sequence(alt)) return false;
            out += " " + alt;
        }
        return true;
    }
    bool Sequence(std::string& out) {
        int items = 0;
        while (at_ < t_.size()) {
            const Token& t = Peek();
            if (t.word) {
                const std::string w = Lower(t.text);
                // Words are collected in lower case and without repeats, in the order they first
                // appear; they become the context's word list.
                if (std::find(words_.begin(), words_.end(), w) == words_.end()) words_.push_back(w);
                out += (items ? " " : "") + w;
            } else if (IsRule(t)) {
                used_.emplace(t.text, t.line);
                out += (items ? " " : "") + t.text;
            } else if (t.text == "[" || t.text == "(") {
                const std::string close = t.text == "[" ? "]" : ")";
                out += (items ? " " : "") + t.text + " ";
                ++at_;
                std::string inner;
                // The nested Expansion stops at the closing bracket and Expect consumes it, so
                // this branch skips the ++at_ below. "[please] yes" comes out as "[ please ] yes".
                if (!Expansion(inner) || !Expect(close.c_str())) return false;
                out += inner + " " + close;
                ++items;
                continue;
            } else {
                break;
            }
            ++at_;
            ++items;
        }
        // An empty alternative is an error, so "yes | ;" and "[]" are both refused.
        return items > 0 || Fail(Line(), "a word, a rule name, \"[\" or \"(\"");
    }

    std::vector<Token> t_;
    size_t at_ = 0;
    std::vector<std::string> words_;
    std::set<std::string> defined_;
    std::multimap<std::string, int> used_;
};

// The caller holds gStoreMu and keeps it while using the pointer, since asrCtxClose may erase the
// entry as soon as the mutex is free.
Open* OpenOf(int32_t context) {
    auto it = gOpen.find(context);
    return it == gOpen.end() ? nullptr : &it->second;
}

bool ReadOpen(const Open& o, ContextFile& f) {
    std::string text;
    if (!ReadFd(o.fd, text)) return false;
    f = Parse(text);
    return true;
}

// ---- Exported contexts ------------------------------------------------------------------
//
// An exported context is an ini-style text that the administration side may rewrite (it adds
// "OS=Win32" lines after "[SETUP]") before the service installs it:
//   [SETUP]  NAME, USER, LANGUAGE, CLASS and LINES (the number of context lines)
//   [CONTEXT] the context's "word=" and "grammar=" lines
//   [END]    present only when the file was written whole
// It crosses machines in an archive, so installing checks all of it before anything is written.

constexpr off_t kMaxExportSize = 1 << 20;
const char* const kGrammarClass = "Grammatik";

bool HasControl(const std::string& s) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 umlauts, from counting as negative and so as
    // control characters.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool SameNoCase(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// LINES counts words and grammar lines together, and ParseExport counts them again. A compiled
// "yes | no" has 2 words and 3 grammar lines, two of them the JSGF header, which gives LINES=5.
std::string ExportText(const std::string& name, const std::string& user, const ContextFile& f) {
    std::vector<std::string> lines;
    for (const std::string& w : f.words) lines.push_back("word=" + w);
    for (const std::string& g : f.grammar) lines.push_back("grammar=" + g);
    std::string out = "[SETUP]\r\nNAME=" + name + "\r\nUSER=" + user + "\r\nLANGUAGE=" + f.language +
                      "\r\nCLASS=" + f.className + "\r\nLINES=" + std::to_string(lines.size()) + "\r\n[CONTEXT]\r\n";
    for (const std::string& l : lines) out += l + "\r\n";
    return out + "[END]\r\n";
}

// Written beside the target and renamed, so that a failed export leaves no half file.
int32_t WriteWhole(const std::string& file, const std::string& text) {
    // The temporary file lies in the target's folder because rename works only within one file
    // system. mkstemp replaces the X's in place and creates the file readable and writable by its
    // owner alone.
    std::string tmp = file + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return ASR_ERR_STORE;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so the final name does not appear for text that has
    // not reached the disk.
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (ok && ::rename(tmp.c_str(), file.c_str()) == 0) return 0;
    ::unlink(tmp.c_str());
    return ASR_ERR_STORE;
}

struct Exported {
    std::string name, user;
    ContextFile context;
};

// The whole file, refused (false) when it is not a regular file of sensible size.
bool ReadExport(const char* file, std::string& text) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path.
    const int fd = tavrix::platform::openRegular(file, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st{};
    // The checks look at the opened descriptor and not at the path, so they hold for the very file
    // that is read. Comparing the bytes read with the size refuses a file that grew or shrank in
    // between; the limit is 1048576 bytes.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxExportSize &&
                    ReadFd(fd, text) && text.size() == static_cast<size_t>(st.st_size);
    ::close(fd);
    return ok;
}

// Parses and checks an exported context; false for anything but a whole, well-formed file.
bool ParseExport(const std::string& text, Exported& e) {
    // Section names are compared as C strings, which end at a zero byte, so "[END]" followed by a
    // zero byte and more text would otherwise pass as "[END]".
    if (text.find('\0') != std::string::npos) return false;
    enum { kNone, kSetup, kContext, kEnd } section = kNone;
    std::map<std::string, std::string> setup;
    size_t lines = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || SameNoCase(line, "OS=Win32")) continue;  // the service's own marker
        if (section == kEnd) return false;                         // nothing after the end
        if (line.front() == '[') {
            const int next = SameNoCase(line, "[SETUP]") ? kSetup : SameNoCase(line, "[CONTEXT]") ? kContext
                             : SameNoCase(line, "[END]")   ? kEnd
                                                           : kNone;
            // next is 1, 2 or 3 for the known sections and 0 for others. After [SETUP] only 2 is
            // accepted, so a repeated, skipped or unknown section ends the parse.
            if (next != section + 1) return false;  // the sections in their order, each once
            section = static_cast<decltype(section)>(next);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || HasControl(line)) return false;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (section == kSetup) {
            std::string upper = key;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Setup keys ignore case, so "name" and "NAME" together count as a duplicate and are
            // refused. Other keys are accepted and not used.
            if (!setup.emplace(upper, value).second) return false;
        } else if (section == kContext && key == "word" && !value.empty()) {
            e.context.words.push_back(value);
            ++lines;
        } else if (section == kContext && key == "grammar") {
            e.context.grammar.push_back(value);
            ++lines;
        } else {
            return false;
        }
    }
    if (section != kEnd) return false;  // cut short
    e.name = setup["NAME"];
    e.user = setup["USER"];
    e.context.language = setup["LANGUAGE"];
    e.context.className = setup["CLASS"];
    // LINES is compared as text, so "02" does not match 2, and a missing entry does not match even
    // 0. Language and class are left for asrDbInstall to check.
    return !e.name.empty() && !e.user.empty() && setup["LINES"] == std::to_string(lines);
}

}  // namespace

// Looks the word up exactly as given, without the lower-casing that Pronounceable does.
bool asrDictionaryHas(const std::string& dict, const std::string& word) { return Dictionary(dict).count(word) > 0; }

// Kind 0 lists the user's contexts and kind 1 the languages of the database. A user without a
// folder has an empty list, which is not an error.
ASR_EXPORT int32_t asrUsrGetInfo(int32_t database, const char* user, int32_t kind, char* buffer, uint32_t* size) {
    std::string folder;
    if (!UserFolder(database, user, folder, false)) return ASR_ERR_HANDLE;
    if (kind == 1) return AnswerList(Languages(database), buffer, size);
    if (kind != 0) return ASR_ERR_ARGUMENT;
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            // The extension is cut off before decoding, the reverse of ContextPath; a file named
            // just ".ctx" is passed over.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ctx") == 0) names.push_back(Decode(n.substr(0, n.size() - 4)));
        }
        ::closedir(d);
    }
    // readdir gives no fixed order, so sorting keeps the answer the same from call to call.
    std::sort(names.begin(), names.end());
    return AnswerList(names, buffer, size);
}

ASR_EXPORT int32_t asrLangGetInfo(int32_t database, const char* language, int32_t item, char* buffer, uint32_t* size) {
    if (!language || item != 0) return ASR_ERR_ARGUMENT;
    const auto languages = Languages(database);
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) return ASR_ERR_NOT_FOUND;
    // Both languages are answered with the same classes.
    return AnswerList(kEnglishClasses, buffer, size);
}

ASR_EXPORT int32_t asrCtxCreate(int32_t database, const char* user, const char* language, const char* className,
                                const char* context) {
    if (!language || !className || !context || !*context) return ASR_ERR_ARGUMENT;
    const auto languages = Languages(database);
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) return ASR_ERR_NOT_FOUND;
    if (std::find(kEnglishClasses.begin(), kEnglishClasses.end(), className) == kEnglishClasses.end())
        return ASR_ERR_NOT_FOUND;
    std::string folder;
    if (!UserFolder(database, user, folder, true)) return ASR_ERR_STORE;
    // Creates a context with no words: for English and Digits the file holds "language=English"
    // and "class=Digits". An existing context of that name is left as it is and gives
    // ASR_ERR_EXISTS.
    return WriteContext(ContextPath(folder, context), {language, className, {}, {}}, true);
}

ASR_EXPORT int32_t asrCtxDelete(int32_t database, const char* user, const char* context) {
    std::string folder;
    if (!context || !UserFolder(database, user, folder, false)) return ASR_ERR_ARGUMENT;
    const std::string path = ContextPath(folder, context);
    // Opened for writing although nothing is written, because the exclusive lock demands it. The
    // lock refuses to delete a context that another handle has locked, for reading or writing.
    const int fd = tavrix::platform::openRegular(path, O_RDWR);
    if (fd < 0) return ASR_ERR_NOT_FOUND;
    int32_t r = 0;
    if (!Lock(fd, true)) r = ASR_ERR_LOCKED;
    else if (::unlink(path.c_str()) != 0) r = ASR_ERR_STORE;
    ::close(fd);
    return r;
}

// Turns a BNF file into a context: the text is split and parsed, its words are checked against the
// dictionary, and the words and JSGF lines are stored together. The store is touched only after
// all checks, so a faulty grammar leaves an earlier context of that name unchanged.
ASR_EXPORT int32_t asrCtxCompileGrammar(int32_t database, const char* user, const char* language, int32_t,
                                        const char* compiler, const char* file, const char* context, int32_t) {
    if (!language || !file || !context || !*context || !compiler || std::strcmp(compiler, kBnfCompiler) != 0)
        return ASR_ERR_ARGUMENT;
    const auto languages = Languages(database);
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) return ASR_ERR_NOT_FOUND;
    std::string held;
    int readErr = 0;
    if (!tavrix::platform::readWhole(file, held, readErr)) return ASR_ERR_NOT_FOUND;
    std::istringstream in(held);
    std::stringstream text;
    text << in.rdbuf();
    Grammar g;
    BnfParser parser(Tokens(text.str()));
    if (!parser.Parse(g)) {
        std::lock_guard lk(gStoreMu);
        gSyntaxError = parser.error;
        return ASR_ERR_SYNTAX;
    }
    for (const std::string& w : g.words)
        if (!Pronounceable(database, language, w)) {
            std::lock_guard lk(gStoreMu);
            // A missing word is reported as a syntax error, so asrRecGetErrorString answers with
            // this text and not with the one for ASR_ERR_WORD.
            gSyntaxError = "the dictionary has no word \"" + w + "\"";
            return ASR_ERR_SYNTAX;
        }
    std::string folder;
    if (!UserFolder(database, user, folder, true)) return ASR_ERR_STORE;
    // The JSGF header and grammar name come before the rules, as the format requires; each line is
    // stored under its own "grammar=" key.
    std::vector<std::string> jsgf = {"#JSGF V1.0;", "grammar ctx;"};
    jsgf.insert(jsgf.end(), g.rules.begin(), g.rules.end());
    // An existing context of the same name is replaced, unless its lock is held.
    return WriteContext(ContextPath(folder, context), {language, kGrammarClass, g.words, jsgf}, false);
}

ASR_EXPORT int32_t asrRecGetErrorString(int32_t, int32_t, int32_t code, char* buffer, uint32_t* length) {
    // A length of 0 is refused because *length - 1 below would wrap to the largest value.
    if (!buffer || !length || *length == 0) return ASR_ERR_ARGUMENT;
    std::string text;
    switch (code) {
    case ASR_ERR_HANDLE: text = "no such handle"; break;
    case ASR_ERR_ARGUMENT: text = "bad argument"; break;
    case ASR_ERR_MODEL: text = "the acoustic model cannot be loaded"; break;
    case ASR_ERR_GRAMMAR: text = "the words give no usable grammar"; break;
    case ASR_ERR_SYNTAX: {
        std::lock_guard lk(gStoreMu);
        // The text belongs to the whole process and not to one handle or thread: a later grammar
        // error replaces it.
        text = gSyntaxError.empty() ? "grammar syntax error" : gSyntaxError;
        break;
    }
    case ASR_ERR_EXISTS: text = "a context of that name exists"; break;
    case ASR_ERR_WORD: {
        std::lock_guard lk(gStoreMu);
        text = "the dictionary cannot pronounce the word";
        if (!gUnpronounceable.empty()) text += " \"" + gUnpronounceable + "\"";
        break;
    }
    case ASR_ERR_NOT_FOUND: text = "no such context, language, class or file"; break;
    case ASR_ERR_STORE: text = "the context store cannot be read or written"; break;
    case ASR_ERR_LOCKED: text = "the context is in use"; break;
    default: return ASR_ERR_ARGUMENT;
    }
    // On entry *length is the room in the buffer, on return the characters without the closing
    // zero. With room for 5, "bad argument" is cut to "bad " and *length becomes 4.
    const size_t n = std::min<size_t>(text.size(), *length - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *length = static_cast<uint32_t>(n);
    return 0;
}

ASR_EXPORT int32_t asrCtxOpen(int32_t database, const char* user, const char* context, int32_t mode) {
    if (!context || !*context) return ASR_ERR_ARGUMENT;
    std::string folder;
    Open o;
    if (UserFolder(database, user, folder, false)) {
        o.path = ContextPath(folder, context);
        o.fd = tavrix::platform::openRegular(o.path, mode == 1 ? O_RDWR : O_RDONLY);
    }
    if (o.fd < 0) {
        // Not in the store: reading works as a name the recogniser's words are set under.
        if (mode == 1) return ASR_ERR_NOT_FOUND;
        // Such a handle has no entry in gOpen: asrCtxClose accepts it, but the functions that read
        // or change stored words answer ASR_ERR_HANDLE.
        return asrRegisterContext(database, context);
    }
    o.write = mode == 1;
    o.database = database;
    // A reader that finds the context being edited still reads it; only writers are refused.
    if (!Lock(o.fd, o.write) && o.write) {
        ::close(o.fd);
        return ASR_ERR_LOCKED;
    }
    ContextFile f;
    // The last argument says whether the context is German. A file that cannot be read here does
    // not fail the open; it is registered as not German.
    const int32_t h = asrRegisterContext(database, context, ReadOpen(o, f) && f.language == kGerman);
    if (h < ASR_FIRST_HANDLE) {
        ::close(o.fd);
        return h;
    }
    std::lock_guard lk(gStoreMu);
    // From here the entry in gOpen owns the descriptor, and with it the lock, until asrCtxClose.
    gOpen[h] = std::move(o);
    return h;
}

ASR_EXPORT int32_t asrCtxClose(int32_t context, int32_t) {
    {
        // The block frees gStoreMu before asrForgetContext is called. The result comes from that
        // call alone, so a context opened without a file closes as well.
        std::lock_guard lk(gStoreMu);
        if (Open* o = OpenOf(context)) {
            ::close(o->fd);
            gOpen.erase(context);
        }
    }
    return asrForgetContext(context) ? 0 : ASR_ERR_HANDLE;
}

ASR_EXPORT int32_t asrCtxGetWords(int32_t context, int32_t, int32_t, char* buffer, uint32_t* size) {
    std::lock_guard lk(gStoreMu);
    Open* o = OpenOf(context);
    if (!o) return ASR_ERR_HANDLE;
    ContextFile f;
    // The file is read anew on each call, so words added through another handle or process show
    // up.
    if (!ReadOpen(*o, f)) return ASR_ERR_STORE;
    return AnswerList(f.words, buffer, size);
}

ASR_EXPORT int32_t asrCtxGetInfo(int32_t context, int32_t item, char* buffer, uint32_t* size) {
    std::lock_guard lk(gStoreMu);
    Open* o = OpenOf(context);
    // An unknown handle is reported before a null size.
    if (!o || !size) return o ? ASR_ERR_ARGUMENT : ASR_ERR_HANDLE;
    ContextFile f;
    if (!ReadOpen(*o, f)) return ASR_ERR_STORE;
    if (item != 4 && item != 5) return ASR_ERR_ARGUMENT;
    const std::string text = item == 4 ? f.className : f.language;
    if (!buffer) {
        *size = static_cast<uint32_t>(text.size() + 1);
        return 0;
    }
    // The size includes the closing zero: the class "Digits" needs 7 bytes.
    if (*size < text.size() + 1) return ASR_ERR_ARGUMENT;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

ASR_EXPORT int32_t asrCtxAddWordEx(int32_t context, int32_t, const char* language, const char* word, int32_t,
                                   int32_t, int32_t, int32_t) {
    if (!word || !*word || !language) return ASR_ERR_ARGUMENT;
    std::lock_guard lk(gStoreMu);
    Open* o = OpenOf(context);
    if (!o) return ASR_ERR_HANDLE;
    if (!o->write) return ASR_ERR_STATE;
    ContextFile f;
    // Reading, changing and rewriting happen under gStoreMu, which holds off other threads, and
    // under the handle's exclusive file lock, which holds off other processes. Without both, two
    // additions could each start from the same list and one word would be lost.
    if (!ReadOpen(*o, f)) return ASR_ERR_STORE;
    if (f.language != language) return ASR_ERR_ARGUMENT;
    if (!Pronounceable(o->database, f.language, word)) {
        gUnpronounceable = word;
        return ASR_ERR_WORD;
    }
    // A word already in the list is a success and the file is not written. The comparison is
    // exact, so "Yes" and "yes" are two entries.
    if (std::find(f.words.begin(), f.words.end(), word) != f.words.end()) return 0;
    f.words.push_back(word);
    return WriteFd(o->fd, Format(f)) ? 0 : ASR_ERR_STORE;
}

ASR_EXPORT int32_t asrCtxDeleteWord(int32_t context, const char* language, const char* word) {
    if (!word || !language) return ASR_ERR_ARGUMENT;
    std::lock_guard lk(gStoreMu);
    Open* o = OpenOf(context);
    if (!o) return ASR_ERR_HANDLE;
    if (!o->write) return ASR_ERR_STATE;
    ContextFile f;
    if (!ReadOpen(*o, f)) return ASR_ERR_STORE;
    const auto it = std::find(f.words.begin(), f.words.end(), word);
    if (it == f.words.end()) return ASR_ERR_NOT_FOUND;
    // Words are stored without repeats by asrCtxAddWordEx, so removing the first match is enough
    // for a list built with it.
    f.words.erase(it);
    return WriteFd(o->fd, Format(f)) ? 0 : ASR_ERR_STORE;
}

ASR_EXPORT int32_t asrDbExport(int32_t database, int32_t, const char* user, const char* context, const char* file) {
    std::string name, dict, folder;
    if (!asrDatabaseOf(database, name, dict)) return ASR_ERR_HANDLE;
    // UserFolder also refuses a null user, so the std::string made from user in the next check
    // never starts from a null pointer.
    if (!context || !*context || !file || !*file || !UserFolder(database, user, folder, false))
        return ASR_ERR_ARGUMENT;
    // The name travels as one line of the exported text.
    if (HasControl(context) || HasControl(user)) return ASR_ERR_ARGUMENT;
    const int fd = tavrix::platform::openRegular(ContextPath(folder, context), O_RDONLY);
    if (fd < 0) return errno == ENOENT ? ASR_ERR_NOT_FOUND : ASR_ERR_STORE;
    std::string text;
    int32_t r = 0;
    // The shared lock fails only against a writer; other readers do not hinder an export.
    if (!Lock(fd, false)) r = ASR_ERR_LOCKED;  // being edited: its words may be half written
    else if (!ReadFd(fd, text)) r = ASR_ERR_STORE;
    ::close(fd);
    if (r) return r;
    const ContextFile f = Parse(text);
    // A control character such as a line feed would break the line structure of the exported text,
    // and ParseExport would refuse the file, so the export fails here instead.
    for (const std::string& w : f.words)
        if (HasControl(w)) return ASR_ERR_STORE;
    for (const std::string& g : f.grammar)
        if (HasControl(g)) return ASR_ERR_STORE;
    return WriteWhole(file, ExportText(context, user, f));
}

// Installs an exported context into the store of the user it was exported for, replacing a
// context of the same name. A file that is not whole and well formed installs nothing.
ASR_EXPORT int32_t asrDbInstall(int32_t database, const char* file, int32_t) {
    std::string name, dict;
    if (!asrDatabaseOf(database, name, dict)) return ASR_ERR_HANDLE;
    std::string text;
    Exported e;
    // Language, class and words are checked after this, and the folder is created last, so a
    // refused file leaves no trace in the store.
    if (!file || !ReadExport(file, text) || !ParseExport(text, e)) return ASR_ERR_ARGUMENT;
    const auto languages = Languages(database);
    if (std::find(languages.begin(), languages.end(), e.context.language) == languages.end())
        return ASR_ERR_NOT_FOUND;
    const bool grammar = e.context.className == kGrammarClass;
    if (!grammar && std::find(kEnglishClasses.begin(), kEnglishClasses.end(), e.context.className) ==
                        kEnglishClasses.end())
        return ASR_ERR_NOT_FOUND;
    // Grammar lines belong to compiled grammars alone; a "General" or "Digits" context that
    // carries them is refused.
    if (!grammar && !e.context.grammar.empty()) return ASR_ERR_ARGUMENT;
    for (const std::string& w : e.context.words)
        if (const int32_t r = RefuseUnpronounceable(database, e.context.language, w)) return r;
    std::string folder;
    // The user comes from the file and not from the caller; UserFolder encodes it like any other
    // name, so it stays one folder below the database.
    if (!UserFolder(database, e.user.c_str(), folder, true)) return ASR_ERR_STORE;
    return WriteContext(ContextPath(folder, e.name), e.context, false);
}
