// The FTP dialogue: control replies, data connections, and the commands the element uses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "ProjectFiles.h"
#include "txElementKit.h"
#include "txElementsFtp.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::service {

namespace {

// Carries on the FTP dialogue with blocking calls on a worker thread. Simple commands write one
// line and read one reply, whose first digit decides between success and tNetError. A transfer
// first sets up a data connection, then sends its command, moves the bytes and reads a closing
// reply, which must be fetched or the next command would take it for its own. Data sockets are
// listed in dataFds_, so that Close can wake the worker from another thread; settingsLock_ guards
// the log-on settings in the same way.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Returns a connected descriptor that the caller owns, or throws with the error of the last
// address tried. AI_NUMERICHOST rules out a name lookup, so host must be a numeric address.
int ConnectTo(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (const int r = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list); r != 0)
        throw tNetError(AddressText(host, r));
    int err = ECONNREFUSED;
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            // Saved before the close, which may change errno.
            err = errno;
            ::close(fd);
            // Without the reset the loop condition would take the closed descriptor for a success.
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd < 0) throw tNetError(SystemText(err));
    return fd;
}

// "h1,h2,h3,h4,p1,p2" somewhere in a 227 reply: the port (the host is not used).
int PasvPort(const std::string& text) {
    // Some servers leave out the bracket; the numbers are then expected at the very start of the
    // text.
    const size_t open = text.find('(');
    const std::string numbers = open == std::string::npos ? text : text.substr(open + 1);
    int h[4], p1 = 0, p2 = 0;
    if (std::sscanf(numbers.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &p1, &p2) != 6)
        throw tNetError("Ung\xFCltige Antwort auf PASV: " + text);
    // The port comes as high and low byte: 19,137 gives 19 * 256 + 137 = 5001.
    return p1 * 256 + p2;
}

// "(|||port|)" of a 229 reply.
int EpsvPort(const std::string& text) {
    const size_t open = text.find("(|||");
    if (open == std::string::npos) throw tNetError("Ung\xFCltige Antwort auf EPSV: " + text);
    // Skips the four characters "(|||"; atoi stops at the next bar, so "(|||5001|)" gives 5001.
    return std::atoi(text.c_str() + open + 4);
}

}  // namespace

// One data connection; Close of the client shuts it down from another thread.
class tFtpClient::tData {
public:
    explicit tData(tFtpClient& owner) : owner_(owner) {}
    // The descriptors leave the owner's list before they are closed. In the other order the system
    // could give the number to a new file or socket, and Close would shut that one down.
    ~tData() {
        Forget(fd);
        Forget(listener);
        if (fd >= 0) ::close(fd);
        if (listener >= 0) ::close(listener);
    }
    void Keep(int f) {
        std::lock_guard lock(owner_.dataLock_);
        owner_.dataFds_.push_back(f);
    }
    // Accepts -1, so the destructor can call it for a descriptor that was never opened.
    void Forget(int f) {
        if (f < 0) return;
        std::lock_guard lock(owner_.dataLock_);
        auto& v = owner_.dataFds_;
        v.erase(std::remove(v.begin(), v.end(), f), v.end());
    }
    // Active mode: the server's connection to our listener.
    void Accept() {
        // Does nothing once a connection exists. Otherwise it blocks until the server connects;
        // the listener is in the owner's list too, so Close reaches this wait as well.
        if (fd >= 0) return;
        const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) throw tNetError("Datenverbindung: " + SystemText(errno));
        fd = c;
        Keep(fd);
    }
    void SendAll(const char* p, size_t n) {
        while (n > 0) {
            // send may take only a part: of 16384 bytes with 10000 taken, the next round sends
            // 6384. MSG_NOSIGNAL turns a connection closed by the server into an error instead of
            // a SIGPIPE that would end the process.
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw tNetError("Datenverbindung: " + SystemText(errno));
            p += w;
            n -= static_cast<size_t>(w);
            owner_.NoteMoved(static_cast<uint64_t>(w));
        }
    }
    // The next bytes; 0 at the end of the data.
    size_t Receive(char* buf, size_t n) {
        // Repeats only after an interrupted call. A 0 does not prove a complete transfer, since a
        // connection cut short can end the same way; the server's closing reply in EndTransfer
        // decides that.
        while (true) {
            const ssize_t r = ::recv(fd, buf, n, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw tNetError("Datenverbindung: " + SystemText(errno));
            owner_.NoteMoved(static_cast<uint64_t>(r));
            return static_cast<size_t>(r);
        }
    }
    // Closes the sending half only. In FTP's stream mode this marks the end of the file for the
    // server.
    void Finish() {
        if (fd >= 0) ::shutdown(fd, SHUT_WR);
    }
    // Owned by this object, -1 while unused. The listener exists only in active mode, next to the
    // accepted connection.
    int fd = -1;
    int listener = -1;

private:
    tFtpClient& owner_;
};

