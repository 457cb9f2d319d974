// TAP and UCP framing and the answer readers, checked against the simulated paging centre's
// own checksums and against the worked examples of the protocols.
#include <gtest/gtest.h>

#include <string>

#include "data/PagingFrames.h"
#include "tavrix/sim/PagingCentre.h"

namespace {

using namespace zelo32::paging;

// A block runs STX, pager number, CR, text, CR, ETX, then the checksum and a closing CR. The sum
// covers STX through ETX only.
TEST(PagingFrames, TapBlockCarriesTheSevenBitSumAsThreeCharacters) {
    // STX 1 CR A CR ETX: 2+0x31+13+0x41+13+3 = 0x91.
    EXPECT_EQ(tapBlock("1", "A"), std::string("\x02" "1\rA\r\x03" "091\r"));
    // The literal is split after \x02 because a hex escape swallows the hex digits that follow it,
    // so joining it to the 1 would make another byte.
    EXPECT_EQ(tapChecksum("\x02" "1\rA\r\x03"), "091");
    // Bytes with the top bit set count only their low seven bits; the sum keeps 12 bits.
    const std::string high = "\x02" + std::string(40, '\xFF') + "\r\x03";
    // 40 bytes of 0xFF count as 0x7F each: 40 * 127 + 2 + 13 + 3 = 5098 = 0x13EA, of which 12 bits
    // leave 0x3EA.
    EXPECT_EQ(tapChecksum(high), tavrix::sim::TapChecksum(high));
    // 4 digits and 5 letters plus STX, two CRs, ETX, three checksum characters and the last CR
    // give 17.
    EXPECT_EQ(tapBlock("0171", "Hello").size(), tapBlockLength(4, 5));
    EXPECT_EQ(tapLogOn("pw"), std::string("\x1bPG1pw\r"));
}

TEST(PagingFrames, UcpFrameMatchesTheWorkedExample) {
    const std::string f = ucpFrame(0, "123", "45", "AB");
    const std::string body = "00/00035/O/30/123/45////////4142/";
    EXPECT_EQ(f, "\x02" + body + tavrix::sim::UcpChecksum(body) + "\x03");
    EXPECT_EQ(f.size(), ucpFrameLength(3, 2, 2));
    // The body up to its last slash is 33 characters and the checksum adds 2; STX and ETX stay
    // outside the count.
    EXPECT_EQ(f.size() - 2, 35u);  // the length field counts from the transaction number through the checksum
}

TEST(PagingFrames, UcpMessageBytesAreHexCodedUnsigned) {
    // 0xE4 is negative where char is signed, so coding it without going through unsigned would
    // spoil the digits.
    const std::string f = ucpFrame(98, "1", "2", "\xE4\x01");
    EXPECT_NE(f.find("/E401/"), std::string::npos) << f;
    EXPECT_EQ(f.substr(1, 3), "98/");
}

struct StepCase {
    const char* name;
    bool ucp;
    uint16_t start;
    // Built from a C string, so a row cannot carry a zero byte.
    std::string bytes;
    uint16_t end;
    int completion;  // last completion seen, -1 none
    bool ready;
};

class PagingSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(PagingSteps, ReadsTheServiceAnswer) {
    const StepCase& c = GetParam();
    uint16_t state = c.start;
    int completion = -1;
    bool ready = false, logOn = false;
    for (char b : c.bytes) {
        const Step s = c.ucp ? ucpStep(&state, static_cast<uint8_t>(b)) : tapStep(&state, static_cast<uint8_t>(b));
        // Steps without a result give -1 and must not wipe out an earlier completion.
        if (s.completion >= 0) completion = s.completion;
        if (s.sendLogOn) {
            logOn = true;
            // The test plays the sender's part here: the rest of the TAP row's bytes answer a
            // log-on that has been sent.
            state = 4;  // as when the log-on went out
        }
        ready = ready || s.ready;
    }
    EXPECT_EQ(state, c.end);
    EXPECT_EQ(completion, c.completion);
    EXPECT_EQ(ready, c.ready);
    // Only a TAP row that starts in state 1 must ask for the log-on. The idle row holds ID= too,
    // but starts in state 0.
    if (c.bytes.find("ID=") != std::string::npos && !c.ucp && c.start == 1) {
        EXPECT_TRUE(logOn);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PagingSteps,
    ::testing::Values(
        StepCase{"TapLogOnAccepted", false, 1, "\rID=\r\x06\r\x1b[p\r", 13, -1, true},
        StepCase{"TapPromptBrokenRestarts", false, 1, "IX", 1, -1, false},
        StepCase{"TapLogOnRefusedWaits", false, 4, "\r\x15\r", 4, -1, false},
        StepCase{"TapServiceHangsUpTheDialogue", false, 4, "\r\x04\r", 0, -1, false},
        StepCase{"TapGoAheadNeedsCarriageReturn", false, 9, "\x1b[px\x1b[p\r", 13, -1, true},
        StepCase{"TapMessageAccepted", false, 13, "\r\x06\r", 13, 0, false},
        StepCase{"TapMessageRefused", false, 13, "\r\x19\r", 13, 41, false},
        StepCase{"TapEscEotEotEnds", false, 13, "\x1b\x04\x04", 0, 41, false},
        StepCase{"TapEscOtherGoesBack", false, 13, "\x1bx", 13, -1, false},
        StepCase{"TapNakOfAMessageIsNoAnswer", false, 13, "\r\x15\r", 13, -1, false},
        StepCase{"TapIdleIgnores", false, 0, "ID=\r\x06\r", 0, -1, false},
        StepCase{"UcpPositive", true, 1, "\x02" "00/00020/R/30/A//1:0/7F\x03", 0, 0, false},
        StepCase{"UcpNegative", true, 1, "\x02" "00/00020/R/30/N/02//7F\x03", 0, 41, false},
        StepCase{"UcpNotAResultStartsOver", true, 1, "\x02" "00/00020/O/", 1, -1, false},
        StepCase{"UcpIdleIgnores", true, 0, "\x02" "00/00020/R/30/A//", 0, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
