#pragma once
// The pop-up element (type 45): sends a message to the registered pop-up clients or reads
// clients and groups into variables.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tPopUpElement : public tFieldElement<tPopUpElement> {
public:
    static constexpr int Type = 45;
    explicit tPopUpElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tPopUpElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tPopUpElement>> Fields();

    bool Edit(int X, int Y) override;

    int32_t Action = 0;  // 0-3 send by address, user, group, id; 4 clients; 5 groups
    std::string SendIp;
    std::string SendGroup;
    std::string SendUser;
    std::string SendId;
    std::string SendIpMsg;
    std::string SendUserMsg;
    std::string SendGroupMsg;
    std::string SendIdMsg;
    std::string EnumAddrGroup;
    std::string EnumAddrVar;
    std::string EnumGroupVar;
};

}  // namespace tavrix::designer
