// The small model routines the dialogs use: the name inside a literal, the used flags and the
// copy of the database list.
#include <gtest/gtest.h>

#include "DesignerUtils.h"

namespace tavrix::designer {
namespace {

TEST(DesignerUtils, UnquoteStringExpression) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"abc\"", "abc"}, {"\"\"", ""}, {"\"a\"+x$", ""}, {"\"", ""}, {"abc", ""}, {"\"a\"b\"", ""}, {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(UnquoteStringExpression(in), out) << in;
}

TEST(DesignerUtils, UsedFlagsAndCopies) {
    runtime::tDBParams p;
    p.SetParams("A (SQL)", "u", "p", 7, "c", 1, 2);
    p.SetParams("B (ODBC)", "u", "p", 0, "", 0, 0);
    ClearDBParamUsed(p);
    MarkDBParamUsed(p, "B (ODBC)");
    MarkDBParamUsed(p, "b (odbc)");  // exact names only
    EXPECT_FALSE(p[0].Valid);
    EXPECT_TRUE(p[1].Valid);

    runtime::tDBParams copy;
    CopyDBParams(p, copy);
    EXPECT_TRUE(SameDBParams(p, copy));
    copy[0].Valid = true;  // the flags do not count
    EXPECT_TRUE(SameDBParams(p, copy));
    copy[0].Port = 2;
    EXPECT_FALSE(SameDBParams(p, copy));
    EXPECT_EQ(p[0].Port, 1);  // a copy, not shared
}

}  // namespace
}  // namespace tavrix::designer
