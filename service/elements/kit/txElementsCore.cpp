/*
 * Turns the tokenised parameter lines of a project into the fields of the core elements, copies
 * those fields between elements and turns branch numbers into element pointers. Each ParseParam
 * offers the line to tElement first, then matches token count and key; true means the line was
 * consumed, even where its value was dropped, and false that nobody here knew it. Element numbers
 * count from 1 in the text and are stored as indexes from 0. ResolveLinks has to run after the
 * lines are read, because it looks those indexes up. CopyFrom carries the indexes but not the
 * resolved pointers or run-time state, so a fresh copy has no branch pointers until ResolveLinks
 * runs on it.
 */
#include "txElementsCore.h"

#include "ParserVars.h"
#include "txElementProject.h"
#include "txRecDef.h"

namespace tavrix::service {
namespace {

// The count is tested first, so t[0] is read only when the line has that many tokens; count must
// therefore be at least 1. The key has to be given in lower case, or it can never match.
bool Is(const tTokens& t, size_t count, const char* key) {
    return t.size() == count && LowerAscii(t[0]) == key;
}
// The case-sensitive counterpart of Is: "End_Out" does not match "end_out".
bool IsExact(const tTokens& t, size_t count, const char* key) { return t.size() == count && t[0] == key; }

// N is deduced from the array, so a list can grow without a separate count. The comparison is
// exact, and callers pass a key already in lower case.
template <size_t N>
bool IsOneOf(const std::string& key, const char* const (&keys)[N]) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

// The name is shortened to MaxFileNameLength before it is stored; the folder arrives as text and
// is kept as a number.
tFileRef FileRef(const std::string& name, const std::string& folder) {
    return tFileRef{Cut(name, MaxFileNameLength), ParseInt(folder)};
}

// An empty token gives '\0' instead of a read past the text. For the record element's StopKey that
// value means no stop key, as HasStopKey shows.
char FirstChar(const std::string& s) { return s.empty() ? '\0' : s[0]; }

// The key code (0..16) whose character is k in upper case; -1 when k names none.
int KeyCodeOf(const std::string& k) {
    // Upper case lets "a" and "A" name the same key. The search runs through DTMFCodeToChar, so
    // parsing and the run-time library share one table. A name must be exactly one character: "10"
    // matches nothing and gives -1.
    const std::string upper = runtime::UpperAscii(k);
    for (int code = 0; code < DtmfCodeCount; ++code)
        if (upper.size() == 1 && upper[0] == runtime::DTMFCodeToChar(code)) return code;
    return -1;
}

// k "with" name folder: the confirmation announcement of key k (codes 0..15).
bool ParseKeySpeech(const tTokens& t, std::array<tFileRef, KeySpeechCount>& keySpeech) {
    if (t.size() != 4 || LowerAscii(t[1]) != "with") return false;
    const int code = KeyCodeOf(t[0]);
    // Seventeen codes exist but the array has sixteen slots, so code 16 can have a branch yet no
    // announcement. Without the upper bound it would write past the array.
    if (code < 0 || code >= KeySpeechCount) return false;
    keySpeech[code] = FileRef(t[2], t[3]);
    return true;
}

bool ParseOnOff(const tTokens& t, const char* key, bool& flag) {
    // The key alone decides whether the line is consumed. A value other than "on" or "off" still
    // returns true and leaves the flag as it was.
    if (!Is(t, 2, key)) return false;
    const std::string v = LowerAscii(t[1]);
    if (v == "on") flag = true;
    if (v == "off") flag = false;
    return true;
}

}  // namespace

// ---- Play ----------------------------------------------------------------------------------

void tWaveOutElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    // The cast gives null for a template of another class; the base fields are then copied and the
    // fields of this class keep their present values.
    const auto* t = dynamic_cast<const tWaveOutElement*>(Template);
    if (!t) return;
    Speech = t->Speech;
    WaveSource = t->WaveSource;
}

