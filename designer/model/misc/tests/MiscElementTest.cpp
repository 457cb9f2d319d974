// The miscellaneous element: its block, the wait line, and the conversion of old blocks.
#include "ProjectFileSupport.h"
#include "txelemenGemischt.h"

namespace tavrix::designer::test {
namespace {

class MiscElement : public ProjectFileTest {
protected:
    // A misc element after the lines and the end of its block; refused is the first refused line.
    tGemischtElement& ReadMisc(std::initializer_list<std::string_view> lines, int* refused = nullptr) {
        // Load gets a complete block: the header line, the given lines with CRLF ends, then "end".
        // Its result is 0 when no line was refused.
        auto& e = New<tGemischtElement>(tGemischtElement::Type);
        e.Name = "Div";
        std::string block = "element 1 of x\r\n";
        for (std::string_view l : lines) block += std::string(l) + "\r\n";
        const int r = Load(e, block + "end\r\n");
        if (refused) *refused = r;
        else EXPECT_EQ(r, 0);
        // AfterLoad has to follow Load, so the tests see the element as it stands after both
        // steps.
        e.AfterLoad();
        return e;
    }
};

TEST_F(MiscElement, NewElementWritesActionAndVolume) {
    EXPECT_EQ(OwnLines(New<tGemischtElement>(tGemischtElement::Type)), Lines({"  action 0", "  volume'100'"}));
}

TEST_F(MiscElement, WaitLines) {
    struct Case {
        const char* wait;
        const char* line;
    };
    // Whole seconds go out as wait divided by 1000, so 3000 gives '3'. 2500 and formulas stay in
    // milliseconds as wait2, and 1000 gives no line. 3000000000 does not fit into 32 bits and must
    // still divide exactly.
    for (const Case& c : {Case{"3000", "  wait '3'"}, Case{"2500", "  wait2 '2500'"}, Case{"x*2", "  wait2 'x*2'"},
                          Case{"1000", ""}, Case{"3000000000", "  wait '3000000'"},
                          Case{"(abc)*1000", "  wait2 '(abc)*1000'"}}) {
        SCOPED_TRACE(c.wait);
        auto& e = New<tGemischtElement>(tGemischtElement::Type);
        e.WaitTime = c.wait;
        EXPECT_EQ(e.WaitLine(), c.line);
    }
    // Reading wait multiplies by 1000. Text that is not a number is put in parentheses first, so a
    // sum would be multiplied as a whole; wait2 is taken unchanged.
    EXPECT_EQ(ReadMisc({"  action 1", "  wait '3'"}).WaitTime, "3000");
    EXPECT_EQ(ReadMisc({"  action 1", "  wait '3000000'"}).WaitTime, "3000000000");
    EXPECT_EQ(ReadMisc({"  action 1", "  wait abc"}).WaitTime, "(abc)*1000");
    EXPECT_EQ(ReadMisc({"  action 1", "  wait2 'x*2'"}).WaitTime, "x*2");
    EXPECT_EQ(ReadMisc({"  action 1", "  volume '5'"}).Volume, "5");
}

TEST_F(MiscElement, OldBlocks) {
    // Without an action line the action follows from the other lines: a wait other than 0 gives 1,
    // but a scinaction or status line beside it gives 0.
    EXPECT_EQ(ReadMisc({"  wait 5"}).Action, 1);
    EXPECT_EQ(ReadMisc({"  wait 0"}).Action, 0);
    EXPECT_EQ(ReadMisc({"  scinaction 1", "  wait 5"}).Action, 0);
    // This check must come before the status case, which adds the one warning counted below.
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(ReadMisc({"  status '\"x\"'", "  wait 5"}).Action, 0);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].caption, "Warnung");
    // The escape \xf6 ends before the g because g is no hex digit; a following letter from a to f
    // would be drawn into it.
    EXPECT_EQ(prompts.shown[0].text,
              "Div: Es ist nur noch eine Aktion gleichzeitig m\xf6glich (Entweder WARTEN oder AUSGABE). Bitte "
              "korrigieren Sie das Projekt !");
}

TEST_F(MiscElement, FileReferencesAndSearch) {
    auto& e = New<tGemischtElement>(tGemischtElement::Type);
    // A name of two quote characters counts as no file and is not written, even with folder 2. The
    // empty name with folder 3 below is written.
    e.WavPlayFile = {"\"\"", 2};
    e.WavVolFile = {"", 3};
    e.CommentVar = "kommentar";
    EXPECT_EQ(OwnLines(e), Lines({"  action 0", "  volume'100'", "  commentvar'kommentar'", "  wavvolfile='' 3"}));
    EXPECT_FALSE(e.Search("KOMMENTAR"));
    auto copy = e.Create();
    copy->Assign(&e, true);
    e.WaitTime = "4711";
    EXPECT_TRUE(e.Search("471"));
    EXPECT_FALSE(copy->IsEqual(&e));
    copy->Assign(&e, true);
    EXPECT_TRUE(copy->IsEqual(&e));
    int refused = 0;
    ReadMisc({"  action x"}, &refused);
    EXPECT_EQ(refused, 2);
}

}  // namespace
}  // namespace tavrix::designer::test
