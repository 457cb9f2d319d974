#pragma once
// The SQL element: runs one statement of the project on the line's SQL thread, or moves through
// the result an earlier statement of the same call left, and copies the current row into
// variables on the engine thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "txElement.h"

namespace tavrix::service {

struct tSqlJobState;

// "sql_type"
class tSQLElement : public tElement {
public:
    TX_ELEMENT_CREATE(tSQLElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool TimerTick() override;
    bool OnLineEvent(uint16_t Code) override;
    int32_t Start() override;
    void Stop() override {}  // a running statement runs to its end

    int32_t Action = 0;  // 0 execute, 1 first, 2 last, 3 next, 4 previous
    std::array<std::string, 5> CmdIds{};
    std::string TimeoutExpr = "0";
    std::string ResultVar;
    std::vector<std::string> SQLCommand{EmptyExpression};
    std::array<bool, 6> VarPrefixes{};  // entries 1..5 used

    // The current run.
    bool CreateIfMissing = false;
    std::string DbName;
    bool UsePrefix = false;
    bool IsSelect = false;
    int64_t Timeout = 0;  // seconds, as evaluated; 0: the stated default
    std::string ResultText;
    int32_t ResultCode = 0;

    // Beyond a step's time-out, what the drivers' own ends of a connect or a statement are given.
    static constexpr std::chrono::seconds kDeadlineMargin{2};

private:
    void EndWait();  // the line no longer waits for the job
    static std::chrono::steady_clock::time_point EngineNow();
    int seenStep_ = 0;
    std::chrono::steady_clock::time_point stepSince_{};
    bool PrepareStatement(std::string& statement);
    bool StartJob(const std::string& statement);
    std::string CopyRow();  // the words of the first field refused, else empty
    bool commandRead_ = false;  // the first "sqlcommand" line replaces the default
    std::shared_ptr<tSqlJobState> job_;
};

}  // namespace tavrix::service
