// The POP3 dialogue and the reading of retrieved messages (parsed by GMime).
#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "tavrix/platform/ReplacingFile.h"
#include "txElementKit.h"
#include "txElementsPop3.h"
#include "txutf8.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// GMime must be initialised before its first use, and several lines may parse at the same time, so
// the once flag lets exactly one thread do it while the others wait. Parse calls this before it
// makes a GMime object.
void InitPop3Mime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// A line shorter than three characters compares unequal, so an empty reply counts as a refusal.
bool Ok(const std::string& line) { return line.compare(0, 3, "+OK") == 0; }

// "-ERR no such message" gives "no such message". A bare "-ERR" or an unknown reply comes back
// whole, so the error text still shows what the server said.
std::string ErrText(const std::string& line) {
    if (line.compare(0, 5, "-ERR ") == 0) return line.substr(5);
    return line;
}

// For commands whose refusal ends the operation: a reply other than "+OK" is thrown as tNetError.
// Top, Retr and Dele read their reply themselves instead, because they report a refusal as false.
std::string Command(tLineSocket& s, const std::string& line, const std::string& logged = {}) {
    s.WriteLine(line, logged);
    const std::string reply = s.ReadLine(MaxReplyLine);
    if (!Ok(reply)) throw tNetError(ErrText(reply));
    return reply;
}

// The lines up to "." with the leading dot of stuffed lines removed, as CR LF text, into the
// message's file. A message larger than the setting "pop3maxmessage" ends the connection: its
// rest cannot be skipped.
void MultiLine(tLineSocket& s, tMailFile& out) {
    const uint64_t cap = SizeSetting("pop3maxmessage");
    while (true) {
        std::string line = s.ReadLine();
        // The end mark is tested before the dot is removed: a text line "." arrives as ".." and
        // becomes "." below without ending the message. Finish is needed here because Append
        // leaves the last bytes in the buffer.
        if (line == ".") return out.Finish();
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        // Tested before the line is added, with its CR LF counted, so the file never grows past
        // the cap. With a cap of 1000 and 990 bytes taken, a line of 8 characters still fits
        // (1000) and one of 9 does not (1001).
        if (out.Size() + line.size() + 2 > cap) {
            s.Shutdown();
            throw tNetError(TooLargeText("Die Nachricht", cap));
        }
        line += "\r\n";
        out.Append(line);
    }
}

// GMime gives null for a header that is absent; here that becomes an empty text.
std::string Ansi(const char* utf8) { return utf8 ? rt::Utf8ToAnsi(utf8) : std::string(); }

// Owns one reference to the parsed message and drops it at the end of its life. Hold it in place
// or in a shared_ptr: a copy would drop the same reference twice.
struct tParsed {
    GMimeMessage* Msg = nullptr;
    ~tParsed() {
        if (Msg) g_object_unref(Msg);
    }
};

// Parsed from the file itself: GMime keeps each part's content as a window on the file.
void Parse(const tMailFile& message, tParsed& out) {
    InitPop3Mime();
    // Writing left the file offset at the end, and GMime reads from the current offset, so without
    // the rewind it would find no message. Buffered bytes must already have been written by
    // Finish.
    if (::lseek(message.Fd(), 0, SEEK_SET) != 0) throw tNetError("Die Nachricht kann nicht gelesen werden.");
    // The stream closes its descriptor when it is released, so it gets a duplicate and the
    // tMailFile keeps its own. Both share one file offset.
    GMimeStream* stream = g_mime_stream_fs_new(::dup(message.Fd()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    out.Msg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (!out.Msg) throw tNetError("Die Nachricht kann nicht gelesen werden.");
}

// Fills two lists in step: entry i of texts and entry i of addresses belong to the same mailbox. A
// group is replaced by its members, at any depth, so a group of two mailboxes adds two entries and
// none for itself. A null list adds nothing.
void Mailboxes(InternetAddressList* list, std::vector<std::string>& texts,
               std::vector<std::string>& addresses) {
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            Mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), texts, addresses);
            continue;
        }
        // This text is allocated for the caller and must be freed; the address fetched below
        // belongs to the mailbox and must not be.
        char* text = internet_address_to_string(a, nullptr, FALSE);
        texts.push_back(Ansi(text));
        g_free(text);
        addresses.push_back(Ansi(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))));
    }
}