bool tWaveOutElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    // Both file keys share the shape key = name folder, so the four tokens are checked once before
    // the key is looked at.
    if (t.size() != 4 || t[1] != "=") return false;
    const std::string key = LowerAscii(t[0]);
    if (key == "speech") Speech = FileRef(t[2], t[3]);
    else if (key == "wavefile") WaveSource = FileRef(t[2], t[3]);
    else return false;
    return true;
}

// ---- Record --------------------------------------------------------------------------------

void tWaveInElement::CopyFrom(const tElement* Template) {
    // Configuration is copied, run-time state is not: Phase, the evaluated comment, the record
    // path and the computed limits stay as the target has them. A new configured field needs a
    // line here, or copies silently fall back to its default.
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tWaveInElement*>(Template);
    if (!t) return;
    Speech = t->Speech;
    Signal = t->Signal;
    RecordFile = t->RecordFile;
    Format = t->Format;
    Precut = t->Precut;
    MaxTime = t->MaxTime;
    MaxTimeGiven = t->MaxTimeGiven;
    SilenceStop = t->SilenceStop;
    Append = t->Append;
    SilenceCut = t->SilenceCut;
    SilenceTime = t->SilenceTime;
    StopKey = t->StopKey;
    DtmfCut = t->DtmfCut;
    Comment = t->Comment;
    DtmfSense = t->DtmfSense;
    EarlyRecord = t->EarlyRecord;
}

bool tWaveInElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    // An empty line gets an empty key, since t[0] would not exist. None of the token counts below
    // then fits and the result is false.
    const std::string key = LowerAscii(t.empty() ? std::string() : t[0]);
    if (t.size() == 4 && t[1] == "=") {
        // The value of "speech" is a bare name and gets quotes, which makes it a string literal:
        // hello is stored as "hello" with its quotes. "speech2" already carries an expression and
        // is stored as it stands.
        if (key == "speech") Speech = FileRef("\"" + t[2] + "\"", t[3]);
        else if (key == "speech2") Speech = FileRef(t[2], t[3]);
        else if (key == "signal") Signal = FileRef(t[2], t[3]);
        else if (key == "wavefile") RecordFile = FileRef(t[2], t[3]);
        else return false;
        return true;
    }
    if (t.size() == 3 && t[1] == "=") {
        // The length limit applies to the four text values below. The stop key and the numbers are
        // taken from the uncut token.
        const std::string value = Cut(t[2], MaxFileNameLength);
        if (key == "comment") Comment = value;
        else if (key == "dtmfsense") DtmfSense = value;
        else if (key == "precut") Precut = value;
        else if (key == "maxtime") {
            // The default is also "30", so the text alone cannot tell a written limit from an
            // absent one; MaxTimeGiven keeps that difference.
            MaxTime = value;
            MaxTimeGiven = true;
        } else if (key == "dtmf") StopKey = FirstChar(t[2]);
        else if (key == "format") Format = ParseInt(t[2]);
        else if (key == "silence_time") SilenceTime = ParseInt(t[2]);
        else if (key == "dtmf_cut") DtmfCut = ParseInt(t[2]);
        else return false;
        return true;
    }
    // One-word lines can only switch an option on. An option stays at its default of false when
    // its word is missing.
    if (t.size() == 1) {
        if (key == "silence") SilenceStop = true;
        else if (key == "earlyrec") EarlyRecord = true;
        else if (key == "append") Append = true;
        else if (key == "silence_cut") SilenceCut = true;
        else return false;
        return true;
    }
    return false;
}

// ---- DTMF menu -----------------------------------------------------------------------------

tDTMFElement::tDTMFElement() {
    StopOnDisconnect = true;
    // The array starts zero-filled, and 0 is the index of the first element ("goto 1"). Filling it
    // with -1 keeps keys without a line from branching there.
    BranchIndex.fill(-1);
}

