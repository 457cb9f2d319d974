// The read-out element at run time: the value, its language and currency, the snippets the
// phrase rules choose, and either one play request or the snippets appended to a list.
#include "txElementsReadOut.h"

#include <stdexcept>

#include "ElementRanges.h"
#include "ParserVars.h"
#include "ScriptState.h"
#include "TxparseVars.h"
#include "tavrix/platform/Debug.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementStart.h"
#include "txElementsReadOutPhrases.h"
#include "txElementsVoice.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

rt::tFileRef Ref(const std::string& name, const std::string& folder) {
    return rt::tFileRef{Cut(name, MaxFileNameLength), ParseInt(folder)};
}

char FirstChar(const std::string& s) { return s.empty() ? '\0' : s[0]; }

using kit::Low32;

// The text that reports an unreadable value, by mode.
int CantReadText(int32_t mode) {
    // The value added is the mode's own number, so the report texts have to stay in mode order:
    // mode 3 reports text 156. Character mode does not get here, because Compose returns before it
    // calls the phrase rules.
    return mode == readout::rmAmount ? 504 : 153 + mode;
}

}  // namespace

// Each language gets its own pair of tables, built once here. ParseTableLine and Compose then
// index and dereference them without a null check.
tVorleseElement::tVorleseElement() {
    StopOnDisconnect = true;
    for (int l = 0; l < LanguageCount; ++l) {
        NumberTables[l] = std::make_unique<rt::tZahlen>(l);
        CurrencyTables[l] = std::make_unique<rt::tCurrencies>(l);
    }
}

// The tables are owned by each element, so their entries are copied one by one and the pointers
// are not shared. PlayList, Language and Currency are left out because Start works them out again;
// a copied PlayList would point into the template's tables instead of this element's.
void tVorleseElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tVorleseElement*>(Template);
    if (!t) return;
    InList = t->InList;
    ListVariable = t->ListVariable;
    ListWithPath = t->ListWithPath;
    Speech = t->Speech;
    Expression = t->Expression;
    Mode = t->Mode;
    LanguageExpr = t->LanguageExpr;
    CurrencyExpr = t->CurrencyExpr;
    AlwaysAddMinor = t->AlwaysAddMinor;
    Female = t->Female;
    for (int l = 0; l < LanguageCount; ++l) {
        // Both elements built this table with the same language number, so the count of one serves
        // as the bound for both.
        for (int i = 0; i < NumberTables[l]->Count(); ++i)
            NumberTables[l]->SetEntry(i, t->NumberTables[l]->GetEntry(i));
        for (int i = 0; i < CurrencyTables[l]->Count(); ++i)
            CurrencyTables[l]->SetEntry(i, t->CurrencyTables[l]->GetEntry(i));
        CharLists[l] = t->CharLists[l];
    }
}

bool tVorleseElement::ParseParam(const tTokens& t, const tParseContext& c) {
    // The base class gets the line first. After that the number of tokens decides the kind of
    // line, and false means that the line was not recognised.
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 1) {
        if (key == "alwaysadd") AlwaysAddMinor = true;
        else if (key == "inlist") InList = true, StopOnDisconnect = false;
        else if (key == "stringlist_path") ListWithPath = true;
        else if (key == "female") Female = true;
        else return false;
        return true;
    }
    if (t.size() == 3 && t[1] == "=") {
        if (key == "stringlist") ListVariable = t[2];
        else if (key == "expression") Expression = t[2];
        else if (key == "mode") {
            // An unknown mode word keeps the earlier mode, and the line still counts as handled.
            // The same holds for an empty language or currency below, where the default expression
            // stays.
            if (const int32_t m = readout::ReadModeOf(t[2]); m >= 0) Mode = m;
        } else if (key == "language") {
            if (!t[2].empty()) LanguageExpr = t[2];
        } else if (key == "currency") {
            if (!t[2].empty()) CurrencyExpr = t[2];
        } else {
            return false;
        }
        return true;
    }
    if (t.size() == 4) {
        if (key == "speech" && t[1] == "=") Speech = Ref(t[2], t[3]);
        else if (LowerAscii(t[1]) == "with") CharLists[0].push_back({FirstChar(t[0]), Ref(t[2], t[3])});
        else return false;
        return true;
    }
    if (t.size() == 5) return ParseTableLine(t);
    return false;
}

