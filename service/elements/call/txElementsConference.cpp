// Run time of the conference element. Everything runs at once on the engine thread, which owns
// the service's conference list; the element never waits for an event.
#include "txElementsConference.h"

#include "ParserVars.h"
#include "ScriptState.h"
#include "TxparseVars.h"
#include "oisdn32Entries.h"
#include "txElementKit.h"
#include "txElementsTransfer.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

using kit::Low32;

// Builds the text for status lines: 1, 2 and 5 become "1, 2, 5", and an empty list becomes an
// empty text.
std::string Joined(const std::vector<int32_t>& numbers) {
    std::string s;
    for (int32_t n : numbers) s += (s.empty() ? "" : ", ") + std::to_string(n);
    return s;
}

// Without a service the count is 0, so OtherLines refuses every number and HandleOf is not reached
// from there.
int32_t LineCount() {
    kit::tElementService* service = kit::Service();
    return service ? service->NumberOfLines() : 0;
}

// Expects a running service and a valid line number, counted from 1. OtherLines checks the range
// before calling; Join and Leave pass numbers that lines entered when they joined.
int32_t HandleOf(int32_t lineNumber) {
    return kit::Service()->LineByNumber(static_cast<uint32_t>(lineNumber))->Handle;
}

}  // namespace

// The one list shared by all conference elements, created on first use. It has no lock of its own
// here and relies on being used from the engine thread.
rt::tKonferenzen& Conferences() {
    static rt::tKonferenzen conferences;
    return conferences;
}

// Takes over the parsed settings. With a template of another type only the base part is copied.
void tKonferenzElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tKonferenzElement*>(Template);
    if (!t) return;
    Action = t->Action;
    InstancesExpr = t->InstancesExpr;
    MainFlagsExpr = t->MainFlagsExpr;
    ConnectedFlagsExpr = t->ConnectedFlagsExpr;
    DiscInstancesExpr = t->DiscInstancesExpr;
    ConfConnNameExpr = t->ConfConnNameExpr;
    ConfConnMainExpr = t->ConfConnMainExpr;
    ConfConnConnExpr = t->ConfConnConnExpr;
    ConfDiscNameExpr = t->ConfDiscNameExpr;
    ConfVarName = t->ConfVarName;
    ConfNameExpr = t->ConfNameExpr;
    ConfPartVarName = t->ConfPartVarName;
    IntervalExpr = t->IntervalExpr;
    Echo1 = t->Echo1;
    Echo2 = t->Echo2;
}

// Lines with one token are switches and lines with two are settings; anything else is refused.
// Expressions are kept as text and evaluated only when the action runs.
bool tKonferenzElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 1) {
        if (key == "echo1") return Echo1 = true, true;
        if (key == "echo2") return Echo2 = true, true;
        return false;
    }
    if (t.size() != 2) return false;
    if (key == "action") {
        Action = ParseInt(t[1]);
        // Relies on the order of the action values: those below ListConferences need a live call,
        // so Start skips them after a hang-up. Listing and energy actions do not set this flag. A
        // new action has to be placed with this in mind.
        if (Action < ListConferences) StopOnDisconnect = true;
        return true;
    }
    // Maps each key to the member that stores its text, so a new text setting needs only a row
    // here and a line in CopyFrom.
    static const std::pair<const char*, std::string tKonferenzElement::*> kTexts[] = {
        {"instances", &tKonferenzElement::InstancesExpr},
        {"mainflags", &tKonferenzElement::MainFlagsExpr},
        {"connectedflags", &tKonferenzElement::ConnectedFlagsExpr},
        {"discinstances", &tKonferenzElement::DiscInstancesExpr},
        {"confconnname", &tKonferenzElement::ConfConnNameExpr},
        {"confconnmain", &tKonferenzElement::ConfConnMainExpr},
        {"confconnconn", &tKonferenzElement::ConfConnConnExpr},
        {"confdiscname", &tKonferenzElement::ConfDiscNameExpr},
        {"confvar", &tKonferenzElement::ConfVarName},
        {"confname", &tKonferenzElement::ConfNameExpr},
        {"confpartvar", &tKonferenzElement::ConfPartVarName},
        {"intervall", &tKonferenzElement::IntervalExpr},
    };
    for (const auto& [name, field] : kTexts)
        if (key == name) {
            this->*field = t[1];
            return true;
        }
    return false;
}

