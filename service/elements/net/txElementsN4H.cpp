/*
 * Sends one telegram on a bus that several lines share and, where the action asks for an answer,
 * limits the wait for it. Start checks the bus and the address and requests the bus; Send runs at
 * once when the bus is taken, otherwise on evBusFree. Send has Data turn the parameters into
 * payload bytes and answer variables, tells the bus what to expect and then hands over the frame.
 * OnLineEvent ends the wait on a reply or a failure, TimerTick when the answer is overdue.
 * waiting_ and AnswerCountdown carry the state between these calls.
 */
#include "txElementsN4H.h"

#include "ElementRanges.h"
#include "ParserVars.h"
#include "ScriptState.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementService.h"
#include "txElementStart.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Sizes both text tables below. Start lets only actions 0 to 10 through to Send, which indexes the
// tables with Action unchecked.
constexpr int32_t kActions = 11;
constexpr int32_t kAnswerSeconds = 8;
// With the five bytes that Data puts in front, the longest text makes a payload of 64 bytes.
constexpr size_t kMaxText = 59;
// Two digits make one byte, so a free command also ends at 64 bytes.
constexpr size_t kMaxFreeDigits = 128;
// Per action: the text of a refused send, and of the status line of a sent telegram.
constexpr std::array<int, kActions> kSendFailed = {762, 766, 768, 770, 758, 774, 778, 783, 785, 787, 889};
constexpr std::array<int, kActions> kSent = {763, 767, 769, 771, 759, 775, 779, 784, 786, 788, 890};

// Ties a script key to the field it fills. ParseParam and CopyFrom walk the same tables, so a new
// parameter needs one row to be both read and copied.
struct tN4HIntKey {
    const char* Key;
    int32_t tN4HElement::*Field;
};
struct tN4HTextKey {
    const char* Key;
    std::string tN4HElement::*Field;
};
// Keys must be in lower case here, because ParseParam lowers the script's word before comparing.
constexpr tN4HIntKey kN4HIntKeys[] = {{"action", &tN4HElement::Action},
                                      {"addrtype", &tN4HElement::AddrType},
                                      {"textopts", &tN4HElement::TextOpts}};
constexpr tN4HTextKey kN4HTextKeys[] = {
    {"address", &tN4HElement::Address},   {"byteval1", &tN4HElement::ByteVal1},
    {"wordval1", &tN4HElement::WordVal1}, {"textval", &tN4HElement::TextVal},
    {"byteval2", &tN4HElement::ByteVal2}, {"wordval2", &tN4HElement::WordVal2},
    {"blinkval", &tN4HElement::BlinkVal}, {"result1", &tN4HElement::Result1},
    {"type1", &tN4HElement::Type1},       {"result2", &tN4HElement::Result2},
    {"type2", &tN4HElement::Type2},       {"formula", &tN4HElement::Formula},
    {"freecmd", &tN4HElement::FreeCmd},   {"freeresult", &tN4HElement::FreeResult},
    {"module", &tN4HElement::Module},     {"object", &tN4HElement::ObjectAddr}};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Low byte first: 0x1234 is stored as 0x34 0x12. The word values inside the payload go the other
// way round, see Data.
void Put16(tBusFrame& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Bytes 0 and 1 stay zero; the module, the destination and the source follow from byte 2, the data
// length is in byte 8 and the data starts at byte 9. Data beyond the telegram size is cut, and the
// length byte counts what is left.
tBusFrame BuildBusFrame(uint16_t module, uint16_t destination, uint16_t source,
                        const std::vector<uint8_t>& data) {
    tBusFrame f{};
    Put16(f, 2, module);
    Put16(f, 4, destination);
    Put16(f, 6, source);
    const size_t n = std::min(data.size(), kit::tElementBus::kTelegramDataSize);
    f[8] = static_cast<uint8_t>(n);
    std::copy_n(data.begin(), n, f.begin() + 9);
    return f;
}

// "1aF0" gives 0x1A 0xF0, and an empty text succeeds with no bytes. After a bad digit out still
// holds the bytes before it, so it counts only when the result is true.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// ---- Configuration ----------------------------------------------------------------------

void tN4HElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tN4HElement*>(Template);
    // A template of another element type passes on only what the base class copies.
    if (!t) return;
    for (const tN4HIntKey& k : kN4HIntKeys) this->*k.Field = t->*k.Field;
    for (const tN4HTextKey& k : kN4HTextKeys) this->*k.Field = t->*k.Field;
    // The flag stands in neither key table and has to be copied by hand.
    UseAddress = t->UseAddress;
}