void tFtpClient::SetServer(const std::string& host, int32_t port, const std::string& user,
                           const std::string& password, bool passive) {
    std::lock_guard lock(settingsLock_);
    host_ = host;
    port_ = port;
    user_ = user;
    password_ = password;
    passive_ = passive;
}

// Only shuts the data sockets down, which wakes a blocked send or receive; closing them stays with
// tData, so a worker never works on a number that has been given away.
void tFtpClient::Close() {
    tNetClient::Close();
    std::lock_guard lock(dataLock_);
    for (int fd : dataFds_) ::shutdown(fd, SHUT_RDWR);
}

std::shared_ptr<tLineSocket> tFtpClient::Control() {
    std::shared_ptr<tLineSocket> s = Socket();
    if (!s || !s->Open()) throw tNetError(NotConnectedText);
    return s;
}

// Reads one whole reply, however many lines it has, so the next read starts at the next reply. A
// first line without three leading digits is an error.
tFtpClient::tReply tFtpClient::Reply(tLineSocket& s) {
    std::string line = s.ReadLine(MaxReplyLine);
    auto codeOf = [](const std::string& l) {
        // The casts are needed because isdigit is undefined for negative char values, which text
        // beyond ASCII can contain.
        if (l.size() < 3 || !std::isdigit(static_cast<unsigned char>(l[0])) ||
            !std::isdigit(static_cast<unsigned char>(l[1])) || !std::isdigit(static_cast<unsigned char>(l[2])))
            return -1;
        return std::atoi(l.substr(0, 3).c_str());
    };
    const int code = codeOf(line);
    if (code < 0) throw tNetError(InvalidReplyText + line);
    // A multi-line reply ends with the same code followed by a blank.
    if (line.size() > 3 && line[3] == '-') {
        // After "220-Hello" the lines are skipped until one starts with "220 "; "220-more" or "221
        // x" in between do not end the reply.
        const std::string end = line.substr(0, 3) + " ";
        size_t size = 0;
        do {
            line = s.ReadLine(MaxReplyLine);
            // The sum covers all continuation lines, so many short ones count like a few long
            // ones. The connection is shut down because the unread rest would be taken for the
            // answers to later commands.
            if ((size += line.size()) > MaxReply) {
                s.Shutdown();
                throw tNetError(ReplyTooLongText);
            }
        } while (line.compare(0, 4, end) != 0);
    }
    tReply r;
    r.Code = code;
    r.Text = line.size() > 4 ? line.substr(4) : std::string();
    return r;
}

tFtpClient::tReply tFtpClient::Command(const std::string& verb, const std::string& arg, bool secret) {
    // A line break would start a command of the name's choosing.
    if (HasLineBreak(arg)) throw tNetError("Ung\xFCltiger Name: er enth\xE4lt einen Zeilenumbruch.");
    std::shared_ptr<tLineSocket> s = Control();
    // An empty argument sends the bare verb without a trailing blank, as for a listing without a
    // mask.
    const std::string line = arg.empty() ? verb : verb + " " + arg;
    // The second text has *** in place of a secret argument; Connect asks for this with the
    // password.
    s->WriteLine(line, secret ? verb + " ***" : std::string());
    return Reply(*s);
}

void tFtpClient::Expect(int first, const std::string& verb, const std::string& arg) {
    const tReply r = Command(verb, arg);
    // The hundreds digit is the class of the reply: 250 gives 2, 350 gives 3. The error carries
    // the server's text and code.
    if (r.Code / 100 != first) throw tNetError(r.Text, r.Code);
}

void tFtpClient::Connect() {
    std::string host, user, password;
    int32_t port = 21;
    {
        // Copied in a short block, so the lock is not held during the slow network calls and
        // SetServer does not wait for them.
        std::lock_guard lock(settingsLock_);
        host = host_, user = user_, password = password_, port = port_;
    }
    // Checked before the connection is made; Command would notice only after the server had been
    // contacted.
    if (HasLineBreak(user) || HasLineBreak(password)) throw tNetError("Benutzername oder Kennwort enth\xE4lt einen Zeilenumbruch.");
    std::shared_ptr<tLineSocket> s = NewConnection(host, port);
    try {
        // A greeting of class 1, such as 120, announces a delay and is followed by another reply,
        // so reading goes on until the real one.
        tReply r = Reply(*s);
        while (r.Code / 100 == 1) r = Reply(*s);
        if (r.Code / 100 != 2) throw tNetError(r.Text, r.Code);
        r = Command("USER", user);
        // A server that needs no password answers USER with class 2 at once, and PASS is skipped.
        // Any class other than 2 after that is a refused log-on.
        if (r.Code / 100 == 3) r = Command("PASS", password, true);
        if (r.Code / 100 != 2) throw tNetError(r.Text, r.Code);
        // Binary type, so files travel byte for byte; List therefore has to deal with both CR LF
        // and bare LF.
        Expect(2, "TYPE", "I");
    } catch (const tNetError&) {
        // A refused log-on leaves no connection behind.
        s->Shutdown();
        throw;
    }
    // Set only after the whole dialogue, because the element takes this flag as its permission for
    // remote actions.
    SetConnected(true);
}

