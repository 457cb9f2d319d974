#pragma once
// The conference element (type 33): simple interconnection of lines, named conferences and
// speech-energy detection; the parameters of all eight actions are kept.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tKonferenzElement : public tFieldElement<tKonferenzElement> {
public:
    static constexpr int Type = 33;
    explicit tKonferenzElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tKonferenzElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tKonferenzElement>> Fields();
    bool Edit(int X, int Y) override;

    int32_t Action = 0;  // 0-7
    std::string Instances;
    std::string MainFlags = "0";
    std::string ConnectedFlags = "3";
    std::string DiscInstances;
    std::string ConfConnName = EmptyExpression;
    std::string ConfConnMain = "0";
    std::string ConfConnConn = "3";
    std::string ConfDiscName = EmptyExpression;
    std::string ConfVar;
    std::string ConfName = EmptyExpression;
    std::string ConfPartVar;
    std::string Intervall = "0";
    bool Echo1 = false;
    bool Echo2 = false;
};

}  // namespace tavrix::designer
