// The ICMP echo client and the ping action (3) of the HTTP element.
#include "txElementsHttpPing.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "ParserVars.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementService.h"
#include "txElementsHttp.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

enum : uint8_t { IcmpEchoReply = 0, IcmpUnreachable = 3, IcmpEchoRequest = 8, IcmpTimeExceeded = 11 };

// Reads the high byte first, as ICMP sends it, whatever the host's own order: 0x12 0x34 gives
// 0x1234.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Adds the message as 16-bit words, folds the carries back in and inverts the sum; an odd last
// byte counts as a high byte. Identifier 1, sequence 1 and no data add up to 0x0800 + 1 + 1 =
// 0x0802 and yield 0xF7FD. Over a message that already holds its checksum the result is 0, which
// ClassifyEcho tests for.
uint16_t Checksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += Get16(p + i);
    if (n & 1) sum += static_cast<uint32_t>(p[n - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Skips an IPv4 header; nullptr when the bytes hold none.
const uint8_t* SkipIpHeader(const uint8_t* data, size_t& size) {
    if (size < 20 || (data[0] >> 4) != 4) return nullptr;
    // The low four bits count 32-bit words: 5 means 20 bytes, 15 means 60.
    const size_t header = static_cast<size_t>(data[0] & 0x0F) * 4;
    if (header < 20 || header > size) return nullptr;
    // size works in both directions: after success it counts only the bytes behind the header, on
    // nullptr it is unchanged.
    size -= header;
    return data + header;
}

// An error message quotes the start of the datagram it answers: our request when it is an
// echo request with our numbers.
bool QuotesOurRequest(const uint8_t* icmp, size_t size, bool checkId, uint16_t id, uint16_t seq) {
    if (size < 8) return false;
    size_t inner = size - 8;
    const uint8_t* quoted = SkipIpHeader(icmp + 8, inner);
    // An error message may quote as little as 8 bytes behind the IP header, so no more is
    // demanded; they reach up to the sequence number.
    if (!quoted || inner < 8 || quoted[0] != IcmpEchoRequest) return false;
    return Get16(quoted + 6) == seq && (!checkId || Get16(quoted + 4) == id);
}

int64_t Elapsed(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

}  // namespace

tEchoKind ClassifyEcho(const uint8_t* data, size_t size, bool withIpHeader, uint16_t id, uint16_t seq) {
    const uint8_t* icmp = data;
    // On success SkipIpHeader has also shortened size, so the length test below and the checksum
    // cover the ICMP message alone.
    if (withIpHeader && !(icmp = SkipIpHeader(data, size))) return tEchoKind::Error;
    if (size < 8) return tEchoKind::Error;
    switch (icmp[0]) {
    case IcmpEchoReply:
        // The numbers are compared before the checksum, so a damaged reply to another request is
        // skipped and does not end this wait.
        if (Get16(icmp + 6) != seq || (withIpHeader && Get16(icmp + 4) != id)) return tEchoKind::Ignore;
        // The kernel checks a datagram socket's replies; a raw socket gets them as they came.
        if (withIpHeader && Checksum(icmp, size) != 0) return tEchoKind::Error;
        return tEchoKind::Reply;
    case IcmpUnreachable:
        return QuotesOurRequest(icmp, size, withIpHeader, id, seq) ? tEchoKind::Unreachable : tEchoKind::Ignore;
    case IcmpTimeExceeded:
        return QuotesOurRequest(icmp, size, withIpHeader, id, seq) ? tEchoKind::TtlExceeded : tEchoKind::Ignore;
    default:
        // A raw socket sees every ICMP message of the host, our own requests on loopback too.
        return tEchoKind::Ignore;
    }
}

std::string BuildEchoRequest(uint16_t id, uint16_t seq, const std::string& data) {
    std::string packet(8, '\0');
    packet[0] = static_cast<char>(IcmpEchoRequest);
    packet[4] = static_cast<char>(id >> 8), packet[5] = static_cast<char>(id);
    packet[6] = static_cast<char>(seq >> 8), packet[7] = static_cast<char>(seq);
    packet += data;
    // Bytes 2 and 3 must still be zero here, because the checksum is taken with its own field
    // counted as 0.
    const uint16_t sum = Checksum(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
    packet[2] = static_cast<char>(sum >> 8), packet[3] = static_cast<char>(sum);
    return packet;
}

tIcmpEchoClient::tIcmpEchoClient() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) {
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        // From here on raw_ tells ClassifyEcho to expect an IP header and to compare the
        // identifier.
        raw_ = true;
    }
    if (fd_ < 0) throw tNetError("ICMP-Socket: " + SystemText(errno));
    // One counter for all clients of the process, so that raw sockets pinging side by side can
    // tell their replies apart. It starts at the low 16 bits of the process id and wraps from
    // 65535 to 0.
    static std::atomic<uint16_t> next{static_cast<uint16_t>(::getpid())};
    id_ = next++;
}

tIcmpEchoClient::~tIcmpEchoClient() {
    if (fd_ >= 0) ::close(fd_);
}

void tIcmpEchoClient::Resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) throw tNetError(AddressText(host, rc));
    // The cast holds because the hints admit IPv4 only. The first address found is used, and it
    // must be read before the list is freed.
    address_ = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
}