// "z"/"l"/"c" language char-or-index name folder, and the older "number" index "with" name
// folder. A language or index the tables do not have is skipped with a trace: the rest of the
// project still loads.
bool tVorleseElement::ParseTableLine(const tTokens& t) {
    const std::string key = LowerAscii(t[0]);
    int32_t language = 0;
    std::string slot;
    if (key == "number" && LowerAscii(t[2]) == "with") {
        slot = t[1];
    } else if (key == "z" || key == "l" || key == "c") {
        language = ParseInt(t[1]);
        slot = t[2];
    } else {
        return false;
    }
    const rt::tFileRef ref = Ref(t[3], t[4]);
    // Returning true marks the line as consumed, so the caller does not take a skipped line for an
    // unknown one.
    auto skip = [&](const char* why) {
        platform::debugOutput("read_type: line \"" + t[0] + " " + t[1] + " " + t[2] + "\" skipped (" +
                              why + ")\n");
        return true;
    };
    if (language < 0 || language >= LanguageCount) return skip("language");
    if (key == "z") {
        // Entries are appended without a check for duplicates. Compose takes the first match, so
        // the earlier line for a character wins.
        CharLists[language].push_back({FirstChar(slot), ref});
        return true;
    }
    rt::tPromptTable& table = key == "c" ? static_cast<rt::tPromptTable&>(*CurrencyTables[language])
                                         : *NumberTables[language];
    const int32_t index = ParseInt(slot);
    // The index comes straight from the project text, so it is checked against the table's own
    // size before SetEntry.
    if (index < 0 || index >= table.Count()) return skip("index");
    table.SetEntry(index, ref);
    return true;
}

// Checks run from cheap to specific: hang-up, line state, value, language, then the phrase itself.
// Every failure after the base Start still returns the index and reports through kit::Fail. After
// a hang-up the base Start is not run at all, unless the element fills a list.
int32_t tVorleseElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (!InList && Line->LineState() != lsConnected) {
        kit::Fail(*this, "errLineStatus", Line->Text(126));
        return index;
    }
    PlayList.clear();
    std::string value;
    if (!kit::EvalStr(*Line, Expression, value)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(153));
        return index;
    }
    int64_t language = 0;
    // The range is tested on the 64-bit result, before Low32 narrows it, because Language then
    // indexes the per-language arrays directly.
    if (!kit::EvalInt(*Line, LanguageExpr, language) || !runtime::ranges::ReadOutLanguage.Holds(language)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(runtime::ranges::ReadOutLanguage.Text));
        return index;
    }
    Language = Low32(language);
    if (!Compose(value)) return index;
    if (InList) AppendToList();
    else PlayFiles();
    return index;
}

// Fills PlayList with pointers into this element's own lists and tables, so these must not change
// until the list is used. Characters are matched here; the other modes go through the phrase
// rules.
bool tVorleseElement::Compose(const std::string& value) {
    if (Mode == readout::rmChars) {
        // A character with no snippet is passed over silently. With snippets for 1 and 2, the
        // value "1-2" gives two entries.
        for (char ch : value)
            for (const tCharSnippet& s : CharLists[Language])
                if (s.Ch == ch) {
                    PlayList.push_back(&s.Ref);
                    break;
                }
        return true;
    }
    // The currency expression is evaluated for amounts only, so an undefined currency name does no
    // harm in the other modes.
    if (Mode == readout::rmAmount) {
        int64_t currency = 0;
        if (!kit::EvalInt(*Line, CurrencyExpr, currency) || !runtime::ranges::ReadOutCurrency.Holds(currency))
            return kit::Fail(*this, "errWrongExpr", Line->Text(runtime::ranges::ReadOutCurrency.Text));
        Currency = Low32(currency);
    }
    // The rules may append a few snippets before they fail. Collecting them in a local list keeps
    // such a partial phrase out of PlayList.
    readout::tSnippets snippets;
    if (!readout::Compose(Language, Mode, value, Currency, AlwaysAddMinor, Female, snippets))
        return kit::Fail(*this, "errCantRead", Line->Text(CantReadText(Mode)));
    for (const readout::tSnippet& s : snippets)
        PlayList.push_back(s.Currency ? &CurrencyTables[Language]->GetEntry(s.Index)
                                      : &NumberTables[Language]->GetEntry(s.Index));
    return true;
}

