// Script-file reader, tokenizer, file copy and small string/version routines.
#include "txRecDef.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "ProjectFiles.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::runtime {

std::string DataDir;
std::string WaveDir;

void SetDataDir(std::string dataDir) {
    DataDir = std::move(dataDir);
    WaveDir = DataDir + "wav\\";
}

// ---- Text files ------------------------------------------------------------------------

bool ReadTextLine(std::istream& f, std::string& line) {
    line.clear();
    int c = f.get();
    if (c == std::char_traits<char>::eof()) return false;
    while (c != std::char_traits<char>::eof()) {
        if (c == '\n') break;
        if (c == '\r') {
            // A CR-only file must not lose the first byte of the next line.
            if (f.peek() == '\n') f.get();
            break;
        }
        line.push_back(static_cast<char>(c));
        c = f.get();
    }
    return true;
}

namespace {

bool AtEnd(std::istream& f) {
    return f.peek() == std::char_traits<char>::eof();
}

struct LineTokenizer {
    std::vector<std::string>& tokens;
    bool escapes;
    std::string t;
    bool open = false;
    bool inQuote = false;
    bool escapePending = false;

    void emit() {
        tokens.push_back(std::move(t));
        t.clear();
        open = false;
    }

    void feed(char c) {
        switch (c) {
        case ' ':
            if (inQuote) {
                t.push_back(' ');
                open = true;
            } else if (open) {
                emit();
            }
            break;
        case '\'':
            if (escapePending) {
                t.push_back('\'');
                escapePending = false;
            } else if (inQuote) {
                inQuote = false;
                if (open) emit();
                open = false;
            } else {
                inQuote = true;
                if (open) emit();
                else open = true;
            }
            break;
        case '=':
            if (inQuote) {
                t.push_back('=');
                open = true;
            } else {
                if (open) emit();
                tokens.emplace_back("=");
                t.clear();
                open = false;
            }
            break;
        case '\\':
            if (!escapes) {
                t.push_back('\\');
            } else if (escapePending) {
                t.push_back('\\');
                escapePending = false;
            } else {
                escapePending = true;
            }
            break;
        default:
            t.push_back(c);
            open = true;
            break;
        }
    }

    void finish() {
        if (!open) return;
        tokens.push_back(escapes ? UnescapeBackslashes(t) : std::move(t));
        t.clear();
        open = false;
    }
};

}  // namespace

bool TokenizeScriptLine(std::istream& f, std::vector<std::string>& tokens, int& lineNumber,
                        bool escapes) {
    tokens.clear();
    std::string line;
    do {
        ReadTextLine(f, line);
        ++lineNumber;
        if (line.find('\x05') != std::string::npos) ReadTextLine(f, line);
        LineTokenizer tk{tokens, escapes, {}};
        for (char c : line) tk.feed(c);
        tk.finish();
    } while (tokens.empty() && !AtEnd(f));
    return !AtEnd(f);
}

std::string UnescapeBackslashes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(s[i]);
        } else if (i + 1 < s.size() && s[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
        }
    }
    return out;
}

