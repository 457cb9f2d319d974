// The miscellaneous element: its parameters, the start of every action, and the actions that
// finish inside Start (text output, wave length, playing on the server, keeping a temporary
// log, truncating a wave, connecting sound ports).
#include "txElementsMisc.h"

#include <mutex>

#include "NamedFiles.h"
#include "RunningLog.h"
#include "oisdn32Entries.h"
#include "tavrix/platform/Debug.h"
#include "txElementService.h"
#include "txElementStart.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace misc {

namespace {
// Turns a project's text parameters into one action: ParseParam fills the fields, CopyFrom carries
// them from the template to the running element, and Start picks the method by Action. The actions
// here evaluate their expressions on the line and leave through kit::Fail at the first one that
// does not work, otherwise through kit::GoOn with a reason. The helpers in misc find lines by
// number and play a file through the engine or an installed player, which is shared by all
// elements under this lock.
std::mutex g_soundLock;
// Read and replaced under g_soundLock, but called only through a copy taken from it.
tServerSound g_sound;
}  // namespace

void SetServerSound(tServerSound player) {
    std::lock_guard lock(g_soundLock);
    g_sound = std::move(player);
}

namespace {

// Why the speaker did not play, for the operator: the file and what is wrong with it, else the
// player program that did not start. The running log keeps the player's own words.
std::string SoundRefusal(const std::string& path, const platform::Status& st) {
    rt::RunningLog("play on the server: " + st.message());
    if (const int err = kit::FileRefusal(path, kit::tFileUse::Read))
        return path + ": " + kit::FileReason(err, path, kit::tFileUse::Read);
    // The player tells "program: reason"; the program is named, its reason said in German.
    const std::string& said = st.message();
    // The last separator counts: from "a: b: c" the part "a: b: " stays and "c" gives way to the
    // system's text for the code. Without a separator no program is named.
    const size_t colon = said.rfind(": ");
    return "Abspielprogramm " + (colon == std::string::npos ? std::string() : said.substr(0, colon) + ": ") +
           rt::GermanSystemError(st.code());
}

}  // namespace

// The engine's player of the computer's own speaker; without an engine the installed one.
bool PlayServerSound(const std::string& path, std::string& error) {
    // With an engine its answer is final: when its player fails, the installed one is not tried as
    // a second choice.
    if (kit::tElementService* e = kit::Service()) {
        const platform::Status st = e->PlaySignal(path);
        if (!st.ok()) error = SoundRefusal(path, st);
        return st.ok();
    }
    tServerSound player;
    {
        // The player is copied under the lock and called after it is released, so a slow one does
        // not hold up SetServerSound, and one that calls SetServerSound itself does not block on
        // its own lock.
        std::lock_guard lock(g_soundLock);
        player = g_sound;
    }
    return player ? player(path, error) : true;
}

// The lines of the service by number (1-based); without an engine only the own line.
int32_t LineCount(const tElementLine& own) {
    kit::tElementService* e = kit::Service();
    // Without an engine the count ends at the own line, the one number LineByNumber then finds:
    // LineIndex 4 gives 5.
    return e ? e->NumberOfLines() : own.LineIndex + 1;
}

tElementLine* LineByNumber(tElementLine& own, int64_t number) {
    kit::tElementService* e = kit::Service();
    if (!e) return number == own.LineIndex + 1 ? &own : nullptr;
    // The range is tested on the 64-bit value before the cast; otherwise 4294967297 would wrap to
    // 1 and pick the first line.
    if (number < 1 || number > e->NumberOfLines()) return nullptr;
    return e->LineByNumber(static_cast<uint32_t>(number));
}

bool TempLogActive(const tElementLine& line) { return line.LogTemp && !line.ExtLogFileName.empty(); }

// Goes by the last character alone: "$" marks a string name and "!" is ruled out as well, so "n"
// passes and "n$" does not. Whether the variable exists is for the caller to find out.
bool IsIntName(const std::string& name) {
    return !name.empty() && name.back() != '$' && name.back() != '!';
}
bool IsStrName(const std::string& name) { return !name.empty() && name.back() == '$'; }

}  // namespace misc