void tDTMFElement::CopyFrom(const tElement* Template) {
    // BranchIndex is copied but Branch is not, as the pointers belong to the list they were
    // resolved in. Countdown, Phase and the numeric EndTime and MaxErrors also stay behind; their
    // source texts are copied.
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tDTMFElement*>(Template);
    if (!t) return;
    BranchIndex = t->BranchIndex;
    Speech = t->Speech;
    KeySpeech = t->KeySpeech;
    Confirmation = t->Confirmation;
    EndTimeText = t->EndTimeText;
    EndMode = t->EndMode;
    EndSpeech = t->EndSpeech;
    ErrorSpeech = t->ErrorSpeech;
    MaxErrorText = t->MaxErrorText;
    CountErrors = t->CountErrors;
    DtmfSenseText = t->DtmfSenseText;
    WaveOffsetText = t->WaveOffsetText;
}

bool tDTMFElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 4 && key == "on" && LowerAscii(t[2]) == "goto") {
        // "on 5 goto 12" stores 11 in the slot of key 5. BranchIndex has a slot for each of the
        // codes KeyCodeOf can return, so a check against -1 is enough. A line with an unknown key
        // name is consumed without effect.
        const int32_t target = ParseInt(t[3]) - 1;
        const int code = KeyCodeOf(t[1]);
        if (code >= 0) BranchIndex[code] = target;
        return true;
    }
    if (t.size() == 4 && t[1] == "=") {
        if (key == "speech") Speech = FileRef(t[2], t[3]);
        else if (key == "end_speech") EndSpeech = FileRef(t[2], t[3]);
        else if (key == "error_speech") ErrorSpeech = FileRef(t[2], t[3]);
        else return false;
        return true;
    }
    // This cannot take a line meant for the block above, because its second token must be "with"
    // and not "=". A key without an announcement slot gives false and the line ends up
    // unrecognised.
    if (ParseKeySpeech(t, KeySpeech)) return true;
    if (ParseOnOff(t, "confirmation", Confirmation)) return true;
    if (t.size() == 1) {
        // These words are accepted so that the line counts as known, but they change nothing.
        // After "end_out" has set EndMode to 3, a following "end_nothing" leaves it at 3.
        static const char* const ignored[] = {"error_nothing", "error_help", "error_repeat",
                                              "end_repeat", "end_nothing"};
        if (key == "end_help") EndMode = 1;
        else if (key == "end_out") EndMode = 3;
        else if (key == "notinputerror") CountErrors = false;
        else if (!IsOneOf(key, ignored)) return false;
        return true;
    }
    // The values stay text in the matching fields; the numeric EndTime and MaxErrors are not
    // touched while loading.
    if (t.size() == 3 && t[1] == "=") {
        if (key == "dtmfsense") DtmfSenseText = t[2];
        else if (key == "waveoffset") WaveOffsetText = t[2];
        else if (key == "end_time") EndTimeText = t[2];
        else if (key == "maxerror") MaxErrorText = t[2];
        else return false;
        return true;
    }
    return false;
}

bool tDTMFElement::ResolveLinks() {
    tElement::ResolveLinks();
    // An index that yields no element leaves its Branch entry as it is, which is null in a new
    // element. The loop covers all seventeen codes, including the one that has no announcement.
    for (int code = 0; code < DtmfCodeCount; ++code)
        if (tElement* e = ElementAt(BranchIndex[code])) Branch[code] = e;
    return true;
}

// ---- Digit string --------------------------------------------------------------------------

void tKetteElement::CopyFrom(const tElement* Template) {
    // EndOutIndex and EndOut are copied, EndOutElement is not. The digits collected so far, the
    // target variable and the counters belong to a running element and are left out too.
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tKetteElement*>(Template);
    if (!t) return;
    Speech = t->Speech;
    VariableName = t->VariableName;
    DeleteKey = t->DeleteKey;
    EndKey = t->EndKey;
    CancelKey = t->CancelKey;
    AbortWave = t->AbortWave;
    Confirmation = t->Confirmation;
    KeySpeech = t->KeySpeech;
    MinCountText = t->MinCountText;
    MaxCountText = t->MaxCountText;
    MinSpeech = t->MinSpeech;
    MaxSpeech = t->MaxSpeech;
    MaxEnd = t->MaxEnd;
    EndTimeText = t->EndTimeText;
    EndTimeType = t->EndTimeType;
    EndSpeech = t->EndSpeech;
    MaxErrorText = t->MaxErrorText;
    EndOut = t->EndOut;
    EndOutIndex = t->EndOutIndex;
    DtmfSenseText = t->DtmfSenseText;
}