std::string ListText(InternetAddressList* list) {
    if (!list) return {};
    char* text = internet_address_list_to_string(list, nullptr, FALSE);
    std::string out = Ansi(text);
    g_free(text);
    return out;
}

// The date is taken as a point in time and written in the machine's zone, not the sender's: 10:00
// +0000 on a machine one hour ahead of UTC ends in "110000". A message without a date gives an
// empty text.
std::string LocalStamp(GDateTime* date) {
    if (!date) return {};
    const std::time_t t = static_cast<std::time_t>(g_date_time_to_unix(date));
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &local);
    return buf;
}

// The type object belongs to obj, but the "type/subtype" text is a new allocation and is freed
// after copying.
std::string MimeType(GMimeObject* obj) {
    GMimeContentType* type = g_mime_object_get_content_type(obj);
    if (!type) return {};
    char* mime = g_mime_content_type_get_mime_type(type);
    std::string out = mime ? mime : "";
    g_free(mime);
    return out;
}

// Called for each object below a multipart, and directly for a message with a single part.
// Containers and attached messages are no GMimePart and are passed over, so Parts holds only
// leaves with content of their own.
void CollectLeaf(GMimeObject*, GMimeObject* part, gpointer data) {
    if (!GMIME_IS_PART(part)) return;
    auto* body = static_cast<tMailBody*>(data);
    GMimePart* p = GMIME_PART(part);
    tMailPart leaf;
    const char* filename = g_mime_part_get_filename(p);
    // A file name alone makes a part an attachment, so an inline picture that carries a name is
    // saved as a file too.
    leaf.Attachment = g_mime_part_is_attachment(p) || (filename && *filename);
    leaf.FileName = Ansi(filename);
    // The header is asked for first, so a part without one keeps an empty ContentType and not a
    // type that GMime assumes.
    if (g_mime_object_get_header(part, "Content-Type")) leaf.ContentType = MimeType(part);
    leaf.Text = GMIME_IS_TEXT_PART(part);
    // Borrowed, without a reference of its own: it is valid only while tMailBody::Message holds
    // the parsed message.
    leaf.Object = part;
    body->Parts.push_back(std::move(leaf));
}

// The part's decoded content written to fd (a text part's charset turned into UTF-8, as GMime's
// own text reader does); false with errno.
bool DecodeTo(const tMailPart& part, int fd, bool utf8) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part.Object));
    // A part without content is a success that writes nothing.
    if (!content) return true;
    GMimeStream* file = g_mime_stream_fs_new(fd);
    // The descriptor belongs to the caller, who goes on using it after the stream is released.
    g_mime_stream_fs_set_owner(GMIME_STREAM_FS(file), FALSE);
    GMimeStream* target = file;
    if (utf8) {
        target = g_mime_stream_filter_new(file);
        const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part.Object), "charset");
        // Without a charset, or with one GMime cannot convert, no filter is added and the decoded
        // bytes pass unchanged.
        if (charset != nullptr)
            if (GMimeFilter* filter = g_mime_filter_charset_new(charset, "utf-8")) {
                g_mime_stream_filter_add(GMIME_STREAM_FILTER(target), filter);
                g_object_unref(filter);
            }
    }
    // Cleared so that an old value is not taken for the cause; a failure that sets no errno is
    // reported as EIO below.
    errno = 0;
    // The flush belongs to the result: a filter may still hold converted bytes, and writing those
    // can fail as well.
    const bool ok = g_mime_data_wrapper_write_to_stream(content, target) >= 0 && g_mime_stream_flush(target) == 0;
    // Kept before the releases below, which may change errno.
    const int err = errno;
    if (target != file) g_object_unref(target);
    g_object_unref(file);
    errno = ok ? 0 : (err != 0 ? err : EIO);
    return ok;
}

