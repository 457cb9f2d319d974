#pragma once
// The mail elements: SMTP (type 36: log on, log off, send) and POP3 (type 37: log on, log off,
// count, header, fetch, delete). Each keeps the parameters of all its steps. Passwords are
// stored as typed, because the service must read them; Hidden only masks them on screen.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tSMTPElement : public tFieldElement<tSMTPElement> {
public:
    static constexpr int Type = 36;
    explicit tSMTPElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tSMTPElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tSMTPElement>> Fields();
    bool Edit(int X, int Y) override;

    int32_t Action = 0;  // 0-2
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
    bool Hidden = false;
};

class tPOP3Element : public tFieldElement<tPOP3Element> {
public:
    static constexpr int Type = 37;
    explicit tPOP3Element(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tPOP3Element)
    int ClassType() const override { return Type; }
    static std::span<const tField<tPOP3Element>> Fields();
    bool Edit(int X, int Y) override;

    int32_t Action = 0;  // 0-5
    std::string ConnectServer = EmptyExpression;
    std::string ConnectPort = "110";
    std::string ConnectUser = EmptyExpression;
    std::string ConnectPass = EmptyExpression;
    std::string ConnectTimeout = "0";
    std::string MsgNumVar;
    std::string MsgNumTimeout = "0";
    std::string HeadIndex;
    std::string HeadSenderVar;
    std::string HeadSubjectVar;
    std::string HeadRecvVar;
    std::string HeadCcRecvVar;
    std::string HeadRxVar;  // recipient address
    std::string HeadTxVar;  // sender address
    std::string HeadCcVar;
    std::string HeadTimeVar;
    std::string HeadPrioVar;
    std::string HeadTimeout = "0";
    std::string BodyIndex;
    std::string BodyAttachVar;
    std::string BodyFile = EmptyExpression;
    std::string BodyTypeVar;
    std::string BodyTimeout = "0";
    std::string AttachPath = EmptyExpression;
    std::string DeleteIndex;
    std::string DeleteTimeout = "0";
    bool BodyAllowHtml = false;
    bool Hidden = false;
};

// The password character a password edit opens with, and the hidden flag it gives back.
inline char PasswordChar(bool hidden) { return hidden ? '*' : '\0'; }
inline bool Masked(char passwordChar) { return passwordChar == '*'; }

}  // namespace tavrix::designer
