// The read-out element against the library stand-in: its project lines and the copy per call,
// the list it hands to the library, its errors, the stop by an outside event, and the list
// variable it fills instead of playing.
#include <string>
#include <vector>

#include "elements_voice_fixture.h"
#include "txElementsReadOut.h"

namespace tavrix::service::testing {
namespace {

// Supplies each read-out test with a line, the constants that project lines refer to, and short
// ways to build an element and check a failed start. File references resolve to paths by folder
// number, so the snippet ein in folder 2 is expected as /snd/2/ein.wav.
class ReadOut : public VoiceTest {
protected:
    void SetUp() override {
        VoiceTest::SetUp();
        int value = 40;
        for (const char* name : {"errCantRead"}) line_->AddInt(name, value++, true);
        const char* languages[] = {"QX_German", "QX_English", "QX_French", "QX_Italian",
                                   "QX_Spanish", "QX_Portugese", "QX_Indonesia"};
        // QX_German becomes 0 and QX_Indonesia 6. The snippet tables cover languages 0 to 5, so
        // the last constant evaluates without trouble and must still be refused as a language.
        for (int i = 0; i < 7; ++i) line_->AddInt(languages[i], i, true);
        line_->AddInt("QX_EUR", 0, true);
        line_->AddInt("QX_DEM", 1, true);
        // A constant list variable, so that filling it ends in errOverwriteConst. QX_Euro, the
        // element's default currency text, gets no constant here, and the DefaultCurrency case
        // depends on that.
        line_->Variables.NewVar("K!", 0, true);
    }
    // The element with "next" as its goto target.
    tVorleseElement& Read(std::vector<std::string> params) {
        // The goto counts elements from 1 and Target from 0, so a finished element is expected to
        // hand over to Target(1).
        params.insert(params.begin(), "goto 2");
        return Make<tVorleseElement>(params);
    }
    // Starts the element itself, so callers pass one they have not just started. It holds only if
    // the error name, the full state reason and the cleared current element all match. Service
    // texts appear as their number in angle brackets, such as <858>.
    bool Fails(tVorleseElement& e, const std::string& error, const std::string& reason) {
        e.Start();
        return ErrorName() == error && line_->ProjectStateReason() == "error/" + reason &&
               line_->CurrentElement == nullptr;
    }
    // Without a mode line the value is read character by character, so n ones give n snippets once
    // a z line maps 1 to a file.
    static std::string Ones(size_t n) { return "expression = \"" + std::string(n, '1') + "\""; }
};

// The whole reading goes out as a single request, lead-in first, and the element stays current
// until playback is reported complete. Only then does the line move to the goto target.
TEST_F(ReadOut, TwentyOneInGermanPlaysLeadInThenTheSnippetsAsOneList) {
    tVorleseElement& e = Read({"speech = intro 0", "expression = \"21\"", "mode = asnumber"});
    e.Start();
    ASSERT_EQ(Played().size(), 1u);
    EXPECT_EQ(Played()[0], (std::vector<std::string>{"/snd/0/intro.wav", "/snd/2/ein.wav",
                                                      "/snd/2/und.wav", "/snd/2/20.wav"}));
    EXPECT_EQ(line_->CurrentElement, &e);
    EXPECT_TRUE(StatusHas("E: intro, ein, und, 20"));
    EXPECT_TRUE(Complete(e));
    EXPECT_TRUE(HandedTo(Target(1)));
}

// A z line holds language, character, name and folder. With German (0) in force, 1 and A find
// their files, a is mapped only for language 1, and 2 has no entry, so four characters yield two
// files.
TEST_F(ReadOut, CharactersAreMatchedExactlyAndUnknownOnesSkipped) {
    tVorleseElement& e = Read({"expression = \"1a2A\"", "z 0 1 eins 2", "z 0 A gross 2", "z 1 a ay 2"});
    e.Start();
    ASSERT_EQ(Played().size(), 1u);
    EXPECT_EQ(Played()[0], (std::vector<std::string>{"/snd/2/eins.wav", "/snd/2/gross.wav"}));
}

// An empty list is no error: the element hands over from within Start and sends the library no
// request.
TEST_F(ReadOut, NoSnippetAndNoLeadInGoesOnWithoutPlaying) {
    tVorleseElement& e = Read({"expression = \"xyz\""});
    e.Start();
    EXPECT_TRUE(Played().empty());
    EXPECT_TRUE(HandedTo(Target(1)));
}

// One row of the limit test: how many characters to read, whether a lead-in takes a place in the
// request as well, and whether the start must fail.
struct LimitCase {
    size_t snippets;
    bool leadIn;
    bool refused;
};

class ReadOutLimit : public ReadOut, public ::testing::WithParamInterface<LimitCase> {};

// The lead-in counts towards the 128, yet the error text carries the number of snippets alone: 128
// snippets plus a lead-in are refused with <858>128, not 129.
TEST_P(ReadOutLimit, OneRequestCarriesAtMost128Files) {
    const LimitCase& c = GetParam();
    std::vector<std::string> params = {Ones(c.snippets), "z 0 1 eins 2"};
    if (c.leadIn) params.push_back("speech = intro 0");
    tVorleseElement& e = Read(params);
    if (c.refused) {
        EXPECT_TRUE(Fails(e, "errWrongInput", "<858>" + std::to_string(c.snippets)));
        EXPECT_TRUE(Played().empty());
    } else {
        e.Start();
        ASSERT_EQ(Played().size(), 1u);
        EXPECT_EQ(Played()[0].size(), c.snippets + (c.leadIn ? 1 : 0));
    }
}

// Both sides of the edge, with and without a lead-in: 128 and 127+1 are played, 128+1 and 129 are
// refused.
INSTANTIATE_TEST_SUITE_P(Counts, ReadOutLimit,
                         ::testing::Values(LimitCase{128, false, false}, LimitCase{127, true, false},
                                           LimitCase{128, true, true}, LimitCase{129, false, true}));

// These results must not raise an error, because the element would then lose the line. Result
// 0x2001 is tolerated only since DisconnectArrived is set; the next test shows the same code
// failing without it.
TEST_F(ReadOut, LibraryResultTenOrASeenDisconnectLeavesTheElementWaiting) {
    Script([](FakeZelo32& f) { f.sendWaveResult = 10; });
    tVorleseElement& e = Read({"expression = \"5\"", "mode = asnumber"});
    e.Start();
    EXPECT_EQ(line_->CurrentElement, &e);
    EXPECT_EQ(line_->ProjectState(), psRunning);

    Script([](FakeZelo32& f) { f.sendWaveResult = 0x2001; });
    line_->DisconnectArrived = true;
    e.Start();
    EXPECT_EQ(line_->CurrentElement, &e);
    EXPECT_EQ(line_->ProjectState(), psRunning);
}

// The count the library returns is used as an index into the list sent: with the lead-in at 0, a
// count of 1 points to 7.wav. The result code is written in hexadecimal.
TEST_F(ReadOut, AnotherLibraryResultFailsNamingTheFileItStoppedAt) {
    Script([](FakeZelo32& f) {
        f.sendWaveResult = 0x2001;
        f.sendWaveCount = 1;
    });
    tVorleseElement& e = Read({"speech = intro 0", "expression = \"7\"", "mode = asnumber"});
    EXPECT_TRUE(Fails(e, "errPlayWave", "<159>: /snd/2/7.wav 2001"));
    // Only the count changes and the result stays 0x2001. With -1 there is no file to point to, so
    // the text holds the code alone.
    Script([](FakeZelo32& f) { f.sendWaveCount = -1; });
    EXPECT_TRUE(Fails(e, "errPlayWave", "<159>: 2001"));
    // The library could not open that file: it is named with why.
    Script([](FakeZelo32& f) {
        // For result 28 the reason in words takes the place of the hexadecimal code.
        f.sendWaveResult = 28;
        f.sendWaveCount = 1;
    });
    EXPECT_TRUE(Fails(e, "errPlayWave", "<159>: /snd/2/7.wav: ist nicht vorhanden"));
}

// Stopping takes two steps. Stop halts the wave and sets StopRequested; the next TimerTick writes
// the status and hands the line over. A further tick must return false, or the line would be
// handed over twice.
TEST_F(ReadOut, AnOutsideEventStopsTheWaveAndTheLineGoesOn) {
    tVorleseElement& e = Read({"expression = \"42\"", "mode = asnumber"});
    e.Start();
    ASSERT_EQ(line_->CurrentElement, &e);
    e.Stop();
    EXPECT_EQ(Stops(), 1);
    EXPECT_TRUE(e.StopRequested);
    EXPECT_TRUE(e.TimerTick());
    EXPECT_TRUE(StatusHas("<350>E"));
    EXPECT_TRUE(HandedTo(Target(1)));
    EXPECT_FALSE(e.TimerTick());  // once only
}

TEST_F(ReadOut, TheStopLeavesAnotherPendingElementAlone) {
    tVorleseElement& e = Read({"expression = \"42\"", "mode = asnumber"});
    e.Start();
    e.Stop();
    // Set between Stop and the tick, as an event that chose its own element would do. The tick
    // still reports the stop as handled but must not replace this target with the goto.
    line_->PendingElement = Target(2);  // the event's element
    EXPECT_TRUE(e.TimerTick());
    EXPECT_EQ(line_->PendingElement, Target(2));
}

// One row of the failure table: the project lines to load, then the error name and the reason text
// that Start must leave on the line.
struct FailCase {
    const char* title;
    std::vector<std::string> params;
    const char* error;
    const char* reason;
};

class ReadOutFails : public ReadOut, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ReadOutFails, WithTheErrorAndText) {
    const FailCase& c = GetParam();
    tVorleseElement& e = Read(c.params);
    EXPECT_TRUE(Fails(e, c.error, c.reason)) << ErrorName() << " " << line_->ProjectStateReason();
    EXPECT_TRUE(Played().empty());
}

// Each row breaks one input. An unknown language name and the known value 6 end in the same text,
// as do an undefined currency and the number 12. The date 0315 lacks its year, the time 1305 lacks
// its seconds for astimesec, and an amount of 1.5 fails because of its decimal point.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadOutFails,
    ::testing::Values(
        FailCase{"BadValue", {"expression = nope$"}, "errWrongExpr", "<153>"},
        FailCase{"Language6", {"expression = \"1\"", "language = QX_Indonesia"}, "errWrongExpr", "<281>"},
        FailCase{"BadLanguage", {"expression = \"1\"", "language = Nix"}, "errWrongExpr", "<281>"},
        FailCase{"Number", {"expression = \"1x\"", "mode = asnumber"}, "errCantRead", "<154>"},
        FailCase{"DateWithoutYear", {"expression = \"1\"", "mode = asdatewithoutyear"}, "errCantRead", "<155>"},
        FailCase{"Date", {"expression = \"0315\"", "mode = asdate"}, "errCantRead", "<156>"},
        FailCase{"Time", {"expression = \"1\"", "mode = astime"}, "errCantRead", "<157>"},
        FailCase{"TimeSeconds", {"expression = \"1305\"", "mode = astimesec"}, "errCantRead", "<158>"},
        // The default currency text is no currency constant.
        FailCase{"DefaultCurrency", {"expression = \"100\"", "mode = asamount"}, "errWrongExpr", "<503>"},
        FailCase{"Currency12", {"expression = \"100\"", "mode = asamount", "currency = 12"}, "errWrongExpr", "<503>"},
        FailCase{"Amount", {"expression = \"1.5\"", "mode = asamount", "currency = QX_EUR"}, "errCantRead", "<504>"},
        FailCase{"NotAListName", {"inlist", "stringlist = L$", "expression = \"1\""}, "errVariableNotFound", "<162>"},
        FailCase{"ConstantList", {"inlist", "stringlist = K!", "expression = \"1\""}, "errOverwriteConst", "<161>(K!):10"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(ReadOut, UnconnectedLineIsRefusedUnlessTheSnippetsGoToAList) {
    line_->SetLineState(lsDisconnected, "test");
    tVorleseElement& e = Read({"expression = \"21\"", "mode = asnumber"});
    EXPECT_TRUE(Fails(e, "errLineStatus", "<126>"));
}

// Filling a list needs no connection, so neither the disconnected state nor the hang-up holds it
// back. New names go behind the existing entry f0, and the lead-in is left out of the list.
TEST_F(ReadOut, InListAppendsNamesOrPathsAlsoUnconnectedAndAfterHangUp) {
    line_->SetLineState(lsDisconnected, "test");
    line_->HungUp = true;
    AddList("L!", 1);
    tVorleseElement& names = Read({"inlist", "stringlist = L!", "speech = intro 0",
                                   "expression = \"21\"", "mode = asnumber"});
    names.Start();
    EXPECT_TRUE(Played().empty());
    EXPECT_TRUE(HandedTo(Target(1)));
    auto* list = runtime::AsListVar(line_->Variables.FindVar("L!"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Value, (std::vector<std::string>{"f0", "ein", "und", "20"}));
    EXPECT_TRUE(StatusHas("E<160>L!"));

    list_.FreeAll();
    // M! does not exist yet, so the element has to create it; stringlist_path makes it store full
    // paths in place of bare names.
    tVorleseElement& paths = Read({"inlist", "stringlist_path", "stringlist = M!", "expression = \"7\"",
                                   "mode = asnumber"});
    paths.Start();
    auto* created = runtime::AsListVar(line_->Variables.FindVar("M!"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Value, (std::vector<std::string>{"/snd/2/7.wav"}));
}

// StopOnDisconnect is on unless inlist is given, so Start returns early after a hang-up. It raises
// no error, and the project stays in the running state.
TEST_F(ReadOut, PlayingElementDoesNothingAfterTheCallersHangUp) {
    line_->HungUp = true;
    tVorleseElement& e = Read({"expression = \"21\"", "mode = asnumber"});
    e.Start();
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(line_->ProjectState(), psRunning);
}

// The l and c lines give language, index, name and folder. The older forms, number 32 with and 7
// with, name no language and go to language 0, even though this element reads in English.
TEST_F(ReadOut, TableLinesOverridePerLanguageAndTheCallsCopyCarriesThem) {
    tVorleseElement& e = Read({"l 1 1 one_mine 3", "c 0 0 euro_mine 3", "number 32 with eins_alt 2",
                               "z 3 7 sette 2", "7 with sieben 2", "mode = asdate", "mode = AsNumber",
                               "language = QX_English", "currency = QX_DEM", "alwaysadd", "female"});
    EXPECT_EQ(e.Mode, 3);  // the wrongly spelt mode left it
    EXPECT_EQ(e.NumberTables[1]->GetEntry(1), (runtime::tFileRef{"one_mine", 3}));
    // The override for language 1 must not leak into the same index of language 0, which keeps its
    // default.
    EXPECT_EQ(e.NumberTables[0]->GetEntry(1), (runtime::tFileRef{"1", 2}));
    EXPECT_EQ(e.NumberTables[0]->GetEntry(32), (runtime::tFileRef{"eins_alt", 2}));
    EXPECT_EQ(e.CurrencyTables[0]->GetEntry(0), (runtime::tFileRef{"euro_mine", 3}));
    EXPECT_EQ(e.CurrencyTables[1]->GetEntry(0), (runtime::tFileRef{"eur0_e", 2}));
    ASSERT_EQ(e.CharLists[3].size(), 1u);
    ASSERT_EQ(e.CharLists[0].size(), 1u);
    EXPECT_EQ(e.CharLists[0][0].Ch, '7');

    // Each call works on a copy, so whatever the project lines changed has to survive CopyFrom,
    // while untouched entries must not turn into overrides.
    tVorleseElement copy;
    copy.CopyFrom(&e);
    EXPECT_EQ(copy.NumberTables[1]->GetEntry(1), (runtime::tFileRef{"one_mine", 3}));
    EXPECT_EQ(copy.NumberTables[0]->GetEntry(32), (runtime::tFileRef{"eins_alt", 2}));
    EXPECT_EQ(copy.CurrencyTables[0]->GetEntry(0), (runtime::tFileRef{"euro_mine", 3}));
    EXPECT_FALSE(copy.NumberTables[2]->HasOverride(1));
    ASSERT_EQ(copy.CharLists[3].size(), 1u);
    EXPECT_EQ(copy.CharLists[3][0].Ref.Name, "sette");
    EXPECT_EQ(copy.Mode, 3);
    EXPECT_EQ(copy.LanguageExpr, "QX_English");
    EXPECT_EQ(copy.CurrencyExpr, "QX_DEM");
    EXPECT_TRUE(copy.AlwaysAddMinor);
    EXPECT_TRUE(copy.Female);
    EXPECT_TRUE(copy.StopOnDisconnect);
}

// Languages run from 0 to 5, German number indexes from 0 to 87 and currency indexes from 0 to 19,
// so the first five lines each miss by a language or an index. Index 76 is the last Portuguese
// entry and is accepted.
TEST_F(ReadOut, TableLinesOutsideTheTablesAreSkippedAndTheRestLoads) {
    tVorleseElement& e = Read({"l 6 1 x 2", "c -1 0 x 2", "z 9 a x 2", "l 0 88 x 2", "c 0 20 x 2",
                               "l 5 76 domingo_mine 2", "expression = \"5\""});
    for (int l = 0; l < 6; ++l) {
        EXPECT_TRUE(e.CharLists[l].empty());
        for (int i = 0; i < e.CurrencyTables[l]->Count(); ++i) EXPECT_FALSE(e.CurrencyTables[l]->HasOverride(i));
    }
    EXPECT_EQ(e.NumberTables[5]->GetEntry(76).Name, "domingo_mine");
    // The expression is kept as source text, quotes included, and is evaluated only at Start.
    EXPECT_EQ(e.Expression, "\"5\"");
}

// An empty value counts as a recognised line but leaves the default in place. The false for an
// unknown word tells the caller that the element did not take the line.
TEST_F(ReadOut, InListDefaultsAndEmptyLanguageLines) {
    tVorleseElement& e = Read({});
    tParseContext c;
    EXPECT_TRUE(e.ParseParam({"language", "=", ""}, c));
    EXPECT_TRUE(e.ParseParam({"currency", "=", ""}, c));
    EXPECT_EQ(e.LanguageExpr, "QX_German");
    EXPECT_EQ(e.CurrencyExpr, "QX_Euro");
    EXPECT_TRUE(e.StopOnDisconnect);
    EXPECT_TRUE(e.ParseParam({"inlist"}, c));
    EXPECT_FALSE(e.StopOnDisconnect);
    EXPECT_FALSE(e.ParseParam({"unknown", "=", "x"}, c));
}

}  // namespace
}  // namespace tavrix::service::testing