bool tKetteElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    // The four announcements need a folder and so have four tokens; the settings further down have
    // three. The token count decides which group of keys is searched.
    if (t.size() == 4 && t[1] == "=") {
        if (key == "speech") Speech = FileRef(t[2], t[3]);
        else if (key == "minspeech") MinSpeech = FileRef(t[2], t[3]);
        else if (key == "maxspeech") MaxSpeech = FileRef(t[2], t[3]);
        else if (key == "end_speech") EndSpeech = FileRef(t[2], t[3]);
        else return false;
        return true;
    }
    if (ParseKeySpeech(t, KeySpeech)) return true;
    if (t.size() == 3 && t[1] == "=") {
        if (key == "dtmfsense") DtmfSenseText = t[2];
        else if (key == "variable") VariableName = t[2];
        else if (key == "end_time") EndTimeText = t[2];
        else if (key == "mincount") MinCountText = t[2];
        else if (key == "maxcount") MaxCountText = t[2];
        else if (key == "maxerror") MaxErrorText = t[2];
        else if (key == "maxend") {
            // Only "true" has an effect. Any other value is consumed and leaves MaxEnd unchanged,
            // so "maxend = false" cannot undo an earlier "true".
            if (LowerAscii(t[2]) == "true") MaxEnd = true;
        } else if (key == "deletedtmf") DeleteKey = FirstChar(t[2]);
        else if (key == "enddtmf") EndKey = FirstChar(t[2]);
        else return false;
        return true;
    }
    if (ParseOnOff(t, "confirmation", Confirmation)) return true;
    // The three two-token keys from here on are matched with case, unlike the keys above: "END_OUT
    // 7" falls through to the end and returns false.
    if (IsExact(t, 2, "end_out")) {
        // "end_out 7" stores index 6. EndOut records separately that the exit was configured,
        // which remains known even if the index leads to no element.
        EndOutIndex = ParseInt(t[1]) - 1;
        EndOut = true;
        return true;
    }
    if (IsExact(t, 2, "end_time_type")) {
        EndTimeType = ParseInt(t[1]);
        return true;
    }
    if (IsExact(t, 2, "cancel_dtmf")) {
        CancelKey = FirstChar(t[1]);
        return true;
    }
    if (t.size() == 1) {
        // Consumed without effect, like the menu's list, but here "end_help" belongs to it: this
        // element has no end mode that the word could set.
        static const char* const ignored[] = {"end_nothing", "end_help", "end_repeat"};
        if (key == "abortwave") AbortWave = true;
        else if (!IsOneOf(key, ignored)) return false;
        return true;
    }
    return false;
}

bool tKetteElement::ResolveLinks() {
    tElement::ResolveLinks();
    // EndOutElement is overwritten only by a real element, so a missing or unresolvable target
    // leaves it at its null default.
    if (tElement* e = ElementAt(EndOutIndex)) EndOutElement = e;
    return true;
}

// ---- Start ---------------------------------------------------------------------------------

void tstartelement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    // Project is deliberately absent from the fields below: it is a plain pointer to the project
    // being loaded, and a copy that outlived the loading would keep it dangling.
    const auto* t = dynamic_cast<const tstartelement*>(Template);
    if (!t) return;
    GlobalVarFileName = t->GlobalVarFileName;
    Speech = t->Speech;
    IntVar = t->IntVar;
    StrVar = t->StrVar;
    DllServerStart = t->DllServerStart;
    ShowProject = t->ShowProject;
}