namespace {

// Reads a line of the form key = name folder. The caller has made sure of four tokens and the "=",
// so t[2] and t[3] exist. The table maps each key to its member, and a new file parameter needs an
// entry here and a line in CopyFrom.
bool ParseFileRef(const tTokens& t, tGemischtElement& e) {
    struct Ref {
        const char* key;
        rt::tFileRef tGemischtElement::*field;
    };
    static const Ref refs[] = {
        {"sfftotifffile", &tGemischtElement::SffToTiffFile}, {"sffpagesfile", &tGemischtElement::SffPagesFile},
        {"sffresfile", &tGemischtElement::SffResFile},       {"wavlenfile", &tGemischtElement::WavLenFile},
        {"wavnewlenfile", &tGemischtElement::WavNewLenFile}, {"wavvolfile", &tGemischtElement::WavVolFile},
        {"wavplayfile", &tGemischtElement::WavPlayFile},     {"convsrcfile", &tGemischtElement::ConvSrcFile},
        {"convtarfile", &tGemischtElement::ConvTarFile},     {"sffprintfile", &tGemischtElement::SffPrintFile}};
    const std::string key = LowerAscii(t[0]);
    for (const Ref& r : refs)
        if (key == r.key) {
            e.*r.field = rt::tFileRef{Cut(t[2], MaxFileNameLength), ParseInt(t[3])};
            return true;
        }
    return false;
}

// "wait" n: seconds as milliseconds text; an expression that is not a number is multiplied.
std::string WaitMilliseconds(const std::string& n) {
    try {
        // Widened before the multiplication, since 3000000 seconds make 3000000000 milliseconds,
        // more than 32 bits hold.
        return std::to_string(static_cast<int64_t>(ParseInt(n)) * 1000);
    } catch (const tFormatError&) {
        // The brackets keep the whole expression together: "a+b" becomes "(a+b)*1000", where
        // without them only b would be multiplied.
        return "(" + n + ")*1000";
    }
}

}  // namespace

// The wait event exists from the start, so Stop and PreviewLineEvent can signal it without asking
// whether a wait was ever begun.
tGemischtElement::tGemischtElement() : wait_(misc::MakeWaitEvent()) {}
tGemischtElement::~tGemischtElement() = default;

// Copies parameters only. The worker, the wait event, the job's file name and Stopped stay this
// element's own, so signalling one copy never ends the wait of another. A parameter added to the
// class needs a line here too, or the running copy keeps its default.
void tGemischtElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tGemischtElement*>(Template);
    if (!t) return;
    Action = t->Action;
    StatusExpr = t->StatusExpr;
    StandardExpr = t->StandardExpr;
    ExtendedExpr = t->ExtendedExpr;
    ProjectExpr = t->ProjectExpr;
    DebugExpr = t->DebugExpr;
    TempLogLine = t->TempLogLine;
    WaitTime = t->WaitTime;
    PagesVar = t->PagesVar;
    ResolutionVar = t->ResolutionVar;
    Volume = t->Volume;
    DurationVar = t->DurationVar;
    CommentVar = t->CommentVar;
    NewDuration = t->NewDuration;
    SoundLine = t->SoundLine;
    SoundInPort = t->SoundInPort;
    SoundOutPort = t->SoundOutPort;
    SoundInAction = t->SoundInAction;
    SoundOutAction = t->SoundOutAction;
    SnapshotFile = t->SnapshotFile;
    SffPrinter = t->SffPrinter;
    SffDelete = t->SffDelete;
    ConvGetVar = t->ConvGetVar;
    WaitForResult = t->WaitForResult;
    MultiTiff = t->MultiTiff;
    SffToTiffFile = t->SffToTiffFile;
    SffPagesFile = t->SffPagesFile;
    SffResFile = t->SffResFile;
    WavLenFile = t->WavLenFile;
    WavNewLenFile = t->WavNewLenFile;
    WavVolFile = t->WavVolFile;
    WavPlayFile = t->WavPlayFile;
    ConvSrcFile = t->ConvSrcFile;
    ConvTarFile = t->ConvTarFile;
    SffPrintFile = t->SffPrintFile;
}

