// The field-table routines on a class that uses every line form and write rule.
#include "ModelTestSupport.h"

namespace tavrix::designer::test {
namespace {

// ClassType answers 47, a valid type number, because SaveToText writes that type's keyword into
// the block header; the tests construct the class directly, without the factory.
class tAllForms : public tFieldElement<tAllForms> {
public:
    // Has to run here, since the members below are constructed only after the base class; it then
    // replaces their initialisers, so Count goes from 0 to 7.
    explicit tAllForms(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tAllForms)
    int ClassType() const override { return 47; }
    static std::span<const tField<tAllForms>> Fields() {
        using E = tAllForms;
        // Row order is the order of the written lines; SearchOrder is independent of it and puts
        // blank (0) before quoted (1). The static array keeps the returned span valid after the
        // call.
        static const tField<E> fields[] = {
            {.Key = "quoted", .Form = tLineForm::Quoted, .Value = &E::Quoted,
             .Written = tWriteRule::UnlessEmptyExpression, .TextDefault = EmptyExpression, .SearchOrder = 1},
            {.Key = "blank", .Form = tLineForm::QuotedBlank, .Value = &E::Blank,
             .Written = tWriteRule::UnlessEmptyText, .SearchOrder = 0, .MaxLength = 5},
            {.Key = "glued", .Form = tLineForm::QuotedGlued, .Value = &E::Glued},
            {.Key = "file", .Form = tLineForm::FileRef, .Value = &E::File,
             .Written = tWriteRule::UnlessDefault, .TextDefault = "d", .IntDefault = 2},
            {.Key = "count", .Form = tLineForm::Int, .Value = &E::Count,
             .Written = tWriteRule::UnlessDefault, .IntDefault = 7},
            {.Key = "Mode", .Form = tLineForm::IntBlank, .Value = &E::Mode, .KeyCase = tKeyCase::Exact},
            {.Key = "flag", .Form = tLineForm::Flag, .Value = &E::Flag},
            {.Key = "raw", .Form = tLineForm::Raw, .Value = &E::Raw,
             .Written = tWriteRule::UnlessDefault, .TextDefault = "QX_Line"},
        };
        return fields;
    }
    std::string Quoted, Blank, Glued, Raw;
    tFileRef File;
    int32_t Count = 0, Mode = 0;
    bool Flag = false;
};

class FieldForms : public ModelTest {};

TEST_F(FieldForms, DefaultsAndWhatANewElementWrites) {
    tAllForms e(&main);
    EXPECT_EQ(e.Quoted, "\"\"");
    EXPECT_EQ(e.File, (tFileRef{"d", 2}));
    EXPECT_EQ(e.Count, 7);
    EXPECT_EQ(e.Raw, "QX_Line");
    // Glued and Mode carry no write rule and appear even when empty or 0, whereas a false flag
    // leaves no line.
    EXPECT_EQ(OwnLines(e), "  glued ''\r\n  Mode 0\r\n");
    // What it writes reads back: the empty glued text too.
    tAllForms again(&main);
    // Starts from another value, so the check below fails if the empty text is not really read.
    again.Glued = "x";
    EXPECT_EQ(Load(again, Block(tAllForms(&main))), 0);
    EXPECT_EQ(again.Glued, "");
}

TEST_F(FieldForms, EveryFormWritten) {
    tAllForms e(&main);
    e.Quoted = "a'b";
    e.Blank = "c\\d";
    e.Glued = "g h";
    // Only the number differs from the default {d, 2}, which is enough for the line to be written.
    e.File = {"d", 3};
    e.Count = -1;
    e.Mode = 4;
    e.Flag = true;
    e.Raw = "QX_Var";
    // Quotes and backslashes inside a value gain a backslash; a filled glued value follows its key
    // without the blank that the empty one gets.
    EXPECT_EQ(OwnLines(e),
              "  quoted='a\\'b'\r\n  blank 'c\\\\d'\r\n  glued'g h'\r\n  file='d' 3\r\n  count=-1\r\n"
              "  Mode 4\r\n  flag\r\n  raw=QX_Var\r\n");
    tAllForms back(&main);
    ASSERT_EQ(Load(back, Block(e)), 0);
    EXPECT_TRUE(FieldsEqual(back, e, tAllForms::Fields()));
}

TEST_F(FieldForms, ReadRules) {
    struct Case {
        const char* line;
        bool taken;
    } cases[] = {
        {"QUOTED='x'", true},   {"quoted 'x'", false},  {"quoted='x' y", false}, {"blank 'x'", true},
        {"blank='x'", false},   {"glued'x'", true},     {"file='n' 1", true},    {"file='n'", false},
        {"file='n' 1 2", false}, {"file='n' z", false}, {"count=3", true},       {"count 3", false},
        {"count=3x", false},    {"Mode 1", true},       {"mode 1", false},       {"FLAG", true},
        {"flag 1", false},      {"raw=v", true},        {"raw v", false},
    };
    // A fresh element for each line keeps an earlier line from influencing the next.
    for (const Case& c : cases) {
        tAllForms e(&main);
        EXPECT_EQ(e.ParseParam(Tokens(c.line)), c.taken) << c.line;
    }
    tAllForms e(&main);
    // MaxLength 5 cuts the eight letters to five; the line is still taken.
    ASSERT_TRUE(e.ParseParam(Tokens("blank 'abcdefgh'")));
    EXPECT_EQ(e.Blank, "abcde");
    // A refused number leaves the field at its default.
    EXPECT_FALSE(e.ParseParam(Tokens("count=zz")));
    EXPECT_EQ(e.Count, 7);
}

TEST_F(FieldForms, SearchFollowsTheOrderAndSkipsUnsearchedFields) {
    tAllForms e(&main);
    e.Name = "name";
    e.Glued = "hidden";
    e.Blank = "first";
    EXPECT_TRUE(e.Search("FIRST"));
    // Found in Quoted, whose default text is the two quote characters.
    EXPECT_TRUE(e.Search("\"\""));
    EXPECT_TRUE(e.Search("NAM"));
    EXPECT_FALSE(e.Search("hidden"));
    EXPECT_FALSE(e.Search(""));
}

}  // namespace
}  // namespace tavrix::designer::test
