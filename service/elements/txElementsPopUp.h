#pragma once
// tPopUpElement ("popup_type"): text messages to the pop-up clients of the TCP command server,
// chosen by address, user, group or client id, and the lists of those clients and their
// groups. Everything happens inside Start; a message is queued on each client's connection as
// one unit, so a client that does not read holds nobody up.
#include <cstdint>
#include <string>
#include <vector>

#include "txElement.h"

namespace tavrix::runtime {
class tVar;
}

namespace tavrix::service {

class tTcpConnection;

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
