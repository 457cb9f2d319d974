// The fax element's parameters, copy and start: the send list (and the expanded copies of text
// documents), the evaluated settings, and either the switch of the connected call to fax or
// the first attempt of an own fax call.
#include "txElementsFax.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

#include "ElementRanges.h"
#include "OffloadedEvaluation.h"
#include "ProjectFiles.h"
#include "ScriptBudget.h"
#include "Txparse.h"
#include "TxparseFuncs.h"
#include "oisdn32Entries.h"
#include "tavrix/platform/BlockingExceptions.h"
#include "tavrix/platform/CodePage.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementRules.h"
#include "txElementsTransfer.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Both limits are applied by EvaluateTransfer after the expressions are evaluated, so they cut the
// resulting text and not the expression.
constexpr size_t kMaxStationId = 20;
constexpr size_t kMaxHeadline = 80;
// The one library result that StartSwitch and PlaceCall report under an error of its own; their
// other failures show the code in hex.
constexpr int32_t kNoFaxResources = 0x2006;

using kit::Low32;

using kit::tEval;

// Name cut at its last "." (when the dot belongs to the file name) with ext appended.
std::string WithExtension(const std::string& path, const std::string& ext) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot in a folder name must not count: "/x.y/doc" with ".t3" becomes "/x.y/doc.t3", while
    // "/x/doc.txt" becomes "/x/doc.t3".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

}  // namespace

// ---- Loading ----

void tFaxElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    // A template of another type hands over only the base part. What follows are the loaded
    // parameters; run-time state such as countdowns, file lists and worker jobs is left out, since
    // Start sets it up. A new parameter has to be added here as well as in ParseParam, or copies
    // lose it.
    const auto* t = dynamic_cast<const tFaxElement*>(Template);
    if (!t) return;
    NumberExpr = t->NumberExpr;
    MsnExpr = t->MsnExpr;
    WaitTimeExpr = t->WaitTimeExpr;
    TimeoutExpr = t->TimeoutExpr;
    AttemptsExpr = t->AttemptsExpr;
    SwitchMode = t->SwitchMode;
    Rate = t->Rate;
    AlertTimeoutExpr = t->AlertTimeoutExpr;
    CallingSubExpr = t->CallingSubExpr;
    CalledSubExpr = t->CalledSubExpr;
    RedirNumExpr = t->RedirNumExpr;
    RedirReasonExpr = t->RedirReasonExpr;
    RedirTypeExpr = t->RedirTypeExpr;
    FaxFile = t->FaxFile;
    StationIdExpr = t->StationIdExpr;
    HeadlineExpr = t->HeadlineExpr;
    TextMode = t->TextMode;
    SkipLinesExpr = t->SkipLinesExpr;
    UserUserExpr = t->UserUserExpr;
    NoEcm = t->NoEcm;
    NoMmr = t->NoMmr;
    NoMr = t->NoMr;
    FaxProgress = t->FaxProgress;
    HighRes = t->HighRes;
    RecHighRes = t->RecHighRes;
    Send = t->Send;
    Receive = t->Receive;
    RecFile = t->RecFile;
    RecOutIndex = t->RecOutIndex;
    // The copied pointer still leads to the template's target until ResolveLinks finds the element
    // for RecOutIndex in this element's own surroundings.
    RecOutElement = t->RecOutElement;
    Convert = t->Convert;
    NtDest = t->NtDest;
    NtOrig = t->NtOrig;
}

