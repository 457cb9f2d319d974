// The FTP element: its parameters, its ten actions and their completions.
#include "txElementsFtp.h"

#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementStart.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::service {

namespace {

// Runs the FTP actions of a line's element. Start evaluates the action's fields on the engine
// side, takes the FTP client kept with the line and hands a job to op_, whose worker then talks to
// the server. The outcome comes back through OnLineEvent, which fetches Result and ErrorText from
// op_ and either goes on or refuses with a numbered text. TimerTick feeds the time-out into the
// same operation. Log-off and unknown actions finish inside Start and have no run, so a log-on
// must come before any of the remote actions.
enum : int32_t { FtpOk = 0, FtpFailed = 1, FtpTimeout = 2 };

// The texts of one remote action: its fields' expression errors, no client, not connected,
// status, time-out, failure; and its trace.
struct tFtpTexts {
    // In the order in which Remote evaluates the fields, with the time-out directly after the last
    // name; 0 fills the place of a field the action does not have.
    int Fields[3];
    int NoClient, NotConnected, Status, Timeout, Failure;
    const char* Trace;
};

// The action number is the row index and is not checked here, so callers must stay within 0 to 9:
// Remote is entered for 2 to 9 only, and OnLineEvent filters before it asks. A new action needs
// its row at exactly its own number.
const tFtpTexts& TextsOf(int32_t action) {
    static const tFtpTexts texts[] = {
        {{573, 574, 577}, 0, 0, 580, 582, 581, "ftp/msg/connect/thread/noout"},
        {{0, 0, 0}, 583, 584, 585, 0, 0, "ftp/start/disc/noout"},
        {{586, 587, 588}, 589, 590, 591, 593, 592, "ftp/msg/put/thread/noout"},
        {{594, 595, 596}, 597, 598, 599, 601, 600, "ftp/msg/get/thread/noout"},
        {{602, 603, 0}, 604, 605, 606, 608, 607, "ftp/msg/del/thread/noout"},
        {{609, 610, 611}, 612, 613, 614, 616, 615, "ftp/msg/rename/thread/noout"},
        {{617, 618, 619}, 620, 621, 622, 624, 623, "ftp/msg/getdir/thread/noout"},
        {{626, 627, 0}, 628, 629, 630, 632, 631, "ftp/msg/chdir/thread/noout"},
        {{633, 634, 0}, 635, 636, 637, 639, 638, "ftp/msg/mkdir/thread/noout"},
        {{640, 641, 0}, 642, 643, 644, 646, 645, "ftp/msg/rmdir/thread/noout"},
    };
    return texts[action];
}

}  // namespace

// A template of another type passes on only the base part. Result, ErrorText and op_ are not
// copied, so the copy does not inherit a run of its template; a new parameter has to be added here
// as well as in ParseParam.
void tFTPElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tFTPElement*>(Template);
    if (!t) return;
    Action = t->Action;
    HostName = t->HostName, PortNum = t->PortNum, UserName = t->UserName, Password = t->Password;
    ConnectTimeout = t->ConnectTimeout;
    PutSource = t->PutSource, PutDest = t->PutDest, PutTimeout = t->PutTimeout;
    GetSource = t->GetSource, GetDest = t->GetDest, GetTimeout = t->GetTimeout;
    DelName = t->DelName, DelTimeout = t->DelTimeout;
    RenameFrom = t->RenameFrom, RenameTo = t->RenameTo, RenameTimeout = t->RenameTimeout;
    GetDirMask = t->GetDirMask, GetDirDetail = t->GetDirDetail, Passive = t->Passive;
    GetDirFile = t->GetDirFile, GetDirTimeout = t->GetDirTimeout;
    ChangeDir = t->ChangeDir, ChangeDirTimeout = t->ChangeDirTimeout;
    MakeDir = t->MakeDir, MakeDirTimeout = t->MakeDirTimeout;
    RemoveDir = t->RemoveDir, RemoveDirTimeout = t->RemoveDirTimeout;
    Hidden = t->Hidden;
}