namespace {

// "dbparams" "=" name user password [type connection [port [kind]]].
bool ParseDbParams(const tTokens& t, tProjektObj* project) {
    const size_t n = t.size();
    // The caller guarantees at least five tokens, so t[0] and t[1] exist. Five, seven, eight or
    // nine are accepted; six is refused because a type must be followed by its connection.
    if (LowerAscii(t[0]) != "dbparams" || t[1] != "=" || (n != 5 && (n < 7 || n > 9))) return false;
    if (n == 5) {
        static const std::string alias = " (ALIAS)";
        const std::string& name = t[2];
        // The length test comes first because the subtraction would wrap for a shorter name.
        // "Sales (ALIAS)" has 13 characters and the suffix 8, so the first 5 remain and the name
        // passed on is "Sales (ODBC)", with type -1 and no connection. A five-token line whose
        // name lacks the suffix is consumed but sets nothing.
        if (name.size() >= alias.size() && name.compare(name.size() - alias.size(), alias.size(), alias) == 0 &&
            project)
            project->DBParams.SetParams(name.substr(0, name.size() - alias.size()) + " (ODBC)", t[3], t[4],
                                        -1, "", 0, 0);
        return true;
    }
    const int32_t type = ParseInt(t[5]);
    // Port and kind may be left out from the right and are then 0. The cast keeps the low 16 bits,
    // so a written 70000 becomes 4464.
    const auto port = static_cast<uint16_t>(n >= 8 ? ParseInt(t[7]) : 0);
    const auto kind = static_cast<uint16_t>(n == 9 ? ParseInt(t[8]) : 0);
    // Without a project the line is still reported as read, so a group start accepts it like a
    // real start element does.
    if (project) project->DBParams.SetParams(t[2], t[3], t[4], type, t[6], port, kind);
    return true;
}

}  // namespace

bool tstartelement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    // A group start has no project: the keys that write into it are read and dropped.
    tProjektObj* p = Project;
    // Tried before the other keys, as it is the only form with five or more tokens. A refused line
    // matches none of the counts below and returns false.
    if (t.size() >= 5 && ParseDbParams(t, Project)) return true;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 4 && key == "speech" && t[1] == "=") {
        Speech = FileRef(t[2], t[3]);
        return true;
    }
    if (t.size() == 3 && key == "globalvarfile" && t[1] == "=") {
        GlobalVarFileName = t[2];
        return true;
    }
    if (t.size() == 2) {
        // "CallControlEvent x" is therefore not recognised, while the one-word "CallControl"
        // further down is, because that block compares the lower-case key.
        const std::string& k = t[0];  // these keys are compared with case
        if (k == "showproject") ShowProject = ParseInt(t[1]);
        else if (k == "intvar") IntVar = t[1];
        else if (k == "strvar") StrVar = t[1];
        else if (k == "callcontrolevent") { if (p) p->CallControlEvent = t[1]; }
        else if (k == "callcontrolmask") {
            const int32_t mask = ParseInt(t[1]);
            if (p) p->CallControlMask = mask;
        } else if (k == "transfercompleteevent") { if (p) p->TransferCompleteEvent = t[1]; }
        else if (k == "holdretrieveevent") { if (p) p->HoldRetrieveEvent = t[1]; }
        else return false;
        // Reached with or without a project, so a dropped project key in a group start does not
        // count as an unknown line.
        return true;
    }
    // The first word sets a field of this element; the other four switch on options of the project
    // and need the pointer.
    if (t.size() == 1) {
        if (key == "dll_server_start") DllServerStart = true;
        else if (key == "callcontrol") { if (p) p->CallControl = true; }
        else if (key == "transfercomplete") { if (p) p->TransferComplete = true; }
        else if (key == "holdretrieve") { if (p) p->HoldRetrieve = true; }
        else if (key == "disableevents") { if (p) p->DisableEvents = true; }
        else return false;
        return true;
    }
    return false;
}

// ---- Hang-up -------------------------------------------------------------------------------

void tRufBeendenElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    // Timeout is the configured value; the Countdown that runs during the wait is not copied.
    if (const auto* t = dynamic_cast<const tRufBeendenElement*>(Template)) Timeout = t->Timeout;
}