bool tFaxElement::ParseParam(const tTokens& t, const tParseContext& c) {
    // The base class sees each line first, so a key it accepts never reaches the code below.
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    // The name is the third token and the folder number the fourth. Other token counts fall
    // through to the forms below.
    if (t.size() == 4 && t[1] == "=" && (key == "faxfile" || key == "recfile")) {
        (key == "faxfile" ? FaxFile : RecFile) = tFileRef{Cut(t[2], MaxFileNameLength), ParseInt(t[3])};
        return true;
    }
    // The middle token is not checked, so any separator is accepted between the key and its
    // expression.
    if (t.size() == 3 && (key == "redirreason" || key == "redirtype")) {
        (key == "redirreason" ? RedirReasonExpr : RedirTypeExpr) = t[2];
        return true;
    }
    // Texts are stored unevaluated; Start and the steps after it evaluate them for each run. Both
    // spellings of the attempts key fill the same field, so the later line wins.
    static const std::pair<const char*, std::string tFaxElement::*> kTexts[] = {
        {"alerttimeout", &tFaxElement::AlertTimeoutExpr}, {"number", &tFaxElement::NumberExpr},
        {"msn", &tFaxElement::MsnExpr},                   {"timeout", &tFaxElement::TimeoutExpr},
        {"waittime", &tFaxElement::WaitTimeExpr},         {"attemps", &tFaxElement::AttemptsExpr},
        {"attempts", &tFaxElement::AttemptsExpr},         {"stationid", &tFaxElement::StationIdExpr},
        {"headline", &tFaxElement::HeadlineExpr},         {"skiplines", &tFaxElement::SkipLinesExpr},
        {"useruser", &tFaxElement::UserUserExpr},         {"callingsub", &tFaxElement::CallingSubExpr},
        {"calledsub", &tFaxElement::CalledSubExpr},       {"redirnum", &tFaxElement::RedirNumExpr},
    };
    for (const auto& [name, field] : kTexts)
        if (IsKeyValue(t, name)) return this->*field = t[2], true;
    static const std::pair<const char*, bool tFaxElement::*> kFlags[] = {
        {"switch", &tFaxElement::SwitchMode}, {"highres", &tFaxElement::HighRes},
        {"rechighres", &tFaxElement::RecHighRes}, {"send", &tFaxElement::Send},
        {"rec", &tFaxElement::Receive},
    };
    for (const auto& [name, field] : kFlags)
        if (IsKeyValue(t, name)) {
            // A value other than these two words is still taken as handled but leaves the flag as
            // it was.
            if (t[2] == "true") this->*field = true;
            else if (t[2] == "false") this->*field = false;
            return true;
        }
    if (IsKeyValue(t, "ascii")) {
        if (t[2] == "true") TextMode = true;
        return true;
    }
    if (IsKeyValue(t, "convert")) return Convert = ParseInt(t[2]), true;
    if (IsKeyValue(t, "rate")) return Rate = ParseInt(t[2]), true;
    if (t.size() == 2) {
        // Scripts count elements from one and the field from zero: "recout 3" stores 2.
        if (key == "recout") return RecOutIndex = ParseInt(t[1]) - 1, true;
        if (key == "nt_orig") return NtOrig = ParseInt(t[1]), true;
        if (key == "nt_dest") return NtDest = ParseInt(t[1]), true;
    }
    if (t.size() == 1) {
        if (key == "faxprogress") return FaxProgress = true, true;
        if (key == "noecm") return NoEcm = true, true;
        if (key == "nomr") return NoMr = true, true;
        if (key == "nommr") return NoMmr = true, true;
    }
    return false;
}

bool tFaxElement::ResolveLinks() {
    const bool result = tElement::ResolveLinks();
    // An index that yields no element leaves the present link untouched.
    if (tElement* e = ElementAt(RecOutIndex)) RecOutElement = e;
    return result;
}

// ---- The SFF check ----

