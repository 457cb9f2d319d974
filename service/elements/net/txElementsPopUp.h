#pragma once
// The pop-up element sends a few lines of text to the desktop programs logged in to the TCP
// command server (picked by address, account, group or connection number) or lists who is
// there. It finishes inside Start: each message goes onto the receiving connection's queue in
// one piece, so a program that stops reading delays nobody else.
#include <cstdint>
#include <string>
#include <vector>

#include "txElement.h"

namespace tavrix::runtime {
class tVar;
}

namespace tavrix::service {

// The lines of a message: every entry split at CR LF, LF or CR.
std::vector<std::string> PopUpLines(const std::vector<std::string>& entries);

class tPopUpElement : public tElement {
public:
    TX_ELEMENT_CREATE(tPopUpElement)

    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool TimerTick() override { return false; }
    bool OnLineEvent(uint16_t) override { return false; }
    int32_t Start() override;
    void Stop() override {}

    int32_t Action = 0;
    std::string SendIp = EmptyExpression, SendGroup = EmptyExpression, SendUser = EmptyExpression,
                SendId = EmptyExpression;
    std::string SendIpMsg = EmptyExpression, SendUserMsg = EmptyExpression,
                SendGroupMsg = EmptyExpression, SendIdMsg = EmptyExpression;
    std::string EnumAddrGroup = EmptyExpression;
    std::string EnumAddrVar, EnumGroupVar;

private:
    // A target or message field: the entries of a string-list variable, or the value of the
    // expression. False after failing.
    bool Source(const std::string& field, int exprText, std::vector<std::string>& items,
                bool& isList);
    void SendMessage();
    void ListClients();
    void ListGroups();
    // The list variable that receives a listing; nullptr after failing.
    runtime::tVar* ListVar(const std::string& name);
    void StoreList(runtime::tVar* var, const std::vector<std::string>& items, int statusText);
};

}  // namespace tavrix::service
