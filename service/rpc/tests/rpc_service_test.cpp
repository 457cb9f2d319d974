// The administration interface on a real server: who may call, the records, the number table
// and the other methods' rules.
#include <fcntl.h>
#include <grpcpp/generic/generic_stub.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <future>
#include <mutex>

#include "rpc_admin_program.h"
#include "rpc_fixture.h"
#include "txServiceConfig.h"

namespace tavrix::service::test {
namespace {

using rpc::IExternCOM;
using rpc::IServiceCOM;

// Base of the administration tests. Admin() goes over the local socket, where the caller is known
// by its account; the fixture stores no role for that account and its calls are served, until a
// test stores a "unix:" entry that limits it.
class RpcServiceTest : public RpcFixture {
protected:
    std::unique_ptr<IServiceCOM::Stub> Admin() { return IServiceCOM::NewStub(LocalChannel()); }

    // Every method of service through a generic call: the status codes seen.
    static std::map<std::string, grpc::StatusCode> CallEvery(
        const google::protobuf::ServiceDescriptor* service, std::shared_ptr<grpc::Channel> channel) {
        // Only the final status matters, so a generic stub is enough and methods that stream, such
        // as Server_anmelden, are called like any other.
        grpc::GenericStub stub(channel);
        std::map<std::string, grpc::StatusCode> codes;
        for (int i = 0; i < service->method_count(); ++i) {
            // Gives paths such as /tavrix.rpc.IServiceCOM/CloseService.
            const std::string method = "/" + service->full_name() + "/" + service->method(i)->name();
            grpc::ClientContext ctx;
            ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
            // No bytes at all are a valid protobuf message with every field at its default, so one
            // request fits every method.
            grpc::Slice empty(std::string{});
            grpc::ByteBuffer request(&empty, 1), response;
            std::promise<grpc::Status> done;
            std::future<grpc::Status> result = done.get_future();
            // gRPC's core runs the callback on its own thread after the call began, ordered by
            // locks ThreadSanitizer cannot see: a mutex older than every thread hands the
            // promise over in its sight (let go before the value wakes this thread).
            static std::mutex handOver;
            { std::lock_guard lock(handOver); }
            stub.UnaryCall(&ctx, method, grpc::StubOptions(), &request, &response, [&](grpc::Status s) {
                { std::lock_guard lock(handOver); }
                done.set_value(s);
            });
            // Waiting here keeps the context, the buffers and the promise alive until the callback
            // has used them; they are local to this round of the loop.
            codes[service->method(i)->name()] = result.get().error_code();
        }
        return codes;
    }