int32_t ReadSffResolution(const std::string& nativeFile) {
    // Returns 0 or 1 as the resolution and -1 for every kind of failure, whether the file cannot
    // be opened, is too short or is no SFF document. Callers therefore only test the sign. The
    // reads may block, which is why CheckFirstDocument runs this on a worker.
    const int fd = runtime::OpenProjectFile(nativeFile, O_RDONLY);
    if (fd < 0) return -1;
    char head[12] = {};
    uint8_t page[3] = {};
    bool ok = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
              std::string_view(head, 4) == "Sfff";
    if (ok) {
        // The offset of the first page header is stored low byte first, so bytes 14 and 00 in hex
        // give 20. The inner casts keep a byte above 127 from being sign-extended into the upper
        // half.
        const auto offset = static_cast<uint16_t>(static_cast<uint8_t>(head[10]) |
                                                  static_cast<uint8_t>(head[11]) << 8);
        // A first page header outside the file is as bad as a wrong signature.
        ok = ::pread(fd, page, sizeof page, offset) == static_cast<ssize_t>(sizeof page);
    }
    ::close(fd);
    // The page must start with 254 and have a second byte other than zero. The third byte is the
    // resolution, and only 0 and 1 are accepted.
    if (!ok || page[0] != 254 || page[1] == 0 || page[2] > 1) return -1;
    return page[2];
}

tFaxElement::tFaxElement() = default;
tFaxElement::~tFaxElement() {
    // The worker holds its own share of the job and may outlive this element, so the job is told
    // that nobody waits for it any more.
    if (expansion_) expansion_->Abandon();
}

int32_t tFaxElement::FirstDocumentResolution(int32_t read, std::string_view errName) {
    // Called with the result of ReadSffResolution; a good one is also published to the script in
    // QX_FaxResolution.
    if (read >= 0) {
        Line->SetIntValue("QX_FaxResolution", read);
        return read;
    }
    // The message shows the name as the script gave it, not the native path: "a.sff,b.sff" yields
    // "a.sff". If the system refuses the file, that refusal is reported; a file that can be read
    // but is no valid document gets the plain text.
    const std::string name = FileListText.substr(0, FileListText.find(','));
    if (const int err = kit::FileRefusal(Files.front(), kit::tFileUse::Read))
        kit::FailFile(*this, errName, 1210, name, err, Files.front(), kit::tFileUse::Read);
    else
        kit::Fail(*this, errName, Line->Text(121) + name);
    return -1;
}

// ---- Start ----

int32_t tFaxElement::Start() {
    if (Line->HungUp) return Line->LineIndex;
    const int32_t index = tElement::Start();
    // The same element can run again in a project, so everything left from an earlier run is reset
    // before any step that can fail.
    AlertCountdown = AnswerCountdown = AttemptsLeft = RedialCountdown = 0;
    State = Idle;
    ReceiveResult = 0;
    Options = 0;
    Files.clear();
    TempFiles.clear();
    // An expansion of an earlier run is cut loose here, so its result cannot be taken for one of
    // this run.
    if (auto job = std::exchange(expansion_, nullptr)) job->Abandon();
    if ((LineCapabilities(*Line) & ZELO32_CAP_FAX) == 0) {
        kit::Fail(*this, "errCapsMissingFax", Line->Text(119));
        return index;
    }
    if (!kit::EvaluateOwnCallAddressing(*this) || !BuildSendList()) return index;
    // Only finished fax documents are checked for their header. Text documents and runs without
    // anything to send go through PrepareDocuments, which also decides whether an empty list is an
    // error.
    if (Send && !Files.empty() && !TextMode) {
        // The document may be on a disk that does not answer: the line waits, the others go on.
        CheckFirstDocument(tAfterCheck::Start);
        return index;
    }
    if (PrepareDocuments()) Begin();
    return index;
}

void tFaxElement::Begin() {
    // Reached from Start or from a worker's completion. Options must already hold the resolution,
    // since the steps from here mostly add bits to it.
    if (!EvaluateTransfer()) return;
    if (SwitchMode) StartSwitch();
    else StartDialling();
}

