#pragma once
// The SMTP element: log on to a mail server, send a message with attachments, log off. The
// connection belongs to the line and outlives the element and the call.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "txElement.h"
#include "txNetOperation.h"

namespace tavrix::service {

// What one send carries; texts are the service's bytes (Windows-1252).
struct tSmtpMail {
    std::string From, To, Cc, Bcc, Subject;
    int32_t Prio = 0;  // -2 lowest .. 2 highest
    std::string Body;
    bool Html = false;
    std::vector<std::string> Attachments;  // native file names
};

// The mail as it goes on the wire (CR LF lines, before dot-stuffing), and its envelope.
struct tSmtpWire {
    std::string Data;
    std::string Sender;
    std::vector<std::string> Recipients;
};
// tNetError when an attachment cannot be read.
tSmtpWire BuildSmtpMail(const tSmtpMail& mail);
// One text of addresses split at "," and ";" (outside quotes and angle brackets).
std::vector<std::string> SplitAddressList(const std::string& text);

// The line's SMTP client: connect and greet, then send messages with LOGIN authentication
// before the first message of a connection, and the orderly log-off.
class tSmtpClient : public tNetClient {
public:
    // LOGIN authentication with these credentials (kept as they were when off).
    void SetLogin(bool authLogin, const std::string& user, const std::string& password);
    void SetServer(const std::string& host, int32_t port);
    // On a worker: tNetError (with the reply code of a refused command) on failure.
    void Connect();
    void Send(const tSmtpWire& wire);
    // The orderly log-off ("QUIT"), bounded; the connection is closed in any case.
    void Disconnect() override;

private:
    std::mutex settingsLock_;
    bool AuthLogin = false;
    std::string UserName, Password;
    std::string Host;
    int32_t Port = 25;
    std::atomic<bool> authenticated_{false};  // LOGIN done on this connection
};

class tSMTPElement : public tElement {
public:
    TX_ELEMENT_CREATE(tSMTPElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool TimerTick() override;
    bool OnLineEvent(uint16_t Code) override;
    int32_t Start() override;
    void Stop() override;
    void EndWorkOnHangUp() override { op_.EndOnHangUp(*this, tNetProtocol::Smtp); }

    int32_t Action = 0;
    std::string MailServer = EmptyExpression;
    std::string PortNr = "25";
    std::string UserName = EmptyExpression;
    std::string Password = EmptyExpression;
    std::string OwnAddress = EmptyExpression;
    std::string Timeout = "0";
    std::string SendTimeout = "0";
    std::string Recv = EmptyExpression;
    std::string CcRecv = EmptyExpression;
    std::string BccRecv = EmptyExpression;
    std::string Text = EmptyExpression;
    std::string Subject = EmptyExpression;
    std::string Attach = EmptyExpression;
    std::string Prio = "0";
    bool Authenticate = false;
    int32_t Result = 0;
    std::string ErrorText;
    bool Hidden = false;

private:
    void LogOn();
    void LogOff();
    void Send();
    bool Refuse(const char* err, int text, const std::string& more = {});
    tNetOperation op_;
};

}  // namespace tavrix::service
