#pragma once
// The system file element (type 47): one access to a registry key or an ini file. The designer
// only stores the names and expressions; the service carries the access out.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tSysFileElement : public tFieldElement<tSysFileElement> {
public:
    static constexpr int Type = 47;
    explicit tSysFileElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tSysFileElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tSysFileElement>> Fields();

    bool Edit(int X, int Y) override;

    int32_t Action = 0;  // 0-6 registry, 7-12 ini file
    // Root indexes as stored in the file (classes root, user, machine), kept as numbers so
    // the service maps them to its own stores.
    int32_t RvrMainKey = 0;
    std::string RvrSubKey;
    std::string RvrName;
    std::string RvrVar;
    int32_t RvwMainKey = 0;
    std::string RvwSubKey;
    std::string RvwName;
    std::string RvwValue;
    int32_t RvdMainKey = 0;
    std::string RvdSubKey;
    std::string RvdName;
    int32_t RveMainKey = 0;
    std::string RveSubKey;
    std::string RveVar;
    int32_t RkcMainKey = 0;
    std::string RkcSubKey;
    int32_t RkdMainKey = 0;
    std::string RkdSubKey;
    int32_t RkeMainKey = 0;
    std::string RkeSubKey;
    std::string RkeVar;
    std::string IvrFile;
    std::string IvrSection;
    std::string IvrName;
    std::string IvrVar;
    std::string IvwFile;
    std::string IvwSection;
    std::string IvwName;
    std::string IvwValue;
    std::string IvdFile;
    std::string IvdSection;
    std::string IvdName;
    std::string IveFile;
    std::string IveSection;
    std::string IveVar;
    std::string IsdFile;
    std::string IsdSection;
    std::string IseFile;
    std::string IseVar;
};

}  // namespace tavrix::designer