int32_t tKonferenzElement::Start() {
    // After a hang-up an element with the flag set returns without doing anything and without
    // taking an exit.
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    switch (Action) {
    case ConnectLines: Connect(); break;
    case DisconnectLines: Disconnect(); break;
    case JoinConference: Join(); break;
    case LeaveConference: Leave(); break;
    case ListConferences: ListConferenceNames(); break;
    case ListMembers: ListMemberNumbers(); break;
    case EnergyOn: Energy(true); break;
    case EnergyOff: Energy(false); break;
    default: kit::WrongAction(*this, Action); break;
    }
    return index;
}

// The conditions shared by connecting, disconnecting, joining and leaving. On failure the error
// exit has already been taken, so callers simply return.
bool tKonferenzElement::Checks(bool showState) {
    if (Line->LineState() != lsConnected)
        return kit::Fail(*this, "errLineStatus",
                         Line->Text(126) + (showState ? ": " + std::to_string(Line->LineState()) : std::string()));
    // The line must be able to switch channels together, otherwise the cross-connect calls below
    // have nothing to work with.
    if ((LineCapabilities(*Line) & ZELO32_CAP_SWITCH) == 0)
        return kit::Fail(*this, "errCapsMissing", Line->Text(345));
    return true;
}

// The text index tells the user which of the two flag expressions was wrong. The result is cut to
// its low 32 bits.
bool tKonferenzElement::Flags(const std::string& expr, int text, int32_t& value) {
    int64_t v = 0;
    if (!kit::EvalInt(*Line, expr, v)) return kit::Fail(*this, "errWrongExpr", Line->Text(text));
    value = Low32(v);
    return true;
}

// Turns an expression into line numbers for the status text and handles for the library, in the
// same order. The expression is either a list variable with one number per item or a single
// integer.
bool tKonferenzElement::OtherLines(const std::string& expr, std::vector<int32_t>& numbers,
                                   std::vector<int32_t>& handles) {
    std::vector<int64_t> values;
    if (rt::IsListVarName(expr)) {
        std::vector<std::string> items;
        // Keeps the true size even when nothing is copied, so the refusal can name it. For an
        // unknown variable it stays 0, and the empty result is refused at the end.
        size_t listed = 0;
        {
            // The lock covers only the lookup and the copy. The items are converted afterwards,
            // without holding up others who need the script state.
            rt::ScriptStateLock lock;
            if (rt::tStrLstVar* list = rt::AsListVar(Line->Variables.FindVar(expr))) {
                listed = list->Value.size();
                // A list longer than a conference takes is refused without being copied.
                if (listed <= MaxOtherLines) items.assign(list->Value.begin(), list->Value.end());
            }
        }
        if (listed > MaxOtherLines)
            return kit::Fail(*this, "errWrongInput", Line->Text(860) + std::to_string(listed));
        // An item that is not a number stops the whole action; the message names its position,
        // counted from 0, and its text.
        for (size_t i = 0; i < items.size(); ++i) {
            try {
                values.push_back(ParseInt(items[i]));
            } catch (const tFormatError&) {
                return kit::Fail(*this, "errWrongLine",
                                 Line->Text(347) + ": " + std::to_string(i) + " = " + items[i]);
            }
        }
    } else {
        int64_t v = 0;
        if (!kit::EvalInt(*Line, expr, v)) return kit::Fail(*this, "errWrongExpr", Line->Text(340));
        values.push_back(v);
    }
    const int32_t lines = LineCount();
    for (int64_t v : values) {
        const auto number = static_cast<uint16_t>(static_cast<uint64_t>(v));
        // A number whose line part is 0 names no line.
        if (number == 0 || number > lines)
            return kit::Fail(*this, "errWrongLine", Line->Text(343) + ": " + std::to_string(v));
        numbers.push_back(number);
        handles.push_back(HandleOf(number));
    }
    if (numbers.empty()) return kit::Fail(*this, "errWrongLine", Line->Text(346));
    return true;
}