// Returns an open data connection once the server has announced the transfer. The caller moves the
// bytes and then passes the object to EndTransfer for the closing reply.
std::unique_ptr<tFtpClient::tData> tFtpClient::Transfer(const std::string& verb, const std::string& arg) {
    // Command checks this too, but only after a data connection had been set up for nothing.
    if (HasLineBreak(arg)) throw tNetError("Ung\xFCltiger Name: er enth\xE4lt einen Zeilenumbruch.");
    std::shared_ptr<tLineSocket> control = Control();
    bool passive = false;
    {
        std::lock_guard lock(settingsLock_);
        passive = passive_;
    }
    // Owns the sockets from here on: whatever throws below, its destructor takes them off the list
    // and closes them.
    auto data = std::make_unique<tData>(*this);
    if (passive) {
        // The data goes to the control connection's peer, whatever host the answer names.
        const std::string peer = control->PeerAddress();
        tReply r = Command("PASV");
        int port = 0;
        // Any answer but 227 leads to EPSV; if that is not answered with 229, its text is the one
        // reported.
        if (r.Code == 227) port = PasvPort(r.Text);
        else {
            r = Command("EPSV");
            if (r.Code != 229) throw tNetError(r.Text, r.Code);
            port = EpsvPort(r.Text);
        }
        data->fd = ConnectTo(peer, port);
        data->Keep(data->fd);
    } else {
        // The listener uses the address the server already reaches us on. Port "0" lets the system
        // pick a free one, which getsockname reads back for the command.
        const std::string local = control->LocalAddress();
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
        addrinfo* list = nullptr;
        if (::getaddrinfo(local.c_str(), "0", &hints, &list) != 0 || !list)
            throw tNetError("Keine lokale Adresse f\xFCr die Datenverbindung.");
        const int l = ::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool bound = l >= 0 && ::bind(l, list->ai_addr, list->ai_addrlen) == 0 && ::listen(l, 1) == 0;
        const int family = list->ai_family;
        ::freeaddrinfo(list);
        if (!bound) {
            if (l >= 0) ::close(l);
            throw tNetError("Datenverbindung: " + SystemText(errno));
        }
        data->listener = l;
        data->Keep(l);
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
        if (family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
            const uint32_t ip = ntohl(in->sin_addr.s_addr);
            const int port = ntohs(in->sin_port);
            char arg4[64];
            // The reverse of PasvPort: port 5001 is sent as 19,137, since 5001 >> 8 is 19 and 5001
            // & 255 is 137.
            std::snprintf(arg4, sizeof arg4, "%u,%u,%u,%u,%d,%d", ip >> 24, (ip >> 16) & 255,
                          (ip >> 8) & 255, ip & 255, port >> 8, port & 255);
            Expect(2, "PORT", arg4);
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
            // PORT has room for four address bytes only. EPRT names the family instead, where 2
            // means IPv6.
            Expect(2, "EPRT", "|2|" + local + "|" + std::to_string(ntohs(in6->sin6_port)) + "|");
        }
    }
    tReply r = Command(verb, arg);
    if (r.Code / 100 != 1) throw tNetError(r.Text, r.Code);
    // Only after the preliminary reply: had the server refused the command, it would never connect
    // and accept would wait in vain. A connection that came earlier waits in the listener's queue.
    if (data->listener >= 0) data->Accept();
    return data;
}

void tFtpClient::EndTransfer(std::unique_ptr<tData> data) {
    // The data connection is closed before the wait for the closing reply, class 2 for success.
    data.reset();
    std::shared_ptr<tLineSocket> control = Control();
    const tReply r = Reply(*control);
    if (r.Code / 100 != 2) throw tNetError(r.Text, r.Code);
}

void tFtpClient::Store(const std::string& localFile, const std::string& remote) {
    // Opened before the server hears of the upload, so an unreadable file does not create or empty
    // the remote one.
    const int fd = runtime::OpenProjectFile(localFile, O_RDONLY);
    if (fd < 0) {
        const int err = errno;
        throw tNetError(kit::RefusedFile(localFile, err, kit::tFileUse::Read));
    }
    // Closes the file on every way out, exceptions included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::unique_ptr<tData> data = Transfer("STOR", remote);
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            throw tNetError(kit::RefusedFile(localFile, err, kit::tFileUse::Read));
        }
        if (n == 0) break;
        data->SendAll(buf, static_cast<size_t>(n));
    }
    data->Finish();
    EndTransfer(std::move(data));
}

