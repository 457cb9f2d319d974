// The project-file blocks of the call-flow elements: what a new element writes, what each
// reading rule does, and that every field survives a save and a reload.
#include "ProjectFileSupport.h"
#include "VoiceFlowSupport.h"

namespace tavrix::designer::test {
namespace {

// Ends each line with CRLF, the last one included, so the result can be compared byte for byte
// with what an element writes. An empty string in the list becomes a bare line break, which is how
// the blank line before an element block is expressed.
std::string Crlf(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

using Blocks = VoiceFlowTest;

// Pins the exact lines and their order for freshly created elements, so a changed default or a
// newly written key shows up here first.
TEST_F(Blocks, NewElements) {
    // The settings' table is emptied before the elements are created, leaving key 10 alone filled.
    // The expected blocks then hold a single "with" line, because keys without an announcement are
    // not written.
    main.Config.Confirmations = {};
    main.Config.Confirmations[10] = {"stern", 2};
    EXPECT_EQ(OwnLines(New<tDTMFElement>(3)),
              Crlf({"  speech='\"\"' 0", "  confirmation off", "  * with 'stern' 2", "  end_time='5'",
                    "  end_speech='' 0", "  end_help", "  error_speech='' 0", "  maxerror='3'"}));
    EXPECT_EQ(OwnLines(New<tWaveInElement>(2)),
              Crlf({"  wavefile='\"\"' 1", "  format=0", "  silence_time=3", "  dtmf='#'", "  dtmf_cut=100"}));
    EXPECT_EQ(OwnLines(New<tKetteElement>(7)),
              Crlf({"  speech='\"\"' 0", "  deletedtmf='*'", "  enddtmf='#'", "  cancel_dtmf 'a'",
                    "  confirmation off", "  * with 'stern' 2", "  mincount='0'", "  maxcount='0'",
                    "  end_time='10'", "  end_time_type 0", "  end_speech='' 0", "  maxerror='3'"}));
    EXPECT_EQ(OwnLines(New<tZuweisungElement>(8)), Crlf({"  file='\"\"' 0"}));
    EXPECT_EQ(OwnLines(New<tRufElement>(10)),
              Crlf({"  number='\"\"'", "  msn='\"\"'", "  timeout='20'", "  waittime='10'", "  attempts='3'",
                    "  useruser='\"\"'", "  callingsub='\"\"'", "  calledsub='\"\"'", "  redirnum='\"\"'"}));
    // The two extra arguments are the position and come back as xpos and ypos. The 4 given to
    // Block is the number in the element line, so it does not depend on the element's place in the
    // list.
    auto& c = New<tVergleichElement>(9, 7, 8);
    c.Name = "V";
    EXPECT_EQ(Block(c, 4), Crlf({"", "element 4 of compare_type", "  name='V'", "  xpos=7", "  ypos=8",
                                 "  expression='0'", "end"}));
    // A new record element takes the designer's signal tone.
    main.Config.RecSignal = {"piep", 2};
    EXPECT_EQ(New<tWaveInElement>(2).Signal, (tFileRef{"piep", 2}));
}

// Covers both sides of the reader: lines it takes and what they set, and lines it refuses. The
// refused number counts from the element line as 1, so the first line handed to Read is 2.
TEST_F(Blocks, DTMFReadingRules) {
    int refused = 0;
    auto& e = Read<tDTMFElement>({"  on x goto 1", "  on y goto 1", "  * with 'n' 2", "  ERROR_NOTHING",
                                  "  error_help", "  error_repeat", "  end_repeat", "  end_nothing"});
    // Key "x" is code 16, the fax tone. It is the only output shown although an "on y" line was
    // read as well, and element number 1 in the file is list index 0.
    EXPECT_TRUE(e.KeyEnabled[16]);
    EXPECT_EQ(e.Targets[16], &list[0]);
    EXPECT_EQ(e.ShownOutputs(), std::vector<int>{16});
    EXPECT_EQ(e.Confirmations[10], (tFileRef{"n", 2}));
    Read<tDTMFElement>({"  name='a'", "  on 1 goto x"}, &refused);
    // The element line is 1, the name is 2 and the goto with a target that is no number is 3.
    EXPECT_EQ(refused, 3);
    Read<tDTMFElement>({"  confirmation maybe"}, &refused);
    EXPECT_EQ(refused, 2);

    // An enabled key without a link comes back disabled.
    auto& d = New<tDTMFElement>(3);
    d.KeyEnabled[4] = true;
    EXPECT_FALSE(Reload(d).KeyEnabled[4]);
    // EndMode 1 -> 0 keeps the end link and its goto line.
    d.EndMode = 1;
    // Linking the element to itself supplies a target that is certainly in the list, without
    // creating a second element.
    d.NextElement = &d;
    d.EndMode = 0;
    // The file counts elements from 1 and IndexOfElement from 0, hence the + 1.
    EXPECT_NE(Block(d).find("  goto " + std::to_string(IndexOfElement(&list, &d) + 1) + "\r\n"), std::string::npos);
    EXPECT_EQ(Reload(d).NextElement, &d);
}

// A text in double quotes is a literal and goes out as "speech" without them; everything else is
// an expression and goes out as "speech2". An empty literal of kind 0 needs no line, since that is
// what a new element reads back as, but with kind 2 the line must be written or the 2 would be
// lost.
TEST_F(Blocks, RecordSpeechForms) {
    struct {
        tFileRef speech;
        const char* line;  // "" = none
    } cases[] = {
        {{"\"hello\"", 0}, "  speech='hello' 0\r\n"},
        {{"Var$", 0}, "  speech2='Var$' 0\r\n"},
        {{"", 0}, "  speech2='' 0\r\n"},
        {{"\"\"", 0}, ""},
        {{"\"\"", 2}, "  speech='' 2\r\n"},
        {{"\"", 0}, "  speech2='\"' 0\r\n"},  // one quote is no literal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speech.Name);
        auto& e = New<tWaveInElement>(2);
        e.Speech = c.speech;
        const std::string own = OwnLines(e);
        // The speech line stands before the wavefile line, so cutting there leaves just the speech
        // part. When no speech line is written the cut is at 0 and gives "", matching the empty
        // expectation.
        EXPECT_EQ(own.substr(0, own.find("  wavefile")), c.line);
        EXPECT_EQ(Reload(e).Speech, c.speech);
    }
}

// A maxtime line also switches the limit on. The key line distinguishes an empty value from an
// absent line: a new element has '#' as its end key, so "no key" must be written out explicitly to
// survive.
TEST_F(Blocks, RecordReadingRules) {
    int refused = 0;
    auto& e = Read<tWaveInElement>({"  maxtime='7'", "  dtmf=''", "  format=1"});
    EXPECT_TRUE(e.MaxTimeOn);
    EXPECT_EQ(e.MaxTime, "7");
    EXPECT_EQ(e.EndKey, '\0');  // an empty key is no key, written back empty
    EXPECT_NE(OwnLines(e).find("  dtmf=''\r\n"), std::string::npos);
    // Item 17 is the "kein" entry of the record dialog's key box, so a file without an end key
    // shows as that choice and not as an empty selection.
    EXPECT_EQ(tWaveInElement::KeyItem(e.EndKey), 17);
    Read<tWaveInElement>({"  silence_time=x"}, &refused);
    EXPECT_EQ(refused, 2);
    Read<tWaveInElement>({"  dtmf '#'"}, &refused);
    EXPECT_EQ(refused, 2);
}

// Here the keys' letter case matters in places: "maxend=TRUE" is taken, while "END_OUT 1" is
// refused although "end_out 1" is read. The cancel key has its own form, with a blank and no
// equals sign.
TEST_F(Blocks, DigitStringReadingRules) {
    int refused = 0;
    auto& e = Read<tKetteElement>({"  b with 'x' 0", "  x with 'y' 1", "  maxend=TRUE", "  end_help",
                                   "  end_nothing", "  end_repeat", "  deletedtmf=''", "  cancel_dtmf ''",
                                   "  end_out 1"});
    // The table runs 0-9, *, #, A-D, so "b" lands at 10 + 2 + 1 = 13, and a small letter is
    // accepted.
    EXPECT_EQ(e.Confirmations[13], (tFileRef{"x", 0}));
    EXPECT_TRUE(e.MaxEnd);
    EXPECT_EQ(e.DeleteKey, '\0');
    EXPECT_EQ(e.CancelKey, '\0');
    EXPECT_TRUE(e.UseEndOutput);
    EXPECT_EQ(e.EndElement, &list[0]);
    const std::string own = OwnLines(e);
    // A new element deletes with '*' and cancels with 'a', so cleared keys are written as empty
    // quotes to differ from those defaults.
    EXPECT_NE(own.find("  deletedtmf=''\r\n"), std::string::npos);
    EXPECT_NE(own.find("  cancel_dtmf ''\r\n"), std::string::npos);
    for (const char* bad : {"  cancel_dtmf='x'", "  maxend=yes", "  END_OUT 1", "  Cancel_Dtmf x"}) {
        Read<tKetteElement>({bad}, &refused);
        EXPECT_EQ(refused, 2) << bad;
    }
    // Chosen but unlinked, the end output is not written and reads back off.
    auto& k = New<tKetteElement>(7);
    k.UseEndOutput = true;
    EXPECT_FALSE(Reload(k).UseEndOutput);
}

TEST_F(Blocks, CompareReadingRules) {
    int refused = 0;
    // Four fillers come first so that the next target is the fifth in the list and the number 5 in
    // the lines below resolves to it.
    Target();
    Target();
    Target();
    Target();
    tFileElement& fifth = Target();
    auto& c = Read<tVergleichElement>({"  goto 5", "  expression='a'", "  IF EXPRESSION 11 THEN 5"});
    EXPECT_EQ(c.NextElement, &fifth);
    EXPECT_EQ(c.ThenElements[11], &fifth);
    const std::string block = Block(c);
    // A plain "goto" is accepted on reading but goes out as "if not expression then", so the block
    // must no longer contain a goto line. Expression numbers start at 0: 11 is the last of the
    // twelve, and 12 and -1 are refused.
    EXPECT_NE(block.find("  if not expression then 5\r\n"), std::string::npos);
    EXPECT_NE(block.find("  if expression 11 then 5\r\n"), std::string::npos);
    EXPECT_EQ(block.find("  goto"), std::string::npos);
    for (const char* bad : {"  if expression 12 then 1", "  if expression -1 then 1", "  if expression then x",
                            "  expression=''"}) {
        Read<tVergleichElement>({bad}, &refused);
        EXPECT_EQ(refused, 2) << bad;
    }
    // Room for twelve expressions: a thirteenth is reported.
    std::vector<std::string> lines;
    for (int i = 0; i < 13; ++i) lines.push_back("  expression='" + std::to_string(i) + "'");
    auto& full = New<tVergleichElement>(9);
    std::string blockIn = "element 1 of x\r\n";
    for (const auto& l : lines) blockIn += l + "\r\n";
    EXPECT_EQ(Load(full, blockIn + "end\r\n"), 14);
    EXPECT_EQ(full.Expressions[11], "11");
}

// Several spellings are read but one is written: "attemps" returns as "attempts", a numeric
// redirtype becomes its name, and the later redirreason2 line replaces the value of the earlier
// redirreason.
TEST_F(Blocks, OutgoingCallReadingRules) {
    int refused = 0;
    auto& e = Read<tRufElement>({"  attemps='5'", "  redirreason 3", "  redirtype 2", "  redirreason2 x Q1",
                                 "  action 7", "  nt_dest -2147483390"});
    EXPECT_EQ(e.Attempts, "5");
    EXPECT_EQ(e.RedirReason, "Q1");
    EXPECT_EQ(e.RedirType, "QX_CFT_AUTO");
    EXPECT_EQ(e.Action, 7);
    // The file holds the 32-bit value as a signed decimal: 0x80000102 is 2147483906, and minus
    // 4294967296 that gives -2147483390. Reading and writing must both keep the sign form, or the
    // top bit would be lost or the text would change.
    EXPECT_EQ(static_cast<uint32_t>(e.NtDest), 0x80000102u);
    const std::string own = OwnLines(e);
    EXPECT_NE(own.find("  action 7\r\n"), std::string::npos);
    EXPECT_NE(own.find("  attempts='5'\r\n"), std::string::npos);
    EXPECT_NE(own.find("  nt_dest -2147483390\r\n"), std::string::npos);
    EXPECT_NE(own.find("  redirreason2='Q1'\r\n"), std::string::npos);
    for (const char* bad : {"  timeslot='x'", "  controller=1", "  redirreason x", "  action x"}) {
        Read<tRufElement>({bad}, &refused);
        EXPECT_EQ(refused, 2) << bad;
    }
    // Emptied texts: not written, back as the empty expression; the time slot stays empty.
    auto& r = New<tRufElement>(10);
    r.Number = "";
    r.TimeSlot = "";
    // A new element writes no timeslot line, so an emptied slot has to be written to be told apart
    // from the default.
    EXPECT_NE(OwnLines(r).find("  timeslot ''\r\n"), std::string::npos);
    auto& back = Reload(r);
    EXPECT_EQ(back.Number, "\"\"");
    EXPECT_EQ(back.TimeSlot, "");
}

TEST_F(Blocks, AssignmentOutputKeysOfOlderFiles) {
    auto& e = Read<tZuweisungElement>({"  name='Z'", "  out_status '\"\"'", "  out_status 'x'", "  OUT_STANDARD 1",
                                       "  out_extended y", "  delete SPEECH", "  assign 'b' = 'v'",
                                       "  assign 'a' = 'w'", "  assign 'b' = 'u'"});
    // Four output lines are read but three warnings appear, so not every such line raises one. The
    // name line comes first in the block because the warning text begins with the element's name.
    ASSERT_EQ(prompts.shown.size(), 3u);
    for (const auto& p : prompts.shown) {
        EXPECT_EQ(p.Caption, "Warnung");
        // The text is in a single-byte encoding. The hex escape ends at the "n" because that is no
        // hex digit; a letter from a to f in its place would be taken into the escape.
        EXPECT_EQ(p.Text, "Z: Die Operation \"Ausgabe\" ist nun im Diverses-Element. Bitte im SDK \xE4ndern!");
        EXPECT_EQ(p.Icon, tPromptIcon::Warning);
    }
    EXPECT_EQ(e.Action, 1);
    // Assignments are a list, not a map: the second 'b' neither replaces the first nor moves, and
    // the order of the file is kept on writing.
    EXPECT_EQ(e.Targets, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(e.Values, (std::vector<std::string>{"v", "w", "u"}));
    EXPECT_EQ(OwnLines(e), Crlf({"  assign 'b'='v'", "  assign 'a'='w'", "  assign 'b'='u'", "  delete speech",
                                 "  file='\"\"' 0"}));
}

// Values that must be escaped: apostrophe and backslash read back unchanged wherever they stand.
TEST_F(Blocks, QuotedValuesAreEscaped) {
    const std::string evil = "a'b\\c";
    auto& w = New<tWaveInElement>(2);
    w.DtmfSense = evil;
    EXPECT_EQ(Reload(w).DtmfSense, evil);
    auto& k = New<tKetteElement>(7);
    k.Variable = evil;
    // The key is stored between apostrophes too, so an apostrophe as the key itself must be
    // escaped like any text.
    k.DeleteKey = '\'';
    EXPECT_EQ(Reload(k).Variable, evil);
    EXPECT_EQ(Reload(k).DeleteKey, '\'');
    auto& z = New<tZuweisungElement>(8);
    z.Targets = {evil};
    z.Values = {evil};
    EXPECT_EQ(Reload(z).Targets, std::vector<std::string>{evil});
    // Without such characters the bytes stay as they were.
    k.Variable = "Var$";
    EXPECT_NE(OwnLines(k).find("  variable='Var$'\r\n"), std::string::npos);
}

// A line break in any text is written as a blank: it can neither end the block nor start one.
TEST_F(Blocks, LineBreaksNeverLeaveTheirLine) {
    const std::string evil = "a\r\nend\nelement 2 of exec_type\rb";
    // Each break character becomes one blank, so CR LF gives two: "a\r\nend" turns into "a  end",
    // while the single \n and the single \r give one each.
    const std::string flat = "a  end element 2 of exec_type b";
    auto& d = New<tDTMFElement>(3);
    for (std::string* v : {&d.Speech.Name, &d.EndTime, &d.EndSpeech.Name, &d.ErrorSpeech.Name, &d.MaxError,
                           &d.DtmfSense, &d.WaveOffset, &d.Confirmations[0].Name})
        *v = evil;
    auto& w = New<tWaveInElement>(2);
    for (std::string* v : {&w.Comment, &w.Speech.Name, &w.WaveFile.Name, &w.Signal.Name, &w.MaxTime, &w.Precut,
                           &w.DtmfSense})
        *v = evil;
    w.MaxTimeOn = true;
    // Keys are single characters but are written into the same lines, so they are tried with a
    // line break as well.
    w.EndKey = '\n';
    auto& k = New<tKetteElement>(7);
    for (std::string* v : {&k.Speech.Name, &k.Variable, &k.MinCount, &k.MaxCount, &k.MinSpeech.Name,
                           &k.MaxSpeech.Name, &k.EndTime, &k.EndSpeech.Name, &k.MaxError, &k.DtmfSense,
                           &k.Confirmations[15].Name})
        *v = evil;
    k.CancelKey = '\r';
    auto& z = New<tZuweisungElement>(8);
    z.Targets = {evil};
    z.Values = {evil};
    z.File.Name = evil;
    auto& c = New<tVergleichElement>(9);
    c.Expressions = {evil, evil};
    auto& r = New<tRufElement>(10);
    for (std::string* v : {&r.Number, &r.Msn, &r.TimeSlot, &r.Controller, &r.RedirReason, &r.UserUser})
        *v = evil;
    // The list type is spelled out because pointers to six different classes give no common type
    // to deduce.
    for (tFileElement* e : std::initializer_list<tFileElement*>{&d, &w, &k, &z, &c, &r}) {
        SCOPED_TRACE(e->Name);
        const std::string block = Block(*e);
        EXPECT_EQ(block.find("\r\nelement 2"), std::string::npos);
        // "\r\nend\r\n" is 7 characters long, so the first line starting with "end" must also be
        // the last one of the block. Keys such as end_time do not match, as they are indented.
        EXPECT_EQ(block.find("\r\nend"), block.size() - 7);
        EXPECT_NE(block.find(flat), std::string::npos);
        auto fresh = e->Create();
        // 0 means that no line was refused. Writing the loaded element again must give the same
        // bytes, so the replacement happens once and is stable afterwards.
        EXPECT_EQ(Load(static_cast<tFileElement&>(*fresh), block), 0);
        EXPECT_EQ(Block(static_cast<tFileElement&>(*fresh)), block);
    }
}

// The settings' confirmation announcements are a new element's; one read from a file holds
// those of its lines alone, so an emptied one stays empty, as the service reads it.
template <class E, class Reload>
void ConfirmationsOfTheFileAlone(const Reload& reload, E& e) {
    // The settings still hold an announcement for key 5, so a refill from them during creation or
    // AfterLoad would show up here. Key 10 proves that the lines of the file do arrive.
    e.Confirmations[5] = {};
    E& back = reload(e);
    back.AfterLoad();  // as the project reader ends a block
    EXPECT_EQ(back.Confirmations[5], tFileRef{});
    EXPECT_EQ(back.Confirmations[10], (tFileRef{"stern", 2}));
}

TEST_F(Blocks, ConfirmationsOfTheFileAlone) {
    main.Config.Confirmations = {};
    main.Config.Confirmations[5] = {"fuenf", 2};
    main.Config.Confirmations[10] = {"stern", 2};
    auto& d = New<tDTMFElement>(3);
    ASSERT_EQ(d.Confirmations[5], (tFileRef{"fuenf", 2}));
    // Through lambdas: clang 14 takes the address of the base's protected member for a breach.
    ConfirmationsOfTheFileAlone([this](const tDTMFElement& x) -> tDTMFElement& { return Reload(x); }, d);
    ConfirmationsOfTheFileAlone([this](const tKetteElement& x) -> tKetteElement& { return Reload(x); },
                                New<tKetteElement>(7));
    // A block with one confirmation line.
    auto& m = Read<tDTMFElement>({"  B with 'b' 1"});
    auto& k = Read<tKetteElement>({"  B with 'b' 1"});
    m.AfterLoad();
    k.AfterLoad();
    for (const tConfirmationTable* table : {&m.Confirmations, &k.Confirmations}) {
        // Keys 5 and 10 are still set in the settings, so comparing the whole table also catches
        // an entry that leaked in from there.
        tConfirmationTable only{};
        only[13] = {"b", 1};
        EXPECT_EQ(*table, only);
    }
}

// Every field at a value other than its default survives a save and a reload.
TEST_F(Blocks, EveryFieldReadsBack) {
    // Two targets, so that links mixed up between outputs do not compare equal by chance.
    tFileElement& t1 = Target();
    tFileElement& t2 = Target();
    auto& d = New<tDTMFElement>(3);
    d.KeyEnabled = {};
    for (size_t k = 0; k < 17; ++k) {
        d.KeyEnabled[k] = true;
        d.Targets[k] = k % 2 ? &t1 : &t2;
        d.TargetIndexes[k] = IndexOfElement(&list, d.Targets[k]);
    }
    // The names carry a byte above ASCII and the kinds run through 0 to 3: key 6, for instance,
    // gets kind 6 % 4 = 2.
    for (size_t k = 0; k < 16; ++k) d.Confirmations[k] = {"c\xE4" + std::to_string(k), static_cast<int>(k % 4)};
    d.Speech = {"s'1", 1};
    d.Confirm = true;
    d.EndMode = 1;
    d.EndTime = "7";
    d.EndSpeech = {"e", 2};
    // The backslash is the last character, so it stands directly before the closing apostrophe.
    d.ErrorSpeech = {"f\\", 1};
    d.MaxError = "4";
    d.DtmfSense = "2";
    d.WaveOffset = "100";
    d.WrongKeyCounts = false;
    d.NextElement = &t1;
    EXPECT_TRUE(Reload(d).IsEqual(&d)) << Block(d);

    auto& w = New<tWaveInElement>(2);
    w.Comment = "c";
    w.Speech = {"\"x\"", 2};
    w.WaveFile = {"w", 0};
    w.Append = w.MaxTimeOn = w.Silence = w.SilenceCut = w.EarlyRec = true;
    w.Signal = {"sig", 1};
    w.MaxTime = "9";
    w.Precut = "5";
    w.Format = 1;
    w.SilenceTime = 4;
    w.EndKey = '?';
    w.DtmfCut = 50;
    w.DtmfSense = "3";
    EXPECT_TRUE(Reload(w).IsEqual(&w)) << Block(w);

    auto& k = New<tKetteElement>(7);
    k.Speech = {"s", 1};
    k.Variable = "v";
    k.DeleteKey = 'D';
    k.EndKey = '-';
    k.CancelKey = 'X';
    k.Confirm = k.AbortWave = k.MaxEnd = k.UseEndOutput = true;
    k.Confirmations[0] = {"n", 3};
    k.MinCount = "1";
    k.MaxCount = "8";
    k.MinSpeech = {"mi", 1};
    k.MaxSpeech = {"ma", 2};
    k.EndTime = "11";
    k.EndTimeType = 1;
    k.EndSpeech = {"es", 3};
    k.MaxError = "5";
    // The end output is written only when linked, so UseEndOutput would read back off without this
    // element.
    k.EndElement = &t2;
    k.EndGotoIndex = IndexOfElement(&list, &t2);
    k.DtmfSense = "1";
    EXPECT_TRUE(Reload(k).IsEqual(&k)) << Block(k);

    auto& c = New<tVergleichElement>(9);
    for (size_t s = 0; s < 12; ++s) {
        // The values contain an equals sign, the same character that separates key and value in
        // the line.
        c.Expressions[s] = "x=" + std::to_string(s);
        c.ThenElements[s] = &t1;
        c.ThenGotoIndex[s] = IndexOfElement(&list, &t1);
    }
    // The count is kept apart from the slots and a new element has one expression, so it must be
    // raised along with them.
    c.ExpressionCount = 12;
    c.NextElement = &t2;
    c.ErrorElement = &t1;
    c.StopOnDisconnect = true;
    auto& cb = Reload(c);
    // Reading fills the goto indexes, while c was given only the links. The index is checked by
    // itself and then both are copied over, so that IsEqual judges the remaining fields.
    EXPECT_EQ(cb.GotoIndex, IndexOfElement(&list, &t2));
    cb.GotoIndex = c.GotoIndex;
    cb.ErrorGotoIndex = c.ErrorGotoIndex;
    EXPECT_TRUE(cb.IsEqual(&c)) << Block(c);

    auto& r = New<tRufElement>(10);
    r.Action = 1;
    r.Number = "n";
    r.Msn = "m";
    r.WaitTime = "1";
    r.Timeout = "2";
    r.Attempts = "4";
    r.UserUser = "u";
    r.AlertTimeout = "5";
    r.TimeSlot = "t";
    r.Controller = "2";
    r.NtDest = -5;
    r.NtOrig = 0x0203;
    r.EarlyB3 = r.NoDivert = true;
    r.CallingSub = "cs";
    r.CalledSub = "cd";
    r.RedirNum = "rn";
    r.RedirReason = "QX_CFR_BUSY";
    r.RedirType = "QX_CFT_REDIR";
    EXPECT_TRUE(Reload(r).IsEqual(&r)) << Block(r);
}

// Through the project reader: a line an element does not take is reported with its number.
class VoiceFlowFile : public ProjectFileTest {};

TEST_F(VoiceFlowFile, RefusedLinesAreReportedWithTheirNumber) {
    const struct {
        const char* type;
        const char* line;
    } cases[] = {
        {"dtmf_type", "  on 1 goto x"},          {"dtmf_type", "  end_speech='a' b"},
        {"wavein_type", "  dtmf_cut=1.5"},       {"string_type", "  maxend=yes"},
        {"string_type", "  cancel_dtmf='x'"},    {"assignment_type", "  assign 'a' 'b'"},
        {"compare_type", "  expression=''"},     {"compare_type", "  if expression 12 then 1"},
        {"connect_type", "  timeslot='x'"},      {"connect_type", "  nt_dest x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts without the previous project and with an empty prompt list; otherwise
        // the count of one message below would include earlier cases.
        main.Windows.FreeAll();
        prompts.shown.clear();
        const std::string text = Lines({"voice_version='III/338'", "project 'p'", "",
                                        std::string("element 1 of ") + c.type, "  name='n'", c.line, "end",
                                        "end_project", ""});
        ASSERT_NE(LoadText(text), nullptr);
        ASSERT_EQ(Texts().size(), 1u);
        EXPECT_EQ(Texts()[0], "Datei fehlerhaft: Fehlerhafte Zeile, Zeilennr.: 6");
    }
}

}  // namespace
}  // namespace tavrix::designer::test