void tFaxElement::CheckFirstDocument(tAfterCheck after) {
    afterCheck_ = after;
    // check_ is set only while a check is pending; FirstDocumentChecked and Stop rely on that.
    check_ = std::make_unique<kit::tWorkerHandOff>();
    // The path is copied into the job, so the worker touches neither Files nor the element.
    auto job = [file = Files.front()](kit::tWorkerResult& r) { r.Result = ReadSffResolution(file); };
    if (check_->Start(*this, {}, std::move(job))) return;
    // check_ is emptied before the failure is reported, so the element no longer counts as
    // waiting, while the hand-off lives on until its reason has been used.
    const std::unique_ptr<kit::tWorkerHandOff> refused = std::move(check_);
    kit::FailStart(*this, *refused, after == tAfterCheck::Start ? "errFaxFileError" : "errFaxSending",
                   Line->Text(121) + FileListText.substr(0, FileListText.find(',')));
    // Before a redial, copies from the first attempt may exist and have to go; at the start there
    // are none yet.
    if (after == tAfterCheck::Redial) DeleteTempFiles();
}

bool tFaxElement::FirstDocumentChecked() {
    // False means that the completion was not for a document check, or that the check is not
    // finished.
    if (!check_) return false;
    kit::tWorkerResult done;
    if (!check_->Finish(*this, done)) return false;
    // Cleared before going on, because the element has to count as no longer waiting when Begin or
    // Redial runs.
    check_.reset();
    if (afterCheck_ == tAfterCheck::Start) {
        // As a start that found the caller gone: the line takes its hang-up path.
        if (Line->HungUp) {
            if (StopOnDisconnect && Line->ProjectState() == psRunning) Line->HandleHangUp();
            return true;
        }
        const int32_t resolution = FirstDocumentResolution(done.Result, "errFaxFileError");
        if (resolution < 0) return true;
        // Assigned, not added: the document's own resolution, 0 or 1, is the base of the options,
        // and HighRes plays no part for such documents.
        Options = static_cast<uint32_t>(resolution);
        Begin();
        return true;
    }
    const int32_t resolution = FirstDocumentResolution(done.Result, "errFaxSending");
    if (resolution < 0) {
        DeleteTempFiles();
        return true;
    }
    // PlaceCall makes the element current only for the first attempt, so a redial has to do it
    // here.
    Line->CurrentElement = this;
    Options = static_cast<uint32_t>(resolution);
    Redial();
    return true;
}

void tFaxElement::EndWorkOnHangUp() {
    // The job is only asked to stop and stays in expansion_, so that its completion is still
    // recognised and DocumentExpandedOnWorker can delete the copies.
    if (expansion_) expansion_->Stop();
}

void tFaxElement::Stop() {
    // An expansion can be interrupted and leaves through its completion. A running file check
    // cannot, so the element gives it up and leaves the line at once.
    if (expansion_) expansion_->Stop();
    if (!check_ || !check_->Running()) return;
    // The check finishes on its own; its completion no longer reaches this element.
    check_.reset();
    // The line stops waiting for the worker before the next element is posted; otherwise it would
    // still count as busy with the dropped check.
    Line->ThreadActive = false;
    Line->CurrentElement = nullptr;
    Line->PostNextElement();
}

bool tFaxElement::BuildSendList() {
    // Fills Files with native paths and FileListText with the script's names, in the same order.
    // Files is only appended to, so it relies on Start having emptied it.
    FileListText.clear();
    std::vector<std::string> entries;
    size_t count = 0;
    const int32_t r = kit::ListOrExpression(*Line, FaxFile.Name, MaxFiles, entries, count);
    // The reason gives the number of entries found, so the script's author can compare it with the
    // limit.
    if (r == kit::ListTooLong) return kit::Fail(*this, "errWrongInput", Line->Text(859) + std::to_string(count));
    if (r == kit::ListExprError) return kit::Fail(*this, "errWrongExpr", Line->Text(120));
    for (const std::string& entry : entries) {
        Files.push_back(kit::NativePath(Line->FaxFileName({entry, FaxFile.Folder}, TextMode)));
        FileListText += (FileListText.empty() ? "" : ",") + entry;
    }
    return true;
}

