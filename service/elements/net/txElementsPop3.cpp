// The POP3 element: its parameters, its six actions and their completions.
#include "ProjectFiles.h"
#include "txElementsPop3.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ParserVars.h"
#include "tavrix/platform/ReplacingFile.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementStart.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Value 2 has two meanings, depending on the action: an attachment that failed to save when a
// message is fetched, a time-out in the other actions. That is why fetching has its own time-out
// value 4, and why a result can only be read together with Action.
enum : int32_t { Pop3Ok = 0, Pop3Failed = 1, Pop3Timeout = 2, Pop3Attachment = 2, Pop3Text = 3, Pop3FetchTimeout = 4 };
// What a target variable may be, as CheckTarget tests it. KindStrOrList leaves the choice to the
// name given.
enum : int { KindInt = 0, KindStr = 1, KindList = 2, KindStrOrList = 3 };

// Writes bytes as the whole file (an old one stays when that fails); "" or the failure's text.
std::string WriteFile(const std::string& path, const std::string& bytes) {
    // The steps short-circuit, so the error reported belongs to the first one that failed, and
    // commit is reached only after a complete write.
    platform::ReplacingFile f;
    if (!f.open(path) || !f.write(bytes) || !f.commit()) return kit::RefusedFile(path, f.error(), kit::tFileUse::Write);
    return {};
}

bool IsList(const std::string& name) { return rt::IsListVarRef(name); }

}  // namespace

// Takes over the parameters only; op_ is not copied here, so a run in progress stays with its own
// element. A new parameter needs a line here as well as in ParseParam, or elements made from a
// template lose it. With a template of another type only the base part is copied.
void tPOP3Element::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tPOP3Element*>(Template);
    if (!t) return;
    Action = t->Action;
    ConnectServer = t->ConnectServer;
    ConnectPort = t->ConnectPort;
    ConnectUser = t->ConnectUser;
    ConnectPass = t->ConnectPass;
    ConnectTimeout = t->ConnectTimeout;
    MsgNumVar = t->MsgNumVar;
    MsgNumTimeout = t->MsgNumTimeout;
    HeadIndex = t->HeadIndex;
    HeadSenderVar = t->HeadSenderVar;
    HeadSubjectVar = t->HeadSubjectVar;
    HeadRxVar = t->HeadRxVar;
    HeadTxVar = t->HeadTxVar;
    HeadCcVar = t->HeadCcVar;
    HeadRecvVar = t->HeadRecvVar;
    HeadCcRecvVar = t->HeadCcRecvVar;
    HeadTimeVar = t->HeadTimeVar;
    HeadPrioVar = t->HeadPrioVar;
    HeadTimeout = t->HeadTimeout;
    BodyIndex = t->BodyIndex;
    BodyAttachVar = t->BodyAttachVar;
    BodyTypeVar = t->BodyTypeVar;
    BodyFile = t->BodyFile;
    BodyTimeout = t->BodyTimeout;
    AttachPath = t->AttachPath;
    DeleteIndex = t->DeleteIndex;
    DeleteTimeout = t->DeleteTimeout;
    BodyAllowHtml = t->BodyAllowHtml;
    Hidden = t->Hidden;
}

