// The rules the elements share, as tables.
#include <gtest/gtest.h>

#include "txElementRules.h"
#include "txElementsCore.h"
#include "txProjekt.h"

namespace tavrix::service {
namespace {

// Bit 31 marks a number as given; without it the whole value yields 0. A given number fills one
// byte: 0x80, the low three bits shifted up by four, and bits 8 to 11 as the low nibble. So type 1
// with plan 2 makes 0x80 + 0x10 + 0x02 = 0x92, placed at bit 16 for the destination and at bit 0
// for the origin.
TEST(CallNumberFlags, TypeAndPlanOfEachNumberCountOnlyWhenGiven) {
    struct Case { int32_t dest, orig; uint32_t flags; };
    const Case cases[] = {
        {0, 0, 0},
        {1 | (2 << 8), 1 | (2 << 8), 0},                                        // bit 31 missing
        {static_cast<int32_t>(0x80000000u | 1 | (2 << 8)), 0, 0x00920000u},     // bits 23, 20, 17
        {0, static_cast<int32_t>(0x80000000u | 1 | (2 << 8)), 0x00000092u},
        {static_cast<int32_t>(0x80000000u | 7 | (0xF << 8)), static_cast<int32_t>(0x80000000u), 0x00FF0080u},
        {static_cast<int32_t>(0x80000000u | 0xF8 | 0xF000), 0, 0x00800000u},  // other bits ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallNumberFlags(c.dest, c.orig), c.flags) << std::hex << c.dest << " " << c.orig;
}

// The reason picks the low bits and the type picks the top two, so reason 3 with type 3 is 0x0F
// joined with 0x40000000. Direct dial-in sets the top bit only when the type is 0; type 1 with it
// stays 0. The two inputs differ on wide values: a reason beyond 32 bits counts as 0, while a type
// is cut to its low half.
TEST(RedirectionMode, ReasonTypeAndDirectDialIn) {
    struct Case { int64_t reason, type; bool ddi; uint32_t mode; };
    const Case cases[] = {
        {0, 0, false, 0},          {1, 0, false, 1},           {2, 0, false, 2},
        {3, 0, false, 15},         {4, 0, false, 10},          {5, 0, false, 0},
        {-1, 0, false, 0},         {(1LL << 32) | 1, 0, false, 0},  // out of range is 0
        {1, 1, false, 1},          {1, 2, false, 0x80000001u}, {3, 3, false, 0x4000000Fu},
        {4, 4, false, 0xC000000Au}, {0, 0, true, 0x80000000u}, {0, 1, true, 0},
        {2, 2, true, 0x80000002u}, {0, (1LL << 32) | 3, false, 0x40000000u},  // low 32 bits of the type
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<uint32_t>(RedirectionMode(c.reason, c.type, c.ddi)), c.mode)
            << c.reason << " " << c.type << " " << c.ddi;
}

// Only the low half decides, and it must be above zero: 2^32 + 5 is cut to 5 and holds, while
// 0x80000000 becomes the most negative 32-bit number and does not.
TEST(ConditionHolds, LowThirtyTwoBitsReadAsSigned) {
    struct Case { int64_t value; bool holds; };
    const Case cases[] = {{0, false}, {1, true}, {-1, false}, {1LL << 32, false},
                          {(1LL << 32) + 5, true}, {0x80000000LL, false}, {0x7FFFFFFFLL, true},
                          {static_cast<int64_t>(0xFFFFFFFF00000001ULL), true}};
    for (const Case& c : cases) EXPECT_EQ(ConditionHolds(c.value), c.holds) << c.value;
}

// Going from 1 to 2 takes a slot (delta -1) and needs both a ready engine and a free slot; if
// either is missing the state stays 1 and the step fails. Going back to 1 returns the slot (+1)
// even when neither is there. From 0, 1 or 2, a request for 0 or 7 keeps the current state and
// reports a text with the value, without failing. A current state outside that range, such as 5 or
// -1, simply takes the requested value.
TEST(SpeechSlotRule, Transitions) {
    struct Case {
        int64_t current, requested;
        bool tts, ready, slotFree;
        tSpeechSlotStep step;
    };
    const Case cases[] = {
        {0, 0, false, true, true, {0, 0, false, false, 0}},
        {0, 2, false, true, true, {0, 870, true, false, 0}},
        {0, 1, true, true, true, {0, 871, true, false, 0}},
        {1, 2, false, true, true, {2, 872, false, false, -1}},
        {1, 2, true, true, true, {2, 874, false, false, -1}},
        {1, 2, false, false, true, {1, 878, false, true, 0}},
        {1, 2, true, false, true, {1, 879, false, true, 0}},
        {1, 2, false, true, false, {1, 876, false, true, 0}},
        {1, 2, true, true, false, {1, 877, false, true, 0}},
        {1, 1, false, true, true, {1, 0, false, false, 0}},
        {1, 0, false, true, true, {1, 870, true, false, 0}},
        {1, 7, true, true, true, {1, 871, true, false, 0}},
        {2, 1, false, true, true, {1, 873, false, false, +1}},
        {2, 1, true, false, false, {1, 875, false, false, +1}},
        {2, 2, false, true, true, {2, 0, false, false, 0}},
        {2, 0, false, true, true, {2, 870, true, false, 0}},
        {5, 2, false, true, true, {2, 0, false, false, 0}},
        {-1, 9, true, false, false, {9, 0, false, false, 0}},
    };
    for (const Case& c : cases) {
        const tSpeechSlotStep s = SpeechSlotRule(c.current, c.requested, c.tts, c.ready, c.slotFree);
        SCOPED_TRACE(std::to_string(c.current) + "->" + std::to_string(c.requested) + (c.tts ? " tts" : " asr"));
        EXPECT_EQ(s.Value, c.step.Value);
        EXPECT_EQ(s.Text, c.step.Text);
        EXPECT_EQ(s.ShowValue, c.step.ShowValue);
        EXPECT_EQ(s.Fail, c.step.Fail);
        EXPECT_EQ(s.SlotDelta, c.step.SlotDelta);
    }
}

// The result is padded to four digits but never cut, so a fifth digit stays visible.
TEST(HexResult, FourDigitsAtLeast) {
    EXPECT_EQ(HexResult(0x24), "$0024");
    EXPECT_EQ(HexResult(0x3400), "$3400");
    EXPECT_EQ(HexResult(0x12345), "$12345");
}

// With five tokens an entry is stored only if the name carries the upper-case (ALIAS) mark, and
// then under the rewritten name with type -1. Seven tokens add type and connection, the eighth the
// port, the ninth the kind.
TEST(StartElementDbParams, AliasBecomesOdbcOtherFiveTokenLinesChangeNothing) {
    struct Case { tTokens line; bool stored; std::string name; int32_t type; std::string conn; uint16_t port, kind; };
    const Case cases[] = {
        {{"dbparams", "=", "Kunden (ALIAS)", "anna", "geheim"}, true, "Kunden (ODBC)", -1, "", 0, 0},
        {{"dbparams", "=", "Kunden", "anna", "geheim"}, false, "Kunden", 0, "", 0, 0},
        {{"dbparams", "=", "Kunden (alias)", "anna", "geheim"}, false, "Kunden (alias)", 0, "", 0, 0},
        {{"dbparams", "=", "Db (SQL)", "anna", "geheim", "3", "srv"}, true, "Db (SQL)", 3, "srv", 0, 0},
        {{"dbparams", "=", "Db (SQL)", "anna", "geheim", "3", "srv", "5432"}, true, "Db (SQL)", 3, "srv", 5432, 0},
        {{"dbparams", "=", "Db (SQL)", "anna", "geheim", "3", "srv", "5432", "2"}, true, "Db (SQL)", 3, "srv", 5432, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line[2] + " / " + std::to_string(c.line.size()));
        // Each case gets its own project, so an entry from an earlier line cannot satisfy the
        // lookup or disturb the count.
        tProjektObj project("p\\p.trx");
        tstartelement start;
        start.Project = &project;
        // A line that stores nothing is still accepted as handled, so the return value cannot tell
        // the two outcomes apart.
        EXPECT_TRUE(start.ParseParam(c.line, tParseContext{}));
        std::string user, password, conn;
        int32_t type = 0;
        uint16_t port = 0, kind = 0;
        EXPECT_EQ(project.DBParams.GetParams(c.name, user, password, type, conn, port, kind), c.stored);
        if (!c.stored) {
            // A failed lookup alone could also mean the entry sits under another name; the count
            // rules that out.
            EXPECT_EQ(project.DBParams.Count(), 0);
            continue;
        }
        EXPECT_EQ(user, "anna");
        EXPECT_EQ(password, "geheim");
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(conn, c.conn);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST(StartElementDbParams, ThePasswordNeverAppearsInAFormatError) {
    tProjektObj project("p\\p.trx");
    tstartelement start;
    start.Project = &project;
    // The first line breaks at the type, the second at the port, so both number checks after the
    // password are reached.
    for (const tTokens& line : {tTokens{"dbparams", "=", "Db", "anna", "Secr3t", "x", "srv"},
                                tTokens{"dbparams", "=", "Db", "anna", "Secr3t", "1", "srv", "p"}}) {
        try {
            start.ParseParam(line, tParseContext{});
            // Reached only if the bad number was accepted; without it a parser that never throws
            // would pass.
            ADD_FAILURE() << "no format error";
        } catch (const tFormatError& e) {
            EXPECT_EQ(std::string(e.what()).find("Secr3t"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tavrix::service