bool tFaxElement::PrepareDocuments(size_t first) {
    // first is 0 for a new run and the following document when a worker has finished one. A false
    // result means either a reported failure or a document handed to the worker; in both cases the
    // caller must not go on.
    if (first == 0) {
        if (Files.empty() || !Send) {
            // Switching a call just to receive is the one case that needs no document.
            if (SwitchMode && Receive) return true;
            return kit::Fail(*this, "errFaxNoFile", Line->Text(122));
        }
        // Text has no page header to read a resolution from, so the parameter decides. From here
        // on the documents are text, since Start sends the others through the header check.
        Options = HighRes ? OptHighRes : 0;
    }
    // Expansion reads and writes files on the engine's thread; blocking is allowed for this scope
    // only.
    const platform::ScopedAllowBlocking allowed(platform::kEngineTemplate);
    // Lets an evaluation give up when its time slice is used, so that a long template does not
    // hold up the other lines.
    const rt::tGiveUpAfterSlice mayGiveUp;
    for (size_t i = first; i < Files.size(); ++i) {
        const std::string copy = WithExtension(Files[i], ".t" + std::to_string(Line->LineIndex));
        const int r = rt::ExpandTemplateFile(Files[i], copy, &Line->Variables, rt::FunctionList, Convert,
                                             rt::kEngineTemplateLimit);
        // Asked before looking at r, which is no verdict on the document when the evaluation gave
        // up. The worker then expands document i again from its source, and the loop resumes at i
        // + 1 after that.
        if (rt::EvaluationGivenUp()) {
            ExpandOnWorker(i, copy);
            return false;
        }
        if (!DocumentExpanded(i, r, copy)) return false;
    }
    return true;
}

bool tFaxElement::DocumentExpanded(size_t i, int result, const std::string& copy) {
    // Files[i] is still the source here, so the message names the document the script chose.
    if (result != 0) return kit::Fail(*this, "errFaxFileError", Line->Text(121) + Files[i]);
    // Only a copy this element wrote is ever deleted again.
    TempFiles.push_back(copy);
    // From now on the copy is what gets sent. On failure the entry keeps its source path.
    Files[i] = copy;
    return true;
}

void tFaxElement::ExpandOnWorker(size_t i, const std::string& copy) {
    // Remembered for the completion, which needs the index to store the copy and to resume with
    // the next document.
    expanding_ = i;
    expansion_ = std::make_shared<rt::tOffloadedEvaluation>(
        rt::tOffloadedEvaluation::tTemplate{Files[i], copy, Convert, rt::kEngineTemplateLimit}, &Line->Variables,
        rt::FunctionList);
    // The job is captured as a shared pointer, so it stays alive while the worker runs even if the
    // element drops it.
    const auto job = expansion_;
    if (expander_.Start(*this, "", [job](kit::tWorkerResult&) { job->Run(); })) return;
    expansion_.reset();
    kit::FailStart(*this, expander_, "errFaxFileError", Line->Text(121) + Files[i]);
}

// Takes up the work of PrepareDocuments when the worker is done. The variables the job changed are
// applied first; if that is refused, the same document is expanded again to the same target.
// Otherwise the remaining documents follow, and Begin runs only if none of them failed or went to
// the worker.
bool tFaxElement::DocumentExpandedOnWorker() {
    if (!expansion_) return false;
    kit::tWorkerResult done;
    if (!expander_.Finish(*this, done)) return false;
    // Emptied first, because the steps below may store a new job in the same field.
    const auto job = std::exchange(expansion_, nullptr);
    if (job->Stopped()) {
        // Copies of documents expanded before the stop are removed as well.
        DeleteTempFiles();
        kit::AfterStoppedEvaluation(*this);
        return true;
    }
    // Another line changed a list a placeholder changed: once more, on what is there now.
    if (!job->Apply(Line->Variables)) ExpandOnWorker(expanding_, job->Template->Dest);
    else if (DocumentExpanded(expanding_, job->TemplateResult, job->Template->Dest) && PrepareDocuments(expanding_ + 1))
        Begin();
    return true;
}