// Where a chunk of UTF-8 may be cut: after the last sequence that is whole in it (the lead byte's
// length as the runtime's decoder reads it).
size_t WholeSequences(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // A lead byte E2 has bit 0x20 set and counts 3, C3 does not and counts 2. For "a" followed
        // by E2 82 the result is 1: the two bytes of the unfinished sequence wait for the next
        // chunk.
        const size_t length = b < 0x80 ? 1 : (b & 0x20) ? 3 : 2;
        if (i + length > s.size()) break;
        i += length;
    }
    return i;
}

// A text read back from its UTF-8 file in pieces, each turned into the service's bytes with its
// lines ending CR LF. A text that is not UTF-8 throughout gives none, as a whole conversion does.
class tTextWriter {
public:
    tTextWriter(platform::ReplacingFile& to, bool ansi) : to_(to), ansi_(ansi) {}
    // False when the text is no UTF-8 (ansi only).
    bool Put(std::string_view chunk) {
        std::string text = ansi_ ? runtime::Utf8ToAnsi(chunk) : std::string(chunk);
        // An empty result from a chunk that was not empty is the sign that the conversion refused
        // it.
        if (ansi_ && text.empty() && !chunk.empty()) return false;
        std::string out;
        out.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            // Every CR is dropped and each LF gets a new one, so "a\r\nb\n" becomes "a\r\nb\r\n".
            // As no character depends on its neighbour, a CR LF split between two chunks comes out
            // right.
            if (c == '\r') continue;
            if (c == '\n') out += '\r';
            out += c;
        }
        if (!out.empty()) last_ = out.back(), written_ = true;
        static_cast<void>(to_.write(out));  // sticky: a failure is reported at the commit
        return true;
    }
    // Call once after the last Put. "abc" gets a closing CR LF; a text of which nothing was
    // written stays empty.
    void End() {
        if (written_ && last_ != '\n') static_cast<void>(to_.write("\r\n", 2));  // sticky, as above
    }

private:
    platform::ReplacingFile& to_;
    const bool ansi_;
    bool written_ = false;
    char last_ = 0;
};

}  // namespace

// ---- Messages ----

tMailHeader ParseMailHeader(const tMailFile& message) {
    tParsed parsed;
    Parse(message, parsed);
    GMimeMessage* msg = parsed.Msg;
    tMailHeader h;
    std::vector<std::string> from, fromAddr;
    Mailboxes(g_mime_message_get_from(msg), from, fromAddr);
    // Only the first sender is kept, even when the message names several.
    if (!from.empty()) h.Sender = from.front(), h.SenderAddress = fromAddr.front();
    h.Subject = Ansi(g_mime_message_get_subject(msg));
    InternetAddressList* to = g_mime_message_get_to(msg);
    InternetAddressList* cc = g_mime_message_get_cc(msg);
    Mailboxes(to, h.To, h.ToAddresses);
    Mailboxes(cc, h.Cc, h.CcAddresses);
    h.ToText = ListText(to);
    h.CcText = ListText(cc);
    h.Date = LocalStamp(g_mime_message_get_date(msg));
    if (const char* prio = g_mime_object_get_header(GMIME_OBJECT(msg), "X-Priority")) {
        while (*prio == ' ' || *prio == '\t') ++prio;
        // Turns 1 (highest) to 5 (lowest) into 2 to -2, so "1 (Highest)" gives 2 and "3" gives 0.
        // A missing or different value leaves 0, the same as normal.
        if (*prio >= '1' && *prio <= '5') h.Priority = 3 - (*prio - '0');
    }
    return h;
}

tMailBody ParseMailBody(const tMailFile& message) {
    // Shared, so each copy of the tMailBody keeps the objects alive that its parts point to.
    auto parsed = std::make_shared<tParsed>();
    Parse(message, *parsed);
    tMailBody body;
    body.Message = parsed;
    GMimeObject* top = g_mime_message_get_mime_part(parsed->Msg);
    body.ContentType = top && g_mime_object_get_header(top, "Content-Type") ? MimeType(top) : "text/plain";
    if (!top) return body;
    // The walk visits only what lies below a multipart; a message that is one single part has to
    // be handed over directly.
    if (GMIME_IS_MULTIPART(top)) g_mime_multipart_foreach(GMIME_MULTIPART(top), CollectLeaf, &body);
    else CollectLeaf(nullptr, top, &body);
    return body;
}