// The base class sees the tokens first, but its answer counts only when no key here matches. Apart
// from Action, which becomes a number at once, the two-token values are stored as unevaluated
// text: "HeadIndex" with "3" stores the string "3", and Header evaluates it on each start.
bool tPOP3Element::ParseParam(const tTokens& t, const tParseContext& c) {
    const bool base = tElement::ParseParam(t, c);
    if (t.size() == 2) {
        const std::string key = LowerAscii(t[0]);
        if (key == "action") {
            Action = ParseInt(t[1]);
            return true;
        }
        // Keys must be written in lower case here, because the incoming key is lowered before the
        // search. The table points at members of this object, so it is rebuilt on each call.
        const std::pair<const char*, std::string*> fields[] = {
            {"connectserver", &ConnectServer}, {"connectport", &ConnectPort},
            {"connectuser", &ConnectUser},     {"connectpass", &ConnectPass},
            {"connecttimeout", &ConnectTimeout}, {"msgnumvar", &MsgNumVar},
            {"msgnumtimeout", &MsgNumTimeout}, {"headindex", &HeadIndex},
            {"headsendervar", &HeadSenderVar}, {"headsubjectvar", &HeadSubjectVar},
            {"headtimevar", &HeadTimeVar},     {"headpriovar", &HeadPrioVar},
            {"headrecvvar", &HeadRecvVar},     {"headrxvar", &HeadRxVar},
            {"headtxvar", &HeadTxVar},         {"headccvar", &HeadCcVar},
            {"headccrecvvar", &HeadCcRecvVar}, {"headtimeout", &HeadTimeout},
            {"bodyindex", &BodyIndex},         {"bodyattachvar", &BodyAttachVar},
            {"bodyfile", &BodyFile},           {"bodytypevar", &BodyTypeVar},
            {"bodytimeout", &BodyTimeout},     {"attachpath", &AttachPath},
            {"deleteindex", &DeleteIndex},     {"deletetimeout", &DeleteTimeout}};
        if (kit::SetNamed(fields, key, t[1])) return true;
    } else if (t.size() == 1) {
        const std::string key = LowerAscii(t[0]);
        // The assignment is also the return value: the bare word sets the flag and reports the
        // parameter as taken. Nothing here sets it back to false.
        if (key == "bodyallowhtml") return BodyAllowHtml = true;
        if (key == "hidden") return Hidden = true;
    }
    return base;
}

// Joins the line's numbered text with a detail, often the offending expression or the client's
// error. CheckTarget hands the result on as its own, so it has to be false for the actions to
// stop.
bool tPOP3Element::Refuse(const char* err, int text, const std::string& more) {
    return kit::Fail(*this, err, Line->Text(text) + more);
}

// An empty name passes, as it means the caller does not want that value. Otherwise the reference
// must be of the right kind and the variable must be obtainable. The actions just return on false
// and report nothing further themselves.
bool tPOP3Element::CheckTarget(const std::string& name, int kind, int wrongKindText) {
    if (name.empty()) return true;
    const bool ok = kind == KindInt    ? rt::IsIntVarRef(name)
                    : kind == KindStr  ? rt::IsStrVarRef(name)
                    : kind == KindList ? rt::IsListVarRef(name)
                                       : rt::IsStrVarRef(name) || rt::IsListVarRef(name);
    if (!ok) return Refuse("errWrongExpr", wrongKindText, name);
    // For KindStrOrList the name decides: a list reference asks for a list variable, anything else
    // that passed the test above for a string one.
    const kit::tVarKind k = kind == KindInt ? kit::tVarKind::Int
                            : IsList(name) ? kit::tVarKind::List
                                           : kit::tVarKind::Str;
    return kit::TargetVar(*this, name, k) != nullptr;
}

// Gives the line's client if it is logged on, else fails with one of two texts and returns null;
// the comma expressions run Refuse first and then yield the null pointer. The cast relies on
// LogOn, which puts a tPop3Client into this slot. The returned pointer shares ownership, so a job
// holding it keeps the client alive.
std::shared_ptr<tPop3Client> tPOP3Element::Connected(int noClientText, int notConnectedText) {
    std::shared_ptr<tNetClient> slot = LineClient(*Line, tNetProtocol::Pop3);
    if (!slot) return Refuse("errMiscSocket", noClientText), nullptr;
    if (!slot->Connected()) return Refuse("errMiscSocket", notConnectedText), nullptr;
    return std::static_pointer_cast<tPop3Client>(slot);
}

int32_t tPOP3Element::Start() {
    // On a line that has hung up, neither the base start nor the action runs.
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    switch (Action) {
    case 0: LogOn(); break;
    case 1: LogOff(); break;
    case 2: Count(); break;
    case 3: Header(); break;
    case 4: Fetch(); break;
    case 5: Delete(); break;
    // An unknown number does not fail the run; it goes on at once. OnLineEvent ignores such
    // numbers too, as no job was started for them.
    default: kit::GoOn(*this, "pop3/start/other/noout"); break;
    }
    return index;
}

