#pragma once
// The conference element: interconnects the line's call with calls of other lines, directly or
// through named conferences the whole service shares, lists conferences and their members, and
// switches the line's speech-energy reports.
#include <cstdint>
#include <string>
#include <vector>

#include "txElementsCore.h"
#include "txRecDefLists.h"

namespace tavrix::service {

// The named conferences of the whole service (engine thread).
runtime::tKonferenzen& Conferences();

// "conference_type"
class tKonferenzElement : public tElement {
public:
    TX_ELEMENT_CREATE(tKonferenzElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;

    enum : int32_t {
        ConnectLines = 0, DisconnectLines = 1, JoinConference = 2, LeaveConference = 3,
        ListConferences = 4, ListMembers = 5, EnergyOn = 6, EnergyOff = 7,
    };
    static constexpr size_t MaxOtherLines = 240;

    int32_t Action = ConnectLines;
    std::string InstancesExpr;
    std::string MainFlagsExpr = "0";
    std::string ConnectedFlagsExpr = "3";
    std::string DiscInstancesExpr;
    std::string ConfConnNameExpr = EmptyExpression;
    std::string ConfConnMainExpr = "0";
    std::string ConfConnConnExpr = "3";
    std::string ConfDiscNameExpr = EmptyExpression;
    std::string ConfVarName;
    std::string ConfNameExpr = EmptyExpression;
    std::string ConfPartVarName;
    std::string IntervalExpr = "0";
    bool Echo1 = false;  // kept; no action uses it
    bool Echo2 = false;

private:
    bool Checks(bool showState);
    // The other lines of a list variable or an expression: their numbers and handles.
    bool OtherLines(const std::string& expr, std::vector<int32_t>& numbers, std::vector<int32_t>& handles);
    bool Flags(const std::string& expr, int text, int32_t& value);
    void Connect();
    void Disconnect();
    void Join();
    void Leave();
    void ListConferenceNames();
    void ListMemberNumbers();
    void Energy(bool on);
};

}  // namespace tavrix::service
