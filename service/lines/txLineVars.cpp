// The line's system variables, its error constants and their names.
#include <array>
#include <memory>
#include <vector>

#include "txElementProject.h"
#include "txElementsCore.h"
#include "txLine.h"
#include "txRecDef.h"
#include "txLineEngine.h"
#include "txServiceConfig.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Fills a line's variable list for a call and empties it afterwards. InitSystemVariables first
// creates the system variables and the error constants from kErrors, then links in the global
// variables of the project files at level 1, and last stores the start parameters. Some figures
// are reached through pointers into the line, the engine and the number, which ClearVariables sets
// back to null. Level 1 is also how ClearVariables knows the variables it must not free. ErrorName
// searches the same list before it turns to the table.
struct tErrorEntry {
    int Code;
    const char* Name;
};

// The size must equal the number of entries. One too many does not compile; one too few leaves a
// last entry with code 0 and a null Name, which ErrorConstantName(0) would try to make a string
// of. A code above ErrorCodeLimit would have a name here but get no constant in
// InitSystemVariables.
constexpr std::array<tErrorEntry, 57> kErrors = {{
    {1, "errPlayWave"},          {2, "errWrongExpr"},          {3, "errRecWave"},
    {4, "errVariableNotFound"},  {5, "errNoIntegerInput"},     {6, "errDTMFCancel"},
    {7, "errNotConnected"},      {8, "errConvert"},            {9, "errDatabase"},
    {10, "errRecordNotFound"},   {11, "errStringFound"},       {12, "errCantRead"},
    {13, "errDivisionByZero"},   {14, "errCantExecute"},       {15, "errFile"},
    {16, "errNoCallTransfer"},   {17, "errHold"},              {18, "errCapsMissing"},
    {19, "errSpeechTimeout"},    {20, "errSpeechNotRec"},      {21, "errSpeech"},
    {22, "errKeypad"},           {23, "errUserCancel"},        {30, "errCapsMissingFax"},
    {31, "errCapsMissingFaxpolling"}, {40, "errTextToSpeech"}, {50, "errFaxSending"},
    {51, "errFaxFileNotFound"},  {52, "errFaxFileError"},      {53, "errFaxNoFile"},
    {54, "errFaxNoNumber"},      {55, "errFaxOutOfResources"}, {56, "errFaxConnect"},
    {57, "errFaxTransmission"},  {58, "errFaxNoPolling"},      {70, "errPagingNotFinished"},
    {80, "errRecordWriteLocked"}, {81, "errDataChange"},       {90, "errDLL"},
    {91, "errProject"},          {92, "errLineStatus"},        {93, "errWrongLine"},
    {94, "errCrossConnect"},     {95, "errUser"},              {96, "errWrongInput"},
    {97, "errMiscZelo32"},       {98, "errMiscWin32"},         {99, "errMiscSocket"},
    {100, "errOverwriteConst"},  {101, "errN4H"},              {102, "errSQLDatabase"},
    {103, "errPrint"},           {104, "errIntern"},           {105, "errMisc"},
    {106, "errPopup"},           {107, "errAuthentication"},   {108, "errProjectDepth"},
}};

}  // namespace

// Compares in 64 bits, so a large code is not cut down to one that happens to be in the table.
std::string ErrorConstantName(int64_t code) {
    for (const tErrorEntry& e : kErrors)
        if (e.Code == code) return e.Name;
    // Empty means "no such code", as for 24, which lies in a gap; both callers test for it.
    return {};
}

// Falls back in three steps: a matching constant of the call, the table, the bare number. With no
// constants made, 13 gives "errDivisionByZero" and 24 gives "24".
std::string tLine::ErrorName(int64_t code) {
    // The call's constants are made from the table; a line without them still names the code.
    for (rt::tVar& v : Variables) {
        const rt::tIntVar* i = rt::AsIntVar(&v);
        // The value alone is not enough: QX_Second and QX_Speech are constants of value 1 too, as
        // is errPlayWave. The prefix is tested on UpperName, so the spelling of Name does not
        // matter.
        if (i && i->IsConst && i->Value == code && i->UpperName.rfind("ERR", 0) == 0) return i->Name;
    }
    std::string name = ErrorConstantName(code);
    return name.empty() ? std::to_string(code) : name;
}