// Sorts by the number of tokens after the base class has had its turn. Keys are compared in lower
// case, values are kept as written, and false means that nobody knew the key.
bool tGemischtElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 1) {
        if (key == "sff_delete") SffDelete = true;
        else if (key == "convgetvar") ConvGetVar = true;
        else if (key == "waitforresult") WaitForResult = true;
        else if (key == "multitiff") MultiTiff = true;
        else return false;
        return true;
    }
    if (t.size() == 2) {
        if (key == "action") {
            Action = ParseInt(t[1]);
            // In files of the legacy format the wait action also stops on the caller's hang-up.
            if (Action == 1 && c.LegacyProjectFormat) StopOnDisconnect = true;
            return true;
        }
        // Both wait keys end in WaitTime as milliseconds: "wait" 2 is stored as "2000", while
        // "wait2" is taken as it stands.
        if (key == "scinaction") SoundInAction = ParseInt(t[1]);
        else if (key == "scoutaction") SoundOutAction = ParseInt(t[1]);
        else if (key == "wait") WaitTime = WaitMilliseconds(t[1]);
        else if (key == "wait2") WaitTime = t[1];
        else {
            static const std::pair<const char*, std::string tGemischtElement::*> texts[] = {
                {"status", &tGemischtElement::StatusExpr},       {"standard", &tGemischtElement::StandardExpr},
                {"extended", &tGemischtElement::ExtendedExpr},   {"project", &tGemischtElement::ProjectExpr},
                {"debug", &tGemischtElement::DebugExpr},         {"snapshotfile", &tGemischtElement::SnapshotFile},
                {"writetempline", &tGemischtElement::TempLogLine}, {"scline", &tGemischtElement::SoundLine},
                {"scinport", &tGemischtElement::SoundInPort},    {"scoutport", &tGemischtElement::SoundOutPort},
                {"volume", &tGemischtElement::Volume},           {"pages", &tGemischtElement::PagesVar},
                {"resolution", &tGemischtElement::ResolutionVar}, {"commentvar", &tGemischtElement::CommentVar},
                {"duration", &tGemischtElement::DurationVar},    {"newduration", &tGemischtElement::NewDuration}};
            // The texts are stored unevaluated. Their expressions are worked out at the start of
            // the action, with the values the line has then.
            for (const auto& [k, field] : texts)
                if (key == k) {
                    this->*field = t[1];
                    return true;
                }
            return false;
        }
        return true;
    }
    if (t.size() == 3 && t[1] == "=" && key == "sffprinter") {
        SffPrinter = t[2];
        return true;
    }
    if (t.size() == 4 && t[1] == "=") return ParseFileRef(t, *this);
    return false;
}

// A hung-up line with StopOnDisconnect set gets neither the base start nor an action. Otherwise
// the index is taken before the action runs and returned unchanged, whether the action went on,
// failed or left a worker busy.
int32_t tGemischtElement::Start() {
    Stopped = false;
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    switch (Action) {
    case 0: TextOutput(); break;
    case 1: StartWait(); break;
    case 2: StartSffToTiff(); break;
    case 3: StartPrint(); break;
    case 4: StartSffInfo(true); break;
    case 5: StartSffInfo(false); break;
    case 6: StartTextToSff(); break;
    case 7: StartWaveVolume(); break;
    case 8: StartWaveLength(); break;
    case 9: PlayOnServer(); break;
    case 10: KeepTempLog(); break;
    case 11: StartSnapshot(); break;
    case 12: StartWaveTruncation(); break;
    case 13: ConnectSoundPorts(); break;
    default: kit::WrongAction(*this, Action); break;
    }
    return index;
}

// Evaluates the name only; callers combine it with the reference's Folder. It is cut again here
// because the evaluated text can be longer than the expression ParseFileRef already cut.
bool tGemischtElement::EvalRef(const rt::tFileRef& ref, std::string& name) {
    if (!kit::EvalStr(*Line, ref.Name, name)) return false;
    name = Cut(name, MaxFileNameLength);
    return true;
}

// Puts the texts out in a fixed order, skipping those still at EmptyExpression. The first
// expression that fails ends the action, but what came before it has already been shown or stored.
// With no text set at all the element simply goes on.
void tGemischtElement::TextOutput() {
    kit::tElementService* engine = kit::Service();
    std::string v;
    if (StatusExpr != EmptyExpression) {
        if (!kit::EvalStr(*Line, StatusExpr, v)) {
            kit::Fail(*this, "errWrongExpr", Line->Text(271) + StatusExpr);
            return;
        }
        // A start that waited for the next value says its first one once.
        if (engine && !kit::ReplayingStart(*Line)) engine->StatusPanelAusgabe(0, v);
        kit::StatusText(*this, 1072, v);
    }
    if (StandardExpr != EmptyExpression) {
        if (!kit::EvalStr(*Line, StandardExpr, v)) {
            // Cleared so that a failed expression does not leave the result of an earlier element
            // to be taken for this one's.
            Line->CallResult.clear();
            kit::Fail(*this, "errWrongExpr", Line->Text(272) + StandardExpr);
            return;
        }
        Line->CallResult = v;
    }
    if (ExtendedExpr != EmptyExpression) {
        if (!kit::EvalStr(*Line, ExtendedExpr, v)) {
            kit::Fail(*this, "errWrongExpr", Line->Text(273) + ExtendedExpr);
            return;
        }
        Status(v);
    }
    if (ProjectExpr != EmptyExpression) {
        if (!kit::EvalStr(*Line, ProjectExpr, v)) {
            kit::Fail(*this, "errWrongExpr", Line->Text(751) + ProjectExpr);
            return;
        }
        // The panel is left out when a start is replayed, while the status text below is written
        // each time.
        if (engine && !kit::ReplayingStart(*Line)) engine->ProjektPanelAusgabe(Line->LineIndex, v);
        kit::StatusText(*this, 1073, v);
    }
    if (DebugExpr != EmptyExpression) {
        if (!kit::EvalStr(*Line, DebugExpr, v)) {
            kit::Fail(*this, "errWrongExpr", Line->Text(1209) + DebugExpr);
            return;
        }
        platform::debugOutput(v);
    }
    kit::GoOn(*this, "misc/start/output/noout");
}

