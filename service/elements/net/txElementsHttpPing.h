#pragma once
// The ping of the HTTP element: an ICMP echo client of its own. It uses an unprivileged ICMP
// datagram socket where the kernel allows one (net.ipv4.ping_group_range), else a raw socket.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrix::service {

enum class tEchoKind { Reply, Error, NoReply, Unreachable, TtlExceeded, Ignore };

// What one received ICMP message means for the request with sequence seq. withIpHeader: the
// bytes start with the IPv4 header (a raw socket); a datagram socket hands the ICMP message
// alone and fills in the identifier itself, so id is checked only with the header.
// Messages for other requests (another sequence or identifier) are Ignore: keep waiting.
tEchoKind ClassifyEcho(const uint8_t* data, size_t size, bool withIpHeader, uint16_t id,
                       uint16_t seq);

// The echo request: type 8, the identifier, the sequence number and the data, with its
// checksum.
std::string BuildEchoRequest(uint16_t id, uint16_t seq, const std::string& data);

struct tEchoResult {
    tEchoKind Kind = tEchoKind::NoReply;
    int64_t Milliseconds = 0;  // the round trip of a Reply
};

// What the ping action asks of its echo client; Resolve and Ping throw tNetError with the
// system's text.
class tEchoClient {
public:
    virtual ~tEchoClient() = default;
    virtual void Resolve(const std::string& host) = 0;
    virtual tEchoResult Ping(uint16_t seq, const std::string& data, int timeoutMs) = 0;
};

// One host, any number of requests. Construction opens the socket (tNetError when neither
// kind opens).
class tIcmpEchoClient : public tEchoClient {
public:
    static constexpr int DefaultTimeoutMs = 5000;
    tIcmpEchoClient();
    ~tIcmpEchoClient() override;
    tIcmpEchoClient(const tIcmpEchoClient&) = delete;
    tIcmpEchoClient& operator=(const tIcmpEchoClient&) = delete;
    void Resolve(const std::string& host) override;
    tEchoResult Ping(uint16_t seq, const std::string& data, int timeoutMs) override;
    bool Raw() const { return raw_; }

private:
    int fd_ = -1;
    bool raw_ = false;
    uint16_t id_ = 0;
    uint32_t address_ = 0;  // network order
};

// Where the ping action gets its client: empty = the ICMP client. Tests put a scripted
// peer here for the answers loopback never gives (silence, unreachable).
using tEchoClientFactory = std::function<std::unique_ptr<tEchoClient>()>;
void SetEchoClientFactory(tEchoClientFactory factory);

}  // namespace tavrix::service
