// The designer's engine operations against the stand-in: arguments, the two-call size pattern,
// handles and lists the engine gets wrong.
#include <functional>

#include "AsrDialogsTestSupport.h"

namespace tavrix::designer::dialogs::test {
namespace {

using AsrOperations = AsrDialogsTest;

// Each row runs one operation, and the test compares the first call it made. For the list
// operations that is the size query, which is why their buffer is "null" and their size "0".
TEST_F(AsrOperations, EveryCallCarriesTheDatabaseAndTheUser) {
    const tAsrOps ops(ctx.AsrDatabase);
    struct Row {
        const char* entry;
        std::function<void()> call;
        std::vector<std::string> args;
    };
    // Arguments are compared as decimal texts. Contexts and Languages share one entry and differ
    // only in the third argument, "0" against "1". ErrorText is static and has no database or user
    // to pass, so its first two arguments are "0".
    const std::vector<Row> rows = {
        {"asrUsrGetInfo", [&] { (void)ops.Contexts(); }, {"201", "tavrix", "0", "null", "0"}},
        {"asrUsrGetInfo", [&] { (void)ops.Languages(); }, {"201", "tavrix", "1", "null", "0"}},
        {"asrLangGetInfo", [&] { (void)ops.Classes("Deutsch"); }, {"201", "Deutsch", "0", "null", "0"}},
        {"asrCtxCreate", [&] { ops.CreateContext("English", "General", "Neu"); },
         {"201", "tavrix", "English", "General", "Neu"}},
        {"asrCtxDelete", [&] { ops.DeleteContext("Neu"); }, {"201", "tavrix", "Neu"}},
        {"asrCtxCompileGrammar", [&] { ops.CompileGrammar("English", "/g/order.bnf", "Order"); },
         {"201", "tavrix", "English", "0", "BNF Grammar Compiler", "/g/order.bnf", "Order", "0"}},
        {"asrCtxOpen", [&] { ops.Open("Zahlen", kAsrWrite); }, {"201", "tavrix", "Zahlen", "1"}},
        {"asrRecGetErrorString", [&] { (void)tAsrOps::ErrorText(17); }, {"0", "0", "17", "buffer", "254"}},
    };
    for (const Row& r : rows) {
        // The record grows with every call, so it is emptied here to make front() the call of this
        // row.
        store->calls.clear();
        r.call();
        // This has to be an ASSERT: front() on an empty vector is undefined behaviour.
        ASSERT_FALSE(store->calls.empty()) << r.entry;
        EXPECT_EQ(store->calls.front().entry, r.entry);
        EXPECT_EQ(store->calls.front().args, r.args) << r.entry;
    }
}

TEST_F(AsrOperations, TheSecondCallGetsExactlyTheReportedSize) {
    const auto names = tAsrOps(ctx.AsrDatabase).Contexts();
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"Bestellung", "Zahlen"}));
    ASSERT_EQ(store->calls.size(), 2u);
    EXPECT_EQ(store->calls[1].args[3], "buffer");
    // The length 19 is given because a string built from the bare literal would stop at the first
    // zero: 10 + 1 for "Bestellung", 6 + 1 for "Zahlen", and 1 for the zero that ends the list.
    EXPECT_EQ(store->calls[1].args[4], std::to_string(std::string("Bestellung\0Zahlen\0\0", 19).size()));
}

TEST_F(AsrOperations, AFailingSizeQueryLeavesTheListEmptyWithoutASecondCall) {
    const tAsrOps ops(ctx.AsrDatabase);
    const int32_t handle = ops.Open("Zahlen", kAsrRead);
    ASSERT_TRUE(tAsrOps::IsHandle(handle));
    // The context is opened before the failures are set, so Words below has a real handle and
    // fails on its own size query.
    for (const char* entry : {"asrUsrGetInfo", "asrLangGetInfo", "asrCtxGetWords"}) store->sizeQueryFails[entry] = 6;
    store->calls.clear();
    // Contexts can report that it has no answer, while the other three show a failure only as an
    // empty list.
    EXPECT_FALSE(ops.Contexts());
    EXPECT_TRUE(ops.Languages().empty());
    EXPECT_TRUE(ops.Classes("Deutsch").empty());
    EXPECT_TRUE(tAsrOps::Words(handle).empty());
    EXPECT_EQ(store->calls.size(), 4u);  // one size query each
    // A failing read after a good size query gives an empty list too.
    store->sizeQueryFails.clear();
    store->readFails["asrCtxGetWords"] = 6;
    EXPECT_TRUE(tAsrOps::Words(handle).empty());
}

