// The POP3 dialogue and the reading of retrieved messages (parsed by GMime).
#include <gmime/gmime.h>

#include <ctime>
#include <mutex>

#include "txElementsPop3.h"
#include "txutf8.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

void InitPop3Mime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

bool Ok(const std::string& line) { return line.compare(0, 3, "+OK") == 0; }

std::string ErrText(const std::string& line) {
    if (line.compare(0, 5, "-ERR ") == 0) return line.substr(5);
    return line;
}

std::string Command(tLineSocket& s, const std::string& line, const std::string& logged = {}) {
    s.WriteLine(line, logged);
    const std::string reply = s.ReadLine(MaxReplyLine);
    if (!Ok(reply)) throw tNetError(ErrText(reply));
    return reply;
}

// The lines up to "." with the leading dot of stuffed lines removed, as CR LF text. A message
// larger than the setting "pop3maxmessage" ends the connection: its rest cannot be skipped.
std::string MultiLine(tLineSocket& s) {
    const uint64_t cap = SizeSetting("pop3maxmessage");
    std::string out;
    while (true) {
        std::string line = s.ReadLine();
        if (line == ".") return out;
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        if (out.size() + line.size() + 2 > cap) {
            s.Shutdown();
            throw tNetError(TooLargeText("Message", cap));
        }
        out += line;
        out += "\r\n";
    }
}

std::string Ansi(const char* utf8) { return utf8 ? rt::Utf8ToAnsi(utf8) : std::string(); }

std::string CrLfLines(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    if (!out.empty() && (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)) out += "\r\n";
    return out;
}

struct tParsed {
    GMimeMessage* Msg = nullptr;
    ~tParsed() {
        if (Msg) g_object_unref(Msg);
    }
};

void Parse(const std::string& message, tParsed& out) {
    InitPop3Mime();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message.data(), message.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    out.Msg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (!out.Msg) throw tNetError("The message cannot be read.");
}

void Mailboxes(InternetAddressList* list, std::vector<std::string>& texts,
               std::vector<std::string>& addresses) {
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            Mailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), texts, addresses);
            continue;
        }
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

std::string LocalStamp(GDateTime* date) {
    if (!date) return {};
    const std::time_t t = static_cast<std::time_t>(g_date_time_to_unix(date));
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &local);
    return buf;
}

std::string MimeType(GMimeObject* obj) {
    GMimeContentType* type = g_mime_object_get_content_type(obj);
    if (!type) return {};
    char* mime = g_mime_content_type_get_mime_type(type);
    std::string out = mime ? mime : "";
    g_free(mime);
    return out;
}

std::string Decoded(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GMimeStream* mem = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, mem);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    std::string out(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(mem);
    return out;
}

void CollectLeaf(GMimeObject*, GMimeObject* part, gpointer data) {
    if (!GMIME_IS_PART(part)) return;
    auto* body = static_cast<tMailBody*>(data);
    GMimePart* p = GMIME_PART(part);
    tMailPart leaf;
    const char* filename = g_mime_part_get_filename(p);
    leaf.Attachment = g_mime_part_is_attachment(p) || (filename && *filename);
    leaf.FileName = Ansi(filename);
    if (g_mime_object_get_header(part, "Content-Type")) leaf.ContentType = MimeType(part);
    if (leaf.Attachment) {
        leaf.Data = Decoded(p);
    } else if (GMIME_IS_TEXT_PART(part)) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
        leaf.Text = CrLfLines(Ansi(text));
        g_free(text);
    } else {
        leaf.Text = CrLfLines(Decoded(p));
    }
    body->Parts.push_back(std::move(leaf));
}

}  // namespace

// ---- Messages ----

tMailHeader ParseMailHeader(const std::string& message) {
    tParsed parsed;
    Parse(message, parsed);
    GMimeMessage* msg = parsed.Msg;
    tMailHeader h;
    std::vector<std::string> from, fromAddr;
    Mailboxes(g_mime_message_get_from(msg), from, fromAddr);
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
        if (*prio >= '1' && *prio <= '5') h.Priority = 3 - (*prio - '0');
    }
    return h;
}

tMailBody ParseMailBody(const std::string& message) {
    tParsed parsed;
    Parse(message, parsed);
    tMailBody body;
    GMimeObject* top = g_mime_message_get_mime_part(parsed.Msg);
    body.ContentType = top && g_mime_object_get_header(top, "Content-Type") ? MimeType(top) : "text/plain";
    if (!top) return body;
    if (GMIME_IS_MULTIPART(top)) g_mime_multipart_foreach(GMIME_MULTIPART(top), CollectLeaf, &body);
    else CollectLeaf(nullptr, top, &body);
    return body;
}

std::string SafeAttachmentName(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return {};
    for (unsigned char c : base)
        if (c < 0x20 || c == 0x7F) return {};
    return base;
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
        std::lock_guard lock(settingsLock_);
        host = host_, user = user_, password = password_, port = port_;
    }
    std::shared_ptr<tLineSocket> s = NewConnection(host, port);
    const std::string greeting = s->ReadLine(MaxReplyLine);
    if (!Ok(greeting)) throw tNetError(ErrText(greeting));
    auto oneLine = [](std::string v) {
        for (char& c : v)
            if (c == '\r' || c == '\n') c = ' ';
        return v;
    };
    Command(*s, "USER " + oneLine(user));
    Command(*s, "PASS " + oneLine(password), "PASS ***");
    SetConnected(true);
}

int64_t tPop3Client::Stat() {
    std::shared_ptr<tLineSocket> s = Socket();
    if (!s || !Connected()) throw tNetError("Not connected.");
    const std::string reply = Command(*s, "STAT");
    return std::strtoll(reply.c_str() + 3, nullptr, 10);
}

bool tPop3Client::Top(int32_t number, std::string& message) {
    std::shared_ptr<tLineSocket> s = Socket();
    if (!s || !Connected()) throw tNetError("Not connected.");
    s->WriteLine("TOP " + std::to_string(number) + " 0");
    if (!Ok(s->ReadLine(MaxReplyLine))) return false;
    message = MultiLine(*s);
    return true;
}

bool tPop3Client::Retr(int32_t number, std::string& message) {
    std::shared_ptr<tLineSocket> s = Socket();
    if (!s || !Connected()) throw tNetError("Not connected.");
    s->WriteLine("RETR " + std::to_string(number));
    if (!Ok(s->ReadLine(MaxReplyLine))) return false;
    message = MultiLine(*s);
    return true;
}

bool tPop3Client::Dele(int32_t number) {
    std::shared_ptr<tLineSocket> s = Socket();
    if (!s || !Connected()) throw tNetError("Not connected.");
    s->WriteLine("DELE " + std::to_string(number));
    return Ok(s->ReadLine(MaxReplyLine));
}

void tPop3Client::Disconnect() {
    std::shared_ptr<tLineSocket> s = Socket();
    if (s && Connected()) {
        try {
            s->WriteLine("QUIT");
            s->ReadLineWithin(5);
        } catch (const std::exception&) {
        }
    }
    Close();
}

}  // namespace tavrix::service