// The checks run in order and stop at the first failure, so one error exit at most is taken and
// nothing is connected before all input is valid.
void tKonferenzElement::Connect() {
    int32_t main = 0, connected = 0;
    std::vector<int32_t> numbers, handles;
    if (!Checks(false) || !Flags(MainFlagsExpr, 341, main) || !Flags(ConnectedFlagsExpr, 342, connected) ||
        !OtherLines(InstancesExpr, numbers, handles))
        return;
    Status(Name + ": " + Line->Text(339) + ": " + Joined(numbers) + " (" + std::to_string(main) + "/" +
           std::to_string(connected) + ")");
    std::vector<int32_t> pairs;
    // The library takes handle and flags alternately. Two lines with flags 3 give {h1, 3, h2, 3},
    // and the count passed is 2, the number of pairs and not of values.
    for (int32_t h : handles) pairs.insert(pairs.end(), {h, connected});
    const int32_t r = rt::ZELO32_CROSS_CONNECT2(Line->Handle, pairs.data(), static_cast<int32_t>(handles.size()), main);
    Line->LastResult = r;
    if (r != 0) return (void)kit::Fail(*this, "errCrossConnect", Line->Text(344) + " " + kit::HexDigits(r, 4));
    kit::GoOn(*this, "conf/start/connect/no_out");
}

void tKonferenzElement::Disconnect() {
    std::vector<int32_t> numbers, handles;
    if (!Checks(false) || !OtherLines(DiscInstancesExpr, numbers, handles)) return;
    Status(Name + ": " + Line->Text(647) + ": " + Joined(numbers));
    // Separating needs no flags, so here the handles are passed on their own.
    const int32_t r = rt::ZELO32_CROSS_DISCONNECT2(Line->Handle, handles.data(), static_cast<int32_t>(handles.size()));
    Line->LastResult = r;
    if (r != 0) return (void)kit::Fail(*this, "errCrossConnect", Line->Text(344) + " " + kit::HexDigits(r, 4));
    kit::GoOn(*this, "conf/start/disconnect/no_out");
}

