// The SMTP dialogue and the outgoing message (built by GMime).
#include <gmime/gmime.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "ProjectFiles.h"
#include "txElementKit.h"
#include "txElementsSmtp.h"
#include "txutf8.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Mails are built on worker threads, possibly several at once, so the library's set-up is guarded
// to run a single time.
void InitMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// No CR or LF of a value may reach a header or a command line.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string TrimBlanks(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    // A text of blanks alone must leave here, since substr with npos as its start would throw.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Line breaks become blanks before the conversion. This is for addresses and the subject; the body
// must keep its lines and is converted directly in TextPart.
std::string Utf8(const std::string& ansi) { return rt::AnsiToUtf8(OneLine(ansi)); }

// Nothing an envelope address may not hold.
std::string EnvelopeAddress(std::string a) {
    std::string out;
    for (char c : a)
        if (c != '<' && c != '>' && c != '\r' && c != '\n' && c != ' ' && c != '\t') out += c;
    return out;
}

// Adds the mailboxes of one address text to the message's list of that kind and to the
// envelope; "Name <addr>" and bare addresses.
void AddAddresses(GMimeMessage* msg, GMimeAddressType type, const std::string& text,
                  std::vector<std::string>* envelope) {
    // Each piece is parsed on its own, so one that the parser rejects does not take the others
    // with it.
    for (const std::string& piece : SplitAddressList(text)) {
        const std::string utf8 = Utf8(piece);
        InternetAddressList* parsed = internet_address_list_parse(nullptr, utf8.c_str());
        bool any = false;
        if (parsed) {
            for (int i = 0; i < internet_address_list_length(parsed); ++i) {
                InternetAddress* a = internet_address_list_get_address(parsed, i);
                // The parser can also return groups, which have no address of their own.
                if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
                const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
                const char* name = internet_address_get_name(a);
                if (!addr || !*addr) continue;
                g_mime_message_add_mailbox(msg, type, name ? name : "", addr);
                if (envelope) envelope->push_back(EnvelopeAddress(addr));
                any = true;
            }
            g_object_unref(parsed);
        }
        // The parser found no mailbox, so the piece itself, stripped of characters an envelope may
        // not hold, serves as the address. A piece with nothing left after that is dropped.
        if (!any) {
            const std::string bare = EnvelopeAddress(utf8);
            if (bare.empty()) continue;
            g_mime_message_add_mailbox(msg, type, "", bare.c_str());
            if (envelope) envelope->push_back(bare);
        }
    }
}

std::string ReadWhole(const std::string& path) {
    std::string bytes;
    int err = 0;
    if (!rt::ReadProjectFile(path, bytes, err))
        throw tNetError(kit::RefusedFile("Anhang kann nicht gelesen werden: ", path, err, path, kit::tFileUse::Read));
    return bytes;
}

// Both separators count, since script paths use backslashes and native ones slashes: "docs\a.pdf"
// and "docs/a.pdf" both give "a.pdf".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

GMimeObject* TextPart(const tSmtpMail& mail) {
    GMimeTextPart* text = g_mime_text_part_new_with_subtype(mail.Html ? "html" : "plain");
    const std::string utf8 = rt::AnsiToUtf8(mail.Body);
    g_mime_text_part_set_text(text, utf8.c_str());
    return GMIME_OBJECT(text);
}

GMimeObject* AttachmentPart(const std::string& path) {
    // Read before any GMime object exists, so an exception from ReadWhole leaves nothing to
    // release.
    const std::string bytes = ReadWhole(path);
    GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
    g_mime_part_set_filename(part, BaseName(path).c_str());  // a native path: UTF-8 already
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, content);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    // The part holds the content and the content holds the stream, so the local references are
    // given up here. The caller owns the returned part.
    g_object_unref(content);
    g_object_unref(stream);
    return GMIME_OBJECT(part);
}