// Evaluates its five expressions before it touches the line's client, so a wrong expression leaves
// an existing client as it was.
void tPOP3Element::LogOn() {
    tElementLine& line = *Line;
    std::string server, user, password;
    int64_t port = 0, timeout = 0;
    if (!kit::EvalStr(line, ConnectServer, server)) return (void)Refuse("errWrongExpr", 665, ConnectServer);
    if (!kit::EvalInt(line, ConnectPort, port)) return (void)Refuse("errWrongExpr", 666, ConnectPort);
    if (!kit::EvalStr(line, ConnectUser, user)) return (void)Refuse("errWrongExpr", 667, ConnectUser);
    if (!kit::EvalStr(line, ConnectPass, password)) return (void)Refuse("errWrongExpr", 668, ConnectPass);
    if (!kit::EvalInt(line, ConnectTimeout, timeout))
        return (void)Refuse("errWrongExpr", 669, ConnectTimeout);
    line.IpTimeout = RaiseTimeout(timeout);
    // This must stay a reference: assigning to slot below is what stores the new client in the
    // line, where the later actions find it.
    std::shared_ptr<tNetClient>& slot = LineClient(line, tNetProtocol::Pop3);
    if (!slot) {
        auto client = std::make_shared<tPop3Client>();
        client->Log = LineLog(line, tNetProtocol::Pop3);
        slot = client;
    } else if (slot->Connected()) {
        // A client that exists but is not connected is reused with the new server data; only one
        // still connected is refused.
        return (void)Refuse("errMiscSocket", 671);
    }
    auto client = std::static_pointer_cast<tPop3Client>(slot);
    const auto port32 = static_cast<int32_t>(port);
    client->SetServer(server, port32, user, password);
    // The status shows server and port but not the user or password: "mail" and 110 end it with
    // "mail(110)".
    const std::string status = Name + line.Text(672) + server + "(" + std::to_string(port32) + ")";
    // The job captures the client by shared pointer and nothing of the element, so it does not
    // depend on the slot or the parameters staying as they are.
    op_.Start(*this, status, line.IpTimeout, Pop3Failed, [client](tNetRun& run) {
        run.BeginTimed();
        client->Connect();
    });
}

// Finishes within Start without a job in op_, which is why OnLineEvent leaves action 1 out.
void tPOP3Element::LogOff() {
    if (!LogOffLineClient(*this, tNetProtocol::Pop3, 677, 676)) return (void)Refuse("errMiscSocket", 675);
    kit::GoOn(*this, "pop3/start/disc/noout");
}

// The variable and the time-out are checked before the client is looked up, so a wrong parameter
// is reported even when nobody is logged on.
void tPOP3Element::Count() {
    tElementLine& line = *Line;
    if (!CheckTarget(MsgNumVar, KindInt, 678)) return;
    int64_t timeout = 0;
    if (!kit::EvalInt(line, MsgNumTimeout, timeout)) return (void)Refuse("errWrongExpr", 679, MsgNumTimeout);
    line.IpTimeout = RaiseTimeout(timeout);
    std::shared_ptr<tPop3Client> client = Connected(680, 681);
    if (!client) return;
    const std::string var = MsgNumVar;
    op_.Start(*this, Name + line.Text(682), line.IpTimeout, Pop3Failed, [client, var](tNetRun& run) {
        run.BeginTimed();
        // The server is asked even without a variable; the count is then dropped.
        const int64_t count = client->Stat();
        if (var.empty()) return;
        tVarWrite w;
        w.What = tVarWrite::Int;
        w.Name = var;
        w.IntValue = count;
        // The job does not set the variable itself but queues the write in the run, whose fields
        // are shared and need the lock.
        std::lock_guard lock(run.Lock);
        run.Writes.push_back(std::move(w));
    });
}