    // An empty map would pass without a single check, so the caller makes sure beforehand that the
    // interface has its methods.
    static void ExpectAll(const std::map<std::string, grpc::StatusCode>& codes,
                          std::initializer_list<grpc::StatusCode> allowed, const std::string& who) {
        for (const auto& [method, code] : codes) {
            bool ok = false;
            for (auto a : allowed) ok = ok || a == code;
            EXPECT_TRUE(ok) << who << ": " << method << " gave " << code;
        }
    }
};

TEST_F(RpcServiceTest, EveryMethodIsRefusedWithoutCredentialsOrTheRole) {
    StartService();
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    const auto* admin = pool->FindServiceByName("tavrix.rpc.IServiceCOM");
    const auto* ext = pool->FindServiceByName("tavrix.rpc.IExternCOM");
    ASSERT_TRUE(admin && ext);
    // The exact counts prove that the loops below reach the whole interfaces. Adding a method to
    // either one means changing its number here.
    ASSERT_EQ(admin->method_count(), 47);
    ASSERT_EQ(ext->method_count(), 5);
    using C = grpc::StatusCode;
    // No certificate: the TLS handshake itself fails.
    ExpectAll(CallEvery(admin, TlsChannel("")), {C::UNAVAILABLE}, "no certificate");
    ExpectAll(CallEvery(ext, TlsChannel("")), {C::UNAVAILABLE}, "no certificate");
    // This certificate comes from the right CA, so the handshake succeeds and it is the missing
    // role that refuses the call.
    ExpectAll(CallEvery(admin, TlsChannel("nobody")), {C::PERMISSION_DENIED}, "nobody");
    ExpectAll(CallEvery(ext, TlsChannel("nobody")), {C::PERMISSION_DENIED}, "nobody");
    // Each role opens its own interface only: the outside program may not administer, and the
    // administrator may not call as an outside program.
    ExpectAll(CallEvery(admin, TlsChannel("ext1")), {C::PERMISSION_DENIED}, "ext1");
    ExpectAll(CallEvery(ext, TlsChannel("admin1")), {C::PERMISSION_DENIED}, "admin1");
    // A local account limited to outside programs.
    RegText(kRoles, "unix:" + std::string(::getpwuid(::getuid())->pw_name), "extern");
    // The role was stored while the service was running and counts for this call already, without
    // a restart.
    ExpectAll(CallEvery(admin, LocalChannel()), {C::PERMISSION_DENIED}, "local extern");

    // With the role, the call goes through.
    auto stub = IServiceCOM::NewStub(TlsChannel("admin1"));
    rpc::Teste_InitialisierungReply r;
    ASSERT_TRUE(stub->Teste_Initialisierung(Ctx().get(), {}, &r).ok());
    EXPECT_TRUE(r.initialisiert());
    // CloseService was among the refused calls above; had one got through, the counter would have
    // moved.
    EXPECT_EQ(closeRequests_, 0);
}

// Every kind of refused caller is in the running log with where it came from, and one that
// keeps trying fills it with no more than 10 lines a minute.
TEST_F(RpcServiceTest, RefusedCallersAreLoggedAtABoundedRate) {
    StartService();
    // A second CA with the same name but another key, so its "admin1" looks right and still fails
    // the handshake.
    tTestCa foreign;
    const auto call = [](std::shared_ptr<grpc::Channel> channel) {
        auto stub = IServiceCOM::NewStub(channel);
        rpc::Teste_InitialisierungReply r;
        return stub->Teste_Initialisierung(Ctx().get(), {}, &r).error_code();
    };
    // Four callers, one for each kind of refusal: no certificate, a foreign CA, no role, and a
    // local account with the wrong role. The first two fail in the handshake, the others at the
    // role check.
    EXPECT_EQ(call(TlsChannel("")), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(call(TlsChannel("admin1", foreign)), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(call(TlsChannel("nobody")), grpc::StatusCode::PERMISSION_DENIED);
    RegText(kRoles, "unix:" + std::string(::getpwuid(::getuid())->pw_name), "extern");
    EXPECT_EQ(call(LocalChannel()), grpc::StatusCode::PERMISSION_DENIED);
    const auto refusals = [&] {
        std::vector<std::string> out;
        for (const std::string& l : RunningLogLines())
            if (l.rfind("rpc: refused ", 0) == 0) out.push_back(l);
        return out;
    };
    const auto has = [](const std::vector<std::string>& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    // Taken before the flood below, while each refusal still has its own line.
    const std::vector<std::string> logged = refusals();
    const std::string all = ::testing::PrintToString(logged);
    ASSERT_EQ(logged.size(), 4u) << all;
    // Both refused handshakes (no certificate, one of another CA) name where they came from.
    size_t fromPeer = 0;
    // Each line adds 1 only if it has both the peer's address and the handshake's failure; the two
    // refusals by role do not count.
    for (const std::string& l : logged) fromPeer += l.find("a TLS connection from ipv4:127.0.0.1:") != std::string::npos &&
                                                     l.find("Handshake failed") != std::string::npos;
    EXPECT_EQ(fromPeer, 2u) << all;
    EXPECT_TRUE(has(logged, ": nobody may not call Teste_Initialisierung")) << all;
    EXPECT_TRUE(has(logged, std::string(::getpwuid(::getuid())->pw_name) + " may not call Teste_Initialisierung")) << all;
    EXPECT_TRUE(has(logged, "127.0.0.1:")) << all;  // where the refused caller came from
    // With the four refusals above these make 34 in quick succession, of which 10 may be logged.
    for (int i = 0; i < 30; ++i) call(TlsChannel("nobody"));
    EXPECT_EQ(refusals().size(), 10u) << ::testing::PrintToString(refusals());
}

// A caller that keeps failing its TLS handshake fills standard error (the journal) no more than
// the running log: the same bound.
TEST_F(RpcServiceTest, FailedHandshakesAreBoundedOnStandardError) {
    StartService();
    const std::string captured = dir_ + "/stderr.txt";
    std::fflush(stderr);
    // Keeps the real standard error under another descriptor, to be put back once the calls are
    // done.
    const int saved = ::dup(2);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Checked before the redirection, so a failure here returns with standard error still in
    // place.
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    for (int i = 0; i < 30; ++i) {
        auto stub = IServiceCOM::NewStub(TlsChannel(""));
        rpc::Teste_InitialisierungReply r;
        EXPECT_EQ(stub->Teste_Initialisierung(Ctx().get(), {}, &r).error_code(), grpc::StatusCode::UNAVAILABLE);
    }
    // Flushed while descriptor 2 still leads to the file, so buffered text is not carried over to
    // the real standard error.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ifstream in(captured);
    size_t lines = 0, named = 0;
    for (std::string l; std::getline(in, l);)
        if (l.find("Handshake failed") != std::string::npos) {
            ++lines;
            named += l.find("(from ipv4:127.0.0.1:") != std::string::npos;
        }
    // At least one line proves that failures do reach standard error; without it the upper bound
    // would also hold for silence.
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 10u);
    // Every failure line must name its peer, not just some of them.
    EXPECT_EQ(named, lines);
}

// A raw TCP connection to the remote interfaces' port that never completes a TLS handshake.
class RawPeer {
public:
    // Takes the port in host order. A failed connect is only remembered, so tests ask Connected()
    // first.
    explicit RawPeer(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // To the local socket at path.
    explicit RawPeer(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawPeer() { ::close(fd_); }
    bool Connected() const { return connected_; }
    // The next byte of a ClientHello record of 512 bytes, as a peer trickling its handshake
    // sends it: each byte is valid, the record never complete.
    void Trickle() {
        static const unsigned char start[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xfc, 0x03, 0x03};
        // Once the prepared start is used up, zeros follow for as long as the peer is asked to
        // send.
        const unsigned char b = sent_ < sizeof start ? start[sent_] : 0;
        // The position moves on only when the system took the byte, so a send that would block
        // leaves no gap in the record. MSG_NOSIGNAL keeps a closed connection from ending the test
        // program with SIGPIPE.
        if (::send(fd_, &b, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++sent_;
    }
    void Send(std::string_view bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // True once the service has closed the connection; waits up to wait for it.
    bool ClosedWithin(std::chrono::milliseconds wait) {
        // poll also reports a closed connection as readable, so the read below tells data from an
        // end. A wait of 0 just looks at the present state.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        char b[256];
        // One read per call: bytes that are waiting give false, and a later call looks further.
        // Zero or an error counts as closed.
        return ::recv(fd_, b, sizeof b, MSG_DONTWAIT) <= 0;
    }

private:
    int fd_;
    bool connected_ = false;
    size_t sent_ = 0;
};

// Peers that connect to the TCP port and send nothing take at most their share: past the bound a
// newcomer is closed at once, and once they go a caller with its certificate is served.
TEST_F(RpcServiceTest, ConnectionsToTheTcpPortAreBoundedAtTheAccept) {
    // The handshake timeout of a minute keeps the silent peers from being closed for their silence
    // while they are being counted.
    StartService(2, std::chrono::seconds(2), [](tRpcSettings& s) {
        s.HandshakeTimeout = std::chrono::minutes(1);
        s.Connections.MaxConnections = 6;
    });
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 6; ++i) {
        peers.push_back(std::make_unique<RawPeer>(server_->TcpPort()));
        ASSERT_TRUE(peers.back()->Connected());
    }
    // connect() succeeds as soon as the system has queued the connection, before the service
    // accepts it. Waiting for the count makes sure that the next one is really the seventh.
    ASSERT_TRUE(Eventually([&] { return server_->TcpConnections() == 6; }));
    RawPeer over(server_->TcpPort());
    EXPECT_TRUE(over.ClosedWithin(std::chrono::seconds(10))) << "past the bound";
    // Looks without waiting: refusing the newcomer must not have cost an earlier peer its place.
    EXPECT_FALSE(peers.front()->ClosedWithin(std::chrono::milliseconds(0))) << "those held stay";
    // Destroying the peers closes their sockets; the places are free only when the service has
    // noticed, hence the wait that follows.
    peers.clear();
    ASSERT_TRUE(Eventually([&] { return server_->TcpConnections() == 0; }));
    auto stub = IServiceCOM::NewStub(TlsChannel("admin1"));
    rpc::Teste_InitialisierungReply r;
    EXPECT_TRUE(stub->Teste_Initialisierung(Ctx().get(), {}, &r).ok());
    std::string log;
    for (const std::string& l : RunningLogLines()) log += l + "\n";
    EXPECT_NE(log.find("rpc: connection from 127.0.0.1 refused: all connections in use"), std::string::npos) << log;
}

// Connections to the local socket are bounded in all and per account (the peer's uid): past
// either bound a newcomer is closed at once, those held stay, and once they go the
// administration program is served again.
struct LocalBoundCase {
    // The first number bounds all local connections, the second those of one account.
    tRpcConnectionLimits limits;
    // The reason expected at the end of the log line, which tells the two bounds apart.
    const char* why;
};
class RpcLocalBoundTest : public RpcServiceTest, public ::testing::WithParamInterface<LocalBoundCase> {};

TEST_P(RpcLocalBoundTest, ConnectionsToTheLocalSocketAreBoundedAtTheAccept) {
    StartService(2, std::chrono::seconds(2), [](tRpcSettings& s) {
        // GetParam() is static, so it can be used in a lambda that captures nothing, which is also
        // called before StartService returns.
        s.LocalConnections = GetParam().limits;
        s.HandshakeTimeout = std::chrono::minutes(1);
    });
    std::vector<std::unique_ptr<RawPeer>> peers;
    // Three connections fill the bound under test in either case.
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<RawPeer>(run_ + "/service.sock"));
        ASSERT_TRUE(peers.back()->Connected());
    }
    ASSERT_TRUE(Eventually([&] { return server_->LocalConnections() == 3; }));
    RawPeer over(run_ + "/service.sock");
    EXPECT_TRUE(over.ClosedWithin(std::chrono::seconds(10))) << "past the bound";
    EXPECT_FALSE(peers.front()->ClosedWithin(std::chrono::milliseconds(0))) << "those held stay";
    peers.clear();
    ASSERT_TRUE(Eventually([&] { return server_->LocalConnections() == 0; }));
    auto stub = IServiceCOM::NewStub(LocalChannel());
    rpc::Teste_InitialisierungReply r;
    EXPECT_TRUE(stub->Teste_Initialisierung(Ctx().get(), {}, &r).ok());
    std::string log;
    for (const std::string& l : RunningLogLines()) log += l + "\n";
    // The account appears by name, not by number, followed by the reason of the bound that was
    // hit.
    const std::string said = std::string("rpc: local connection from ") + ::getpwuid(::getuid())->pw_name +
                             " refused: " + GetParam().why;
    EXPECT_NE(log.find(said), std::string::npos) << log;
}

// One bound is 3 and the other 16 in each case, so the fourth connection hits just the one whose
// reason is expected.
INSTANTIATE_TEST_SUITE_P(InAllAndPerAccount, RpcLocalBoundTest,
                         ::testing::Values(LocalBoundCase{{3, 16}, "all connections in use"},
                                           LocalBoundCase{{16, 3}, "too many connections from that account"}));

// Peers that never finish their TLS handshake, silent or sending a valid byte now and then, are
// closed at the handshake's deadline whatever they send.
TEST_F(RpcServiceTest, PeersThatNeverFinishTheirHandshakeAreClosedAtItsDeadline) {
    StartService(2, std::chrono::seconds(2), [](tRpcSettings& s) { s.HandshakeTimeout = std::chrono::milliseconds(500); });
    // Both kinds run against the same service, so the second also shows that the first gave its
    // connections back.
    for (const bool trickling : {false, true}) {
        SCOPED_TRACE(trickling ? "trickling" : "silent");
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int i = 0; i < 6; ++i) {
            peers.push_back(std::make_unique<RawPeer>(server_->TcpPort()));
            ASSERT_TRUE(peers.back()->Connected());
        }
        for (auto& p : peers) {
            bool closed = false;
            // Up to 30 seconds for each peer, far above the deadline of 500 ms, so a slow machine
            // does not fail the test.
            for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                 !closed && std::chrono::steady_clock::now() < until;) {
                // One byte about every 50 ms makes some ten bytes before the deadline, far short
                // of the 512 the record announces. A deadline renewed by each byte would keep this
                // peer connected.
                if (trickling) p->Trickle();
                closed = p->ClosedWithin(std::chrono::milliseconds(50));
            }
            EXPECT_TRUE(closed);
        }
    }
    // A proper client completes its handshake under the same short deadline.
    auto stub = IServiceCOM::NewStub(TlsChannel("admin1"));
    rpc::Teste_InitialisierungReply r;
    EXPECT_TRUE(stub->Teste_Initialisierung(Ctx().get(), {}, &r).ok());
}

// A local peer whose first bytes are not an HTTP/2 opening is closed without waiting for the
// deadline, and a client that opens properly is served.
TEST_F(RpcServiceTest, ALocalPeerThatOpensWithSomethingElseIsClosedAtOnce) {
    // The deadline of two minutes lies beyond the 60 seconds waited below, so a close within that
    // time cannot come from the deadline.
    StartService(2, std::chrono::seconds(2), [](tRpcSettings& s) { s.HandshakeTimeout = std::chrono::minutes(2); });
    RawPeer other(run_ + "/service.sock");
    ASSERT_TRUE(other.Connected());
    other.Send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(other.ClosedWithin(std::chrono::seconds(60)));
    auto stub = IServiceCOM::NewStub(LocalChannel());
    rpc::Teste_InitialisierungReply r;
    EXPECT_TRUE(stub->Teste_Initialisierung(Ctx().get(), {}, &r).ok());
}

// What waits on a peer's first bytes ends at the deadline: a local connection that sends
// nothing, and administration logins that never send their login message, of which one account
// holds only a few at a time; meanwhile another account logs in.
TEST_F(RpcServiceTest, LocalPeersThatSendNothingFirstEndAtTheDeadline) {
    // Three seconds are short enough to wait for several times, yet leave room to open the eight
    // logins below together.
    StartService(2, std::chrono::seconds(2), [](tRpcSettings& s) { s.HandshakeTimeout = std::chrono::seconds(3); });
    RawPeer silent(run_ + "/service.sock");
    ASSERT_TRUE(silent.Connected());
    EXPECT_TRUE(silent.ClosedWithin(std::chrono::seconds(30)));
    // A start of the HTTP/2 opening, or its fixed bytes without the settings that follow, is no
    // more than nothing.
    for (const std::string_view part : {std::string_view("PRI * HTTP/2.0\r\n"),
                                        std::string_view("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\0\0\x06\x04\0\0\0\0\0", 33)}) {
        // The second text is the 24 fixed bytes and a nine-byte frame header announcing 6 bytes
        // that never come, 33 in all. Its length is given explicitly because it holds zero bytes.
        RawPeer partial(run_ + "/service.sock");
        ASSERT_TRUE(partial.Connected());
        partial.Send(part);
        EXPECT_TRUE(partial.ClosedWithin(std::chrono::seconds(30))) << part.size();
    }

    auto stub = IServiceCOM::NewStub(LocalChannel());
    // The context is declared first and so destroyed last: it has to outlive the stream that uses
    // it.
    struct tLogin {
        grpc::ClientContext Ctx;
        std::unique_ptr<grpc::ClientReaderWriter<rpc::CallbackAnswer, rpc::ServerCallbackEvent>> Stream;
    };
    std::vector<std::unique_ptr<tLogin>> logins;
    // Twice as many logins as one account may hold: four wait for the deadline and the other four
    // are turned away.
    for (int i = 0; i < 8; ++i) {
        logins.push_back(std::make_unique<tLogin>());
        // Opens the stream and writes nothing, so the service waits for the login message.
        logins.back()->Stream = stub->Server_anmelden(&logins.back()->Ctx);
    }
    // Comes over TLS as admin1, another account than the eight, so their bound must not touch it.
    // It answers every event with 0.
    FakeAdminProgram other(TlsChannel("admin1"), "other", [](const rpc::ServerCallbackEvent&) {
        return std::optional<int32_t>(0);
    });
    EXPECT_GE(other.WaitFor(2).size(), 2u);
    std::map<grpc::StatusCode, int> ends;
    // Finish() waits for the service to end each call; the map then counts the calls by status.
    for (auto& l : logins) ++ends[l->Stream->Finish().error_code()];
    // The service ends the call at its deadline: the client sees it cancelled.
    EXPECT_EQ(ends[grpc::StatusCode::CANCELLED], 4);
    EXPECT_EQ(ends[grpc::StatusCode::RESOURCE_EXHAUSTED], 4);
    // The same account as the eight: once their calls have ended, its places are free again.
    FakeAdminProgram next(LocalChannel(), "next", [](const rpc::ServerCallbackEvent&) {
        return std::optional<int32_t>(0);
    });
    EXPECT_GE(next.WaitFor(2).size(), 2u);
}

// One Hole_/Setze_ pair: the record changed by `change` comes back byte for byte and is in
// the store afterwards.
struct RecordCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::function<grpc::Status(IServiceCOM::Stub&, std::string&)> get;
    // The last argument receives the service's own value, which can refuse a record even though
    // the returned gRPC status is OK.
    std::function<grpc::Status(IServiceCOM::Stub&, const std::string&, int32_t&)> set;
    std::function<std::string(const std::string&)> change;  // bytes -> changed bytes
    // Picks one changed field as text, so that the stored settings can be compared with those in
    // memory.
    std::function<std::string(const tServiceConfig&)> stored;
};

// Decodes the record, lets f change it and encodes it again, so fields that f leaves alone keep
// the service's values and the result can be compared byte for byte.
template <typename R>
std::function<std::string(const std::string&)> Change(std::function<void(R&)> f) {
    return [f](const std::string& bytes) {
        R rec;
        EXPECT_TRUE(DecodeRecord(std::string_view(bytes), rec).ok()) << R::kName;
        f(rec);
        std::vector<uint8_t> out;
        EXPECT_TRUE(EncodeRecord(rec, out).ok());
        return std::string(out.begin(), out.end());
    };
}
// Encodes a record built in the test, in the same form the service receives it.
template <typename R>
std::string Bytes(const R& rec) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(EncodeRecord(rec, out).ok());
    return std::string(out.begin(), out.end());
}

// M is pasted into the names of the request and reply types, which is why this is a macro; field
// is the reply's accessor in lower case. Each use gives a lambda that fits RecordCase::get or can
// be called on the spot.
#define GETTER(M, field)                                                           \
    [](IServiceCOM::Stub& s, std::string& out) {                                   \
        grpc::ClientContext c;                                                     \
        rpc::M##Request q;                                                         \
        rpc::M##Reply r;                                                           \
        auto st = s.M(&c, q, &r);                                                  \
        out = r.field();                                                           \
        return st;                                                                 \
    }
// The counterpart for writing: value takes the service's answer and the returned status says only
// whether the call went through.
#define SETTER(M, setfield)                                                        \
    [](IServiceCOM::Stub& s, const std::string& in, int32_t& value) {              \
        grpc::ClientContext c;                                                     \
        rpc::M##Request q;                                                         \
        q.set_##setfield(in);                                                      \
        rpc::M##Reply r;                                                           \
        auto st = s.M(&c, q, &r);                                                  \
        value = r.value();                                                         \
        return st;                                                                 \
    }
// For tables: always asks for entry 0, the one the stored functions of these cases look at.
#define IGETTER(M, field)                                                          \
    [](IServiceCOM::Stub& s, std::string& out) {                                   \
        grpc::ClientContext c;                                                     \
        rpc::M##Request q;                                                         \
        q.set_index(0);                                                            \
        rpc::M##Reply r;                                                           \
        auto st = s.M(&c, q, &r);                                                  \
        out = r.field();                                                           \
        return st;                                                                 \
    }
// Writes entry 0, so the matching getter reads back the same entry.
#define ISETTER(M, setfield)                                                       \
    [](IServiceCOM::Stub& s, const std::string& in, int32_t& value) {              \
        grpc::ClientContext c;                                                     \
        rpc::M##Request q;                                                         \
        q.set_index(0);                                                            \
        q.set_##setfield(in);                                                      \
        rpc::M##Reply r;                                                           \
        auto st = s.M(&c, q, &r);                                                  \
        value = r.value();                                                         \
        return st;                                                                 \
    }

// Each case changes at least the field its last function reads, and to something other than the
// service's starting value. The popup case switches management off, so no TCP server is started
// along the way.
const RecordCase kRecordCases[] = {
    {"Controller", IGETTER(Hole_Controller, controller), ISETTER(Setze_Controller, controller),
     Change<Controller>([](Controller& r) { r.string = "ISDN-B"; r.used_bchannels = 1; }),
     [](const tServiceConfig& c) { return c.ControllerTable[0].string; }},
    {"AllgEinstellRec", GETTER(Hole_AllgEinstellRec, allgeinstellrec),
     SETTER(Setze_AllgEinstellRec, allgeinstellrec),
     Change<AllgEinstellRec>([](AllgEinstellRec& r) { r.exchange = "0815"; r.countdown = 9; }),
     [](const tServiceConfig& c) { return c.General.exchange; }},
    {"ProtRec", GETTER(Hole_ProtRec, protrec), SETTER(Setze_ProtRec, protrec),
     Change<ProtRec>([](ProtRec& r) { r.dir = "logs\\calls"; r.auto_mb = 3; }),
     [](const tServiceConfig& c) { return c.CallLog.dir; }},
    {"DDIRec", GETTER(Hole_DDIRec, ddirec), SETTER(Setze_DDIRec, ddirec),
     Change<DDIRec>([](DDIRec& r) { r.ddilength = 3; r.dditimeout = 7; }),
     [](const tServiceConfig& c) { return std::to_string(c.Ddi.ddilength); }},
    {"DebugRec", GETTER(Hole_DebugRec, debugrec), SETTER(Setzte_DebugRec, debugrec),
     Change<DebugRec>([](DebugRec& r) { r.Phone = "0815-4711"; r.trace = 5; r.debug = false; }),
     [](const tServiceConfig& c) { return std::to_string(c.Debug.trace); }},
    {"ProtFormRec", IGETTER(Hole_ProtFormRec, protformrec), ISETTER(Setze_ProtFormRec, protformrec),
     Change<ProtFormRec>([](ProtFormRec& r) { r.left = 123; r.width = 456; }),
     [](const tServiceConfig& c) { return std::to_string(c.LogWindows[0].left); }},
    {"ServerFormPos", GETTER(Hole_ServerFormPos, serverformpos),
     SETTER(Setze_ServerFormPos, serverformpos),
     Change<ServerFormPos>([](ServerFormPos& r) { r.left = 77; }),
     [](const tServiceConfig& c) { return std::to_string(c.AdminWindow.left); }},
    {"N4H", GETTER(Hole_N4H, n4h), SETTER(Setze_N4H, n4h),
     Change<N4H>([](N4H& r) { r.tcpaddress = "10.0.0.9"; r.moduleaddress = 42; }),
     [](const tServiceConfig& c) { return c.Bus.tcpaddress; }},
    {"IPKonfig", GETTER(Hole_IP_Konfig, ipkonfig), SETTER(Setze_IP_Konfig, ipkonfig),
     Change<IPKonfig>([](IPKonfig& r) { r.loghttp = !r.loghttp; r.logftp = true; }),
     [](const tServiceConfig& c) { return std::to_string(c.Ip.loghttp); }},
    {"PopupKonfig", GETTER(Hole_Popup_Konfig, popupkonfig), SETTER(Setze_Popup_Konfig, popupkonfig),
     Change<PopupKonfig>([](PopupKonfig& r) { r.port = 7000; r.activatepopup = false; r.activatemanagement = false; }),
     [](const tServiceConfig& c) { return std::to_string(c.Popup.port); }},
};

class RpcRecordTest : public RpcServiceTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RpcRecordTest, SetterRoundTripsTheExactBytesAndStoresThem) {
    StartService();
    const RecordCase& c = GetParam();
    auto stub = Admin();
    std::string before, after;
    ASSERT_TRUE(c.get(*stub, before).ok());
    const std::string changed = c.change(before);
    // If the change equalled the existing value, a setter that did nothing would pass the rest of
    // the test.
    ASSERT_NE(changed, before);
    // Starts at a value no success gives, so an answer never filled in is not taken for 0.
    int32_t value = -99;
    ASSERT_TRUE(c.set(*stub, changed, value).ok());
    ASSERT_EQ(value, 0);
    ASSERT_TRUE(c.get(*stub, after).ok());
    EXPECT_EQ(after, changed);
    // Loads the settings anew from the store. Comparing them with those in memory shows that the
    // setter wrote them through.
    tServiceConfig fresh;
    LoadServiceConfig(fresh, clock_);
    EXPECT_EQ(c.stored(fresh), c.stored(ServiceConfig()));
    // A record one byte short is refused and changes nothing.
    ASSERT_TRUE(c.set(*stub, changed.substr(1), value).ok());
    // Dropping the first byte leaves the length one short, which is refused by value while the
    // call itself succeeds.
    EXPECT_EQ(value, kValueBadRecord);
    ASSERT_TRUE(c.get(*stub, after).ok());
    EXPECT_EQ(after, changed);
}

INSTANTIATE_TEST_SUITE_P(Records, RpcRecordTest, ::testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RpcServiceTest, TheBusPasswordNeverLeavesAndAnEmptyOneKeepsTheStoredOne) {
    StartService();
    // Put straight into the settings in memory, on the engine's thread, so the test does not
    // depend on a setter to store the password.
    OnEngine([] { ServiceConfig().Bus.clientpass = "geheim"; });
    auto stub = Admin();
    std::string bytes;
    ASSERT_TRUE(GETTER(Hole_N4H, n4h)(*stub, bytes).ok());
    N4H rec;
    ASSERT_TRUE(DecodeRecord(std::string_view(bytes), rec).ok());
    EXPECT_EQ(rec.clientpass, "");
    int32_t value = -1;
    // The record goes back just as it was received, with the password blank, as it would when a
    // program saves settings it did not touch.
    ASSERT_TRUE(SETTER(Setze_N4H, n4h)(*stub, bytes, value).ok());
    EXPECT_EQ(value, 0);
    OnEngine([] { EXPECT_EQ(ServiceConfig().Bus.clientpass, "geheim"); });
}

TEST_F(RpcServiceTest, IndexesOutsideTheirTablesAndBadNamesAreRefused) {
    StartService();
    auto stub = Admin();
    // A well-formed record, so in the controller case only the index can be the reason for
    // refusal.
    const std::string controller = Bytes(Controller{});
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t expected;
    };
    const Case cases[] = {
        {"Hole_Projekt 999", [&] { grpc::ClientContext c; rpc::Hole_ProjektRequest q; q.set_index(999); rpc::Hole_ProjektReply r; stub->Hole_Projekt(&c, q, &r); return r.value(); }, kValueBadIndex},
        {"Hole_Projekt -1", [&] { grpc::ClientContext c; rpc::Hole_ProjektRequest q; q.set_index(-1); rpc::Hole_ProjektReply r; stub->Hole_Projekt(&c, q, &r); return r.value(); }, kValueBadIndex},
        {"Loesche_Projekt 0 of none", [&] { grpc::ClientContext c; rpc::Loesche_ProjektRequest q; rpc::Loesche_ProjektReply r; stub->Loesche_Projekt(&c, q, &r); return r.value(); }, kValueBadIndex},
        {"Setze_Controller 31", [&] { grpc::ClientContext c; rpc::Setze_ControllerRequest q; q.set_index(31); q.set_controller(controller); rpc::Setze_ControllerReply r; stub->Setze_Controller(&c, q, &r); return r.value(); }, kValueBadIndex},
        {"Setze_ProtFormRec 240", [&] { grpc::ClientContext c; rpc::Setze_ProtFormRecRequest q; q.set_index(240); q.set_protformrec(Bytes(ProtFormRec{})); rpc::Setze_ProtFormRecReply r; stub->Setze_ProtFormRec(&c, q, &r); return r.value(); }, kValueBadIndex},
        {"Projekt_abbrechen 2", [&] { grpc::ClientContext c; rpc::Projekt_abbrechenRequest q; q.set_index(2); rpc::Projekt_abbrechenReply r; stub->Projekt_abbrechen(&c, q, &r); return r.value(); }, kValueBadIndex},
        {"Abhoeren -3", [&] { grpc::ClientContext c; rpc::AbhoerenRequest q; q.set_index(-3); rpc::AbhoerenReply r; stub->Abhoeren(&c, q, &r); return r.value(); }, kValueBadIndex},
        {"Setze_Protokoll_State 5", [&] { grpc::ClientContext c; rpc::Setze_Protokoll_StateRequest q; q.set_index(5); rpc::Setze_Protokoll_StateReply r; stub->Setze_Protokoll_State(&c, q, &r); return r.value(); }, kValueBadIndex},
        {"Neues_Projekt short record", [&] { grpc::ClientContext c; rpc::Neues_ProjektRequest q; q.set_projekteinstellrec(std::string(1982, '\0')); rpc::Neues_ProjektReply r; stub->Neues_Projekt(&c, q, &r); return r.value(); }, kValueBadRecord},
        {"Installiere_Kontext ../x", [&] { grpc::ClientContext c; rpc::Installiere_KontextRequest q; q.set_kontext("../x"); rpc::Installiere_KontextReply r; stub->Installiere_Kontext(&c, q, &r); return r.value(); }, kValueBadRecord},
        {"Installiere_Kontext a/b", [&] { grpc::ClientContext c; rpc::Installiere_KontextRequest q; q.set_kontext("a/b"); rpc::Installiere_KontextReply r; stub->Installiere_Kontext(&c, q, &r); return r.value(); }, kValueBadRecord},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    // None of the refused calls, the short new entry included, left anything in the number table.
    OnEngine([&] { EXPECT_EQ(ServiceConfig().NumberCount, 0); });
}

// An operator installs a recognition context: the installer of the contexts does the work, the
// engine waits for none of it, and the answer names what failed or is empty.
TEST_F(RpcServiceTest, AContextTheOperatorInstallsIsInstalledOffTheEngine) {
    StartService();
    fs::create_directories(data_ + "ctxexp");
    std::ofstream(data_ + "ctxexp/zahlen.stp", std::ios::binary) << "[Setup]\r\nNAME=Zahlen\r\n";
    auto stub = Admin();
    // The call succeeds with value 0 whether or not the installation works; only the message
    // returned here tells, and it is empty on success.
    const auto install = [&] {
        grpc::ClientContext c;
        c.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        rpc::Installiere_KontextRequest q;
        q.set_kontext("zahlen");
        rpc::Installiere_KontextReply r;
        EXPECT_TRUE(stub->Installiere_Kontext(&c, q, &r).ok());
        EXPECT_EQ(r.value(), 0);
        return r.meldung();
    };
    // Points the recognition library to a file that does not exist, so the first attempt fails on
    // loading it.
    RegText("Software\\Morvane\\Tavrix\\Libraries", "ASR32313.DLL", dir_ + "/missing.so");
    std::string noEngine;
    // The expected text is taken from the engine itself, so the test does not repeat its wording.
    OnEngine([&] { noEngine = engine_->Text(333); });
    const std::string refused = install();
    // Searching backwards from position 0 is a test for the beginning: the message must start with
    // the engine's text, and the next check wants more after it.
    EXPECT_EQ(refused.rfind(noEngine, 0), 0u) << refused;
    EXPECT_GT(refused.size(), noEngine.size()) << "the loader's code";
    RegText("Software\\Morvane\\Tavrix\\Libraries", "ASR32313.DLL", FAKE_ASR_PATH);
    EXPECT_EQ(install(), "");
    std::ifstream marked(data_ + "ctxexp/zahlen.stp", std::ios::binary);
    // A successful installation leaves its mark in the source file, a line OS=Win32 directly below
    // [Setup]; the other lines stay as they were.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marked), {}), "[Setup]\r\nOS=Win32\r\nNAME=Zahlen\r\n");
}

// Every entry gets the same number, 100; the tests tell entries apart by their project.
ProjektEinstellRec Entry(const std::string& project, int32_t active, int32_t id) {
    ProjektEinstellRec r;
    r.msn = "100";
    r.project = project;
    r.active = active;
    r.active_id = id;
    return r;
}

TEST_F(RpcServiceTest, NewNumberWithABadProjectWritesNothingAndKeepsTheLinesOn) {
    StartService();
    WriteProject("bad/bad.trx", "not a project\r\n");
    OnEngine([&] { engine_->EnableLines(true); });
    auto stub = Admin();
    grpc::ClientContext c;
    rpc::Neues_ProjektRequest q;
    q.set_projekteinstellrec(Bytes(Entry("bad\\bad.trx", 0, 0)));
    rpc::Neues_ProjektReply r;
    ASSERT_TRUE(stub->Neues_Projekt(&c, q, &r).ok());
    // A value of 0 means that the record was acceptable. The failure to read the project is
    // reported apart, in handback and its text.
    EXPECT_EQ(r.value(), 0);
    EXPECT_EQ(r.handback(), 1);
    EXPECT_FALSE(r.errstring().empty());
    // The stored count is read directly; "none" would show that the key is missing altogether.
    EXPECT_EQ(runtime::ReadRegString("\\TavrixServer\\msns", "none"), "0");
    OnEngine([&] { EXPECT_TRUE(engine_->LinesEnabled); });

    WriteProject("good/good.trx", MinimalProject("good"));
    // The request can be used again with its record replaced, but a context cannot, so the second
    // call gets a fresh one.
    grpc::ClientContext c2;
    q.set_projekteinstellrec(Bytes(Entry("good\\good.trx", 1, 5)));
    ASSERT_TRUE(stub->Neues_Projekt(&c2, q, &r).ok());
    EXPECT_EQ(r.handback(), 0);
    EXPECT_EQ(r.elementcount(), 1);
    tServiceConfig fresh;
    LoadServiceConfig(fresh, clock_);
    // The good entry is found at index 1 of 2: the first attempt kept a place in the table,
    // although the store still said 0 after it.
    ASSERT_EQ(fresh.NumberCount, 2);
    EXPECT_EQ(fresh.NumberTable[1].project, "good\\good.trx");
}

// The operator's hourglass stays until the reload is done: the answer comes once the engine took
// the projects over, however long their reading takes.
TEST_F(RpcServiceTest, AReloadIsAnsweredOnceTheProjectsWereTakenOver) {
    WriteProject("a/a.trx", MinimalProject("a"));
    Number(1, "100", "a\\a.trx");
    // The service starts with the small project; the large one replaces the file only afterwards,
    // so just the reload has to read it.
    StartService();
    // Reading 50,000 elements takes far longer than handing the request to the engine.
    constexpr int kElements = 50'000;
    std::string big = "voice_version='III/338'\r\nproject 'a'\r\n\r\nelement 1 of start_type\r\n  name='Start'\r\n"
                      "  goto 2\r\nend\r\n\r\n";
    // Each element goes to the next and the last one, 50,000, back to 1, so every goto has an
    // existing target.
    for (int i = 2; i <= kElements; ++i)
        big += "element " + std::to_string(i) + " of assignment_type\r\n  name='S" + std::to_string(i) + "'\r\n  goto " +
               std::to_string(i < kElements ? i + 1 : 1) + "\r\n  assign V = '1'\r\nend\r\n\r\n";
    WriteProject("a/a.trx", big + "end_project\r\n\r\n");
    auto stub = Admin();
    // The usual ten seconds could end the call before so large a project is read.
    const auto c = Ctx(std::chrono::seconds(120));
    rpc::Projekte_neu_ladenReply r;
    ASSERT_TRUE(stub->Projekte_neu_laden(c.get(), rpc::Projekte_neu_ladenRequest{}, &r).ok());
    // Looked at directly after the answer, without waiting. An answer given too early would show
    // the reading still under way or the small project's element count.
    OnEngine([&] {
        EXPECT_FALSE(engine_->ProjectsReading);
        EXPECT_EQ(engine_->Numbers[0].Settings.ElementCount, kElements);
    });
}

TEST_F(RpcServiceTest, RemovingAnEntryMovesTheLaterOnesUpInMemoryAndStore) {
    WriteProject("a/a.trx", MinimalProject("a"));
    WriteProject("b/b.trx", MinimalProject("b"));
    Number(1, "100", "a\\a.trx");
    Number(2, "200", "b\\b.trx");
    StartService();
    auto stub = Admin();
    grpc::ClientContext c;
    rpc::Loesche_ProjektRequest q;
    // Removes the first of two entries, so the second has to move from index 1 to 0.
    q.set_index(0);
    rpc::Loesche_ProjektReply r;
    ASSERT_TRUE(stub->Loesche_Projekt(&c, q, &r).ok());
    EXPECT_EQ(r.value(), 0);
    // The store is read into fresh settings and the engine's table is checked apart below, since
    // the two could disagree.
    tServiceConfig fresh;
    LoadServiceConfig(fresh, clock_);
    ASSERT_EQ(fresh.NumberCount, 1);
    EXPECT_EQ(fresh.NumberTable[0].msn, "200");
    OnEngine([&] {
        ASSERT_EQ(engine_->Numbers.Count(), 1);
        EXPECT_EQ(engine_->Numbers[0].Settings.msn, "200");
    });
}

// UniqueProjectId is static and works on its arguments alone, so this test needs neither fixture
// nor service.
TEST(RpcUniqueProjectId, LowestFreeIdWhenAnotherEntryUsesIt) {
    struct Case {
        std::vector<int32_t> ids;
        int32_t index, id, expected;
    };
    // In the first case entry 0 has the wanted 5 and entry 1 has 0, so the lowest free id is 1. In
    // the fourth the others hold 0, 1 and 2, and the entry's own 3 does not count, which gives 3.
    // The last shows that an index past the list is accepted for a new entry.
    const Case cases[] = {
        {{5, 0, 9}, 2, 5, 1},   // 5 and 0 are taken by the others
        {{1, 0, 9}, 2, 5, 5},   // nobody else uses 5
        {{5, 0, 5}, 2, 5, 1},   // its own id does not count
        {{0, 1, 2, 3}, 3, 0, 3},
        {{}, 0, 4, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TServiceCOM::UniqueProjectId(c.ids, c.index, c.id), c.expected) << c.id;
}

TEST_F(RpcServiceTest, ActiveStartWhileStoppingAndMessagesAndTraceNote) {
    WriteProject("a/a.trx", MinimalProject("a"));
    Number(1, "100", "a\\a.trx", {{"active", "1"}});
    StartService();
    auto stub = Admin();
    // Only the flag is set, on the engine's thread; the engine goes on running and can still
    // answer the start with its refusal.
    OnEngine([&] { engine_->Stopping = true; });
    {
        grpc::ClientContext c;
        rpc::Starte_Aktives_ProjektRequest q;
        rpc::Starte_Aktives_ProjektReply r;
        ASSERT_TRUE(stub->Starte_Aktives_Projekt(&c, q, &r).ok());
        EXPECT_EQ(r.gestartet(), -25);
    }
    // Taken back at once, because the calls below need an engine that works normally.
    OnEngine([&] { engine_->Stopping = false; });

    // Messages left from starting the service would otherwise be answered first.
    runtime::SystemMessages().Clear();
    {
        grpc::ClientContext c;
        rpc::Hole_SystemMeldungRequest q;
        q.set_astr("unchanged");
        rpc::Hole_SystemMeldungReply r;
        ASSERT_TRUE(stub->Hole_SystemMeldung(&c, q, &r).ok());
        // With nothing waiting, last is true and the caller's own text comes back unchanged.
        EXPECT_TRUE(r.last());
        EXPECT_EQ(r.astr(), "unchanged");
    }
    // The message holds single-byte characters, FC for ü and DF for ß, and comes out as UTF-8,
    // which protobuf strings require. The literal is split before "e" because that letter would
    // otherwise be read as a further hex digit.
    runtime::SystemMessages().Append("Gr\xFC\xDF" "e");
    {
        grpc::ClientContext c;
        rpc::Hole_SystemMeldungReply r;
        ASSERT_TRUE(stub->Hole_SystemMeldung(&c, {}, &r).ok());
        EXPECT_FALSE(r.last());
        EXPECT_EQ(r.astr(), "Grüße");
    }

    // Trace on, then off with no contact fields: an empty line and the dash line.
    DebugRec on;
    on.debug = true;
    on.trace = 3;
    DebugRec off;
    int32_t value = -1;
    ASSERT_TRUE(SETTER(Setzte_DebugRec, debugrec)(*stub, Bytes(on), value).ok());
    std::error_code ec;
    // Measured after tracing was switched on, which may itself have written to the file, so the
    // comparison below sees only what switching it off adds.
    const auto size = fs::exists(data_ + "trace.txt") ? fs::file_size(data_ + "trace.txt", ec) : 0;
    ASSERT_TRUE(SETTER(Setzte_DebugRec, debugrec)(*stub, Bytes(off), value).ok());
    EXPECT_EQ(value, 0);
    std::ifstream f(data_ + "trace.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    ASSERT_GE(text.size(), size);
    // With every contact field empty only the line end and 42 dashes are added.
    EXPECT_EQ(text.substr(size), "\r\n" + std::string(42, '-') + "\r\n");
}

TEST_F(RpcServiceTest, PopupSettingsStartAndStopTheTcpServer) {
    StartService();
    auto stub = Admin();
    PopupKonfig p;
    p.activatemanagement = true;
    p.port = 6999;
    int32_t value = -1;
    ASSERT_TRUE(SETTER(Setze_Popup_Konfig, popupkonfig)(*stub, Bytes(p), value).ok());
    EXPECT_EQ(value, 0);
    // The server object belongs to the engine, so it is looked at on the engine's thread.
    OnEngine([&] { EXPECT_TRUE(engine_->TcpServer != nullptr); });
    EXPECT_EQ(tcp_.port, 6999);
    // Port and other fields stay the same; switching management off is by itself enough to remove
    // the server.
    p.activatemanagement = false;
    ASSERT_TRUE(SETTER(Setze_Popup_Konfig, popupkonfig)(*stub, Bytes(p), value).ok());
    OnEngine([&] { EXPECT_TRUE(engine_->TcpServer == nullptr); });
}

TEST_F(RpcServiceTest, CloseServiceAsksTheProgramToStop) {
    StartService();
    grpc::ClientContext c;
    rpc::CloseServiceReply r;
    ASSERT_TRUE(Admin()->CloseService(&c, {}, &r).ok());
    // The fixture's hook only counts requests, so the test program goes on running and sees
    // exactly one.
    EXPECT_EQ(closeRequests_, 1);
}

// The data folder as people give it, with and without its "/", by TAVRIX_DATA or by "path":
// the program hears the folder it opens, the call logs default into it, and the start time is
// there for the running time.
TEST_F(RpcServiceTest, TheDataFolderWithOrWithoutItsSlashIsAnsweredAsItOpensAndHoldsTheCallLogs) {
    struct Case {
        const char* name;
        bool byEnvironment;
        bool slash;
    };
    const Case cases[] = {
        {"TAVRIX_DATA without /", true, false},
        {"TAVRIX_DATA with /", true, true},
        {"path without /", false, false},
        {"path with /", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same folder in all cases; only the spelling differs, and the answers expected below
        // do not.
        const std::string folder = dir_ + "/data" + (c.slash ? "/" : "");
        if (c.byEnvironment) {
            ::setenv("TAVRIX_DATA", folder.c_str(), 1);
        } else {
            ::unsetenv("TAVRIX_DATA");
            // Used with the environment variable removed, so that this setting alone decides on
            // the folder.
            Setting("path", folder);
        }
        // Taken just before and just after the start, so that the reported start time must lie
        // between the two.
        const double before = runtime::LocalNow(platform::Clock::real());
        StartService();
        const double after = runtime::LocalNow(platform::Clock::real());
        auto stub = Admin();

        grpc::ClientContext vc;
        rpc::Hole_VoiceDirReply voice;
        ASSERT_TRUE(stub->Hole_VoiceDir(&vc, {}, &voice).ok());
        // The answer ends in a slash in all four cases, whether or not one was given.
        EXPECT_EQ(voice.voicedir(), dir_ + "/data/");

        std::string bytes;
        ASSERT_TRUE(GETTER(Hole_ProtRec, protrec)(*stub, bytes).ok());
        ProtRec log;
        ASSERT_TRUE(DecodeRecord(std::string_view(bytes), log).ok());
        // The call-log folder was never set here, so this is the default derived from the data
        // folder.
        EXPECT_EQ(log.dir, dir_ + "/data/commisc");

        ASSERT_TRUE(GETTER(Hole_StartUpRec, startuprec)(*stub, bytes).ok());
        StartUpRec start;
        ASSERT_TRUE(DecodeRecord(std::string_view(bytes), start).ok());
        // These times count in days, so a second is 1/86400, about 0.0000116. It allows for
        // rounding when the time is turned into a record and back.
        constexpr double kSecond = 1.0 / 86400;
        EXPECT_GE(start.Started, before - kSecond);
        EXPECT_LE(start.Started, after + kSecond);

        // The next start reads its settings anew, the call-log folder's default included.
        server_->Stop();
        // The same order as in TearDown: the server is stopped, and its object is gone before the
        // next round creates a new one.
        server_.reset();
        StopEngine();
        platform::Registry::reset();
        ASSERT_TRUE(platform::Registry::instance()
                        .deleteKey(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer")
                        .ok());
        // The roles are kept below the key just deleted, so the administrator's entry has to be
        // written again for the next round.
        RegText(kRoles, "cert:admin1", "admin");
    }
}

}  // namespace
}  // namespace tavrix::service::test
