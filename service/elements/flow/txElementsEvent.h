#pragma once
// "act_event_type": lets a project reach across lines (start a project elsewhere, post an
// event, hang up, read or write another call's variables) or manage its own event timers and
// event hold-back. Everything that changes a line happens on the engine thread, so other lines
// are never changed from a worker; a folder read for a file-name list and a long evaluation
// (over copies of the variables it reads) run on the element's worker, the line waiting.
#include <cstdint>
#include <memory>
#include <string>

#include "txElement.h"
#include "txElementKit.h"

namespace tavrix::runtime {
class tVar;
struct tFolderListing;
}  // namespace tavrix::runtime

namespace tavrix::service {

class tElementLine;

class tEreignisElement : public tElement {
public:
    TX_ELEMENT_CREATE(tEreignisElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;

    enum : int32_t {
        StartProject = 0,
        SendEvent,
        DisconnectTarget,
        GetVariable,
        SetVariable,
        SetTimer,
        RemoveTimer,
        RemoveAllTimers,
        HoldEvents,
        ReleaseEvents,
    };

    int32_t Action = StartProject;
    bool Cyclic = false;
    bool ExecuteQueued = false;
    std::string AktProId = "0";
    std::string AktProStr = EmptyExpression;
    std::string AktProInt = "0";
    std::string AktProLineVar;
    std::string EvtLine = "0";
    std::string EvtId = EmptyExpression;
    std::string EvtStr = EmptyExpression;
    std::string EvtInt = "0";
    std::string DiscLine = "0";
    std::string GetVarLine = "0";
    std::string GetVarEVar;
    std::string GetVarLVar;
    std::string SetVarLine = "0";
    std::string SetVarEVar;
    std::string SetVarLExpr;
    std::string SetTimerLine = "QX_Line";
    std::string SetTimerEvt = EmptyExpression;
    std::string SetTimerName = EmptyExpression;
    std::string SetTimerTime = "0";
    std::string SetTimerString = EmptyExpression;
    std::string SetTimerInt = "0";
    std::string ResetTimerLine = "QX_Line";
    std::string ResetTimerName = EmptyExpression;
    std::string KillAllTimersLine = "QX_Line";

private:
    // Evaluations that fail the element with errWrongExpr and reason on error.
    bool Int(const std::string& expr, int32_t& value, const std::string& reason);
    bool Str(const std::string& expr, std::string& value, const std::string& reason);
    // A line id with 0 made the own line number.
    bool LineId(const std::string& expr, int32_t& id, const std::string& reason);
    // The running line an id names, or nullptr after failing (errText: the "no such line" text,
    // followed by the id when withId).
    tElementLine* Target(int32_t id, int errText, bool withId);

    void DoStartProject();
    void DoSendEvent();
    void DoDisconnect();
    void DoGetVariable();
    void DoSetVariable();
    void DoSetTimer();
    void DoRemoveTimer();
    void DoRemoveAllTimers();
    void DoHoldEvents();
    void DoReleaseEvents();

public:
    // What an assignment of the get or set action did to its variable.
    struct tAssigned {
        int Err = 0;
        int Result = 0;  // list assignments: what EvalStringListAssignment did
        std::string Detail;
        std::string Text;  // the value shown
    };

private:
    // The status line and the going on (or the error exit) of the get or set action for the
    // line id, once var holds its value.
    void Assigned(int32_t id, runtime::tVar& var, const tAssigned& a);
    // The error exit's text of the get or set action's evaluation.
    std::string EvaluationFailed(int32_t id) const;
    // The file-name list's folder read on the worker; the line waits, then OnLineEvent puts
    // the names into the variable.
    void ReadFolder(std::shared_ptr<runtime::tFolderListing> listing, int32_t id);

    kit::tWorkerHandOff worker_;
    std::shared_ptr<runtime::tFolderListing> listing_;
    int32_t listingId_ = 0;  // the other line of the list being read
};

}  // namespace tavrix::service