// Checks its nine targets before the job starts, so a wrong one stops the action before anything
// is asked of the server. The job then reads the message's header through Top and turns it into
// variable writes.
void tPOP3Element::Header() {
    tElementLine& line = *Line;
    int64_t number = 0, timeout = 0;
    if (!kit::EvalInt(line, HeadIndex, number)) return (void)Refuse("errWrongExpr", 685, HeadIndex);
    const std::pair<const std::string*, std::pair<int, int>> targets[] = {
        {&HeadSenderVar, {KindStr, 686}},        {&HeadTxVar, {KindStr, 1093}},
        {&HeadSubjectVar, {KindStr, 687}},       {&HeadRecvVar, {KindStrOrList, 688}},
        {&HeadCcRecvVar, {KindStrOrList, 689}},  {&HeadRxVar, {KindStrOrList, 1094}},
        {&HeadCcVar, {KindStrOrList, 1095}},     {&HeadTimeVar, {KindStr, 690}},
        {&HeadPrioVar, {KindInt, 691}}};
    for (const auto& [name, rule] : targets)
        if (!CheckTarget(*name, rule.first, rule.second)) return;
    if (!kit::EvalInt(line, HeadTimeout, timeout)) return (void)Refuse("errWrongExpr", 692, HeadTimeout);
    line.IpTimeout = RaiseTimeout(timeout);
    std::shared_ptr<tPop3Client> client = Connected(693, 694);
    if (!client) return;
    const auto n = static_cast<int32_t>(number);
    // Fetched now because the job has no access to the line.
    const std::string refused = line.Text(803);
    // The names as given, so the writes reach the variables checked above.
    const std::vector<std::string> names = {HeadSenderVar, HeadTxVar, HeadSubjectVar, HeadRecvVar,
                                            HeadCcRecvVar, HeadRxVar, HeadCcVar, HeadTimeVar, HeadPrioVar};
    op_.Start(*this, Name + line.Text(696) + std::to_string(n), line.IpTimeout, Pop3Failed,
              [client, n, refused, names](tNetRun& run) {
        run.BeginTimed();
        tMailFile message;
        // A refusal ends the job before any write is queued.
        if (!client->Top(n, message)) return run.Fail(Pop3Failed, refused);
        const tMailHeader h = ParseMailHeader(message);
        std::vector<tVarWrite> writes;
        auto str = [&](const std::string& name, const std::string& value) {
            if (name.empty()) return;
            // What is set only for integer and list writes; a string write relies on its default.
            tVarWrite w;
            w.Name = name;
            w.StrValue = value;
            writes.push_back(std::move(w));
        };
        // A list gets every item appended; a string the joined text (texts) or the first item.
        auto list = [&](const std::string& name, const std::vector<std::string>& items,
                        const std::string& asText) {
            if (name.empty()) return;
            if (!IsList(name)) return str(name, asText);
            tVarWrite w;
            w.What = tVarWrite::ListAppend;
            w.Name = name;
            w.Items = items;
            writes.push_back(std::move(w));
        };
        // The names are read by position, so the order in the vector above and the indexes here
        // must change together.
        str(names[0], h.Sender);
        str(names[1], h.SenderAddress);
        str(names[2], h.Subject);
        list(names[3], h.To, h.ToText);
        list(names[4], h.Cc, h.CcText);
        // front() on an empty vector is undefined, hence the test. Without addresses a string
        // variable still gets an empty text, which replaces an old value, while a list variable
        // gets nothing appended.
        list(names[5], h.ToAddresses, h.ToAddresses.empty() ? std::string() : h.ToAddresses.front());
        list(names[6], h.CcAddresses, h.CcAddresses.empty() ? std::string() : h.CcAddresses.front());
        str(names[7], h.Date);
        if (!names[8].empty()) {
            tVarWrite w;
            w.What = tVarWrite::Int;
            w.Name = names[8];
            w.IntValue = h.Priority;
            writes.push_back(std::move(w));
        }
        // The writes are gathered without the lock and handed over in one move, so the lock is
        // held briefly and the run does not show half a header.
        std::lock_guard lock(run.Lock);
        run.Writes = std::move(writes);
    });
}

