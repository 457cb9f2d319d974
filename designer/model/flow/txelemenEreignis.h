#pragma once
// The cross-line event element (type 35), which acts on other lines, timers and the event
// lock, and the external event element (type 32), the entry point such events arrive at.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tEreignisElement : public tFieldElement<tEreignisElement> {
public:
    static constexpr int Type = 35;
    explicit tEreignisElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tEreignisElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tEreignisElement>> Fields();

    bool Edit(int X, int Y) override;
    // "single" is read (never written): it clears the cyclic flag.
    bool ParseParam(const tTokens& Tokens) override;
    // A one-shot timer: always the opposite of Cyclic.
    bool Single() const { return !Cyclic; }

    int32_t Action = 0;  // 0-9
    std::string AktProId = "0";
    std::string AktProLineVar;
    std::string AktProStr = EmptyExpression;
    std::string AktProInt = "0";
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
    std::string SetTimerTime = "0";
    std::string SetTimerName = EmptyExpression;
    std::string SetTimerString = EmptyExpression;
    std::string SetTimerInt = "0";
    std::string ResetTimerLine = "QX_Line";
    std::string ResetTimerName = EmptyExpression;
    std::string KillAllTimersLine = "QX_Line";
    bool Cyclic = false;
    bool EventExecute = false;
    bool Immediate = false;
};

class tExtEventElement : public tFieldElement<tExtEventElement> {
public:
    static constexpr int Type = 32;
    explicit tExtEventElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tExtEventElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tExtEventElement>> Fields();

    // An entry point: nothing links to it.
    bool AcceptsLink(int, int, bool) const override { return false; }
    bool Edit(int X, int Y) override;
    // True when another external event element of this element's list has exactly this id
    // (two empty ids are the same id).
    bool IdTaken(const std::string& id) const;
    // An id the dialog accepts: empty or one plain word (no blank, apostrophe, backslash or
    // "="). Others would still be written quoted and read back, but older readers split them.
    static bool IdAcceptable(std::string_view id) { return id.empty() || IsPlainToken(id); }

    std::string Id;
    std::string IntVar;
    std::string StrVar;
    bool DisableEvents = false;
};

}  // namespace tavrix::designer
