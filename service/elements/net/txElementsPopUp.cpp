/*
 * Sends a text to chosen clients of the command server, or stores a sorted list of clients or
 * groups in a script variable. Start checks that pop-ups are available and picks the job by
 * Action: 0 to 3 send, 4 and 5 list. Each job first resolves its fields and fails the element if
 * one is wrong, so nothing is sent or stored before that. It then walks the clients, passing over
 * those that are logged out or have pop-ups off, and ends with a status text and the next element.
 * An exception during the walk is only reported, and the result so far is used.
 */
#include "txElementsPopUp.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "ParserVars.h"
#include "ScriptState.h"
#include "tavrix/platform/Debug.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementService.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

constexpr const char* kEndReason = "popup/start/other/noout";

struct tPopUpTextKey {
    const char* Key;
    std::string tPopUpElement::*Field;
};
// ParseParam and CopyFrom both run through this table, so a new text field needs only its entry
// here. Keys must be lower case, because ParseParam lowers the script's key before comparing.
constexpr tPopUpTextKey kPopUpTextKeys[] = {
    {"sendip", &tPopUpElement::SendIp},           {"senduser", &tPopUpElement::SendUser},
    {"sendgroup", &tPopUpElement::SendGroup},     {"sendid", &tPopUpElement::SendId},
    {"sendipmsg", &tPopUpElement::SendIpMsg},     {"sendusermsg", &tPopUpElement::SendUserMsg},
    {"sendgroupmsg", &tPopUpElement::SendGroupMsg}, {"sendidmsg", &tPopUpElement::SendIdMsg},
    {"enumaddrgroup", &tPopUpElement::EnumAddrGroup}, {"enumaddrvar", &tPopUpElement::EnumAddrVar},
    {"enumgroupvar", &tPopUpElement::EnumGroupVar}};

// Orders group names without regard to case, so a set holds "Sales" and "SALES" once, in the
// spelling that came first. The casts are needed because tolower is undefined for negative char
// values.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    }
};

bool InList(const std::vector<std::string>& list, const std::string& value) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& s) { return rt::EqualsIgnoringCase(s, value); });
}

// A client logged in and with pop-ups on (its record locked).
bool TakesPart(const kit::tPopUpClient& c) { return c.LoggedIn() && c.PopupEnabled(); }

// Every client of the service's command server; none without an engine.
void WalkClients(const std::function<void(kit::tPopUpClient&)>& fn) {
    if (kit::tElementService* service = kit::Service()) service->WalkPopUpClients(fn);
}

// The mark tells how far the job had come: the send action plus 1 before the first client, "5"
// while a client is examined, "6" with its number while it is written to, "8" and "9" for the two
// listings.
void Report(const std::exception& ex, const std::string& mark) {
    platform::debugOutput("popuperr: " + std::string(ex.what()) + " " + mark + "\n");
}

}  // namespace