// Retrieves a whole message, then deals with attachments, body text and content type in one job. A
// failed save does not end the job: the remaining parts are still handled and the failure is kept
// in the run's result.
void tPOP3Element::Fetch() {
    tElementLine& line = *Line;
    int64_t number = 0, timeout = 0;
    std::string bodyFile, folder;
    if (!kit::EvalInt(line, BodyIndex, number)) return (void)Refuse("errWrongExpr", 706, BodyIndex);
    if (!kit::EvalStr(line, BodyFile, bodyFile)) return (void)Refuse("errWrongExpr", 707, BodyFile);
    if (!kit::EvalStr(line, AttachPath, folder)) return (void)Refuse("errWrongExpr", 717, AttachPath);
    // Makes folder + name a valid path: "C:\mail" becomes "C:\mail\". An empty folder stays empty,
    // which later means that attachments are listed but not saved.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    // The list is the only way the saved names get out, so a folder without a list variable is
    // refused.
    if (BodyAttachVar.empty() && !folder.empty()) return (void)Refuse("errWrongExpr", 718);
    if (!CheckTarget(BodyAttachVar, KindList, 708)) return;
    if (!CheckTarget(BodyTypeVar, KindStr, 709)) return;
    if (!kit::EvalInt(line, BodyTimeout, timeout)) return (void)Refuse("errWrongExpr", 710, BodyTimeout);
    line.IpTimeout = RaiseTimeout(timeout);
    kit::MapFirst(line, {{bodyFile}});
    std::shared_ptr<tPop3Client> client = Connected(711, 712);
    if (!client) return;
    const auto n = static_cast<int32_t>(number);
    const std::string refused = line.Text(803);
    std::string bodyPath;
    // A refused body path is only noted here and reported in the job after the attachments, so it
    // does not keep them from being saved.
    const bool bodyRefused = !bodyFile.empty() && !kit::MapPath(bodyFile, bodyPath);
    // Copies for the job below, which captures by value. Naming a member inside it would capture
    // the element's pointer instead of the value.
    const std::string listVar = BodyAttachVar, typeVar = BodyTypeVar;
    const bool allowHtml = BodyAllowHtml;
    op_.Start(*this, Name + line.Text(714) + std::to_string(n), line.IpTimeout, Pop3Failed,
              [=](tNetRun& run) {
        run.BeginTimed();
        tMailFile message;
        if (!client->Retr(n, message)) return run.Fail(Pop3Failed, refused);
        const tMailBody body = ParseMailBody(message);
        // A failed save is reported unless a time-out came first.
        auto failed = [&run](int32_t code, const std::string& text) {
            std::lock_guard lock(run.Lock);
            // Apart from the time-out, the last failure wins: an attachment failing sets 2, and a
            // body failing after it replaces that with 3 and its own text.
            if (run.Result == Pop3FetchTimeout) return;
            run.Result = code;
            run.ErrorText = text;
        };
        std::vector<std::string> names;
        // Points into body.Parts, so body has to stay unchanged until the body file has been
        // written.
        const tMailPart* chosen = nullptr;
        for (const tMailPart& part : body.Parts) {
            if (part.Attachment) {
                const std::string name = SafeAttachmentName(part.FileName);
                if (folder.empty()) {
                    // Without a folder nothing is written to disk, so a name unfit for a file may
                    // be listed as the message gives it.
                    if (!listVar.empty()) names.push_back(name.empty() ? part.FileName : name);
                    continue;
                }
                if (name.empty()) {
                    failed(Pop3Attachment, "Der Name des Anhangs taugt nicht als Dateiname: \"" + part.FileName + "\"");
                    continue;
                }
                // Through the path mapper like every stored name, so the file element finds it.
                std::string target;
                // When the mapper refuses the path no save is tried, and the refusal is reported
                // as a denied access.
                const std::string err = kit::MapPath(folder + name, target)
                                            ? SaveMailPart(part, target)
                                            : kit::RefusedFile(folder + name, EACCES, kit::tFileUse::Write);
                // With a folder set, the list holds only attachments that were really saved.
                if (err.empty()) names.push_back(name);
                else failed(Pop3Attachment, err);
                continue;
            }
            std::string type = part.ContentType;
            // A single part without a type of its own takes the message's type; with several parts
            // that type says nothing about one of them.
            if (type.empty() && body.Parts.size() == 1) type = body.ContentType;
            const bool html = type.find("html") != std::string::npos;
            const bool text = type.find("text") != std::string::npos;
            // The last match wins. For "text/plain" followed by "text/html", the HTML part is
            // chosen if HTML is allowed, else the plain one. The !html test is needed because
            // "text/html" also contains "text".
            if (allowHtml ? (html || text) : (!html && text)) chosen = &part;
        }
        // Stays the message's own type when no part suits, for example with an HTML-only message
        // while HTML is not allowed.
        std::string type = body.ContentType;
        if (chosen) {
            type = chosen->ContentType.empty() && body.Parts.size() == 1 ? body.ContentType
                                                                          : chosen->ContentType;
        }
        // Without a suitable part the body file is written empty, so the text of an earlier
        // message does not remain in it. Without a file name nothing is written.
        if (bodyRefused) failed(Pop3Text, kit::RefusedFile(bodyFile, EACCES, kit::tFileUse::Write));
        else if (!bodyPath.empty())
            if (const std::string err = chosen ? SaveMailPart(*chosen, bodyPath) : WriteFile(bodyPath, {});
                !err.empty())
                failed(Pop3Text, err);
        std::vector<tVarWrite> writes;
        // The list and type writes are queued even after a failed save, so the names saved so far
        // are not dropped here.
        if (!listVar.empty()) {
            tVarWrite w;
            w.What = tVarWrite::ListAppend;
            w.Name = listVar;
            w.Items = std::move(names);
            writes.push_back(std::move(w));
        }
        if (!typeVar.empty()) {
            tVarWrite w;
            w.Name = typeVar;
            w.StrValue = type;
            writes.push_back(std::move(w));
        }
        std::lock_guard lock(run.Lock);
        run.Writes = std::move(writes);
    });
}