// The base sees every line first, but its answer counts only when no key below matches. Two tokens
// are a key with its value, one token is a switch, and any other count is left to the base.
bool tFTPElement::ParseParam(const tTokens& t, const tParseContext& c) {
    const bool base = tElement::ParseParam(t, c);
    if (t.size() == 2) {
        const std::string key = LowerAscii(t[0]);
        if (key == "action") {
            Action = ParseInt(t[1]);
            return true;
        }
        // The values are stored as unevaluated expressions; LogOn and Remote evaluate them at each
        // start. The table holds pointers into this element and is therefore built per call.
        const std::pair<const char*, std::string*> fields[] = {
            {"hostname", &HostName}, {"portnum", &PortNum}, {"username", &UserName},
            {"password", &Password}, {"connecttimeout", &ConnectTimeout},
            {"putsource", &PutSource}, {"putdest", &PutDest}, {"puttimeout", &PutTimeout},
            {"getsource", &GetSource}, {"getdest", &GetDest}, {"gettimeout", &GetTimeout},
            {"delname", &DelName}, {"deltimeout", &DelTimeout},
            {"renamesource", &RenameFrom}, {"renamedest", &RenameTo},
            {"renametimeout", &RenameTimeout}, {"getdirmask", &GetDirMask},
            {"getdirfile", &GetDirFile}, {"getdirtimeout", &GetDirTimeout},
            {"changedir", &ChangeDir}, {"changedirtimeout", &ChangeDirTimeout},
            {"makedir", &MakeDir}, {"makedirtimeout", &MakeDirTimeout},
            {"removedir", &RemoveDir}, {"removedirtimeout", &RemoveDirTimeout}};
        if (kit::SetNamed(fields, key, t[1])) return true;
    } else if (t.size() == 1) {
        const std::string key = LowerAscii(t[0]);
        // The assignment is also the return value: it sets the switch and reports the line as
        // handled. The mere presence of the key means true, and no line turns a switch off again.
        if (key == "getdirdetail") return GetDirDetail = true;
        if (key == "passive") return Passive = true;
        if (key == "hidden") return Hidden = true;
    }
    return base;
}

bool tFTPElement::Refuse(const char* err, int text, const std::string& more) {
    return kit::Fail(*this, err, Line->Text(text) + more);
}

int32_t tFTPElement::Start() {
    // After a hang-up the element neither starts its base nor touches the network; the line keeps
    // its current index.
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (Action == 0) LogOn();
    else if (Action == 1) LogOff();
    else if (Action >= 2 && Action <= 9) Remote();
    else kit::GoOn(*this, "ftp/start/other/noout");
    return index;
}

// Evaluates the five fields in turn and stops at the first wrong one with that field's text. Only
// when all are valid is the line's client looked up, so a wrong expression never creates one.
void tFTPElement::LogOn() {
    tElementLine& line = *Line;
    std::string host, user, password;
    int64_t port = 0, timeout = 0;
    if (!kit::EvalStr(line, HostName, host)) return (void)Refuse("errWrongExpr", 573, HostName);
    if (!kit::EvalInt(line, PortNum, port)) return (void)Refuse("errWrongExpr", 574, PortNum);
    if (!kit::EvalStr(line, UserName, user)) return (void)Refuse("errWrongExpr", 575, UserName);
    if (!kit::EvalStr(line, Password, password)) return (void)Refuse("errWrongExpr", 576, Password);
    if (!kit::EvalInt(line, ConnectTimeout, timeout)) return (void)Refuse("errWrongExpr", 577, ConnectTimeout);
    line.IpTimeout = RaiseTimeout(timeout);
    // A reference into the line's state: assigning to it below leaves the new client with the
    // line, where Remote finds it in later elements. A client that exists but is not connected is
    // used again.
    std::shared_ptr<tNetClient>& slot = LineClient(line, tNetProtocol::Ftp);
    if (!slot) {
        auto client = std::make_shared<tFtpClient>();
        client->Log = LineLog(line, tNetProtocol::Ftp);
        slot = client;
    } else if (slot->Connected()) {
        // Refused before SetServer, so the open connection keeps the settings it was made with.
        return (void)Refuse("errMiscSocket", 579);
    }
    auto client = std::static_pointer_cast<tFtpClient>(slot);
    const auto port32 = static_cast<int32_t>(port);
    client->SetServer(host, port32, user, password, Passive);
    // Host "files" and port 21 show as "files(21)" after the name and text 580; user and password
    // stay out of the status.
    const std::string status = Name + line.Text(580) + host + "(" + std::to_string(port32) + ")";
    // The job holds its own share of the client, which therefore lives until the worker is done
    // even if the line's slot changes meanwhile.
    op_.Start(*this, status, line.IpTimeout, FtpFailed, [client](tNetRun& run) {
        run.BeginTimed();
        client->Connect();
    });
}