// Every line ends in CR LF.
std::string CrLf(const std::string& s) {
    // Dropping each CR and adding one before each LF gives the same result for both line styles:
    // "a\nb" and "a\r\nb" become "a\r\nb\r\n". An empty text becomes a single CR LF. Send relies
    // on the closing line end, because the final "." must stand on a line of its own.
    std::string out;
    out.reserve(s.size() + s.size() / 40);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') continue;
        if (s[i] == '\n') out += '\r';
        out += s[i];
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

std::string HostName() {
    char name[256] = {};
    // The buffer is zeroed and one byte is held back, so a name cut to fit is still terminated. An
    // empty name or an error gives "localhost", since both the greeting and the message id need
    // some host.
    if (::gethostname(name, sizeof name - 1) != 0 || !*name) return "localhost";
    return name;
}

struct tReply {
    int Code = 0;
    std::string Text;
};

// One reply, multi-line ones ("250-...") joined; a server that does not end it within
// MaxReply loses the connection.
tReply ReadReply(tLineSocket& s) {
    // The lines "250-SIZE" and "250 OK" give Code 250 and the text "SIZE", CR LF, "OK". Anything
    // but "-" in fourth place ends the reply. A line that does not start with digits gives code 0,
    // which no caller accepts.
    tReply r;
    while (true) {
        const std::string line = s.ReadLine(MaxReplyLine);
        if (line.size() < 3) throw tNetError(InvalidReplyText + line);
        if (r.Text.size() + line.size() > MaxReply) {
            s.Shutdown();
            throw tNetError(ReplyTooLongText);
        }
        r.Code = std::atoi(line.substr(0, 3).c_str());
        if (!r.Text.empty()) r.Text += "\r\n";
        r.Text += line.size() > 4 ? line.substr(4) : std::string();
        if (line.size() < 4 || line[3] != '-') return r;
    }
}

// Sends one command and returns its reply if the code is in ok. Otherwise it throws with the
// server's text and code, which is how a 535 reaches the element. The logged text is what
// WriteLine gets for the log, so a secret line needs a substitute there.
tReply Command(tLineSocket& s, const std::string& line, std::initializer_list<int> ok,
               const std::string& logged = {}) {
    s.WriteLine(line, logged);
    tReply r = ReadReply(s);
    for (int c : ok)
        if (r.Code == c) return r;
    throw tNetError(r.Text, r.Code);
}

std::string Base64(const std::string& s) {
    gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
    std::string out(b);
    g_free(b);
    return out;
}

}  // namespace

