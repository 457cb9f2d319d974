// The element base: escapes, geometry and hit tests, links, the common lines, copy, compare
// and search.
#include "ModelTestSupport.h"
#include "txelemenCore.h"

namespace tavrix::designer::test {
namespace {

// ---- Escapes --------------------------------------------------------------------------------

TEST(ProjectStrings, EscapeTouchesOnlyQuotesAndBackslashes) {
    // The value is written between single quotes, so only the quote and the backslash would be
    // misread. Double quotes, blanks, the equals sign and bytes above 127 pass through unchanged.
    EXPECT_EQ(runtime::EscapeProjectString("It's"), "It\\'s");
    EXPECT_EQ(runtime::EscapeProjectString("a\\b"), "a\\\\b");
    EXPECT_EQ(runtime::EscapeProjectString(" =\"\xFC"), " =\"\xFC");
}

TEST(ProjectStrings, QuotedValueReadsBackWithTheRuntimeTokenizer) {
    // Values the tokenizer could split or cut short: blanks and an equals sign inside, quotes at
    // the edges, and a backslash at the end, which would escape the closing quote if written raw.
    const std::string values[] = {"It's",       "a\\b",        "x = y",      "  two  blanks ", "''",
                                  "\"quoted\"", "M\xFCller \xC4", "trailing\\", "\\'\\",           ""};
    for (const std::string& v : values) {
        const tTokens t = ModelTest::Tokens("  key='" + QuotedValue(v) + "'");
        // Key, equals sign and value. The value stays one token whatever it contains, and an empty
        // one still counts as the third.
        ASSERT_EQ(t.size(), 3u) << v;
        EXPECT_EQ(t[2], v);
    }
}

// With escapes switched off, both backslashes in the quoted text are kept; with them on, the pair
// would be read as one.
TEST(ProjectStrings, WithoutEscapesADoubledBackslashStays) {
    const tTokens t = ModelTest::Tokens("  name='a\\\\b'", false);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2], "a\\\\b");
}

// ---- Geometry and hit tests ------------------------------------------------------------------

class Geometry : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The geometry tests calculate from this corner: the picture covers 100 to 150 in both
        // directions. The second element is far enough away to serve only as a link target.
        e = &New(1, 100, 100);
        other = &New(1, 300, 300);
    }
    tFileElement* e = nullptr;
    tFileElement* other = nullptr;
};

// Both edges count as inside, so 100 and 150 hit while 99 and 151 miss.
TEST_F(Geometry, PictureBoxIncludesBothEdges) {
    EXPECT_TRUE(e->HitTest(150, 150));
    EXPECT_TRUE(e->HitTest(100, 100));
    EXPECT_FALSE(e->HitTest(151, 150));
    EXPECT_FALSE(e->HitTest(150, 99));
    EXPECT_TRUE(e->AcceptsLink(125, 125, true));
}

// The connectors are 12 by 12 and lines start at their centre. The goto connector is centred under
// the picture, 100 + (50 - 12) / 2 = 119, and its line starts at 119 + 6 = 125. The error
// connector has its corner halfway down the right edge, (150, 125), and its line starts at (156,
// 131).
TEST_F(Geometry, ConnectionPoints) {
    EXPECT_EQ(e->GotoConnectorTopLeft(), (tPoint{119, 166}));
    EXPECT_EQ(e->GotoConnectionStart(), (tPoint{125, 172}));
    EXPECT_EQ(e->ErrorConnectorTopLeft(), (tPoint{150, 125}));
    EXPECT_EQ(e->ErrorGotoConnectionStart(), (tPoint{156, 131}));
    EXPECT_EQ(e->InputPoint(), (tPoint{125, 100}));
}

// The box runs from the connector's corner to corner + 12 with both ends included: 119 to 131
// across and 166 to 178 down.
TEST_F(Geometry, GotoOutputHitBox) {
    EXPECT_EQ(e->HitTestOutput(119, 166, false), 1);
    EXPECT_EQ(e->HitTestOutput(131, 178, false), 1);
    EXPECT_EQ(e->HitTestOutput(118, 166, false), 0);
    EXPECT_EQ(e->HitTestOutput(119, 179, false), 0);
    EXPECT_FALSE(e->ErrorOutputHit);
}