// Enters the line in the named conference and then connects it to every member already there. The
// entry comes first because it supplies the list of the others.
void tKonferenzElement::Join() {
    if (Echo2) {
        const int32_t r = rt::ZELO32_ECHO_CANCEL(Line->Handle, 1, 8, 0, 0);
        Line->LastResult = r;
        // A failed echo canceller is reported but does not stop the join. Success is remembered on
        // the line so that Leave can switch it off again.
        if (r != 0) Status(Name + Line->Text(840) + kit::HexDigits(r, 4));
        else Line->EchoCancelOn = true;
    }
    int32_t main = 0, member = 0;
    std::string name;
    if (!Checks(true) || !Flags(ConfConnMainExpr, 341, main) || !Flags(ConfConnConnExpr, 342, member)) return;
    if (!kit::EvalStr(*Line, ConfConnNameExpr, name))
        return (void)kit::Fail(*this, "errWrongExpr", Line->Text(648) + ConfConnNameExpr);
    // Stores the member's two low flag bits swapped, on top of the main flags. With main 0, a
    // member value of 1 is stored as 2, 2 as 1 and 3 stays 3.
    const int32_t mode = main | ((member & 1) << 1) | ((member & 2) >> 1);
    std::vector<rt::tKonfMember> others;
    // LineIndex counts from 0 and the list from 1. The result is the number of other members, or
    // negative when the line was not entered; -2 stands for a refused name.
    const int count = Conferences().Join(name, Line->LineIndex + 1, mode, others);
    if (count == -2) return (void)kit::Fail(*this, "errWrongInput", Conferences().NewRefusal(name));
    if (count < 0) {
        // The conference is full: nothing was recorded.
        return (void)kit::Fail(*this, "errWrongInput",
                               Line->Text(860) + std::to_string(rt::tKonfEntry::MaxMembers + 1));
    }
    Line->InConference = true;
    const std::string shown = ": " + name + " (" + std::to_string(main) + "/" + std::to_string(member) + ")";
    // The first member has nobody to be connected to, so the element goes on without a library
    // call.
    if (count < 1) {
        Status(Name + ": " + Line->Text(650) + shown);
        kit::GoOn(*this, "conf/start/addconf/no_out");
        return;
    }
    std::vector<int32_t> pairs;
    // The higher bits come from the other member's stored mode; each of the two low bits survives
    // only if both sides have it. A stored mode of 7 and a member value of 1 give 4 | 1 = 5.
    // Because stored bits are swapped, a stored 2 meets a member value of 2, not 1.
    for (const rt::tKonfMember& m : others)
        pairs.insert(pairs.end(), {HandleOf(m.LineNumber), (m.Mode & ~3) | (m.Mode & member & 3)});
    Status(Name + ": " + Line->Text(649) + shown);
    const int32_t r = rt::ZELO32_CROSS_CONNECT2(Line->Handle, pairs.data(), static_cast<int32_t>(others.size()), main);
    Line->LastResult = r;
    if (r != 0) return (void)kit::Fail(*this, "errCrossConnect", Line->Text(344) + " " + kit::HexDigits(r, 4));
    kit::GoOn(*this, "conf/start/addconf/no_out");
}

// Removes the line from the conference and separates it from those who remain, whose numbers the
// list returns.
void tKonferenzElement::Leave() {
    if (!Checks(false)) return;
    std::string name;
    if (!kit::EvalStr(*Line, ConfDiscNameExpr, name))
        return (void)kit::Fail(*this, "errWrongExpr", Line->Text(648) + ConfDiscNameExpr);
    std::vector<int32_t> others;
    const int count = Conferences().Leave(name, Line->LineIndex + 1, others);
    // A negative count is not treated as an error: it gives a status line and the element still
    // goes on. With 0 nobody remains, so there is nothing to separate.
    if (count < 0) {
        Status(Name + ": " + Line->Text(653) + ": " + name);
    } else if (count == 0) {
        Status(Name + ": " + Line->Text(652) + ": " + name);
    } else {
        std::vector<int32_t> handles;
        for (int32_t n : others) handles.push_back(HandleOf(n));
        Status(Name + ": " + Line->Text(651) + ": " + name);
        const int32_t r = rt::ZELO32_CROSS_DISCONNECT2(Line->Handle, handles.data(), static_cast<int32_t>(handles.size()));
        Line->LastResult = r;
        if (r != 0) return (void)kit::Fail(*this, "errCrossConnect", Line->Text(344) + " " + kit::HexDigits(r, 4));
    }
    // Undoes what Join switched on, and only if it succeeded there. The flag is cleared whatever
    // the library answers.
    if (Line->EchoCancelOn) {
        Line->LastResult = rt::ZELO32_ECHO_CANCEL(Line->Handle, 0, 0, 0, 0);
        Line->EchoCancelOn = false;
    }
    kit::GoOn(*this, "conf/start/delconf/no_out");
}