// Separators inside quotes or angle brackets belong to the piece: "x, y" <a>; b, with the quotes
// in the text, gives two pieces, "x, y" <a> and b. Empty pieces are dropped, so ";;" gives an
// empty list. An unmatched ">" is ignored rather than taking the depth below 0.
std::vector<std::string> SplitAddressList(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    int angle = 0;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '<') ++angle;
        else if (!quoted && c == '>' && angle > 0) --angle;
        if (!quoted && angle == 0 && (c == ',' || c == ';')) {
            if (!TrimBlanks(cur).empty()) out.push_back(TrimBlanks(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!TrimBlanks(cur).empty()) out.push_back(TrimBlanks(cur));
    return out;
}

// Builds the message as a GMime tree and prints it. Each object added to a parent is held by that
// parent, so the local reference is released right after; msg itself is released by cleanup on
// both the normal and the failing path.
tSmtpWire BuildSmtpMail(const tSmtpMail& mail) {
    InitMime();
    tSmtpWire wire;
    GMimeMessage* msg = g_mime_message_new(TRUE);
    auto cleanup = [&] { g_object_unref(msg); };
    try {
        std::vector<std::string> from;
        AddAddresses(msg, GMIME_ADDRESS_TYPE_FROM, mail.From, &from);
        // The envelope has room for one sender, so the first From address is taken, though the
        // header lists them all. Without a usable address it stays empty and Send issues "MAIL
        // FROM:<>".
        wire.Sender = from.empty() ? std::string() : from.front();
        AddAddresses(msg, GMIME_ADDRESS_TYPE_TO, mail.To, &wire.Recipients);
        AddAddresses(msg, GMIME_ADDRESS_TYPE_CC, mail.Cc, &wire.Recipients);
        // Blind copies go only into the envelope.
        for (const std::string& piece : SplitAddressList(mail.Bcc)) {
            // The same parsing and fallback as in AddAddresses, which cannot be used here because
            // it also writes to the message header.
            const std::string utf8 = Utf8(piece);
            InternetAddressList* parsed = internet_address_list_parse(nullptr, utf8.c_str());
            bool any = false;
            for (int i = 0; parsed && i < internet_address_list_length(parsed); ++i) {
                InternetAddress* a = internet_address_list_get_address(parsed, i);
                if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
                const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
                if (addr && *addr) wire.Recipients.push_back(EnvelopeAddress(addr)), any = true;
            }
            if (parsed) g_object_unref(parsed);
            if (!any && !EnvelopeAddress(utf8).empty()) wire.Recipients.push_back(EnvelopeAddress(utf8));
        }
        g_mime_message_set_subject(msg, Utf8(mail.Subject).c_str(), nullptr);
        GDateTime* now = g_date_time_new_now_local();
        g_mime_message_set_date(msg, now);
        g_date_time_unref(now);
        char* id = g_mime_utils_generate_message_id(HostName().c_str());
        g_mime_message_set_message_id(msg, id);
        g_free(id);
        // X-Priority counts the other way, with 1 as the highest: Prio 2 gives 1 and -2 gives 5.
        // Normal priority, which would be 3, gets no header.
        if (mail.Prio != 0)
            g_mime_object_set_header(GMIME_OBJECT(msg), "X-Priority",
                                     std::to_string(3 - mail.Prio).c_str(), nullptr);
        GMimeObject* body = TextPart(mail);
        if (!mail.Attachments.empty()) {
            GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
            g_mime_multipart_add(mixed, body);
            g_object_unref(body);
            for (const std::string& path : mail.Attachments) {
                GMimeObject* part = nullptr;
                try {
                    part = AttachmentPart(path);
                } catch (...) {
                    // Releasing mixed also releases the text and the parts added so far; the outer
                    // handler then releases msg.
                    g_object_unref(mixed);
                    throw;
                }
                g_mime_multipart_add(mixed, part);
                g_object_unref(part);
            }
            body = GMIME_OBJECT(mixed);
        }
        g_mime_message_set_mime_part(msg, body);
        g_object_unref(body);
        GMimeFormatOptions* options = g_mime_format_options_clone(g_mime_format_options_get_default());
        g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
        char* text = g_mime_object_to_string(GMIME_OBJECT(msg), options);
        g_mime_format_options_free(options);
        wire.Data = CrLf(text ? text : "");
        g_free(text);
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
    return wire;
}

// ---- Client ----

void tSmtpClient::Connect() {
    std::string host;
    int32_t port = 0;
    {
        // The settings are copied so that the lock is not held while the network calls below
        // block.
        std::lock_guard lock(settingsLock_);
        host = Host;
        port = Port;
    }
    std::shared_ptr<tLineSocket> s = NewConnection(host, port);
    // A login belongs to one connection, so the next Send has to log in again.
    authenticated_ = false;
    const tReply greeting = ReadReply(*s);
    if (greeting.Code != 220) throw tNetError(greeting.Text, greeting.Code);
    const std::string me = HostName();
    s->WriteLine("EHLO " + me);
    // Not sent through Command, since a refused EHLO is no failure yet: an older server gets a
    // second chance with HELO, and only a refusal of that throws.
    if (ReadReply(*s).Code != 250) Command(*s, "HELO " + me, {250});
    // Set last, so Connected() stays false until the greeting is complete.
    SetConnected(true);
}

void tSmtpClient::Send(const tSmtpWire& wire) {
    std::shared_ptr<tLineSocket> s = Socket();
    if (!s || !Connected()) throw tNetError(NotConnectedText);
    bool auth = false;
    std::string user, password;
    {
        std::lock_guard lock(settingsLock_);
        auth = AuthLogin;
        user = UserName;
        password = Password;
    }
    // The flag is set only after the server has accepted the password, so a failed login is tried
    // again with the next mail.
    if (auth && !authenticated_) {
        Command(*s, "AUTH LOGIN", {334});
        Command(*s, Base64(user), {334}, "***");
        Command(*s, Base64(password), {235}, "***");
        authenticated_ = true;
    }
    Command(*s, "MAIL FROM:<" + wire.Sender + ">", {250});
    // One refused recipient throws before DATA, so the mail then goes to nobody.
    for (const std::string& r : wire.Recipients) Command(*s, "RCPT TO:<" + r + ">", {250, 251});
    Command(*s, "DATA", {354});
    std::string data;
    data.reserve(wire.Data.size() + 64);
    size_t at = 0;
    while (at < wire.Data.size()) {
        size_t end = wire.Data.find("\r\n", at);
        end = end == std::string::npos ? wire.Data.size() : end + 2;
        // A line starting with "." gets a second one, otherwise the server could take it for the
        // end of the mail: ".b" is sent as "..b". Only line starts are looked at, so "a.b" is
        // unchanged.
        if (wire.Data[at] == '.') data += '.';
        data.append(wire.Data, at, end - at);
        at = end;
    }
    s->WriteRaw(data);
    Command(*s, ".", {250});
}

void tSmtpClient::Disconnect() {
    std::shared_ptr<tLineSocket> s = Socket();
    if (s && Connected()) {
        // Errors of the farewell are ignored, because the connection is closed below in any case.
        try {
            s->WriteLine("QUIT");
            s->ReadLineWithin(5);
        } catch (const std::exception&) {
        }
    }
    authenticated_ = false;
    Close();
}

void tSmtpClient::SetLogin(bool authLogin, const std::string& user, const std::string& password) {
    std::lock_guard lock(settingsLock_);
    AuthLogin = authLogin;
    if (authLogin) {
        UserName = user;
        Password = password;
    }
}

void tSmtpClient::SetServer(const std::string& host, int32_t port) {
    std::lock_guard lock(settingsLock_);
    Host = host;
    Port = port;
}

}  // namespace tavrix::service