// SetLink isn't told which output is meant; it goes by ErrorOutputHit from the last hit test. The
// hit test must therefore come directly before it, and a hit on the goto output has to reset the
// flag, or the next link would go to the wrong output.
TEST_F(Geometry, ErrorOutputHitMakesTheNextLinkAnErrorLink) {
    EXPECT_EQ(e->HitTestOutput(162, 137, false), 1);
    // This point also lies on the picture's right edge, but the output still answers.
    EXPECT_EQ(e->HitTestOutput(150, 125, false), 1);
    EXPECT_TRUE(e->ErrorOutputHit);
    e->SetLink(other);
    EXPECT_EQ(e->ErrorElement, other);
    EXPECT_EQ(e->NextElement, nullptr);
    EXPECT_EQ(e->HitTestOutput(119, 166, false), 1);  // the goto output clears the flag
    EXPECT_FALSE(e->ErrorOutputHit);
    e->SetLink(other);
    EXPECT_EQ(e->NextElement, other);
}

// The hit test answers 2 for a connected output, 1 for a free one and 0 for a miss. With true it
// also removes the link, but answers the state from before: the second call still says 2 and only
// the third says 1.
TEST_F(Geometry, UnlinkAnswersConnectedThenUnconnected) {
    e->NextElement = other;
    e->ErrorElement = other;
    for (tPoint p : {tPoint{125, 170}, tPoint{155, 130}}) {
        EXPECT_EQ(e->HitTestOutput(p.X, p.Y, false), 2);
        EXPECT_EQ(e->HitTestOutput(p.X, p.Y, true), 2);
        EXPECT_EQ(e->HitTestOutput(p.X, p.Y, true), 1);
    }
    EXPECT_EQ(e->NextElement, nullptr);
    EXPECT_EQ(e->ErrorElement, nullptr);
}

// Unlike the hit test, a rectangle that merely touches an edge or corner does not count; the areas
// have to overlap. One that encloses the whole picture does.
TEST_F(Geometry, IntersectsRect) {
    EXPECT_TRUE(e->IntersectsRect({140, 140, 200, 200}));
    EXPECT_TRUE(e->IntersectsRect({0, 0, 500, 500}));
    EXPECT_FALSE(e->IntersectsRect({150, 100, 200, 150}));  // touching the right edge
    EXPECT_FALSE(e->IntersectsRect({0, 0, 100, 100}));      // touching the top-left corner
    EXPECT_FALSE(e->IntersectsRect({200, 200, 300, 300}));
}

TEST_F(Geometry, HintTargetOfEitherOutput) {
    e->NextElement = other;
    EXPECT_TRUE(e->HintTargetAt(125, 170, true));
    EXPECT_EQ(e->HintTarget, other);
    EXPECT_FALSE(e->HintTargetAt(125, 170, false));
    // No error link is set here, so the hit is reported with an empty target, which replaces the
    // one stored before.
    EXPECT_TRUE(e->HintTargetAt(155, 130, false));  // the error output answers whatever Store
    EXPECT_EQ(e->HintTarget, nullptr);
    EXPECT_FALSE(e->HintTargetAt(10, 10, true));
}

// ---- Links ----------------------------------------------------------------------------------

class Links : public ModelTest {};

// Numbers in the file count from 1, so with five elements 1 to 5 are valid and "goto 5" means
// list[4]. Other numbers are no error: the line is taken, ResolveLinks still answers true and the
// link stays empty.
TEST_F(Links, GotoNumbersOutsideTheListLeaveTheElementUnconnected) {
    for (int i = 0; i < 5; ++i) New(1);
    tFileElement& e = list[0];
    for (const char* line : {"goto 0", "goto 9", "errorgoto 0", "errorgoto 6"}) {
        ASSERT_TRUE(e.ParseParam(Tokens(line))) << line;
        EXPECT_TRUE(e.ResolveLinks());
        EXPECT_EQ(e.NextElement, nullptr) << line;
        EXPECT_EQ(e.ErrorElement, nullptr) << line;
    }
    ASSERT_TRUE(e.ParseParam(Tokens("goto 5")));
    // Element 1 is e itself; an element may link to itself.
    ASSERT_TRUE(e.ParseParam(Tokens("errorgoto 1")));
    e.ResolveLinks();
    EXPECT_EQ(e.NextElement, &list[4]);
    EXPECT_EQ(e.ErrorElement, &list[0]);
}

TEST_F(Links, RemapRedirectsBothLinksOfOnePair) {
    tFileElement& e = New(1);
    tFileElement& target = New(1);
    tFileElement& copy = New(1);
    e.NextElement = &target;
    e.ErrorElement = &target;
    // Each pair holds the new element first and the old one second. These two pairs swap target
    // and copy, so each link may be replaced only once: applying the second pair to the result of
    // the first would lead back to target.
    e.RemapLinks({{&copy, &target}, {&target, &copy}});
    EXPECT_EQ(e.NextElement, &copy);
    EXPECT_EQ(e.ErrorElement, &copy);
}