// The base class sees every line first, and its verdict is returned when the key is none of ours.
// A key of this element counts as accepted even if the base did not know it.
bool tN4HElement::ParseParam(const tTokens& Tokens, const tParseContext& Context) {
    const bool common = tElement::ParseParam(Tokens, Context);
    if (Tokens.empty()) return common;
    const std::string key = LowerAscii(Tokens[0]);
    if (Tokens.size() == 1 && key == "useaddress") {
        UseAddress = true;
        return true;
    }
    if (Tokens.size() != 2) return common;
    for (const tN4HIntKey& k : kN4HIntKeys)
        if (key == k.Key) {
            this->*k.Field = ParseInt(Tokens[1]);
            return true;
        }
    for (const tN4HTextKey& k : kN4HTextKeys)
        if (key == k.Key) {
            // Kept as the script wrote it; expressions are evaluated and names looked up when the
            // element runs.
            this->*k.Field = Tokens[1];
            return true;
        }
    return common;
}

// ---- Run ----------------------------------------------------------------------------------

kit::tElementBus* tN4HElement::Bus() const {
    kit::tElementService* service = kit::Service();
    return service ? service->ElementBus() : nullptr;
}

// Ends the wait on this side even when there is no bus to leave.
void tN4HElement::LeaveBus() {
    waiting_ = false;
    AnswerCountdown = 0;
    if (kit::tElementBus* bus = Bus()) bus->Leave(*Line);
}

// For failures after the bus was taken: it is given up before the error is reported, so the other
// lines are not held up.
bool tN4HElement::FailOnBus(const char* errName, const std::string& reason) {
    LeaveBus();
    return kit::Fail(*this, errName, reason);
}

int32_t tN4HElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    // Clears what an earlier run may have left, so OnLineEvent and TimerTick do not act on an old
    // wait.
    waiting_ = false;
    AnswerCountdown = 0;
    kit::tElementService* engine = kit::Service();
    if (!engine || !engine->BusEnabled()) {
        kit::Fail(*this, "errN4H", Line->Text(852));
        return index;
    }
    kit::tElementBus* bus = Bus();
    // A missing bus counts as state 0 and is refused below, so bus may be used without a further
    // test from there on.
    const int32_t state = bus ? bus->BusState() : 0;
    if (state == 0 || state == 5 || state == 6) {
        kit::Fail(*this, "errN4H", Line->Text(789));
        return index;
    }
    int64_t address = 0;
    // Evaluated for every action, even for 10 with UseAddress, where Data later replaces
    // AddressValue. A bad address therefore fails the element before the action is looked at.
    if (!kit::EvalInt(*Line, Address, address)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(757) + Address);
        return index;
    }
    AddressValue = static_cast<int32_t>(address);
    // An unknown action moves the script on without touching the bus.
    if (Action < 0 || Action >= kActions) {
        kit::GoOn(*this, "n4h/start/other/noout");
        return index;
    }
    if (bus->TakeOrQueue(*Line)) {
        // A long evaluation of the frame's values runs again from here, not from taking the bus.
        kit::RunStep(*this, [this] { Send(); });
        return index;
    }
    // The bus is busy and the line is queued. Without this flag OnLineEvent would drop the
    // evBusFree that starts Send.
    waiting_ = true;
    Line->CurrentElement = this;
    kit::StatusText(*this, 794);
    return index;
}

// Leaves the result in Value for Data and for the status line. The range is tested on the 64-bit
// number, before the cast could wrap a huge value into the range.
bool tN4HElement::ByteOrWord(const std::string& expr, int evalText, const runtime::ranges::tElementRange& range) {
    int64_t v = 0;
    if (!kit::EvalInt(*Line, expr, v)) return FailOnBus("errWrongExpr", Line->Text(evalText) + expr);
    if (!range.Holds(v)) return FailOnBus("errWrongExpr", Line->Text(range.Text) + std::to_string(v));
    Value = static_cast<int32_t>(v);
    return true;
}