// In POP3 a deletion only marks the message; the server removes it when the session ends properly
// with QUIT. The other messages keep their numbers until then.
void tPOP3Element::Delete() {
    tElementLine& line = *Line;
    int64_t number = 0, timeout = 0;
    if (!kit::EvalInt(line, DeleteIndex, number)) return (void)Refuse("errWrongExpr", 699, DeleteIndex);
    if (!kit::EvalInt(line, DeleteTimeout, timeout))
        return (void)Refuse("errWrongExpr", 700, DeleteTimeout);
    line.IpTimeout = RaiseTimeout(timeout);
    std::shared_ptr<tPop3Client> client = Connected(701, 702);
    if (!client) return;
    const auto n = static_cast<int32_t>(number);
    const std::string refused = line.Text(803);
    op_.Start(*this, Name + line.Text(703) + std::to_string(n), line.IpTimeout, Pop3Failed,
              [client, n, refused](tNetRun& run) {
        run.BeginTimed();
        if (!client->Dele(n)) run.Fail(Pop3Failed, refused);
    });
}

bool tPOP3Element::TimerTick() {
    // Fetching passes its own time-out value, as 2 would be read there as a failed attachment.
    return op_.Tick(*this, Action == 4 ? Pop3FetchTimeout : Pop3Timeout, tNetProtocol::Pop3);
}

bool tPOP3Element::OnLineEvent(uint16_t Code) {
    // Besides dropping foreign events, this keeps Action within 0 to 5, which the table lookup
    // below depends on.
    if (Code != 256 || Action == 1 || Action < 0 || Action > 5) return false;
    // Result and ErrorText are filled in here and must not be read before; on false the event is
    // left unhandled.
    if (!op_.Finish(*this, Result, ErrorText)) return false;
    struct tTexts {
        const char* Done;
        int Timeout, Failed;
    };
    // Indexed by Action, so the rows must keep the order of the cases in Start. The row for 1 is a
    // placeholder, and the zeros in row 4 are not used because fetching picks its texts in the
    // switch below.
    static const tTexts texts[] = {{"pop3/msg/connect/thread/noout", 674, 673},
                                   {nullptr, 0, 0},
                                   {"pop3/msg/msgcount/thread/noout", 684, 683},
                                   {"pop3/msg/header/thread/noout", 698, 697},
                                   {"pop3/msg/body/thread/noout", 0, 0},
                                   {"pop3/msg/delete/thread/noout", 705, 704}};
    const tTexts& t = texts[Action];
    if (Result == Pop3Ok) {
        kit::GoOn(*this, t.Done);
    } else if (Action == 4) {
        // Fetching must be handled before the general time-out test: its result 2 would otherwise
        // be reported as a time-out with text 0 instead of text 719 and the error.
        switch (Result) {
        case Pop3Failed: Refuse("errMiscSocket", 715, ErrorText); break;
        case Pop3Attachment: Refuse("errMiscSocket", 719, ErrorText); break;
        case Pop3FetchTimeout: Refuse("errMiscSocket", 716); break;
        // Covers Pop3Text, a body that could not be saved.
        default: Refuse("errMiscSocket", 720, ErrorText); break;
        }
    } else if (Result == Pop3Timeout) {
        Refuse("errMiscSocket", t.Timeout);
    } else {
        Refuse("errMiscSocket", t.Failed, ErrorText);
    }
    return true;
}

}  // namespace tavrix::service