void tGemischtElement::PlayOnServer() {
    std::string name;
    if (!EvalRef(WavPlayFile, name)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(420));
        return;
    }
    const std::string stored = Line->WaveFileName(rt::tFileRef{name, WavPlayFile.Folder});
    kit::MapFirst(*Line, {{stored}});
    const std::string path = kit::NativePath(stored);
    // The player's check of the file meets its disk here: the worker reads it first.
    kit::ReadFirst(*Line, {path});
    std::string error;
    bool played = false;
    // An exception thrown while playing is turned into the same errPlayWave exit as a refusal,
    // with its message as the reason.
    try {
        played = misc::PlayServerSound(path, error);
    } catch (const std::exception& ex) {
        error = ex.what();
    }
    if (!played) {
        kit::Fail(*this, "errPlayWave", Line->Text(421) + (error.empty() ? "" : " " + error));
        return;
    }
    kit::GoOn(*this, "misc/start/waveout/noout");
}

void tGemischtElement::KeepTempLog() {
    int64_t n = 0;
    if (!kit::EvalInt(*Line, TempLogLine, n)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(747) + TempLogLine);
        return;
    }
    // Zero, negative numbers and numbers past the last line are not looked up; they give a null
    // line and so errWrongLine.
    tElementLine* other = n >= 1 && n <= misc::LineCount(*Line) ? misc::LineByNumber(*Line, n) : nullptr;
    if (!other) {
        kit::Fail(*this, "errWrongLine", Line->Text(748) + std::to_string(n));
        return;
    }
    // The flag is set on the chosen line, which need not be the one running this element. A line
    // without an open temporary log is no error: only the status text differs, and the flow goes
    // on for the same reason.
    if (misc::TempLogActive(*other)) {
        other->KeepExtendedLog = true;
        kit::StatusText(*this, 749, std::to_string(n));
    } else {
        kit::StatusText(*this, 750, std::to_string(n));
    }
    kit::GoOn(*this, "misc/start/tempprot/noout");
}

void tGemischtElement::ConnectSoundPorts() {
    int64_t id = 0;
    if (!kit::EvalInt(*Line, SoundLine, id)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(1106) + SoundLine);
        return;
    }
    // Brought to its unsigned 32-bit form, so a handle that evaluates to a negative number can
    // match below: -1 becomes 4294967295.
    id = static_cast<uint32_t>(id);
    // Zero means the own line, as its 1-based number: LineIndex 2 gives 3.
    if (id == 0) id = Line->LineIndex + 1;
    const int64_t number = id & 0xFFFF;
    tElementLine* target = number <= misc::LineCount(*Line) ? misc::LineByNumber(*Line, number) : nullptr;
    if (!target) {
        kit::Fail(*this, "errWrongLine", Line->Text(1107) + std::to_string(number));
        return;
    }
    if (target->ProjectState() != psRunning) {
        kit::Fail(*this, "errLineStatus", Line->Text(1108) + std::to_string(number));
        return;
    }
    // A plain number such as 3 skips this test. An id with higher bits must equal the target's
    // QX_Handle in full, so another handle with the same low bits is refused although its line
    // exists.
    if (id > 0xFFFF && id != static_cast<uint32_t>(target->IntValue("QX_Handle"))) {
        kit::Fail(*this, "errWrongLine", Line->Text(1109) + std::to_string(id));
        return;
    }
    int64_t in = 0, out = 0;
    if (!kit::EvalInt(*Line, SoundInPort, in)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(1110) + SoundInPort);
        return;
    }
    if (!kit::EvalInt(*Line, SoundOutPort, out)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(1111) + SoundOutPort);
        return;
    }
    // The library takes 16-bit ports, and the status text below shows the narrowed values it was
    // given.
    const uint16_t inPort = static_cast<uint16_t>(in), outPort = static_cast<uint16_t>(out);
    const int32_t r = rt::ZELO32_CONNECT_SOUNDPORTS(target->Handle, inPort, static_cast<uint16_t>(SoundInAction),
                                                    outPort, static_cast<uint16_t>(SoundOutAction));
    if (r != 0) {
        kit::Fail(*this, "errMiscZelo32", Line->Text(1112) + Hex4(r));
        return;
    }
    kit::StatusText(*this, 1105,
                    std::to_string(number) + "(i" + std::to_string(inPort) + ",o" + std::to_string(outPort) + ")");
    kit::GoOn(*this, "misc/start/orvacallsound/noout");
}

}  // namespace tavrix::service