std::string SaveMailPart(const tMailPart& part, const std::string& path) {
    platform::ReplacingFile f;
    // Reads f.error() when called, so it reports the error that stands at that moment.
    const auto failed = [&] { return kit::RefusedFile(path, f.error(), kit::tFileUse::Write); };
    if (!f.open(path)) return failed();
    if (part.Attachment) {
        if (!DecodeTo(part, f.fd(), false)) f.fail(errno);
        return f.commit() ? std::string() : failed();
    }
    // The decoded text waits in a file of its own, then goes over in pieces.
    tMailFile decoded;
    // Decoding writes straight to the descriptor and bypasses Append, so decoded.Size() stays 0
    // and must not be used here.
    if (!DecodeTo(part, decoded.Fd(), part.Text)) {
        f.fail(errno);
        return failed();
    }
    if (::lseek(decoded.Fd(), 0, SEEK_SET) != 0) f.fail(errno);
    tTextWriter writer(f, part.Text);
    // A text that is not UTF-8 throughout is saved empty, as a whole conversion gives it.
    const auto noText = [&] {
        // Earlier chunks may already be in the file. Cutting it does not move the write offset,
        // hence the seek as well.
        if (::ftruncate(f.fd(), 0) != 0 || ::lseek(f.fd(), 0, SEEK_SET) != 0) f.fail(errno);
        return f.commit() ? std::string() : failed();
    };
    std::string chunk;
    char buf[65536];
    // Ends at the end of the file or at the first error of either file. An interrupted read is
    // repeated; any other read error is stored in f, which stops the loop.
    for (ssize_t n; f.error() == 0 && (n = ::read(decoded.Fd(), buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno != EINTR) f.fail(errno);
            continue;
        }
        chunk.append(buf, static_cast<size_t>(n));
        // At most two bytes stay behind in chunk, to be joined with the next read; converting them
        // alone would make a valid text look like no UTF-8.
        const size_t whole = WholeSequences(chunk);
        if (!writer.Put(std::string_view(chunk).substr(0, whole))) return noText();
        chunk.erase(0, whole);
    }
    // What is left here is a sequence the text never completed. It is still handed over, so a part
    // that is not converted loses no bytes.
    if (!chunk.empty() && !writer.Put(chunk)) return noText();
    writer.End();
    return f.commit() ? std::string() : failed();
}

std::string SafeAttachmentName(const std::string& name) {
    // Both separators count, whatever system the sender used: "dir\sub/a.txt" gives "a.txt", and
    // "dir/" gives an empty name.
    const size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return {};
    for (unsigned char c : base)
        if (c < 0x20 || c == 0x7F) return {};
    return base;
}

// ---- The message's file ----

tMailFile::tMailFile() {
    std::error_code ec;
    const std::string folder = std::filesystem::temp_directory_path(ec).string();
    const std::string where = ec ? std::string("/tmp") : folder;
    fd_ = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // A file system without unnamed files: a named one, gone from the folder at once.
        std::string pattern = where + "/tavrix-mail-XXXXXX";
        // The X characters are replaced in place, so pattern holds the real name for the unlink.
        // The data stays reachable through the descriptor.
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) ::unlink(pattern.c_str());
    }
    if (fd_ < 0) {
        const int err = errno;
        throw tNetError("Die Nachricht kann nicht zwischengespeichert werden: " + where + ": " +
                        kit::FileReason(err, where, kit::tFileUse::Write));
    }
}

tMailFile::~tMailFile() {
    if (fd_ >= 0) ::close(fd_);
}

void tMailFile::Append(std::string_view bytes) {
    buffer_.append(bytes);
    // Counts buffered bytes too, so MultiLine can test its cap without writing first.
    size_ += bytes.size();
    if (buffer_.size() >= 65536) Finish();
}