void tKonferenzElement::ListConferenceNames() {
    // The setting must be a reference to a list variable; it is checked before the variable is
    // looked up.
    if (!rt::IsListVarRef(ConfVarName))
        return (void)kit::Fail(*this, "errWrongExpr", Line->Text(654) + ConfVarName);
    rt::tVar* var = kit::TargetVar(*this, ConfVarName, kit::tVarKind::List);
    if (!var) return;
    std::string names;
    {
        // Held while the names are collected and appended, because the target list is script state
        // that others may use at the same time. The status line is written after the lock is
        // released.
        rt::ScriptStateLock lock;
        std::vector<std::string> items;
        for (int i = 0; i < Conferences().Count(); ++i) {
            const std::string& n = Conferences().Items(i).Name;
            items.push_back(n);
            names += (names.empty() ? "" : ", ") + n;
        }
        if (!kit::AppendList(*this, var, items)) return;
    }
    // With no conferences the text shows "<keine>", and the element still goes on.
    Status(Name + Line->Text(655) + (names.empty() ? std::string("<keine>") : names));
    kit::GoOn(*this, "conf/start/enumconfs/no_out");
}

void tKonferenzElement::ListMemberNumbers() {
    std::string name;
    if (!kit::EvalStr(*Line, ConfNameExpr, name))
        return (void)kit::Fail(*this, "errWrongExpr", Line->Text(656) + ConfNameExpr);
    if (!rt::IsListVarRef(ConfPartVarName))
        return (void)kit::Fail(*this, "errWrongExpr", Line->Text(654) + ConfPartVarName);
    rt::tVar* var = kit::TargetVar(*this, ConfPartVarName, kit::tVarKind::List);
    if (!var) return;
    const rt::tKonfEntry* found = nullptr;
    // Stops at the first exact match, including upper and lower case. The pointer refers into the
    // shared list and is used only within this call.
    for (int i = 0; i < Conferences().Count() && !found; ++i)
        if (Conferences().Items(i).Name == name) found = &Conferences().Items(i);
    if (!found) {
        // An unknown conference is no error: the variable is left as it was and the element goes
        // on.
        Status(Name + Line->Text(657) + name);
    } else {
        std::vector<int32_t> numbers;
        {
            rt::ScriptStateLock lock;
            std::vector<std::string> items;
            // Each number is collected twice, as an integer for the status line and as text for
            // the variable.
            for (int m = 0; m < found->Count; ++m) {
                numbers.push_back(found->Members[m].LineNumber);
                items.push_back(std::to_string(found->Members[m].LineNumber));
            }
            if (!kit::AppendList(*this, var, items)) return;
        }
        Status(Name + Line->Text(658) + name + ":" + Joined(numbers));
    }
    kit::GoOn(*this, "conf/start/enumparts/no_out");
}

// Switches the energy messages of the line on or off. Passing no callback is what switches them
// off, and in that case the interval expression is not evaluated.
void tKonferenzElement::Energy(bool on) {
    if (!on) {
        const int32_t r = rt::ZELO32_ON_ENERGY(Line->Handle, nullptr, 0);
        Line->LastResult = r;
        if (r != 0) return (void)kit::Fail(*this, "errMiscZelo32", Line->Text(1118) + kit::HexDigits(r, 4));
        Status(Name + Line->Text(1116));
        kit::GoOn(*this, "conf/start/energyoff/no_out");
        return;
    }
    int64_t interval = 0;
    if (!kit::EvalInt(*Line, IntervalExpr, interval))
        return (void)kit::Fail(*this, "errWrongExpr", Line->Text(1114) + IntervalExpr);
    const int32_t r = rt::ZELO32_ON_ENERGY(Line->Handle, rt::tOISDN::EnergyProc, Low32(interval));
    Line->LastResult = r;
    if (r != 0) return (void)kit::Fail(*this, "errMiscZelo32", Line->Text(1117) + kit::HexDigits(r, 4));
    // Shows the interval after the cut to 32 bits, which is the value the library was given.
    Status(Name + Line->Text(1115) + std::to_string(Low32(interval)));
    kit::GoOn(*this, "conf/start/energyon/no_out");
}

}  // namespace tavrix::service