// Returns a bit for each start parameter whose variable is a constant and so kept its value: 1 for
// the text, 2 for the number, 3 for both. 0 does not prove that both were stored, since an unnamed
// or unavailable variable sets no bit.
int32_t tLine::InitSystemVariables(int32_t projectId, const std::string& paramStr, bool usesTts,
                                   bool usesAsr, tstartelement* start, int32_t paramInt) {
    tLineEngine* engine = LineEngine();
    const int32_t lines = engine ? engine->Lines.Count() : 0;
    // A name longer than variables keep is stored cut, as projects written for it expect.
    auto stored = [](const char* name) {
        // The view points into the caller's characters, so the name has to outlive the NewVar
        // call.
        return std::string_view(name).substr(0, rt::MaxVarNameLength);
    };
    // NewVar is told only name, level and constness, so the kind of variable comes from the name:
    // text names end in "$", the list's in "!". If the result is not an integer variable, the
    // value is dropped without a report.
    auto num = [&](const char* name, int64_t value, bool isConst = true) {
        if (rt::tIntVar* v = rt::AsIntVar(Variables.NewVar(stored(name), 0, isConst)))
            v->Value = value;
    };
    // System texts: numbers, names, paths, a few bytes each.
    auto str = [&](const char* name, const std::string& value, bool isConst = true) {
        if (rt::tStrVar* v = rt::AsStrVar(Variables.NewVar(stored(name), 0, isConst)))
            (void)rt::WriteText(*v, value, "");
    };
    auto first = [](const std::vector<std::string>& dirs) {
        return dirs.empty() ? std::string() : dirs.front();
    };
    const std::string dataDir = engine ? engine->DataPath : std::string();

    // These two stay writable. They start at 0 or 1, never at the 2 that WaitForSpeechContexts
    // takes for a channel already held.
    num("QX_ASRState", usesAsr ? 1 : 0, false);
    num("QX_TTSState", usesTts ? 1 : 0, false);
    num("QX_Error", 0);
    num("QX_WaveIndex", 0);
    num("QX_WavePos", 0);
    str("QX_Time$", "");
    str("QX_Date$", "");
    str("QX_CallingNum$", CallerNumber);
    str("QX_CallingNum2$", CallerNumber2);
    str("QX_CalledNum$", DialledNumber);
    str("QX_FaxStationID$", "");
    num("QX_FaxBaudrate", 0);
    num("QX_FaxPages", 0);
    num("QX_FaxResolution", 0);
    str("QX_VoiceDir$", dataDir);
    num("QX_Charges", 0);
    num("QX_Duration", 0);
    str("QX_TempStr$", "");
    num("QX_Line", LineIndex + 1);
    num("QX_LineActive", 0);
    num("QX_Day", 86400);
    num("QX_Hour", 3600);
    num("QX_Minute", 60);
    num("QX_Second", 1);
    str("QX_RedirNum$", GetRedirNumber());
    num("QX_Energy", GetEnergy());
    str("QX_CallingName$", GetCallingName());
    str("QX_ConnectedName$", GetConnectedName());
    str("QX_CalledName$", GetCalledName());
    str("QX_BusyName$", GetBusyName());
    num("QX_RedirReason", 255);
    num("QX_RecordLength", 0);
    num("QX_RecordAbort", 0);
    num("QX_BearerService", 0);
    str("QX_Transferred$", "");
    str("QX_QSigTransferNr$", GetProgressText());
    str("QX_ConnectedNum$", "");
    num("QX_ChannelID", GetChannelID());
    num("QX_ControllerID", ControllerNo);
    num("QX_Cause", 0);
    str("QX_RemoteUser$", "");
    str("QX_RemoteSource$", "");
    num("QX_RemoteID", 0);
    str("QX_LastEvent$", "");
    // Numbered by position, from QX_German 0 to QX_Indonesia 6: a name put in the middle would
    // change the value of those after it.
    int64_t n = 0;
    for (const char* name : {"QX_German", "QX_English", "QX_French", "QX_Italian", "QX_Spanish",
                             "QX_Portugese", "QX_Indonesia"})
        num(name, n++);
    // Each group restarts the counter; without this QX_EUR would be 7 instead of 0.
    n = 0;
    for (const char* name : {"QX_EUR", "QX_DEM", "QX_USD", "QX_JPY", "QX_GBP", "QX_FRF", "QX_ESP",
                             "QX_ITL", "QX_CHF", "QX_ATS", "QX_PTE", "QX_IDR"})
        num(name, n++);
    num("QX_AllServices", 0);
    num("QX_Speech", 1);
    num("QX_UnrestrictedDigitalInformation", 2);
    num("QX_Audio3k1Hz", 3);
    num("QX_UnrestrictedDigitalInformationWithTonesAndAnnouncements", 4);
    num("QX_Telephony3k1Hz", 32);
    num("QX_Teletex", 33);
    num("QX_TelefaxGroup4Class1", 34);
    num("QX_VideotexSyntaxBased", 35);
    num("QX_Videotelephony", 36);
    num("QX_TelefaxGroup23", 37);
    num("QX_Telephony7khz", 38);
    n = 0;
    for (const char* name :
         {"QX_SSL_DISABLED", "QX_SSL_V2", "QX_SSL_V23", "QX_SSL_V3", "QX_SSL_TLS"})
        num(name, n++);
    n = 0;
    for (const char* name :
         {"QX_CFT_AUTO", "QX_CFT_REDIR", "QX_CFT_LEG2", "QX_CFT_ECMA_V1", "QX_CFT_ECMA_V2"})
        num(name, n++);
    n = 0;
    for (const char* name : {"QX_CFR_UNKNOWN", "QX_CFR_BUSY", "QX_CFR_NO_REPLY",
                             "QX_CFR_UNCONDITIONAL", "QX_CFR_DEFLECT"})
        num(name, n++);
    num("QX_TotalLines", lines);
    num("QX_LinesUsed", 0);
    num("QX_LocalStarts", 0);
    num("QX_GlobalStarts", 0);
    num("QX_UpTime", 0);
    num("QX_OnlineTime", 0);
    num("QX_SystemTime", 0);
    num("QX_Handle", 0);
    num("QX_Instance", Handle);
    str("QX_ComputerName$", engine ? engine->ComputerName : std::string());
    // The four folder variables are writable and hold the first folder of their list, or an empty
    // text without a project or with an empty list.
    str("QX_WAVEDIR$", Project ? first(Project->WaveDirs) : std::string(), false);
    str("QX_SFFDIR$", Project ? first(Project->FaxDirs) : std::string(), false);
    str("QX_DBDIR$", Project ? first(Project->DbDirs) : std::string(), false);
    str("QX_TEXTDIR$", Project ? first(Project->TextDirs) : std::string(), false);
    str("QX_RecordAbort$", "");
    str("QX_VoiceBuild$", [] {
        const std::string v = rt::GetExeFileVersion();
        const auto dot = v.rfind('.');
        return dot == std::string::npos ? v : v.substr(dot + 1);
    }());
    // What the library reported when the engine bound it (empty numbers stay "0.0").
    const CapiSysInfoRec& sys = ServiceConfig().SysInfo;
    const auto pair = [](int32_t major, int32_t minor) {
        return std::to_string(major) + "." + std::to_string(minor);
    };
    str("QX_CAPIVersion$", pair(sys.CapiMajor, sys.CapiMinor));
    str("QX_CAPIRelease$", pair(sys.ManufacturerMajor, sys.ManufacturerMinor));
    str("QX_CAPIManufacturer$", sys.Manufacturer);
    str("QX_CAPISerial$", sys.SerialNumber);
    str("QX_ZeloVersion$", pair(sys.LibMajor, sys.LibMinor));
    str("QX_UserUser$", GetUserUser());
    if (rt::tStrLstVar* l = rt::AsListVar(Variables.NewVar("QX_UserUser!", 0, true))) {
        const std::string uu = GetUserUser();
        // Without user data the list stays empty, rather than holding one empty item.
        if (!uu.empty()) (void)rt::AppendToList(*l, {uu}, "");
    }
    str("QX_Display$", GetDisplay());
    str("QX_CalledSub$", DialledSubaddress);
    str("QX_CallingSub$", CallerSubaddress);
    str("QX_Progress$", "");
    num("QX_ASRConfidence", 0);
    num("QX_GlobalErrors", 0);
    num("QX_FaxMaxRx", lines);
    num("QX_FaxMaxTx", lines);

    // The computed ones read these.
    Variables.CallStart = &StartTime;
    Variables.LineActive = 0;
    if (engine) {
        // Addresses, not copies, so that the figures follow the engine while the call runs.
        Variables.LinesUsed = &engine->BusyLines;
        Variables.GlobalStarts = &engine->TotalCalls;
        Variables.ProgramStart = engine->ProgramStart;
        Variables.OnlineTime = &engine->TotalOnlineTime;
    }
    Variables.LocalStarts = Number ? &Number->CallCount : nullptr;

    // Codes in the gaps of the table have no name and get no constant.
    for (int code = 1; code <= ErrorCodeLimit; ++code) {
        const std::string name = ErrorConstantName(code);
        if (!name.empty()) num(name.c_str(), code);
    }

    // Global variables are shared with their file: inserted at level 1, only removed at the end.
    for (tProjektObj& p : Projects.Projekte) {
        if (!p.GlobalVars) continue;
        for (rt::tVar& g : *p.GlobalVars) {
            // The first holder of a name wins, be it a system variable or a global of an earlier
            // file; the later one is reported and left out.
            if (Variables.FindVar(g.Name) != nullptr) {
                StatusOutput(Text(305) + g.Name);
                continue;
            }
            g.Level = 1;
            // The file goes on owning the variable; the unique_ptr is only there to suit Insert.
            // When Insert refuses, release() keeps the pointer's destructor from deleting the
            // file's variable.
            std::unique_ptr<rt::tVar> shared(&g);
            if (Variables.Insert(shared) < 0) shared.release();
        }
    }

    if (Project) {
        if (rt::tStrVar* v = rt::AsStrVar(Variables.NewVar("QX_ProjectDir$", 2, true)))
            (void)rt::WriteText(*v, Project->FolderIn(dataDir), "");
        str("QX_ProjectName$", Project->Name);
    }
    num("QX_ProjectId", projectId);

    int32_t flags = 0;
    if (start) {
        // Looks up the variable at level 2 and hands it to assign, unless it is a constant: that
        // keeps its value and sets the bit instead.
        auto param = [&](const std::string& name, int bit, auto assign) {
            if (name.empty()) return;
            bool isConst = false;
            rt::tVar* v = Variables.GetVar(name + "\\N", 2, isConst);
            if (!v) return;
            if (v->IsConst) {
                flags |= bit;
                return;
            }
            assign(v);
        };
        param(start->StrVar, 1, [&](rt::tVar* v) {
            // The caller's value was made by an evaluation: never past the bound.
            if (rt::tStrVar* s = rt::AsStrVar(v)) (void)rt::WriteText(*s, paramStr, "");
        });
        param(start->IntVar, 2, [&](rt::tVar* v) {
            // A variable of another kind is left as it is, and no bit tells of it.
            if (rt::tIntVar* i = rt::AsIntVar(v)) i->Value = paramInt;
        });
    }
    return flags;
}