void tFtpClient::Retrieve(const std::string& remote, const std::string& localFile, uint64_t maxBytes) {
    platform::ReplacingFile out;
    if (!out.open(localFile)) throw tNetError(kit::RefusedFile(localFile, out.error(), kit::tFileUse::Write));
    std::unique_ptr<tData> data = Transfer("RETR", remote);
    uint64_t total = 0;
    char buf[16384];
    while (const size_t n = data->Receive(buf, sizeof buf)) {
        // total never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 20000 and
        // 16384 received, 3616 more bytes pass and 3617 do not.
        if (n > maxBytes - total) {
            // The server is still sending: only a new connection is in a known state.
            data.reset();
            Close();
            throw tNetError(TooLargeText("Die Datei", maxBytes));
        }
        total += n;
        if (!out.write(buf, n)) throw tNetError(kit::RefusedFile(localFile, out.error(), kit::tFileUse::Write));
    }
    EndTransfer(std::move(data));
    // Last of all, after the server has confirmed the transfer: a broken download does not replace
    // the target.
    if (!out.commit()) throw tNetError(kit::RefusedFile(localFile, out.error(), kit::tFileUse::Write));
}

void tFtpClient::Delete(const std::string& remote) { Expect(2, "DELE", remote); }

void tFtpClient::Rename(const std::string& from, const std::string& to) {
    // Checked before RNFR, which would otherwise leave the server waiting for an RNTO that never
    // comes.
    if (HasLineBreak(to)) throw tNetError("Ung\xFCltiger Name: er enth\xE4lt einen Zeilenumbruch.");
    Expect(3, "RNFR", from);
    Expect(2, "RNTO", to);
}

void tFtpClient::List(const std::string& mask, bool details, uint64_t maxBytes,
                      const std::function<void(const std::string&)>& onLine) {
    std::unique_ptr<tData> data = Transfer(details ? "LIST" : "NLST", mask);
    std::string pending;  // the start of a line not ended yet
    size_t searched = 0;  // of pending, known to hold no line feed: a long line is read once
    // Hands on the complete lines in pending and keeps the unfinished end; with rest set, that end
    // goes out as a last line. From "ab\r\ncd" it passes "ab" and keeps "cd" with searched at 2,
    // so after "e\n" arrives the search starts behind "cd" and finds "cde".
    auto hand = [&](bool rest) {
        size_t from = 0;
        for (size_t lf = pending.find('\n', searched); lf != std::string::npos; lf = pending.find('\n', from)) {
            std::string line = pending.substr(from, lf - from);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            onLine(line);
            from = lf + 1;
        }
        // Removed once after the loop, so the remainder is not moved for each line.
        pending.erase(0, from);
        searched = pending.size();
        if (rest && !pending.empty()) {
            if (pending.back() == '\r') pending.pop_back();
            onLine(pending);
            pending.clear();
            searched = 0;
        }
    };
    uint64_t total = 0;
    char buf[16384];
    try {
        while (const size_t n = data->Receive(buf, sizeof buf)) {
            if (total + n > maxBytes) {
                // The part that still fits is kept: with a limit of 20000 and 16384 received, 3616
                // bytes of the next block are used before the transfer ends.
                pending.append(buf, static_cast<size_t>(maxBytes - total));
                hand(false);
                // The server is still sending: only a new connection is in a known state.
                data.reset();
                Close();
                throw tNetError(TooLargeText("Die Verzeichnisliste", maxBytes));
            }
            total += n;
            pending.append(buf, n);
            hand(false);
        }
    } catch (const tNetError&) {
        // Reached by a failed receive and by the limit above; the unfinished last line goes out
        // before the error does.
        hand(true);
        throw;
    }
    // Before EndTransfer, so the lines are delivered even when the closing reply is an error.
    hand(true);
    EndTransfer(std::move(data));
}

void tFtpClient::ChangeDir(const std::string& dir) { Expect(2, "CWD", dir); }
void tFtpClient::MakeDir(const std::string& dir) { Expect(2, "MKD", dir); }
void tFtpClient::RemoveDir(const std::string& dir) { Expect(2, "RMD", dir); }

void tFtpClient::Disconnect() {
    if (std::shared_ptr<tLineSocket> s = Socket(); s && s->Open()) {
        try {
            // A failed write does not matter, as the connection is closed right after it.
            s->WriteLine("QUIT");
        } catch (const tNetError&) {
        }
    }
    Close();
}

}  // namespace tavrix::service
