/*
 * Brings up a complete service for a test, which then talks to it through real channels. SetUp
 * stores the roles of two client certificates; StartService starts the engine thread, issues the
 * server's certificate, writes the PEM files and starts the server on both listeners. One CA, held
 * by the fixture, signs the server and normally the clients, so either side can check the other.
 * TlsChannel asks the running server for its port, which makes StartService the first call in a
 * test. TearDown takes server and engine down again in a fixed order.
 */
#pragma once
// The remote interfaces' test fixture: the engine on its own thread with the stand-in library,
// the real gRPC server on a temporary Unix socket and a loopback TLS port, certificates made
// at run time (a CA, the server, and clients "admin1", "ext1" and "nobody"), and stubs.
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <future>

#include "ServiceFixture.h"
#include "TavrixService.grpc.pb.h"
#include "txServiceCOMServer.h"

namespace tavrix::service::test {

// A key and a certificate in PEM.
struct tPem {
    std::string Key, Cert;
};

// Owns its key and certificate as raw OpenSSL pointers, freed once in the destructor, so it is
// handed on by reference.
class tTestCa {
public:
    // The CA signs itself: its own key is the signer and no issuer is given. Only the certificate
    // is published in Ca; Ca.Key stays empty.
    tTestCa() {
        caKey_ = NewKey();
        caCert_ = MakeCert("Tavrix test CA", caKey_, caKey_, nullptr, true);
        Ca.Cert = CertPem(caCert_);
    }
    ~tTestCa() {
        X509_free(caCert_);
        EVP_PKEY_free(caKey_);
    }
    // The PEM texts are copies, so the OpenSSL objects can be freed before returning.
    tPem Issue(const std::string& commonName, bool server) {
        EVP_PKEY* key = NewKey();
        X509* cert = MakeCert(commonName, key, caKey_, caCert_, false, server);
        tPem pem{KeyPem(key), CertPem(cert)};
        X509_free(cert);
        EVP_PKEY_free(key);
        return pem;
    }
    tPem Ca;

private:
    static EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }
    // Without an issuer the certificate counts as its own. X509_add_ext stores a copy, so the
    // extension is freed here.
    static void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    static X509* MakeCert(const std::string& cn, EVP_PKEY* key, EVP_PKEY* signer, X509* issuer,
                          bool ca, bool server = false) {
        // Shared by every CA in the process, so no two certificates get the same serial number;
        // the first one gets 2.
        static long serial = 1;
        X509* cert = X509_new();
        // The field counts from zero: 2 means version 3, which extensions require.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        X509_set_pubkey(cert, key);
        AddExt(cert, issuer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
        if (server) AddExt(cert, issuer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        // Signing comes last because the signature covers everything set above.
        X509_sign(cert, signer, EVP_sha256());
        return cert;
    }
    // Takes over the BIO. The data pointer leads into the BIO's own memory, so the text is copied
    // before the BIO is freed.
    static std::string Drain(BIO* bio) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string s(data, static_cast<size_t>(n));
        BIO_free(bio);
        return s;
    }
    static std::string CertPem(X509* cert) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert);
        return Drain(bio);
    }
    static std::string KeyPem(EVP_PKEY* key) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        return Drain(bio);
    }
    EVP_PKEY* caKey_ = nullptr;
    X509* caCert_ = nullptr;
};

class RpcFixture : public ServiceFixture {
protected:
    static constexpr const char* kRoles = "SOFTWARE\\Morvane\\TavrixServer\\rpc\\roles";

    void SetUp() override {
        ServiceFixture::SetUp();
        RegText(kRoles, "cert:admin1", "admin");
        RegText(kRoles, "cert:ext1", "extern");
    }
    void TearDown() override {
        // The server stops while the engine it was started with still runs, and its object goes
        // only after the engine thread has ended. A test that never called StartService has no
        // server.
        if (server_) server_->Stop();
        StopEngine();
        server_.reset();
        ServiceFixture::TearDown();
    }

    // The engine (stand-in library, `lines` lines) and the server on both listeners.
    void StartService(int lines = 2, std::chrono::milliseconds callbackDeadline = std::chrono::seconds(2),
                      const std::function<void(tRpcSettings&)>& adjust = {}) {
        UseFakeLibrary(1, lines);
        TTavrixService::tOptions options;
        options.Admin = &rpcAdmin_;
        StartEngineThread(std::move(options));
        const tPem server = ca_.Issue("localhost", true);
        Write("ca.pem", ca_.Ca.Cert);
        Write("server.pem", server.Cert);
        Write("server.key", server.Key);
        tRpcSettings s;
        s.SocketPath = run_ + "/service.sock";
        // Port 0 lets the system pick a free one; TcpPort() tells which.
        s.TcpAddress = "127.0.0.1:0";
        s.CaFile = dir_ + "/ca.pem";
        s.CertFile = dir_ + "/server.pem";
        s.KeyFile = dir_ + "/server.key";
        s.CallbackDeadline = callbackDeadline;
        // Runs after all defaults are set, so a test can override any of them.
        if (adjust) adjust(s);
        server_ = std::make_unique<tServiceRpcServer>(callback_, rpcAdmin_);
        server_->CloseService = [this] { ++closeRequests_; };
        const auto st = server_->Start(*engine_, s);
        ASSERT_TRUE(st.ok()) << st.message();
        ASSERT_GT(server_->TcpPort(), 0);
    }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }

    std::shared_ptr<grpc::Channel> LocalChannel() {
        return grpc::CreateChannel("unix:" + run_ + "/service.sock",
                                   grpc::InsecureChannelCredentials());
    }
    // A TLS channel presenting the certificate of commonName ("" = no certificate), issued by
    // the service's CA or by another one.
    std::shared_ptr<grpc::Channel> TlsChannel(const std::string& commonName) { return TlsChannel(commonName, ca_); }
    // The issuer decides only who signed the client's certificate; the server is checked against
    // ca_ in either case.
    std::shared_ptr<grpc::Channel> TlsChannel(const std::string& commonName, tTestCa& issuer) {
        grpc::SslCredentialsOptions o;
        o.pem_root_certs = ca_.Ca.Cert;
        if (!commonName.empty()) {
            const tPem client = issuer.Issue(commonName, false);
            o.pem_private_key = client.Key;
            o.pem_cert_chain = client.Cert;
        }
        grpc::ChannelArguments args;
        args.SetSslTargetNameOverride("localhost");
        return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(server_->TcpPort()),
                                         grpc::SslCredentials(o), args);
    }
    // The deadline turns a call that is never answered into a failed test instead of a hanging
    // one.
    static std::unique_ptr<grpc::ClientContext> Ctx(std::chrono::seconds s = std::chrono::seconds(10)) {
        auto c = std::make_unique<grpc::ClientContext>();
        c->set_deadline(std::chrono::system_clock::now() + s);
        return c;
    }

    // Declared ahead of server_, which is built on both objects: members are destroyed in reverse
    // order, so the server goes first.
    tServerCallback callback_{std::chrono::seconds(2)};
    tServerCallbackAdmin rpcAdmin_{callback_};
    std::unique_ptr<tServiceRpcServer> server_;
    tTestCa ca_;
    std::atomic<int> closeRequests_{0};
};

}  // namespace tavrix::service::test