bool tFaxElement::EvaluateTransfer() {
    tEval eval(*this);
    std::string recName;
    // Evaluation ends at the first failure, so the order decides which error the script sees. The
    // numbers pick the message for the expression concerned.
    if (!eval.Str(StationIdExpr, 123, StationId) || !eval.Str(HeadlineExpr, 124, Headline) ||
        !eval.Str(RecFile.Name, 125, recName))
        return false;
    StationId = Cut(StationId, kMaxStationId);
    // The headline is cut while it is still in Windows-1252, where one byte is one character, and
    // then converted to code page 850.
    Headline = platform::convertCodePage(Cut(Headline, kMaxHeadline), platform::CodePage::Windows1252,
                                         platform::CodePage::Cp850)
                   .bytes;
    RecFileName = kit::NativePath(Line->FaxFileName({recName, RecFile.Folder}, false));
    // Each range is checked right after its value is evaluated, so a bad early value is reported
    // before later expressions run.
    return eval.Int(SkipLinesExpr, 352, SkipLines) && eval.Int(TimeoutExpr, 376, Timeout) &&
           eval.Range(runtime::ranges::FaxTimeout, Timeout) && eval.Int(AlertTimeoutExpr, 1043, AlertTimeout) &&
           eval.Range(runtime::ranges::FaxAlertTimeout, AlertTimeout) && eval.Int(WaitTimeExpr, 378, WaitTime) &&
           eval.Range(runtime::ranges::FaxWait, WaitTime) && eval.Int(AttemptsExpr, 380, Attempts) &&
           eval.Range(runtime::ranges::FaxAttempts, Attempts);
}

// Worked out from the parameters each time, because Options is rebuilt for every run.
uint32_t tFaxElement::NoCodingBits() const {
    return (NoEcm ? OptNoEcm : 0) | (NoMmr ? OptNoMmr : 0) | (NoMr ? OptNoMr : 0);
}

void tFaxElement::RestartDisc() {
    // A limit of zero or less means that none is set, and the countdown is then left alone.
    if (const int32_t disc = Line->DiscLimit(); disc > 0) Line->SetDiscCountdown(disc);
}

void tFaxElement::StartDialling() {
    // An own call needs a free line; a connected or offered call would be in its way.
    if (Line->LineState() == lsConnected || Line->LineState() == lsOffered) {
        kit::Fail(*this, "errLineStatus", Line->Text(131));
        return;
    }
    tEval eval(*this);
    std::string number;
    if (!eval.Str(MsnExpr, 132, Msn) || !eval.Str(UserUserExpr, 133, UserUser) ||
        !eval.Str(NumberExpr, 134, number))
        return;
    Msn = Cut(Msn, MaxNumberLength);
    number = Cut(number, MaxNumberLength);
    // Tested before the exchange prefix is added, since a prefix alone would make an empty number
    // look dialable.
    if (number.empty()) {
        kit::Fail(*this, "errFaxNoNumber", Line->Text(135));
        return;
    }
    Number = Line->AddExchangePrefix(number);
    AttemptsLeft = Attempts;
    kit::StatusText(*this, 136, Number);
    // Added with "or" to keep the resolution that is already in Options.
    Options |= NoCodingBits();
    // The countdown starts before the call is placed; PlaceCall sets it back to 0 if the request
    // is refused.
    RestartDisc();
    Line->ReportCallState(6, Msn, 0, Number, "");
    PlaceCall(true);
}