TEST_F(Links, RemoveLinkToReportsAndClears) {
    tFileElement& e = New(1);
    tFileElement& a = New(1);
    tFileElement& b = New(1);
    e.NextElement = &a;
    e.ErrorElement = &a;
    EXPECT_FALSE(e.RemoveLinkTo(&b, true));
    // With false the call only reports that a link exists. With true it clears both outputs at
    // once, after which there is nothing left to report.
    EXPECT_TRUE(e.RemoveLinkTo(&a, false));
    EXPECT_EQ(e.NextElement, &a);
    EXPECT_TRUE(e.RemoveLinkTo(&a, true));
    EXPECT_EQ(e.NextElement, nullptr);
    EXPECT_EQ(e.ErrorElement, nullptr);
    EXPECT_FALSE(e.RemoveLinkTo(&a, true));
}

// ---- Common lines ---------------------------------------------------------------------------

class CommonLines : public ModelTest {};

// Fixes the exact bytes: the order of the lines, the two blanks of indent, the CR LF ends and the
// class's own lines after the common ones. Targets are written by their place counted from 1, so
// list[1] gives "goto 2" and list[4] "errorgoto 5".
TEST_F(CommonLines, WrittenByteForByte) {
    for (int i = 0; i < 5; ++i) New(1);
    tFileElement& e = list[2];
    e.XPos = 100;
    e.YPos = 200;
    e.Name = "It's";
    e.NextElement = &list[1];
    e.ErrorElement = &list[4];
    e.StopOnDisconnect = true;
    EXPECT_EQ(Block(e, 3),
              "\r\nelement 3 of waveout_type\r\n  name='It\\'s'\r\n  xpos=100\r\n  ypos=200\r\n"
              "  goto 2\r\n  errorgoto 5\r\n  stop_on_disconnect\r\n  wavefile='\"\"' 0\r\nend\r\n");
}

TEST_F(CommonLines, TargetOutsideTheListIsWrittenAsZero) {
    tFileElement& e = New(1);
    // This element is never put in the list, so it has no number. The 0 written for it reads back
    // as unconnected.
    tWaveOutElement stray(&main);
    e.NextElement = &stray;
    EXPECT_NE(Block(e).find("  goto 0\r\n"), std::string::npos);
}

// Keywords are read in any case. name, xpos and ypos need the equals sign, goto and errorgoto do
// without it, and surplus words are refused. A number must be a whole integer; hexadecimal is
// allowed, but "12a" and "2.5" are not.
TEST_F(CommonLines, ReadRules) {
    struct Case {
        const char* line;
        bool taken;
    } cases[] = {
        {"NAME='x'", true},      {"name 'x'", false},          {"name='a' b", false},
        {"goto 2 3", false},     {"goto", false},              {"xpos=12", true},
        {"XPOS = -4", true},     {"ypos=0x10", true},          {"xpos=12a", false},
        {"ypos=", false},        {"goto x", false},            {"errorgoto 2.5", false},
        {"Stop_On_Disconnect", true}, {"stop_on_disconnect 1", false}, {"name:'x'", false},
    };
    for (const Case& c : cases) {
        tWaveOutElement e(&main);
        EXPECT_EQ(e.ParseParam(Tokens(c.line)), c.taken) << c.line;
    }
}

TEST_F(CommonLines, ValuesTakenAndANonIntegerChangesNothing) {
    tWaveOutElement e(&main);
    ASSERT_TRUE(e.ParseParam(Tokens("NAME='" + std::string(50, 'n') + "'")));
    EXPECT_EQ(e.Name, std::string(40, 'n'));
    ASSERT_TRUE(e.ParseParam(Tokens("xpos=-4")));
    // A dollar sign marks a hexadecimal number, so $10 is 16.
    ASSERT_TRUE(e.ParseParam(Tokens("ypos=$10")));
    EXPECT_EQ(e.XPos, -4);
    EXPECT_EQ(e.YPos, 16);
    EXPECT_FALSE(e.ParseParam(Tokens("xpos=4x")));
    // The number does not fit into 32 bits. The line is refused instead of storing a truncated
    // value, and GotoIndex keeps its initial -1.
    EXPECT_FALSE(e.ParseParam(Tokens("goto 99999999999")));
    EXPECT_EQ(e.XPos, -4);
    EXPECT_EQ(e.GotoIndex, -1);
}

TEST_F(CommonLines, BlockLoadReportsTheRefusedLine) {
    tWaveOutElement e(&main);
    EXPECT_EQ(Load(e, "element 1 of waveout_type\r\n  name='a'\r\n\r\n  xpos=abc\r\n  ypos=1\r\nend"), 4);
    EXPECT_EQ(e.Name, "a");
}