// Each entry gives at least one line: "a\r\nb" gives "a" and "b", "a\n" gives "a" and an empty
// line, and an empty entry gives one empty line. No entries give no lines.
std::vector<std::string> PopUpLines(const std::vector<std::string>& entries) {
    std::vector<std::string> lines;
    for (const std::string& entry : entries) {
        std::string line;
        for (size_t i = 0; i < entry.size(); ++i) {
            const char c = entry[i];
            if (c != '\r' && c != '\n') {
                line += c;
                continue;
            }
            // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
            if (c == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') ++i;
            lines.push_back(std::move(line));
            line.clear();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// ---- Configuration ----------------------------------------------------------------------

void tPopUpElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tPopUpElement*>(Template);
    // A template of another element type passes on only the common fields.
    if (!t) return;
    Action = t->Action;
    for (const tPopUpTextKey& k : kPopUpTextKeys) this->*k.Field = t->*k.Field;
}

bool tPopUpElement::ParseParam(const tTokens& Tokens, const tParseContext& Context) {
    // The base class sees every parameter first; its answer counts whenever the key is not one of
    // this element's.
    const bool common = tElement::ParseParam(Tokens, Context);
    if (Tokens.size() != 2) return common;
    const std::string key = LowerAscii(Tokens[0]);
    if (key == "action") {
        Action = ParseInt(Tokens[1]);
        return true;
    }
    for (const tPopUpTextKey& k : kPopUpTextKeys)
        if (key == k.Key) {
            this->*k.Field = Tokens[1];
            return true;
        }
    return common;
}

// ---- Run ----------------------------------------------------------------------------------

int32_t tPopUpElement::Start() {
    // After a hang-up an element that stops on disconnect does nothing, not even the base class's
    // start.
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    kit::tElementService* engine = kit::Service();
    if (!engine || !engine->PopupEnabled()) {
        kit::Fail(*this, "errPopup", Line->Text(1035));
        return index;
    }
    switch (Action) {
    case 0:
    case 1:
    case 2:
    case 3: SendMessage(); break;
    case 4: ListClients(); break;
    case 5: ListGroups(); break;
    // An unknown action is no error: the script simply continues.
    default: kit::GoOn(*this, kEndReason); break;
    }
    return index;
}

bool tPopUpElement::Source(const std::string& field, int exprText, std::vector<std::string>& items,
                           bool& isList) {
    items.clear();
    isList = rt::IsListVarRef(field);
    if (isList) {
        {
            // The list is copied under the lock, so the caller can use it while scripts change the
            // variable. The lock is gone before Fail is called.
            rt::ScriptStateLock lock;
            if (auto* list = rt::AsListVar(Line->Variables.FindVar(field))) {
                items = list->Value;
                return true;
            }
        }
        return kit::Fail(*this, "errWrongExpr", field + ": " + std::to_string(kit::VarMissing));
    }
    std::string value;
    if (!kit::EvalStr(*Line, field, value)) return kit::Fail(*this, "errWrongExpr", Line->Text(exprText) + field);
    // An expression always gives exactly one item, even an empty one; SendMessage relies on this
    // when it calls front().
    items.push_back(value);
    return true;
}

void tPopUpElement::SendMessage() {
    // These three arrays are indexed by Action and must keep the same order: address, user, group,
    // connection number.
    static constexpr int kTargetText[] = {1024, 1036, 1025, 1037};
    const std::string* targets[] = {&SendIp, &SendUser, &SendGroup, &SendId};
    const std::string* messages[] = {&SendIpMsg, &SendUserMsg, &SendGroupMsg, &SendIdMsg};
    const auto a = static_cast<size_t>(Action);
    std::vector<std::string> target, message;
    bool targetList = false, messageList = false;
    if (!Source(*targets[a], kTargetText[a], target, targetList)) return;
    if (!Source(*messages[a], 1026, message, messageList)) return;

    // An empty list or an empty value means everybody. A list that holds one empty text does not:
    // it is compared like any other list.
    const bool toAll = targetList ? target.empty() : target.front().empty();
    const std::vector<std::string> lines = PopUpLines(message);
    const auto reaches = [&](kit::tPopUpClient& c) {
        if (toAll) return true;
        std::string own;
        switch (Action) {
        case 0: own = c.PeerAddress(); break;
        case 1: own = c.UserName(); break;
        case 2:
            // One shared group is enough, for a list as well as for a single value.
            return std::any_of(target.begin(), target.end(),
                               [&](const std::string& g) { return c.InGroup(g); });
        default: own = std::to_string(c.ClientId()); break;
        }
        // List entries match without regard to case; a single value must match exactly.
        return targetList ? InList(target, own) : own == target.front();
    };

    int count = 0;
    std::string mark = std::to_string(Action + 1);
    try {
        WalkClients([&](kit::tPopUpClient& c) {
            mark = "5";
            if (!TakesPart(c) || !reaches(c)) return;
            mark = "6 " + std::to_string(c.ClientId());
            std::vector<std::string> frame;
            frame.reserve(lines.size() + 1);
            // The head line announces how many lines follow, so a message of two lines starts with
            // "++", the address and 2. The address is the service's end of this connection, which
            // is why the frame is built anew for each client.
            frame.push_back("++ " + c.LocalAddress() + " " + std::to_string(lines.size()));
            frame.insert(frame.end(), lines.begin(), lines.end());
            ++count;
            // Handed over in one call, so that no other output gets between the head line and the
            // text.
            c.WriteLines(frame);
        });
    } catch (const std::exception& ex) {
        Report(ex, mark);
    }
    kit::StatusText(*this, 1027, std::to_string(count));
    kit::GoOn(*this, kEndReason);
}

rt::tVar* tPopUpElement::ListVar(const std::string& name) {
    rt::tVar* var = nullptr;
    const int32_t code = kit::FindTargetVar(*Line, name, kit::tVarKind::List, var);
    if (code == 0) return var;
    // A variable of the wrong kind gets a readable text; other failures show the code, and a
    // constant has its own error name.
    if (code == kit::VarOtherKind) kit::Fail(*this, "errWrongExpr", Line->Text(1029) + name);
    else
        kit::Fail(*this, code == kit::VarConstant ? "errOverwriteConst" : "errWrongExpr",
                  name + ": " + std::to_string(code));
    return nullptr;
}

void tPopUpElement::StoreList(rt::tVar* var, const std::vector<std::string>& items, int statusText) {
    {
        rt::ScriptStateLock lock;
        // The kind is tested again under the lock, since the variable was looked up earlier. When
        // PutList gives false, the status text and the step to the next element are left out.
        if (rt::AsListVar(var) && !kit::PutList(*this, var, items)) return;
    }
    kit::StatusText(*this, statusText, std::to_string(items.size()));
    kit::GoOn(*this, kEndReason);
}

void tPopUpElement::ListClients() {
    std::string group;
    if (!kit::EvalStr(*Line, EnumAddrGroup, group)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(1028) + EnumAddrGroup);
        return;
    }
    rt::tVar* var = ListVar(EnumAddrVar);
    if (!var) return;
    // The set sorts the entries as text, so connection 10 comes before connection 9.
    std::set<std::string> entries;
    try {
        WalkClients([&](kit::tPopUpClient& c) {
            // An empty group name lists the clients of all groups.
            if (!TakesPart(c) || (!group.empty() && !c.InGroup(group))) return;
            entries.insert(std::to_string(c.ClientId()) + " " + c.PeerAddress() + " " + c.UserName());
        });
    } catch (const std::exception& ex) {
        Report(ex, "8");
    }
    StoreList(var, {entries.begin(), entries.end()}, 1030);
}

void tPopUpElement::ListGroups() {
    rt::tVar* var = ListVar(EnumGroupVar);
    if (!var) return;
    std::set<std::string, NoCaseLess> groups;
    try {
        WalkClients([&](kit::tPopUpClient& c) {
            // Both iterators must come from the same container, so Groups() has to return a
            // reference and not a new list.
            if (TakesPart(c)) groups.insert(c.Groups().begin(), c.Groups().end());
        });
    } catch (const std::exception& ex) {
        Report(ex, "9");
    }
    StoreList(var, {groups.begin(), groups.end()}, 1031);
}

}  // namespace tavrix::service