void tFaxElement::StartSwitch() {
    if (Line->LineState() != lsConnected) {
        kit::Fail(*this, "errLineStatus", Line->Text(126));
        return;
    }
    if ((LineCapabilities(*Line) & ZELO32_CAP_FAXG3PLUS) == 0) {
        kit::Fail(*this, "errCapsMissingFaxpolling", Line->Text(127));
        return;
    }
    // A local copy, because a run that only receives turns text mode off without changing the
    // loaded parameter.
    bool textMode = TextMode;
    // Polling reverses the usual direction, in which the caller sends. On an outgoing call it is
    // set when the element only receives, on an incoming call whenever it sends. PrepareDocuments
    // has made sure that Send or Receive is set.
    if (Line->OutgoingCall) {
        if (Send && Receive) {
            Status(Name + ": " + Line->Text(321));
        } else if (Receive) {
            textMode = false;
            // With nothing to send, the options are set anew from RecHighRes instead of keeping a
            // resolution meant for sending.
            Options = RecHighRes ? OptHighRes | OptPolling : OptPolling;
        }
    } else if (Send && Receive) {
        Options |= OptPolling;
    } else {
        if (Send) Options |= OptPolling;
        if (Receive) {
            Options = RecHighRes ? OptHighRes : 0;
            textMode = false;
        }
    }
    Options |= NoCodingBits();
    const int32_t r = rt::ZELO32_SWITCHT30(Line->Handle, Headline.c_str(), StationId.c_str(), Options,
                                           Rate & 0xFFFF, textMode ? 1 : 0);
    // Kept on the line whatever the outcome, before the result is sorted into success and errors.
    Line->LastResult = r;
    if (r == 0) {
        kit::StatusText(*this, 128);
        State = Switching;
        Line->CurrentElement = this;
    } else if (r == kNoFaxResources) {
        kit::Fail(*this, "errFaxOutOfResources", Line->Text(129));
    } else {
        kit::Fail(*this, "errFaxSending", Line->Text(130) + kit::Hex(r, 4));
    }
}

bool tFaxElement::PlaceCall(bool fromStart) {
    const auto flags = static_cast<int32_t>(CallNumberFlags(NtDest, NtOrig));
    const int32_t r = Line->ConnectFax(Number, Msn, static_cast<uint16_t>(Options), Headline, StationId,
                                       static_cast<uint16_t>(Rate), TextMode, UserUser, CallingSub,
                                       CalledSub, RedirNum, RedirValue, flags);
    if (r == 0) {
        // On a redial the caller has already made the element current.
        if (fromStart) Line->CurrentElement = this;
        State = Dialling;
        // Each attempt gets the full alert time again.
        AlertCountdown = AlertTimeout;
        return true;
    }
    // No call came about, so the countdown that StartDialling began must not run out later.
    if (Line->DiscLimit() > 0) Line->SetDiscCountdown(0);
    if (r == kNoFaxResources) return kit::Fail(*this, "errFaxOutOfResources", "");
    return kit::Fail(*this, "errFaxSending", kit::Hex(r, 4));
}

// ---- Leaving ----

void tFaxElement::DeleteTempFiles() {
    // Releasing the line is part of this step, so paths that end here need not do it themselves.
    Line->CurrentElement = nullptr;
    std::error_code ec;
    const platform::ScopedAllowBlocking allowed(platform::kEngineTemplate);
    // The form with an error code does not throw, so a copy that is already gone does not stop the
    // clean-up of the others.
    for (const std::string& copy : TempFiles) std::filesystem::remove(copy, ec);
    TempFiles.clear();
}

bool tFaxElement::ErrorExit(const std::string& Reason) {
    Line->CurrentElement = nullptr;
    // QX_Error must be set before this is called, since the error's name is read from it.
    kit::StatusText(*this, 102, Line->ErrorName(Line->IntValue("QX_Error")));
    if (!Reason.empty()) kit::StatusText(*this, 103, Reason);
    bool handed = true;
    // The element's own error exit comes first, then the project's, and only the latter counts in
    // QX_GlobalErrors. With neither, the project ends quietly and false tells the caller that no
    // element took over.
    if (ErrorElement) {
        HandOver(ErrorElement);
    } else if (Line->ProjectErrorElement) {
        HandOver(Line->ProjectErrorElement);
        Line->SetIntValue("QX_GlobalErrors", Line->IntValue("QX_GlobalErrors") + 1);
    } else {
        Line->SetProjectState(psEndQuiet, "fax/error/noouts");
        handed = false;
    }
    DeleteTempFiles();
    return handed;
}

}  // namespace tavrix::service
