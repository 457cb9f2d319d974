#pragma once
// The assignment element (type 8): an ordered list of variable assignments and an optional
// file operation (deleting an announcement).
#include <string_view>
#include <vector>

#include "txelemen.h"

namespace tavrix::designer {

struct tZuweisungData {
    std::vector<std::string> Targets;  // the variables
    std::vector<std::string> Values;   // the expressions, same index
    int32_t Action = 0;                // 0 none, 1 delete the file
    int32_t FileType = 0;              // 0 announcement
    tFileRef File{EmptyExpression, 0};
    bool operator==(const tZuweisungData&) const = default;
};

class tZuweisungElement : public tFileElement, public tZuweisungData {
public:
    static constexpr int Type = 8;
    explicit tZuweisungElement(tElementHost* owner) : tFileElement(owner) {}
    TX_DESIGNER_CREATE(tZuweisungElement)
    int ClassType() const override { return Type; }

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Search(std::string_view Text) const override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;
    void AfterLoad() override;

    // Main messages of the note on the output keys of older files.
    static constexpr int MsgWarning = 73;
    static constexpr int MsgOutputMoved = 76;

protected:
    void SaveOwnLines(std::ostream& out) const override;

private:
    bool fileRead_ = false;  // while a block is read
};

}  // namespace tavrix::designer