// An empty name is valid and leaves out null: that part of the answer is not wanted. Otherwise the
// variable must exist, be writable and have a permitted type, where textAllowed admits strings and
// lists alike.
bool tN4HElement::AnswerVar(const std::string& name, bool intAllowed, bool textAllowed,
                            int kindText, rt::tVar*& out) {
    out = nullptr;
    if (name.empty()) return true;
    bool isConst = false;
    {
        // Held for the lookup and the type test only; the block ends before a failure is reported.
        rt::ScriptStateLock lock;
        out = Line->Variables.GetVar(name, Line->VariableLevel(), isConst);
        if (out && !isConst && !out->IsConst) {
            const bool fits = (intAllowed && rt::AsIntVar(out)) ||
                              (textAllowed && (rt::AsStrVar(out) || rt::AsListVar(out)));
            if (fits) return true;
        }
    }
    if (!out) return FailOnBus("errWrongExpr", name + ": " + std::to_string(kit::VarMissing));
    if (isConst || out->IsConst)
        return FailOnBus("errOverwriteConst", name + ": " + std::to_string(kit::VarConstant));
    return FailOnBus("errWrongExpr", Line->Text(kindText) + name);
}

// Builds the payload for Action. On false the error has been reported and the bus left, so Send
// just returns.
bool tN4HElement::Data(std::vector<uint8_t>& data, rt::tVar*& target, rt::tVar*& var1,
                       rt::tVar*& var2) {
    // Send may run again from its beginning, so nothing of an earlier attempt may remain.
    target = var1 = var2 = nullptr;
    const auto hi = [this] { return static_cast<uint8_t>(Value >> 8); };
    const auto lo = [this] { return static_cast<uint8_t>(Value); };
    switch (Action) {
    case 0:
        if (!ByteOrWord(ByteVal1, 760, runtime::ranges::BusByte1)) return false;
        data = {0x32, lo()};
        return true;
    case 1:
        if (!ByteOrWord(WordVal1, 764, runtime::ranges::BusWord1)) return false;
        // High byte first: 0x1234 makes 0x32 0x12 0x34.
        data = {0x32, hi(), lo()};
        return true;
    case 2: data = {0x33}; return true;
    case 3: data = {0x34}; return true;
    case 4: data = {0x35}; return true;
    case 5:
        if (!ByteOrWord(ByteVal2, 772, runtime::ranges::BusByte2)) return false;
        data = {0x3B, lo()};
        return true;
    case 6:
        if (!ByteOrWord(WordVal2, 776, runtime::ranges::BusWord2)) return false;
        data = {0x3B, hi(), lo()};
        return true;
    case 7: {
        if (!kit::EvalStr(*Line, TextVal, Text)) return FailOnBus("errWrongExpr", Line->Text(780) + TextVal);
        int64_t blink = 0;
        if (!kit::EvalInt(*Line, BlinkVal, blink))
            return FailOnBus("errWrongExpr", Line->Text(781) + BlinkVal);
        if (!runtime::ranges::BusBlink.Holds(blink))
            return FailOnBus("errWrongExpr", Line->Text(runtime::ranges::BusBlink.Text) + std::to_string(blink));
        Value = static_cast<int32_t>(blink);
        // A text that is too long only gets a status message; its first 59 bytes are sent.
        if (Text.size() > kMaxText) kit::StatusText(*this, 799);
        data = {0x3B, 0xF0, static_cast<uint8_t>(TextOpts), lo(), 0};
        const size_t n = std::min(Text.size(), kMaxText);
        data.insert(data.end(), Text.begin(), Text.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    }
    case 8:
        if (Result1.empty() && Type1.empty()) return FailOnBus("errWrongExpr", Line->Text(793));
        if (!AnswerVar(Result1, true, true, 790, target)) return false;
        // The type goes into var2 here, but into var1 for action 9, where var2 takes the formula.
        // The state passed to Expect tells the two layouts apart.
        if (!AnswerVar(Type1, true, false, 790, var2)) return false;
        data = {0x36};
        return true;
    case 9:
        if (Result2.empty() && Type2.empty() && Formula.empty())
            return FailOnBus("errWrongExpr", Line->Text(793));
        if (!AnswerVar(Result2, true, true, 790, target)) return false;
        if (!AnswerVar(Type2, true, false, 790, var1)) return false;
        if (!AnswerVar(Formula, true, false, 790, var2)) return false;
        data = {0x66};
        return true;
    default: {
        if (!kit::EvalStr(*Line, FreeCmd, Text)) return FailOnBus("errWrongExpr", Line->Text(887) + FreeCmd);
        // Only the length is tested here; a character that is no hex digit is found by
        // ParseHexBytes at the end.
        if (Text.size() % 2 != 0 || Text.size() > kMaxFreeDigits)
            return FailOnBus("errN4H", Line->Text(888) + Text);
        // The two values replace the configured module and source address in the frame that Send
        // builds.
        if (UseAddress) {
            int64_t v = 0;
            if (!kit::EvalInt(*Line, Module, v)) return FailOnBus("errWrongExpr", Line->Text(1096) + Module);
            AddressValue = static_cast<int32_t>(v);
            if (!kit::EvalInt(*Line, ObjectAddr, v))
                return FailOnBus("errWrongExpr", Line->Text(1097) + ObjectAddr);
            Value = static_cast<int32_t>(v);
        }
        if (!AnswerVar(FreeResult, false, true, 896, target)) return false;
        if (!ParseHexBytes(Text, data)) return FailOnBus("errN4H", Line->Text(888) + Text);
        return true;
    }
    }
}

bool tN4HElement::Send() {
    kit::tElementBus* bus = Bus();
    if (!bus) return kit::Fail(*this, "errN4H", Line->Text(789));
    std::vector<uint8_t> data;
    rt::tVar *target = nullptr, *var1 = nullptr, *var2 = nullptr;
    if (!Data(data, target, var1, var2)) return false;

    int32_t state = 2;
    if (Action == 8) state = 3;
    else if (Action == 9) state = 4;
    else if (Action == 10 && target) state = 5;
    AnswerCountdown = state == 2 ? 0 : kAnswerSeconds;
    waiting_ = true;
    Line->CurrentElement = this;
    // Must come before bus->Send, so that a quick reply finds its state and variables in place.
    bus->Expect(state, AddressValue, target, var1, var2);

    const kit::tElementSettings& cfg = kit::Settings();
    const bool own = Action == 10 && UseAddress;
    uint16_t destination = static_cast<uint16_t>(AddressValue);
    // Address type 1 is marked by the top bit: 0x0123 goes out as 0x8123. Actions 8 and 9 send the
    // address without the mark.
    if (AddrType == 1 && Action != 8 && Action != 9) destination |= 0x8000;
    const tBusFrame frame =
        BuildBusFrame(own ? static_cast<uint16_t>(AddressValue) : cfg.BusModuleAddress(), destination,
                      own ? static_cast<uint16_t>(Value) : cfg.BusObjectAddress(), data);
    const int32_t result = bus->Send(frame.data());
    if (result < 0) {
        Line->CurrentElement = nullptr;
        return FailOnBus("errN4H", Line->Text(kSendFailed[static_cast<size_t>(Action)]) + std::to_string(result));
    }
    // The status shows the address and, where there is one, the value: address 5 with value 1
    // reads "5[1]".
    std::string values = std::to_string(AddressValue);
    if (Action == 0 || Action == 1 || Action == 5 || Action == 6)
        values += "[" + std::to_string(Value) + "]";
    else if (Action == 7 || Action == 10)
        values += "[" + Text + "]";
    kit::StatusText(*this, kSent[static_cast<size_t>(Action)], values);
    return true;
}

bool tN4HElement::OnLineEvent(uint16_t Code) {
    // An event that comes after the wait has ended is not taken.
    if (!waiting_) return false;
    switch (Code) {
    case evBusFree:
        Line->CurrentElement = nullptr;
        kit::RunStep(*this, [this] { Send(); });
        return true;
    case evBusFailed:
        waiting_ = false;
        AnswerCountdown = 0;
        Line->CurrentElement = nullptr;
        kit::Fail(*this, "errN4H", Line->Text(792));
        return true;
    case evBusReply:
        waiting_ = false;
        AnswerCountdown = 0;
        kit::StatusText(*this, 791);
        Line->CurrentElement = nullptr;
        kit::GoOn(*this, "n4h/msg/" + std::to_string(Action) + "/thread/noout");
        return false;
    case 2:
        // The caller hung up and the line leaves this element: nothing of it waits any more.
        if (StopOnDisconnect) LeaveBus();
        return false;
    default: return false;
    }
}

// A count of 8 passes seven ticks and fails on the eighth. Leaving the bus first clears waiting_,
// so a reply that comes later is ignored.
bool tN4HElement::TimerTick() {
    if (AnswerCountdown <= 0) return false;
    if (--AnswerCountdown > 0) return false;
    LeaveBus();
    Line->ThreadActive = false;
    kit::Fail(*this, "errN4H", Line->Text(867));
    return true;
}

void tN4HElement::Stop() {
    // After a reply or a failure the wait is already over, and the bus is not left a second time.
    if (waiting_) LeaveBus();
}

}  // namespace tavrix::service
