#pragma once
// The HTTP element (type 42): dial-up list, dial, hang up, ping, GET into a file and POST of a
// file; the parameters of all six operations are kept.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tHTTPElement : public tFieldElement<tHTTPElement> {
public:
    static constexpr int Type = 42;
    static constexpr const char* SslDisabled = "QX_SSL_DISABLED";
    static constexpr const char* SslV23 = "QX_SSL_V23";
    explicit tHTTPElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tHTTPElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tHTTPElement>> Fields();
    bool Edit(int X, int Y) override;
    // Older keys: "icmpport" is taken and ignored; "httpgetusessl" and "httpputusessl" choose
    // QX_SSL_V23.
    bool ParseParam(const tTokens& Tokens) override;

    int32_t Action = 4;  // 0-5
    std::string ContentType = EmptyExpression;
    std::string SslVersion = SslDisabled;
    std::string SslVersion2 = SslDisabled;
    std::string IcmpServer = EmptyExpression;
    std::string IcmpTimeout = "0";
    std::string DelayVar;
    std::string HttpGetServer = EmptyExpression;
    std::string HttpGetPort = "80";
    std::string HttpGetTimeout = "0";
    std::string HttpGetFile = EmptyExpression;
    std::string HttpGetUser = EmptyExpression;
    std::string HttpGetPassword = EmptyExpression;
    std::string HttpGetProxy = EmptyExpression;
    std::string HttpGetProxyPort = "80";
    std::string HttpGetProxyUser = EmptyExpression;
    std::string HttpGetProxyPass = EmptyExpression;
    bool HttpGetUseAuth = false;
    bool HttpGetUseProxy = false;
    bool HttpGetRedir = false;
    std::string HttpPutServer = EmptyExpression;
    std::string HttpPutPort = "80";
    std::string HttpPutTimeout = "0";
    std::string HttpPutFile = EmptyExpression;
    std::string HttpPutFile2 = EmptyExpression;
    std::string HttpPutUser = EmptyExpression;
    std::string HttpPutPassword = EmptyExpression;
    std::string HttpPutProxy = EmptyExpression;
    std::string HttpPutProxyPort = "80";
    std::string HttpPutProxyUser = EmptyExpression;
    std::string HttpPutProxyPass = EmptyExpression;
    bool HttpPutUseAuth = false;
    bool HttpPutUseProxy = false;
    bool HttpPutRedir = false;
    bool HttpGetKeepAlive = false;
    bool HttpPutKeepAlive = false;
    std::string ConnVar;
    std::string RasConnect = EmptyExpression;
    std::string RasConnectTimeout = "0";
    std::string RasConnectIpVar;
    std::string RasDisconnect = EmptyExpression;
    bool Hidden = false;   // GET password masked
    bool Hidden2 = false;  // GET proxy password masked
    bool Hidden3 = false;  // POST password masked
    bool Hidden4 = false;  // POST proxy password masked
};

}  // namespace tavrix::designer