TEST_F(AsrOperations, OnlyHandlesAreClosedAndALockIsTold) {
    for (int32_t notOpened : {0, 8, 24, 127, 199}) tAsrOps::Close(notOpened, 1);
    EXPECT_TRUE(store->CallsOf("asrCtxClose").empty());
    store->contexts[1].locked = true;
    const tAsrOps ops(ctx.AsrDatabase);
    EXPECT_EQ(ops.Open("Zahlen", kAsrWrite), kAsrLocked);
    const int32_t reading = ops.Open("Zahlen", kAsrRead);  // a locked context still reads
    EXPECT_TRUE(tAsrOps::IsHandle(reading));
    tAsrOps::Close(reading, 0);
    EXPECT_EQ(Args("asrCtxClose"), (std::vector<std::string>{std::to_string(reading), "0"}));
    EXPECT_FALSE(tAsrOps::IsHandle(ops.Open("Gibt es nicht", kAsrRead)));
}

// An engine that fills the whole buffer without a final zero: the names end at the buffer's end
// and each is cut to 255 characters.
TEST_F(AsrOperations, AListWithoutItsZerosIsCutAtTheBuffersEnd) {
    // The stored word is 300 characters long, so the buffer is larger than the 255 a name may
    // have.
    store->contexts[0].words = {std::string(300, 'w')};
    const tAsrOps ops(ctx.AsrDatabase);
    const int32_t handle = ops.Open("Bestellung", kAsrRead);
    store->overrun = 1;
    const auto words = tAsrOps::Words(handle);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], std::string(255, 'x'));

    // sizeof gives 5, with no zero after 'd': "ab" ends at its zero, "cd" only at the length.
    const char unterminated[] = {'a', 'b', '\0', 'c', 'd'};
    EXPECT_EQ(SplitAsrNames(unterminated, sizeof unterminated), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_TRUE(SplitAsrNames(nullptr, 10).empty());
}

TEST_F(AsrOperations, InfoItemsAndWordCalls) {
    const int32_t handle = tAsrOps(ctx.AsrDatabase).Open("Bestellung", kAsrWrite);
    EXPECT_EQ(tAsrOps::Info(handle, kAsrInfoClass), "General");
    EXPECT_EQ(tAsrOps::Info(handle, kAsrInfoWordClass), "words:Bestellung");
    // The same item was answered one line earlier, so the missing value comes from the refusal and
    // not from the handle.
    store->infoFails = {5};
    EXPECT_FALSE(tAsrOps::Info(handle, kAsrInfoWordClass));
    EXPECT_EQ(tAsrOps::AddWord(handle, "c", "maybe"), 0);
    EXPECT_EQ(Args("asrCtxAddWordEx"),
              (std::vector<std::string>{std::to_string(handle), "0", "c", "maybe", "0", "0", "0", "0"}));
    // A word of 300 characters reaches the engine cut to 255.
    tAsrOps::DeleteWord(handle, std::string(300, 'k'), "maybe");
    EXPECT_EQ(Args("asrCtxDeleteWord")[1], std::string(255, 'k'));
}

TEST_F(AsrOperations, WithoutAnEngineNothingAnswers) {
    // With the engine unloaded, operations must answer with no value instead of calling into it.
    runtime::UnloadAsrEngine();
    EXPECT_FALSE(tAsrOps::Loaded());
    EXPECT_FALSE(tAsrOps(201).Contexts());
    EXPECT_FALSE(tAsrOps::ErrorText(17));
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
