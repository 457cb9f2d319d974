#pragma once
// tN4HElement ("n4h_type"): one telegram on the home-automation bus (set, step or toggle an
// output, set a display, ask an output's state or a sensor value, or a free command), sent
// when the line gets the bus and finished by the bus's confirmation or answer.
//
// The bus is lent to one line at a time by the bus binding. The element takes it or queues for
// it, and gives it back on every way out of a run (failure, time-out, stop, the caller hanging
// up), so that no waiting line is left behind.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "txElement.h"
#include "ElementRanges.h"

namespace tavrix::runtime {
class tVar;
}

namespace tavrix::service {

namespace kit {
class tElementBus;
}

// The 78-byte record the bus library takes: module at 2, destination at 4, source object at 6
// (16 bits, little-endian), data length at 8, up to 69 data bytes from 9, the rest zero.
using tBusFrame = std::array<uint8_t, 78>;
tBusFrame BuildBusFrame(uint16_t module, uint16_t destination, uint16_t source,
                        const std::vector<uint8_t>& data);

// Pairs of hexadecimal digits as bytes; false for an odd length or a pair that is none.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& out);

class tN4HElement : public tElement {
public:
    TX_ELEMENT_CREATE(tN4HElement)

    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool TimerTick() override;
    bool OnLineEvent(uint16_t Code) override;
    int32_t Start() override;
    void Stop() override;

    int32_t Action = 0;
    int32_t AddrType = 0;
    std::string Address = "0";
    std::string ByteVal1 = "0", WordVal1 = "0", ByteVal2 = "0", WordVal2 = "0";
    std::string TextVal = EmptyExpression;
    int32_t TextOpts = 0;
    std::string BlinkVal = "100";
    std::string Result1, Type1, Result2, Type2, Formula;
    std::string FreeCmd = EmptyExpression;
    std::string FreeResult;
    std::string Module = "0", ObjectAddr = "0";
    bool UseAddress = false;

    // Of the running telegram.
    int32_t AddressValue = 0;
    int32_t Value = 0;
    std::string Text;
    int32_t AnswerCountdown = 0;

private:
    // Builds and sends the telegram on a bus this line holds; false after failing.
    bool Send();
    // The data bytes of the action; false after failing.
    bool Data(std::vector<uint8_t>& data, runtime::tVar*& target, runtime::tVar*& var1,
              runtime::tVar*& var2);
    bool ByteOrWord(const std::string& expr, int evalText, const runtime::ranges::tElementRange& range);
    // A variable for an answer: found or created; an integer one, or also a string or list
    // one when text is allowed, else kindText + name. False after failing.
    bool AnswerVar(const std::string& name, bool intAllowed, bool textAllowed, int kindText,
                   runtime::tVar*& out);
    // Gives the bus (or the queue place) back, then fails.
    bool FailOnBus(const char* errName, const std::string& reason);
    void LeaveBus();
    kit::tElementBus* Bus() const;

    bool waiting_ = false;  // queued for the bus or awaiting its confirmation or answer
};

}  // namespace tavrix::service
