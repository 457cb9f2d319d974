#pragma once
// The SQL element (type 43): one of five operations on the line's SQL connection, a statement
// or a move through an earlier statement's result, tied together by a command id.
#include <span>
#include <vector>

#include "txelemen.h"

namespace tavrix::designer {

class tSQLElement : public tFieldElement<tSQLElement> {
public:
    static constexpr int Type = 43;
    explicit tSQLElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tSQLElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tSQLElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Search(std::string_view Text) const override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;
    // "<command id of the chosen operation> (SQL)"; none for an operation outside 0-4.
    std::string UsedDatabaseEntry() const override;

    // The statement's lines, each followed by CR LF.
    std::string CommandText() const;
    // The command id of operation i (0-4).
    const std::string& CmdIdOf(int i) const;

    int32_t Action = 0;  // 0 run the statement, 1 first, 2 last, 3 next, 4 previous row
    std::string CmdId0;
    std::string CmdId1;
    std::string CmdId2;
    std::string CmdId3;
    std::string CmdId4;
    std::string Timeout = "0";
    std::string ResultVar;
    std::vector<std::string> SqlCommand{EmptyExpression};
    bool VarPrefix1 = false;
    bool VarPrefix2 = false;
    bool VarPrefix3 = false;
    bool VarPrefix4 = false;
    bool VarPrefix5 = false;

protected:
    void SaveOwnLines(std::ostream& out) const override;
};

// Memo text split at CR LF, LF or CR; a break at the very end starts no further line.
std::vector<std::string> SplitMemoLines(std::string_view text);

}  // namespace tavrix::designer
