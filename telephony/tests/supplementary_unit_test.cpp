// The invoke forms of the supplementary services, the interconnect parameters of the old form
// and the data path notes, and the check of received SMS units.
#include <gtest/gtest.h>

#include <string>

#include "calls/Handc20Interconnect.h"
#include "calls/Handc20Sms.h"
#include "calls/Handc20Supplementary.h"

namespace {

using namespace zelo32;

// High nibble first, two digits a byte. The expected strings below are split into adjacent
// literals so that each piece shows one element of the encoding.
std::string hex(const CapiBytes& b) {
    std::string s;
    for (uint8_t x : b) {
        static const char* d = "0123456789abcdef";
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

// A value whose bytes would all be ff gets a leading zero byte: 255 becomes 00ff and 0xFFFF
// becomes 00ffff, while 0xFFFE still fits in two bytes.
TEST(SupplementaryInvoke, IntegersTakeOneTwoOrThreeBytes) {
    EXPECT_EQ(hex(invokeInteger(0)), "00");
    EXPECT_EQ(hex(invokeInteger(254)), "fe");
    EXPECT_EQ(hex(invokeInteger(255)), "00ff");
    EXPECT_EQ(hex(invokeInteger(300)), "012c");
    EXPECT_EQ(hex(invokeInteger(0xFFFE)), "fffe");
    EXPECT_EQ(hex(invokeInteger(0xFFFF)), "00ffff");
}

TEST(SupplementaryInvoke, FacilityArrayWrapsTheInvokeWithItsId) {
    const auto a = invokeFacilityArray(0x12, invokeOperation(0x06));
    ASSERT_TRUE(a);
    // 0b counts the 11 bytes after it and 1c opens the facility element with 9 bytes. Inside, a1
    // 06 wraps the invoke id 12 and the operation 06, each as a one-byte integer.
    EXPECT_EQ(hex(*a), "0b1c0991a1060201120201" "06");
    // A component too long for the short length form is refused.
    CapiBytes big(130, 0x30);
    EXPECT_FALSE(invokeFacilityArray(1, big));
}

TEST(SupplementaryInvoke, ArgumentsOfTheInfoForms) {
    EXPECT_EQ(hex(*deflectionInvoke("123")), "02010d" "3007" "3005" "8003313233");
    ReroutingInvoke pr;
    pr.number = "45";
    pr.reason = 4;
    pr.diversionCounter = 1;
    pr.law = 0xA3;
    EXPECT_EQ(hex(*reroutingInvoke(pr)),
              "02010e" "3017" "0a0104" "3004" "80023435" "020101" "40050403" "8090a3" "a102" "8100");
    // The last number replaces the empty 8100 with a nested element three bytes longer, so the
    // outer length grows from 17 to 1a hex.
    pr.lastRerouting = "9";
    EXPECT_EQ(hex(*reroutingInvoke(pr)),
              "02010e" "301a" "0a0104" "3004" "80023435" "020101" "40050403" "8090a3" "a105" "a003" "800139");
}

TEST(SupplementaryInvoke, MessageWaitingCarriesOnlyWhatIsGiven) {
    MwiInvoke m;
    m.served = "555";
    m.basicService = 1;
    m.messages = 300;
    EXPECT_EQ(hex(*mwiInvoke(m)), "0606040085690101" "3013" "a1080a010012033535350a0101" "a2040202012c");
    // The count is written in at most two bytes, so 0x10000 yields no invoke at all.
    m.messages = 0x10000;
    EXPECT_FALSE(mwiInvoke(m));
    m.messages = 0xFFFFFFFFu;  // none
    m.status = 2;
    m.reference = 7;
    m.invocationMode = 1;
    m.time = "2401011200";
    EXPECT_EQ(hex(*mwiInvoke(m)), "0606040085690101" "302a" "a1080a010012033535350a0101"
                                  "a40c180a32343031303131323030" "a5083006020107" "0a0102" "a6030a0101");
    MwiInvoke off;
    off.activate = false;
    off.served = "555";
    off.basicService = 1;
    off.controlling = "77";
    // Zero is a given value here, not an absent one: it appears as the closing 0a0100. Switching
    // off also changes the last byte of the operation from 01 to 02.
    off.invocationMode = 0;
    EXPECT_EQ(hex(*mwiInvoke(off)),
              "0606040085690102" "3019" "a1080a010012033535350a0101" "a1070a0100120237370a0100");
}

TEST(SupplementaryInvoke, SanitisingReplacesControlAndHighBytes) {
    // The text is changed in place and keeps its length, each bad byte becoming a dot. A null
    // pointer is accepted.
    char text[] = "1\t2\x80x";
    sanitizeText(text);
    EXPECT_STREQ(text, "1.2.x");
    sanitizeText(nullptr);
}

TEST(Interconnect, DataPathsMirrorAndTheOldFormNamesOnePartner) {
    // Mirroring swaps the two lowest bits, so 1 and 2 change places while 0 and 3 stay.
    EXPECT_EQ(mirrorPath(0), 0);
    EXPECT_EQ(mirrorPath(1), 2);
    EXPECT_EQ(mirrorPath(2), 1);
    EXPECT_EQ(mirrorPath(3), 3);
    // Numbers are little-endian: a total of 11 bytes, function 1, 8 bytes of parameters, then the
    // partner 0x0101 and the path 3. The disconnect form carries the partner alone.
    EXPECT_EQ(hex(oldInterconnectConnect(0x0101, 3)), "0b01000801010000" "03000000");
    EXPECT_EQ(hex(oldInterconnectDisconnect(0x0201)), "0702000401020000");
}

TEST(SmsUnits, ReceivedUnitsAreCheckedByLengthAndChecksum) {
    struct Case {
        CapiBytes block;
        uint32_t result;
    };
    // A good unit gives its own size, the payload length plus 3, so an empty payload gives 3. Any
    // failed check gives 0.
    const Case cases[] = {
        {{0x91, 0x02, 0x41, 0x42, 0xEA}, 5},
        {{0x91, 0x02, 0x41, 0x42, 0xEB}, 0},
        {{0x91, 0x02, 0x41, 0x42}, 0},              // too short for its length byte
        {{0x91, 0x00, 0x6F}, 3},
        {{0x91}, 0},
        {{0x91, 0x02, 0x41, 0x42, 0xEA, 0x00}, 5},  // a longer block: its first unit counts
    };
    for (const Case& c : cases) EXPECT_EQ(pduResult(c.block), c.result) << hex(c.block);
}

}  // namespace