bool tRufBeendenElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    // Is has to come first: it establishes the three tokens that the reads of t[1] and t[2] rely
    // on.
    if (!Is(t, 3, "timeout") || t[1] != "=") return false;
    Timeout = ParseInt(t[2]);
    return true;
}

// ---- Assignment ----------------------------------------------------------------------------

void tZuweisungElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tZuweisungElement*>(Template);
    if (!t) return;
    // Both lists are replaced as a whole, which keeps them the same length. The worker's state and
    // the position of a paused step are not copied.
    VarNames = t->VarNames;
    Expressions = t->Expressions;
    DeleteSpeech = t->DeleteSpeech;
    SpeechFile = t->SpeechFile;
}

bool tZuweisungElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 4 && key == "assign" && t[2] == "=") {
        // The two lists are parallel: entry i of one belongs to entry i of the other, so they must
        // grow together. "assign a = 1" followed by "assign a = 2" makes two pairs in the order of
        // the lines; the second does not replace the first.
        VarNames.push_back(t[1]);
        Expressions.push_back(t[3]);
        return true;
    }
    if (t.size() == 4 && key == "file" && t[1] == "=") {
        SpeechFile = FileRef(t[2], t[3]);
        return true;
    }
    if (t.size() == 2 && key == "delete" && LowerAscii(t[1]) == "speech") {
        DeleteSpeech = true;
        return true;
    }
    // These lines produce no output; a non-empty one yields a message if a receiver is set, and
    // both cases count as read. In the message text, \xE4 is a single-byte umlaut whose escape
    // ends at the "n"; a digit or a letter from a to f straight after it would be read as part of
    // the escape.
    if (t.size() == 2 && (key == "out_status" || key == "out_standard" || key == "out_extended")) {
        // Outputs of earlier versions moved to the miscellaneous element.
        if (t[1] != EmptyExpression && c.SystemMessage)
            c.SystemMessage("Die Operation \"Ausgabe\" im Element " + Name +
                            " ist nun im Diverses-Element. Bitte im SDK \xE4ndern!");
        return true;
    }
    return false;
}

// ---- Compare -------------------------------------------------------------------------------

tVergleichElement::tVergleichElement() {
    // Marks all cases as without a target; a zero would stand for the first element of the list.
    CaseIndex.fill(-1);
}

void tVergleichElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tVergleichElement*>(Template);
    if (!t) return;
    Conditions = t->Conditions;
    // The case indexes travel with the conditions and their count, since a case is found by its
    // condition's position. CaseElement is left out and has to be resolved for the copy.
    CaseIndex = t->CaseIndex;
    ConditionCount = t->ConditionCount;
}

bool tVergleichElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    // The first expression goes to slot 0 and replaces the preset "0"; ConditionCount is at once
    // the next free slot and the number stored.
    if (t.size() == 3 && key == "expression" && t[1] == "=") {
        // The designer writes at most twelve; more are read and dropped.
        if (ConditionCount < MaxConditions) Conditions[ConditionCount++] = t[2];
        return true;
    }
    if (key != "if") return false;
    if (t.size() == 4 && LowerAscii(t[1]) == "expression" && LowerAscii(t[2]) == "then") {
        // The form without a number belongs to condition 0: "if expression then 4" stores index 3
        // in CaseIndex[0].
        CaseIndex[0] = ParseInt(t[3]) - 1;
        return true;
    }
    // Two forms have five tokens. Here the second is "not"; in the numbered form below it is
    // "expression", so neither can take the other's line.
    if (t.size() == 5 && LowerAscii(t[1]) == "not" && LowerAscii(t[2]) == "expression" &&
        LowerAscii(t[3]) == "then") {
        // The negative outcome has no case slot; its target goes into the inherited GotoIndex.
        GotoIndex = ParseInt(t[4]) - 1;
        return true;
    }
    if (t.size() == 5 && LowerAscii(t[1]) == "expression" && LowerAscii(t[3]) == "then") {
        // The number is used directly as the slot: "if expression 3 then 8" stores 7 in
        // CaseIndex[3], which is the fourth condition. Valid numbers are 1 to 11, because slot 0
        // has its own form without a number.
        const int32_t k = ParseInt(t[2]);
        const int32_t target = ParseInt(t[4]) - 1;
        if (k >= 1 && k < MaxConditions) CaseIndex[k] = target;  // other case numbers: dropped
        return true;
    }
    return false;
}