// What freeing a variable's value costs, about: its bytes and a free per item.
static size_t FreeingCost(rt::tVar& v) {
    if (const rt::tStrVar* s = rt::AsStrVar(&v)) return s->Value.size();
    // The 64 per item lets a long list of short texts count as costly: 16384 items reach 2^20
    // before their bytes are added.
    if (const rt::tStrLstVar* l = rt::AsListVar(&v)) return l->Value.Bytes() + 64 * l->Value.size();
    return 0;
}

// Empties the variables: shared globals (level 1) only leave the list. The values of a call
// may be large (lists of 2^20 items freed item by item): those are freed beside the engine.
static void ClearVariables(rt::tVarListExt& vars) {
    // Up to this cost the values are freed at the end of this function, on the calling thread,
    // when gone goes out of scope.
    constexpr size_t kFreedHere = size_t{1} << 20;
    auto gone = std::make_shared<std::vector<std::unique_ptr<rt::tVar>>>();
    size_t cost = 0;
    // From the back, so that taking one out does not shift those still to be visited.
    for (int i = vars.Count() - 1; i >= 0; --i) {
        // Reads the shared variables themselves, so the files that own them must still exist.
        // Anything else created at level 1 would be leaked here, as nobody frees it after
        // release().
        if (vars.Items(i).Level == 1) {
            vars.Take(i).release();
            continue;
        }
        gone->push_back(vars.Take(i));
        cost += FreeingCost(*gone->back());
    }
    if (cost > kFreedHere) FreeBeside(std::move(gone));
    // InitSystemVariables sets the engine's pointers only when there is an engine; without this
    // reset a later call without one would keep the old addresses.
    vars.CallStart = nullptr;
    vars.LinesUsed = nullptr;
    vars.GlobalStarts = nullptr;
    vars.LocalStarts = nullptr;
    vars.OnlineTime = nullptr;
    vars.LineActive = 0;
}

// Gives other source files a way to ClearVariables, which is static to this one.
void ClearLineVariables(rt::tVarListExt& vars) { ClearVariables(vars); }

}  // namespace tavrix::service