std::string EscapeProjectString(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\'' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

int32_t ParseInt(std::string_view token) {
    std::string_view digits = token;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    if (!digits.empty() && digits.front() == '$') {
        base = 16;
        digits.remove_prefix(1);
    } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw tFormatError("'" + std::string(token) + "' is not a valid integer value");
    if (negative) value = -value;
    if (base == 16 && !negative && value > std::numeric_limits<int32_t>::max() &&
        value <= std::numeric_limits<uint32_t>::max())
        value = static_cast<int32_t>(static_cast<uint32_t>(value));  // "$FFFFFFFF" is -1
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw tFormatError("'" + std::string(token) + "' is not a valid integer value");
    return static_cast<int32_t>(value);
}

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ---- File copy ---------------------------------------------------------------------------

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int WriteAll(int fd, const char* buf, size_t n) {
    const platform::ScopedBlockingCall blocking("file write");
    while (n > 0) {
        const ssize_t w = ::write(fd, buf, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return ENOSPC;
        buf += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

namespace {

// A file opened to have something added at its end, taken back to what it held when the
// addition fails part-way: a torn record would join the next one.
class AppendTarget {
public:
    AppendTarget(const std::string& path, mode_t mode) : path_(path), fd_(Open(path, mode, created_)) {
        struct stat st {};
        if (fd_.get() >= 0 && ::fstat(fd_.get(), &st) == 0) before_ = st.st_size;
    }
    int get() const { return fd_.get(); }
    // Ends the addition: 0 when err is 0 and the file is flushed to the disk and closes well,
    // else the error, with the file as it was before (a file this opening made is removed).
    int Finish(int err) {
        if (err == 0 && ::fsync(fd_.get()) != 0) err = errno;
        if (err == 0 && fd_.close() == 0) return 0;
        if (err == 0) err = errno;
        if (created_) ::unlink(path_.c_str());
        else if (fd_.get() >= 0) (void)::ftruncate(fd_.get(), before_);
        return err;
    }

private:
    static int Open(const std::string& path, mode_t mode, bool& created) {
        const int fd = OpenProjectFile(path, O_WRONLY | O_APPEND);
        if (fd >= 0 || errno != ENOENT) return fd;
        const int made = OpenProjectFile(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, mode);
        created = made >= 0;
        return made;
    }

    std::string path_;
    bool created_ = false;
    Fd fd_;
    off_t before_ = 0;
};

}  // namespace

int AppendWhole(const std::string& path, std::string_view text, mode_t mode) {
    AppendTarget out(path, mode);
    if (out.get() < 0) return errno;
    return out.Finish(WriteAll(out.get(), text.data(), text.size()));
}

int CopyOrAppendFile(const std::string& source, const std::string& dest, bool append, mode_t mode) {
    const platform::ScopedBlockingCall blocking("file copy");
    // Another spelling of the same file would truncate the source before it is read.
    if (SameFile(source, dest)) return -1;
    Fd in(OpenProjectFile(source, O_RDONLY));
    if (in.get() < 0) return errno;
    auto copy = [&](int out) {
        char buf[2048];
        for (;;) {
            const ssize_t r = ::read(in.get(), buf, sizeof buf);
            if (r < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (r == 0) return 0;
            if (const int err = WriteAll(out, buf, static_cast<size_t>(r))) return err;
        }
    };
    if (append) {
        AppendTarget out(dest, mode);
        if (out.get() < 0) return errno;
        return out.Finish(copy(out.get()));
    }
    // A copy replaces the target only when whole: a full disk or a kill leaves the old one.
    platform::ReplacingFile out;
    if (!out.open(dest, mode)) return out.error();
    if (const int err = copy(out.fd())) return err;
    return out.commit() ? 0 : out.error();
}

void DeleteFileIfExists(const std::string& fileName) {
    ::unlink(fileName.c_str());
}

// ---- DTMF ----------------------------------------------------------------------------------

int DTMFCharToCode(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    switch (c) {
    case '*': return 10;
    case '#': return 11;
    case 'A': case 'a': return 12;
    case 'B': case 'b': return 13;
    case 'C': case 'c': return 14;
    case 'D': case 'd': return 15;
    case 'X': case 'x': return 16;
    default: return -1;
    }
}

char DTMFCodeToChar(int code) {
    static constexpr char kChars[] = "0123456789*#ABCDX";
    if (code < 0 || code > 16) return '\0';
    return kChars[code];
}

// ---- Strings -------------------------------------------------------------------------------

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::string CopyTail(std::string_view s, int from) {
    if (from < 1) from = 1;
    if (static_cast<size_t>(from) > s.size()) return {};
    return std::string(s.substr(static_cast<size_t>(from) - 1));
}

int LastPos(std::string_view sub, std::string_view s) {
    if (sub.empty() || sub.size() > s.size()) return 0;
    const size_t p = s.rfind(sub);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string StripFileExtension(std::string_view name) {
    const size_t p = name.rfind('.');
    return std::string(p == std::string_view::npos ? name : name.substr(0, p));
}

std::string ChangeFileExtension(std::string_view name, std::string_view ext) {
    return StripFileExtension(name) + std::string(ext);
}

void ZeroPad(std::string& s, int width) {
    for (char& c : s)
        if (c == ' ') c = '0';
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
}

namespace {
thread_local MessagePump tPump = nullptr;
thread_local void* tPumpContext = nullptr;
}  // namespace

void SetThreadMessagePump(MessagePump pump, void* context) {
    tPump = pump;
    tPumpContext = pump ? context : nullptr;
}

void PumpMessages() {
    if (tPump) tPump(tPumpContext);
}

std::string GetExeFileVersion() {
    const uint32_t v = (static_cast<uint32_t>(TAVRIX_VERSION_PATCH) << 16) +
                       static_cast<uint32_t>(TAVRIX_VERSION_TWEAK);
    return fmt::format("{}", static_cast<int32_t>(v));
}

std::string GetComputerNameStr() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    std::string name(buf);
    if (name.size() > 15) name.resize(15);
    return name;
}

}  // namespace tavrix::runtime