// Sends one request, then reads until a message concerns it or the time is up. Only a failed send
// throws; trouble while receiving comes back as a kind.
tEchoResult tIcmpEchoClient::Ping(uint16_t seq, const std::string& data, int timeoutMs) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address_;
    const std::string packet = BuildEchoRequest(id_, seq, data);
    const auto sent = std::chrono::steady_clock::now();
    if (::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        throw tNetError("ICMP-Senden: " + SystemText(errno));
    uint8_t buffer[1500];
    for (;;) {
        // A reply that came in time is taken even when this thread got its core back late.
        const int64_t left = std::max<int64_t>(timeoutMs - Elapsed(sent), 0);
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        // The remaining time is worked out anew on the next round, so a signal does not lengthen
        // the wait.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {ready == 0 ? tEchoKind::NoReply : tEchoKind::Error, 0};
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (errno == EHOSTUNREACH || errno == ENETUNREACH) return {tEchoKind::Unreachable, 0};
            return {tEchoKind::Error, 0};
        }
        const tEchoKind kind = ClassifyEcho(buffer, static_cast<size_t>(n), raw_, id_, seq);
        if (kind != tEchoKind::Ignore) return {kind, kind == tEchoKind::Reply ? Elapsed(sent) : 0};
    }
}

namespace {

enum : int32_t { PingOk = 0, PingFailed = 1, PingError = 2, PingNoReply = 3, PingUnreachable = 4, PingTtl = 5 };

int32_t ResultOf(tEchoKind kind) {
    switch (kind) {
    case tEchoKind::Reply: return PingOk;
    case tEchoKind::NoReply: return PingNoReply;
    case tEchoKind::Unreachable: return PingUnreachable;
    case tEchoKind::TtlExceeded: return PingTtl;
    default: return PingError;
    }
}

// The engine's numbers; a line run without an engine counts on its own.
uint16_t NextSequence() {
    static std::atomic<uint16_t> own{0};
    kit::tElementService* engine = kit::Service();
    return engine ? engine->NextPingSequence() : own++;
}

std::mutex gFactoryLock;
tEchoClientFactory gFactory;

std::unique_ptr<tEchoClient> NewEchoClient() {
    // The factory is copied under the lock and called outside it, so a slow factory, or one that
    // calls SetEchoClientFactory, does not block on gFactoryLock.
    tEchoClientFactory factory;
    {
        std::lock_guard lock(gFactoryLock);
        factory = gFactory;
    }
    return factory ? factory() : std::make_unique<tIcmpEchoClient>();
}

void WriteDelay(tNetRun& run, const std::string& var, int64_t delay) {
    tVarWrite w;
    w.What = tVarWrite::Int;
    w.Name = var;
    w.IntValue = delay;
    std::lock_guard lock(run.Lock);
    run.Writes.push_back(std::move(w));
}

}  // namespace

void SetEchoClientFactory(tEchoClientFactory factory) {
    std::lock_guard lock(gFactoryLock);
    gFactory = std::move(factory);
}

// Evaluates and checks all parameters before the worker starts. The worker gets copies of the
// host, the time limit and the variable's name, and so does not reach into the element.
void tHTTPElement::StartPing() {
    tElementLine& line = *Line;
    std::string host;
    int64_t timeout = 0;
    if (!kit::EvalStr(line, icmpserver, host)) return (void)Refuse("errWrongExpr", 533);
    if (!kit::EvalInt(line, icmptimeout, timeout)) return (void)Refuse("errWrongExpr", 535);
    line.IpTimeout = RaiseTimeout(timeout);
    if (!rt::IsIntVarRef(delayvar)) return (void)Refuse("errWrongExpr", 536);
    if (!kit::TargetVar(*this, delayvar, kit::tVarKind::Int)) return;
    // A time-out of 3 becomes 3000 ms, and 0 takes the default of 5000. The limit holds for each
    // request, so three slow replies can take almost three times as long.
    const int timeoutMs = line.IpTimeout ? line.IpTimeout * 1000 : tIcmpEchoClient::DefaultTimeoutMs;
    const std::string status = Name + line.Text(537) + host;
    // The time limit is the socket's receive time-out: no countdown.
    op_.Start(*this, status, 0, PingFailed, [host, timeoutMs, var = delayvar](tNetRun& run) {
        run.BeginTimed();
        const std::unique_ptr<tEchoClient> client = NewEchoClient();
        client->Resolve(host);
        int64_t delay = 0;
        int32_t result = PingOk;
        // True after any Ping that returned, but a further request follows only a Reply. So the
        // catch below writes a real round trip: 12 ms, 15 ms and then a throw write 15.
        bool replied = false;
        try {
            // Stops at the first request without a Reply. The variable gets the last round trip,
            // not an average: 12, 15 and 11 ms write 11, while 12 ms followed by silence writes
            // -1.
            for (int i = 0; i < 3 && result == PingOk; ++i) {
                const tEchoResult r = client->Ping(NextSequence(), "Tavrix III", timeoutMs);
                replied = true;
                result = ResultOf(r.Kind);
                delay = result == PingOk ? r.Milliseconds : -1;
            }
        } catch (const tNetError&) {
            // A later request that fails still leaves the earlier round trip.
            if (replied) WriteDelay(run, var, delay);
            throw;
        }
        WriteDelay(run, var, delay);
        run.Fail(result, {});
    });
}

bool tHTTPElement::PingDone() {
    if (!op_.Finish(*this, ThreadResult, ThreadError)) return false;
    switch (ThreadResult) {
    case PingOk: kit::GoOn(*this, "http/msg/ping/thread/noout"); break;
    case PingError: Refuse("errMiscSocket", 539); break;
    case PingNoReply: Refuse("errMiscSocket", 1050); break;
    case PingUnreachable: Refuse("errMiscSocket", 1051); break;
    case PingTtl: Refuse("errMiscSocket", 1052); break;
    // PingFailed ends here, the one case that shows the error text of the run.
    default: Refuse("errMiscSocket", 538, ThreadError); break;
    }
    return true;
}

}  // namespace tavrix::service