bool tVergleichElement::ResolveLinks() {
    tElement::ResolveLinks();
    // All twelve slots are visited whatever ConditionCount says; unused ones hold -1 from the
    // constructor.
    for (int i = 0; i < MaxConditions; ++i)
        if (tElement* e = ElementAt(CaseIndex[i])) CaseElement[i] = e;
    return true;
}

// ---- Outgoing call -------------------------------------------------------------------------

void tRufElement::CopyFrom(const tElement* Template) {
    // What follows are the expressions and options as configured. The values evaluated at Start,
    // the countdowns and the attempts left belong to one running call and are not taken over.
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tRufElement*>(Template);
    if (!t) return;
    Number = t->Number;
    Msn = t->Msn;
    WaitTime = t->WaitTime;
    Timeout = t->Timeout;
    Attempts = t->Attempts;
    UserUser = t->UserUser;
    AlertTimeout = t->AlertTimeout;
    TimeSlot = t->TimeSlot;
    Controller = t->Controller;
    CallingSub = t->CallingSub;
    CalledSub = t->CalledSub;
    RedirNum = t->RedirNum;
    RedirReason = t->RedirReason;
    RedirType = t->RedirType;
    Action = t->Action;
    NtDest = t->NtDest;
    NtOrig = t->NtOrig;
    EarlyB3 = t->EarlyB3;
    NoDivert = t->NoDivert;
}

bool tRufElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    // The order of this chain matters: the two redirection keys stand before the test for "=", so
    // their middle token is not checked, while the keys after it need the sign. "attemps" is
    // accepted as a second spelling of "attempts".
    if (t.size() == 3) {
        if (key == "redirreason2") RedirReason = t[2];
        else if (key == "redirtype2") RedirType = t[2];
        else if (t[1] != "=") return false;
        else if (key == "number") Number = t[2];
        else if (key == "msn") Msn = t[2];
        else if (key == "timeout") Timeout = t[2];
        else if (key == "alerttimeout") AlertTimeout = t[2];
        else if (key == "attempts" || key == "attemps") Attempts = t[2];
        else if (key == "waittime") WaitTime = t[2];
        else if (key == "useruser") UserUser = t[2];
        else if (key == "callingsub") CallingSub = t[2];
        else if (key == "calledsub") CalledSub = t[2];
        else if (key == "redirnum") RedirNum = t[2];
        else return false;
        return true;
    }
    // Lines without "=". The time slot and controller stay text, the other stored values become
    // numbers at once. The old numeric redirection keys are consumed but not stored, so
    // RedirReason and RedirType keep their texts unless the keys ending in 2 set them.
    if (t.size() == 2) {
        if (key == "action") Action = ParseInt(t[1]);
        else if (key == "nt_orig") NtOrig = ParseInt(t[1]);
        else if (key == "nt_dest") NtDest = ParseInt(t[1]);
        else if (key == "timeslot") TimeSlot = t[1];
        else if (key == "controller") Controller = t[1];
        else if (key == "redirreason" || key == "redirtype") (void)ParseInt(t[1]);  // earlier versions
        else return false;
        return true;
    }
    // Both options are off by default, and no line turns them off again.
    if (t.size() == 1) {
        if (key == "earlyb3") EarlyB3 = true;
        else if (key == "nodivert") NoDivert = true;
        else return false;
        return true;
    }
    return false;
}

// False for any code: the call element consumes no event on the receive thread.
bool tRufElement::PreviewLineEvent(uint16_t) { return false; }

}  // namespace tavrix::service
