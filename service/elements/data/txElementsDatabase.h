#pragma once
// The table database element: positions the cursor of one of the call's open tables and then
// loads, stores, inserts, deletes, counts up or down, or packs. Fields pair with variables by
// name (blanks as "_"): numeric fields with integer variables, all others with "name$".
// The table's files are read and written on the line's worker while the line waits; what the
// element says and sets comes back to the engine in the order the work found it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "txElement.h"
#include "txElementKit.h"
#include "txElementsCore.h"

namespace tavrix::desktopdb {
class tDbfTable;
class DbError;
}

namespace tavrix::service {

// "database_type"
class tDatenbankElement : public tElement {
public:
    TX_ELEMENT_CREATE(tDatenbankElement)
    bool ProjectDatabase(std::string& alias, runtime::tFileRef& table) const override {
        alias = Alias;
        table = TableFile;
        return true;
    }
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool TimerTick() override;
    bool OnLineEvent(uint16_t Code) override;

    enum : uint8_t { dnNo, dnGet, dnGetNearest, dnFirst, dnLast, dnPrev, dnNext };
    enum : uint8_t { daNo, daLoad, daStore, daInsert, daDelete, daInc, daDec, daPack };

    tFileRef TableFile;  // Folder 0/1 pick a project database folder; 2 means Name holds the full path
    std::string Alias;
    uint8_t Navigate = dnNo;
    uint8_t DbAction = daLoad;
    std::string IndexName;  // "Primär-Index" (as the designer stores it): the natural order
    std::string IntVar;     // the counter field of daInc/daDec
    // The line's open table for the call (owned by the line, held by a running turn; not copied).
    std::weak_ptr<desktopdb::tDbfTable> Table;
    int32_t RetryCount = 0;
    int32_t RetryTicks = 0;

    struct tTurn;        // one turn of table work on the worker
    struct tFieldValue;  // a field of the current record as a turn read it

private:
    // Hands the table work to the worker: the element's action, or (lateEdit) the edit a locked
    // record put off and what follows it.
    void StartTurn(bool lateEdit);
    bool FailDb(std::string_view errName, int text, const desktopdb::DbError& e, const std::string& table);
    // What the turn found, given to the paired variables.
    bool LoadFields(const std::vector<tFieldValue>& values, const std::optional<desktopdb::DbError>& failed,
                    const std::string& table);
    bool CounterChanged(int64_t value, int64_t delta);
    // A record another table object holds: tried again on the next tick, at most five times
    // in all when late.
    bool PutOff(const std::string& refusal, bool late);

    kit::tWorkerHandOff worker_;
    std::shared_ptr<tTurn> turn_;
};

// The name of the variable a field pairs with: blanks as "_", "$" added for text fields.
std::string FieldVarName(const std::string& field, bool integer);

// Why the table layer refused, in German, with the file and the reason the system gave; table
// stands for a table the fault does not name.
std::string DbRefusal(const desktopdb::DbError& e, const std::string& table);

// The folder an alias names (the service setting "Software\Morvane\TavrixServer\Aliases",
// value = the alias, data = the folder as stored); "" when it names none.
std::string AliasFolder(const std::string& alias);

}  // namespace tavrix::service
