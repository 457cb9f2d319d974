#pragma once
// The database element (type 12): one access to a table file of the project's database folders
// or to a table reached through a named alias.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tDatenbankElement : public tFieldElement<tDatenbankElement> {
public:
    static constexpr int Type = 12;
    static constexpr size_t MaxIndexLength = 20;
    explicit tDatenbankElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tDatenbankElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tDatenbankElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;
    // "<Alias> (ODBC)" when the table is opened through an alias.
    std::string UsedDatabaseEntry() const override;

    // Between the codes and the items of the dialog's combo boxes; -1 for none.
    static int NavigateItem(int code);
    static int NavigateCode(int item);
    static int ActionItem(int code);
    static int ActionCode(int item);

    tFileRef DatabaseRef;  // folder: 0 project, 1 common database folder, 2 explicit path
    std::string Alias;
    int32_t Navigate = 0;  // dnNo .. dnNext
    int32_t Action = 1;    // daNo .. daPack
    std::string IndexName;
    std::string IntVar;

protected:
    void SaveOwnLines(std::ostream& out) const override;

private:
    void CopyTableFilesFrom(const tDatenbankElement& source) const;
};

}  // namespace tavrix::designer