TEST_F(CommonLines, ANameWithALineBreakStaysOnItsLine) {
    tFileElement& e = New(1);
    e.Name = "a\r\nend\r\nelement 2 of exec_type";
    const std::string b = Block(e);
    // CR and LF each become one blank, hence the two blanks where a line break stood.
    EXPECT_NE(b.find("\r\n  name='a  end  element 2 of exec_type'\r\n"), std::string::npos);
    // The closing "\r\nend\r\n" has 7 characters; finding it first at size - 7 shows that the name
    // added no end of its own.
    EXPECT_EQ(b.find("\r\nend\r\n"), b.size() - 7);  // the block's own end only
}

// ---- Assign, IsEqual, Search ----------------------------------------------------------------

class CopyCompareSearch : public ModelTest {};

// Between different classes only name, position, type number and the like are carried over. The
// stop flag, the error link and the class's own fields keep their values, so play takes type 5 but
// remains a play element with its announcement.
TEST_F(CopyCompareSearch, AssignFromAnotherClassCopiesOnlyTheBase) {
    auto& play = New<tWaveOutElement>(1, 10, 20);
    auto& hangUp = New<tRufBeendenElement>(5, 30, 40);
    hangUp.StopOnDisconnect = true;
    hangUp.ErrorElement = &play;
    hangUp.Timeout = 9;
    play.Speech = {"hello", 1};
    play.Assign(&hangUp, true);
    EXPECT_EQ(play.Name, "Ruf beenden");
    EXPECT_EQ(play.XPos, 30);
    EXPECT_EQ(play.ElementType, 5);
    EXPECT_FALSE(play.StopOnDisconnect);
    EXPECT_EQ(play.ErrorElement, nullptr);
    EXPECT_EQ(play.Speech.Name, "hello");
    // Equal although the stop flag and the error link differ: between different classes IsEqual
    // leaves out the same fields as Assign.
    EXPECT_TRUE(play.IsEqual(&hangUp));  // only the base fields are compared
    EXPECT_FALSE(play.IsEqual(nullptr));
}

TEST_F(CopyCompareSearch, AssignOfTheSameClassAndTheBaseFieldsThatMatter) {
    auto& a = New<tWaveOutElement>(1, 10, 20);
    auto& target = New(1);
    // Each entry changes a single base field. The pointers to zoom, print scale and pictures are
    // compared as well, not just the values that are saved.
    const std::vector<std::function<void(tFileElement&)>> changes = {
        [](tFileElement& e) { e.Name += "x"; },
        [](tFileElement& e) { e.XPos++; },
        [](tFileElement& e) { e.YPos++; },
        [](tFileElement& e) { e.ElementType++; },
        [](tFileElement& e) { e.Selected = true; },
        [&](tFileElement& e) { e.NextElement = &target; },
        [&](tFileElement& e) { e.ErrorElement = &target; },
        [](tFileElement& e) { e.ErrorGotoIndex = 3; },
        [](tFileElement& e) { e.ErrorOutputHit = true; },
        [](tFileElement& e) { e.StopOnDisconnect = true; },
        [](tFileElement& e) { e.ZoomRef = nullptr; },
        [](tFileElement& e) { e.PrintScaleRef = nullptr; },
        [](tFileElement& e) { e.Picture = nullptr; },
        [](tFileElement& e) { e.OutputPicture = nullptr; },
        [](tFileElement& e) { e.ErrorOutputPicture = nullptr; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // A new copy for each change, so that an earlier difference can't hide a field IsEqual
        // overlooks.
        auto b = a.Create();
        b->Assign(&a, true);
        auto& copy = static_cast<tFileElement&>(*b);
        EXPECT_EQ(copy.Project, &project);
        // The copy knows its project but belongs to no list; it stands alone, as an undo snapshot
        // does.
        EXPECT_EQ(copy.Elements, nullptr);
        // Equality has to hold before the change, or the check after it would prove nothing.
        ASSERT_TRUE(copy.IsEqual(&a)) << i;
        changes[i](copy);
        EXPECT_FALSE(copy.IsEqual(&a)) << i;
    }
}

TEST_F(CopyCompareSearch, SearchByNameInAnyCase) {
    auto& play = New<tWaveOutElement>(1);
    EXPECT_TRUE(play.Search("ANSAGE"));
    EXPECT_TRUE(play.Search("abspielen"));
    // An empty search text finds nothing, although it is contained in any name.
    EXPECT_FALSE(play.Search(""));
    EXPECT_FALSE(play.Search("Ruf"));
}

}  // namespace
}  // namespace tavrix::designer::test