// The helper does the whole log-off within this call, so no run is pending afterwards. That is why
// TimerTick, OnLineEvent and the hang-up handling leave action 1 out.
void tFTPElement::LogOff() {
    if (!LogOffLineClient(*this, tNetProtocol::Ftp, 585, 584)) return (void)Refuse("errMiscSocket", 583);
    kit::GoOn(*this, "ftp/start/disc/noout");
}

// The common path of actions 2 to 9: evaluate the fields, require a connected client, build the
// job, start it. The actions differ only in the two switches and their row of texts, which must
// agree on the number and order of the fields.
void tFTPElement::Remote() {
    tElementLine& line = *Line;
    const tFtpTexts& texts = TextsOf(Action);
    // The fields of the action in their order; the last one is the time-out.
    std::vector<const std::string*> fields;
    switch (Action) {
    case 2: fields = {&PutSource, &PutDest, &PutTimeout}; break;
    case 3: fields = {&GetSource, &GetDest, &GetTimeout}; break;
    case 4: fields = {&DelName, &DelTimeout}; break;
    case 5: fields = {&RenameFrom, &RenameTo, &RenameTimeout}; break;
    case 6: fields = {&GetDirMask, &GetDirFile, &GetDirTimeout}; break;
    case 7: fields = {&ChangeDir, &ChangeDirTimeout}; break;
    case 8: fields = {&MakeDir, &MakeDirTimeout}; break;
    default: fields = {&RemoveDir, &RemoveDirTimeout}; break;
    }
    // Two are enough, since no action has more than two names before its time-out. With a single
    // name v[1] stays empty.
    std::string v[2];
    // Stops before the last field, which is a number. For action 4 only index 0 is evaluated here
    // (text 602), and the time-out below takes index 1 (text 603); for action 2 the time-out is
    // index 2 (text 588).
    for (size_t i = 0; i + 1 < fields.size(); ++i)
        if (!kit::EvalStr(line, *fields[i], v[i])) return (void)Refuse("errWrongExpr", texts.Fields[i], *fields[i]);
    int64_t timeout = 0;
    if (!kit::EvalInt(line, *fields.back(), timeout))
        return (void)Refuse("errWrongExpr", texts.Fields[fields.size() - 1], *fields.back());
    line.IpTimeout = RaiseTimeout(timeout);
    // Unlike LogOn this never creates a client: without an earlier log-on the action is refused.
    std::shared_ptr<tNetClient> slot = LineClient(line, tNetProtocol::Ftp);
    if (!slot) return (void)Refuse("errMiscSocket", texts.NoClient);
    if (!slot->Connected()) return (void)Refuse("errMiscSocket", texts.NotConnected);
    auto client = std::static_pointer_cast<tFtpClient>(slot);
    std::string status = Name + line.Text(texts.Status) + v[0];
    if (fields.size() == 3) status += "->" + v[1];
    const std::string a = v[0], b = v[1];
    // The local file's path is mapped before the job is made: the start may run again for it.
    if (Action == 2) kit::MapFirst(line, {{a}});
    else if (Action == 3 || Action == 6) kit::MapFirst(line, {{b}});
    tNetJob job;
    switch (Action) {
    case 2:
        // An upload has its local path first and the server's name second; the download below has
        // them the other way round, so NativePath goes to b there.
        job = [client, from = kit::NativePath(a), b](tNetRun&) { client->Store(from, b); };
        break;
    case 3:
        // The limit is read while the job is built and travels with it, so a changed setting
        // counts from the next start.
        job = [client, a, to = kit::NativePath(b), cap = SizeSetting("ftpmaxdownload")](tNetRun&) {
            client->Retrieve(a, to, cap);
        };
        break;
    case 4: job = [client, a](tNetRun&) { client->Delete(a); }; break;
    case 5: job = [client, a, b](tNetRun&) { client->Rename(a, b); }; break;
    case 6: {
        const bool details = GetDirDetail;
        const uint64_t cap = SizeSetting("ftpmaxlisting");
        job = [client, a, to = b.empty() ? std::string() : kit::NativePath(b), details, cap](tNetRun& run) {
            // The lines go to the file as they arrive; it replaces the target only while the
            // run is current, also after a failure or a time-out, with what was received.
            platform::ReplacingFile out;
            // A file that cannot be opened or written does not stop the listing. After the first
            // failure ok stays false, the remaining lines are received but not written, and the
            // failure is reported at the end.
            bool ok = out.open(to);
            try {
                client->List(a, details, cap, [&](const std::string& l) {
                    ok = ok && out.write(l) && out.write("\r\n");
                });
            } catch (const std::exception& ex) {
                // Caught here instead of leaving the job, because the lines received so far must
                // still reach the commit below.
                run.Fail(FtpFailed, ex.what());
            }
            std::string failure;
            run.WhileCurrent([&](tElementLine&) {
                // With ok false the commit is not even tried, so an incomplete write does not
                // replace the target. EIO stands in when the file has no error number of its own.
                if (!ok || !out.commit())
                    failure = kit::RefusedFile(to, out.error() != 0 ? out.error() : EIO, kit::tFileUse::Write);
            });
            if (!failure.empty()) run.Set(FtpFailed, failure);
        };
        break;
    }
    case 7: job = [client, a](tNetRun&) { client->ChangeDir(a); }; break;
    case 8: job = [client, a](tNetRun&) { client->MakeDir(a); }; break;
    default: job = [client, a](tNetRun&) { client->RemoveDir(a); }; break;
    }
    op_.Start(*this, status, line.IpTimeout, FtpFailed, [job = std::move(job)](tNetRun& run) {
        run.BeginTimed();
        job(run);
    });
}

// Hands over FtpTimeout as the result of an expired run; OnLineEvent tells it from a failure by
// that number.
bool tFTPElement::TimerTick() {
    if (Action == 1) return false;
    return op_.Tick(*this, FtpTimeout, tNetProtocol::Ftp);
}

// Only event 256 of an action with a run is taken. The range check also keeps the index for
// TextsOf valid, and a false from Finish leaves the event to others.
bool tFTPElement::OnLineEvent(uint16_t Code) {
    if (Code != 256 || Action == 1 || Action < 0 || Action > 9) return false;
    if (!op_.Finish(*this, Result, ErrorText)) return false;
    const tFtpTexts& texts = TextsOf(Action);
    // Only a failure carries ErrorText after its message; a time-out has a fixed text.
    if (Result == FtpOk) kit::GoOn(*this, texts.Trace);
    else if (Result == FtpTimeout) Refuse("errMiscSocket", texts.Timeout);
    else Refuse("errMiscSocket", texts.Failure, ErrorText);
    return true;
}

}  // namespace tavrix::service