// Puts the snippets, without the lead-in, at the end of the string-list variable. The element goes
// on at once, since nothing is played.
void tVorleseElement::AppendToList() {
    if (!rt::IsListVarRef(ListVariable)) {
        kit::Fail(*this, "errVariableNotFound", Line->Text(162));
        return;
    }
    rt::tVar* var = nullptr;
    const int32_t code = kit::FindTargetVar(*Line, ListVariable, kit::tVarKind::List, var);
    if (code != 0) {
        kit::Fail(*this, code == kit::VarConstant ? "errOverwriteConst" : "errWrongExpr",
                  Line->Text(161) + "(" + ListVariable + "):" + std::to_string(code));
        return;
    }
    {
        // The lock covers building the names and appending them. The block ends before Status and
        // GoOn, so these run without it.
        rt::ScriptStateLock lock;
        std::vector<std::string> items;
        for (const rt::tFileRef* ref : PlayList) items.push_back(ListWithPath ? Line->WaveFileName(*ref) : ref->Name);
        if (!kit::AppendList(*this, var, items)) return;
    }
    Status(Name + Line->Text(160) + var->Name);
    kit::GoOn(*this, "read/start/strlst/noout");
}

void tVorleseElement::PlayFiles() {
    const bool leadIn = !Speech.Name.empty();
    // The lead-in takes one of the 128 places: 127 snippets with a lead-in still fit, 128 do not.
    if (PlayList.size() + (leadIn ? 1 : 0) > MaxFiles) {
        kit::Fail(*this, "errWrongInput", Line->Text(858) + std::to_string(PlayList.size()));
        return;
    }
    std::vector<std::string> files;
    std::string status = Cut(Name + ": ", 42);
    auto add = [&](const rt::tFileRef& ref) {
        files.push_back(Cut(rt::NativeFilePath(Line->WaveFileName(ref)), MaxFileNameLength));
        // The file has already been pushed, so a size above 1 means a name stands before this one
        // and needs the comma.
        status += (files.size() > 1 ? ", " : "") + ref.Name;
    };
    if (leadIn) add(Speech);
    for (const rt::tFileRef* ref : PlayList) add(*ref);
    // With nothing to play there will be no completion event to wait for, so the element has to go
    // on by itself.
    if (files.empty()) {
        kit::GoOn(*this, "read/start/nofiles/noout");
        return;
    }
    kit::ReadFirst(*Line, files);
    // Set before the request is sent and taken back below if the request fails. On success it
    // stays set until OnLineEvent or TimerTick clears it.
    Line->CurrentElement = this;
    Status(status);
    auto count = static_cast<int32_t>(files.size());
    int32_t position = 0;
    const int32_t result = Line->SendWaveList(count, files, 0, position);
    if (result == 0 || kit::CallGone(*Line, result)) return;
    Line->CurrentElement = nullptr;
    std::string reason = Line->Text(159) + ": ";
    // After a failure count is read as the index of the file that failed. With 5 files a count of
    // 2 names the third one; a count still at 5 names none, so only the code is reported.
    if (count < 0 || count >= static_cast<int32_t>(files.size())) {
        kit::Fail(*this, "errPlayWave", reason + voice::Hex4(result));
        return;
    }
    const std::string& file = files[static_cast<size_t>(count)];
    kit::FailLibraryFile(*this, "errPlayWave", result, reason, file, file, kit::tFileUse::Read,
                         reason + file + " " + voice::Hex4(result));
}

// The normal end of playing. Other events are left to the caller by returning false.
bool tVorleseElement::OnLineEvent(uint16_t Code) {
    if (Code != rt::evComplete) return false;
    Line->CurrentElement = nullptr;
    kit::GoOn(*this, "read/msg/noout");
    return true;
}

// Stops the wave and sets a flag; the element is finished later in TimerTick, which the forced
// tick brings on.
void tVorleseElement::Stop() {
    int32_t count = 0, position = 0;
    Line->StopWave(false, false, count, position);
    StopRequested = true;
    Line->PostForcedTick();
}

bool tVorleseElement::TimerTick() {
    if (!StopRequested) return false;
    Status(Line->Text(350) + Name);
    StopRequested = false;
    Line->CurrentElement = nullptr;
    // If another element is already pending, that one decides what runs next, and going on from
    // here as well would compete with it.
    if (!Line->PendingElement || Line->PendingElement == this) kit::GoOn(*this, "read/timer/noout");
    return true;
}

}  // namespace tavrix::service