void tMailFile::Finish() {
    size_t done = 0;
    while (done < buffer_.size()) {
        // A write may take only part of the bytes, so the loop goes on from done. The buffer is
        // cleared only after all of it is written.
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw tNetError("Die Nachricht kann nicht zwischengespeichert werden: " + SystemText(n < 0 ? errno : ENOSPC));
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
}

// ---- Client ----

void tPop3Client::SetServer(const std::string& host, int32_t port, const std::string& user,
                            const std::string& password) {
    std::lock_guard lock(settingsLock_);
    host_ = host;
    port_ = port;
    user_ = user;
    password_ = password;
}

void tPop3Client::Connect() {
    std::string host, user, password;
    int32_t port = 0;
    {
        // The settings are copied and the lock is released before the network is used, so
        // SetServer never waits for a slow server.
        std::lock_guard lock(settingsLock_);
        host = host_, user = user_, password = password_, port = port_;
    }
    std::shared_ptr<tLineSocket> s = NewConnection(host, port);
    const std::string greeting = s->ReadLine(MaxReplyLine);
    if (!Ok(greeting)) throw tNetError(ErrText(greeting));
    // A line break inside the user name or password would end the command early and send the rest
    // as another one, so it becomes a space.
    auto oneLine = [](std::string v) {
        for (char& c : v)
            if (c == '\r' || c == '\n') c = ' ';
        return v;
    };
    Command(*s, "USER " + oneLine(user));
    Command(*s, "PASS " + oneLine(password), "PASS ***");
    // Set only after the server has accepted the password; Stat, Top, Retr and Dele refuse to work
    // before that.
    SetConnected(true);
}

int64_t tPop3Client::Stat() {
    // The shared pointer keeps the socket object alive for the whole command, even if the line
    // closes the connection meanwhile.
    std::shared_ptr<tLineSocket> s = Socket();
    if (!s || !Connected()) throw tNetError(NotConnectedText);
    const std::string reply = Command(*s, "STAT");
    // In "+OK 3 1200" the number is read from behind "+OK": the blank is skipped, 3 is taken and
    // the size is ignored. A reply without a number gives 0.
    return std::strtoll(reply.c_str() + 3, nullptr, 10);
}

bool tPop3Client::Top(int32_t number, tMailFile& message) {
    std::shared_ptr<tLineSocket> s = Socket();
    if (!s || !Connected()) throw tNetError(NotConnectedText);
    // Asks for the header and no lines of the body.
    s->WriteLine("TOP " + std::to_string(number) + " 0");
    if (!Ok(s->ReadLine(MaxReplyLine))) return false;
    MultiLine(*s, message);
    return true;
}

bool tPop3Client::Retr(int32_t number, tMailFile& message) {
    std::shared_ptr<tLineSocket> s = Socket();
    if (!s || !Connected()) throw tNetError(NotConnectedText);
    s->WriteLine("RETR " + std::to_string(number));
    // On a refusal the message file is untouched. A lost connection or a message over the cap
    // still throws.
    if (!Ok(s->ReadLine(MaxReplyLine))) return false;
    MultiLine(*s, message);
    return true;
}

// The server only marks the message; it is removed when the session ends with the "QUIT" that
// Disconnect sends.
bool tPop3Client::Dele(int32_t number) {
    std::shared_ptr<tLineSocket> s = Socket();
    if (!s || !Connected()) throw tNetError(NotConnectedText);
    s->WriteLine("DELE " + std::to_string(number));
    return Ok(s->ReadLine(MaxReplyLine));
}

void tPop3Client::Disconnect() {
    std::shared_ptr<tLineSocket> s = Socket();
    if (s && Connected()) {
        try {
            s->WriteLine("QUIT");
            // The reply is awaited only for a limited time and its content does not matter. Errors
            // are dropped, since Close follows either way.
            s->ReadLineWithin(5);
        } catch (const std::exception&) {
        }
    }
    Close();
}

}  // namespace tavrix::service
