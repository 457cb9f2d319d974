// The SMTP element: its parameters, its three actions and their completions.
#include "txElementsSmtp.h"

#include <cerrno>
#include <fstream>

#include "ElementRanges.h"
#include "OffloadedEvaluation.h"
#include "Parser.h"
#include "ProjectFiles.h"
#include "ParserVars.h"
#include "ScriptBudget.h"
#include "ScriptState.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementStart.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// The outcome of a send, passed from the worker to OnLineEvent through the run. Success has to
// stay 0, because tNetRun::Fail records a code only while the result is still 0. A log-on uses
// ResLogOnFailed and ResLogOnTimeout instead; their 1 and 2 overlap with SmtpText and
// SmtpAttachExpr, so a code has a meaning only together with Action.
enum : int32_t {
    SmtpOk = 0, SmtpText = 1, SmtpAttachExpr = 2, SmtpNoList = 3, SmtpSend = 4, SmtpTimeout = 5, SmtpAuth = 6
};
constexpr int32_t ResLogOnTimeout = 2;
constexpr int32_t ResLogOnFailed = 1;

// The attachments attach names (a list variable, or an expression giving one file) over copies of
// the line's variables: 0, or the failure's code.
int32_t ReadAttachments(rt::tCopiedVarList& vars, const std::string& attach, std::vector<std::string>& out) {
    const rt::ScriptStateOwnCopies own;
    const rt::tOffEngineBudget budget;
    rt::StartEvaluationBudget();
    // A list variable gives one attachment per non-empty item; other text is evaluated as a single
    // file name. An expression that yields an empty text succeeds without attachments, while a
    // reference that leads to no list is an error.
    if (rt::IsListVarRef(attach)) {
        const rt::tStrLstVar* list = rt::AsListVar(vars.FindVar(attach));
        if (!list) return SmtpNoList;
        for (const std::string& item : list->Value)
            if (!item.empty()) out.push_back(item);
        return 0;
    }
    int err = 0;
    std::string value;
    rt::EvalStrExpression(attach, &vars, rt::FunctionList, err, false, value);
    if (err != 0 || vars.CopyRefused()) return SmtpAttachExpr;
    if (!value.empty()) out.push_back(std::move(value));
    return 0;
}

}  // namespace

// Result, ErrorText and op_ are left out, so a copy shares no run with its template. A template of
// another type gives just the base part. A new parameter has to be added here as well as in
// ParseParam.
void tSMTPElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tSMTPElement*>(Template);
    if (!t) return;
    Action = t->Action;
    MailServer = t->MailServer;
    PortNr = t->PortNr;
    UserName = t->UserName;
    Password = t->Password;
    OwnAddress = t->OwnAddress;
    Timeout = t->Timeout;
    SendTimeout = t->SendTimeout;
    Recv = t->Recv;
    CcRecv = t->CcRecv;
    BccRecv = t->BccRecv;
    Text = t->Text;
    Subject = t->Subject;
    Attach = t->Attach;
    Prio = t->Prio;
    Authenticate = t->Authenticate;
    Hidden = t->Hidden;
}

bool tSMTPElement::ParseParam(const tTokens& t, const tParseContext& c) {
    // The base parser sees the tokens first, but its answer counts only when no key below matches.
    const bool base = tElement::ParseParam(t, c);
    if (t.size() == 2) {
        const std::string key = LowerAscii(t[0]);
        if (key == "action") {
            Action = ParseInt(t[1]);
            return true;
        }
        // The two arrays are matched by position and must keep the same order and length: keys[5],
        // "timeout", fills Timeout. Values are stored as unevaluated expressions, which LogOn and
        // Send evaluate when the element starts.
        std::string* fields[] = {&MailServer, &PortNr, &UserName, &Password, &OwnAddress,
                                 &Timeout, &SendTimeout, &Recv, &CcRecv, &BccRecv,
                                 &Text, &Subject, &Attach, &Prio};
        static const char* const keys[] = {"mailserver", "portnr", "username", "password",
                                           "ownaddress", "timeout", "sendtimeout", "recv",
                                           "ccrecv", "bccrecv", "text", "subject", "attach", "prio"};
        for (size_t i = 0; i < std::size(keys); ++i)
            if (key == keys[i]) {
                *fields[i] = t[1];
                return true;
            }
    } else if (t.size() == 1) {
        const std::string key = LowerAscii(t[0]);
        if (key == "authenticate") return Authenticate = true;
        if (key == "hidden") return Hidden = true;
    }
    return base;
}

bool tSMTPElement::Refuse(const char* err, int text, const std::string& more) {
    return kit::Fail(*this, err, Line->Text(text) + more);
}

int32_t tSMTPElement::Start() {
    // After a hang-up, an element with StopOnDisconnect skips both the base Start and its action.
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    switch (Action) {
    case 0: LogOn(); break;
    case 1: LogOff(); break;
    case 2: Send(); break;
    default: kit::WrongAction(*this, Action); break;
    }
    return index;
}

// All expressions are evaluated first, so a wrong one is refused before the line's client is
// touched. An unconnected client from an earlier log-on is reused with the new settings; a
// connected one is refused. Connecting happens on a worker, and OnLineEvent picks up the outcome.
void tSMTPElement::LogOn() {
    tElementLine& line = *Line;
    std::string server, user, password;
    int64_t port = 0, timeout = 0;
    if (!kit::EvalStr(line, MailServer, server)) return (void)Refuse("errWrongExpr", 475);
    if (!kit::EvalInt(line, PortNr, port)) return (void)Refuse("errWrongExpr", 476);
    if (Authenticate) {
        if (!kit::EvalStr(line, UserName, user)) return (void)Refuse("errWrongExpr", 477);
        if (!kit::EvalStr(line, Password, password)) return (void)Refuse("errWrongExpr", 478);
    }
    if (!kit::EvalInt(line, Timeout, timeout)) return (void)Refuse("errWrongExpr", 480);
    // A timeout of 0 stays 0 and means no limit, since tNetOperation::Tick ignores a countdown of
    // 0 or less.
    line.IpTimeout = RaiseTimeout(timeout);
    // A reference to the line's own entry: assigning to it below hands the new client to the line,
    // where a later Send finds it.
    std::shared_ptr<tNetClient>& slot = LineClient(line, tNetProtocol::Smtp);
    if (!slot) {
        auto client = std::make_shared<tSmtpClient>();
        client->Log = LineLog(line, tNetProtocol::Smtp);
        slot = client;
    } else if (slot->Connected()) {
        return (void)Refuse("errMiscSocket", 482);
    }
    auto client = std::static_pointer_cast<tSmtpClient>(slot);
    // With both values empty no login is made, even if Authenticate is set.
    const bool login = Authenticate && (!user.empty() || !password.empty());
    client->SetLogin(login, user, password);
    const auto port32 = static_cast<int32_t>(port);
    client->SetServer(server, port32);
    const std::string status = Name + line.Text(471) + server + "(" + std::to_string(port32) + ")";
    // The job shares ownership of the client, so the worker can go on using it after a timeout or
    // Stop has emptied the line's slot.
    op_.Start(*this, status, line.IpTimeout, ResLogOnFailed, [client](tNetRun& run) {
        run.BeginTimed();
        client->Connect();
    });
}

// Needs no run: LogOffLineClient has ended the connection when it returns, so the element goes on
// at once. A client that has lost its connection is no error here, a missing one is.
void tSMTPElement::LogOff() {
    if (!LogOffLineClient(*this, tNetProtocol::Smtp, 472, 473)) return (void)Refuse("errMiscSocket", 483);
    kit::GoOn(*this, "smpt/start/disc/noout");
}

void tSMTPElement::Send() {
    tElementLine& line = *Line;
    std::shared_ptr<tNetClient> slot = LineClient(line, tNetProtocol::Smtp);
    if (!slot) return (void)Refuse("errMiscSocket", 484);
    if (!slot->Connected()) return (void)Refuse("errMiscSocket", 485);
    auto client = std::static_pointer_cast<tSmtpClient>(slot);
    tSmtpMail mail;
    std::string textFile;
    int64_t prio = 0, timeout = 0;
    if (!kit::EvalStr(line, OwnAddress, mail.From)) return (void)Refuse("errWrongExpr", 479);
    if (!kit::EvalStr(line, Text, textFile)) return (void)Refuse("errWrongExpr", 487);
    if (!kit::EvalStr(line, Subject, mail.Subject)) return (void)Refuse("errWrongExpr", 488);
    if (!kit::EvalInt(line, Prio, prio)) return (void)Refuse("errWrongExpr", 489);
    const auto prio32 = static_cast<int32_t>(prio);
    // The check gets the value as evaluated, because narrowing can wrap: 4294967297 would become 1
    // in prio32.
    if (!runtime::ranges::MailPrio.Holds(prio)) return (void)Refuse("errWrongExpr", runtime::ranges::MailPrio.Text);
    mail.Prio = prio32;
    if (!kit::EvalStr(line, Recv, mail.To)) return (void)Refuse("errWrongExpr", 491);
    if (!kit::EvalStr(line, CcRecv, mail.Cc)) return (void)Refuse("errWrongExpr", 492);
    if (!kit::EvalStr(line, BccRecv, mail.Bcc)) return (void)Refuse("errWrongExpr", 493);
    if (!kit::EvalInt(line, SendTimeout, timeout)) return (void)Refuse("errWrongExpr", 480);
    line.IpTimeout = RaiseTimeout(timeout);
    std::string shown;
    for (const std::string& a : SplitAddressList(mail.To)) shown += (shown.empty() ? "" : ", ") + a;
    std::string textPath;
    kit::MapFirst(line, {{textFile}});
    // A refused path is only noted here. The worker reports it, so that it reaches OnLineEvent as
    // SmtpText like a read error. An empty name is no error and gives a mail without text.
    const bool textRefused = !textFile.empty() && !kit::MapPath(textFile, textPath);
    const std::string status = Name + line.Text(474) + shown;
    const std::string attach = Attach;
    op_.Start(*this, status, line.IpTimeout, SmtpSend,
              [client, mail = std::move(mail), textPath, textRefused, textFile, attach](tNetRun& run) mutable {
        if (textRefused) return run.Fail(SmtpText, kit::RefusedFile("", textFile, EACCES, "", kit::tFileUse::Read));
        if (!textPath.empty()) {
            int err = 0;
            if (!rt::ReadProjectFile(textPath, mail.Body, err))
                return run.Fail(SmtpText, kit::RefusedFile("", textFile, err, textPath, kit::tFileUse::Read));
            // Only the first six characters decide, in any case of letters: "<html>" makes the
            // mail HTML, while "<html lang=..." or a leading blank leaves it plain text.
            std::string head = mail.Body.substr(0, 6);
            for (char& ch : head) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            mail.Html = head == "<HTML>";
        }
        // The attachments come from copies of the line's variables, so that a long expression
        // or list holds up no other line; they count only while this run is current.
        const std::shared_ptr<rt::tCopiedVarList> vars = ReadLineVariables(run);
        if (!vars) return;
        std::vector<std::string> attachments;
        const int32_t failure = ReadAttachments(*vars, attach, attachments);
        // The empty callback just asks whether the run is still current. If the call ended
        // meanwhile, MakeStale has detached the copies, so neither the attachments nor the failure
        // code may be used.
        if (!run.WhileCurrent([](tElementLine&) {})) return;
        if (failure != 0) return run.Fail(failure, {});
        for (const std::string& a : attachments) mail.Attachments.push_back(kit::NativePath(a));
        run.BeginTimed();
        try {
            client->Send(BuildSmtpMail(mail));
        } catch (const tNetError& ex) {
            // Reply code 535 from the login gets its own result, so that the script sees
            // errAuthentication. An unreadable attachment also ends here, as SmtpSend, because
            // BuildSmtpMail throws the same exception type.
            run.Fail(ex.Code == 535 ? SmtpAuth : SmtpSend, ex.what());
        }
    });
}

bool tSMTPElement::TimerTick() {
    return op_.Tick(*this, Action == 0 ? ResLogOnTimeout : SmtpTimeout, tNetProtocol::Smtp);
}

bool tSMTPElement::OnLineEvent(uint16_t Code) {
    // 256 is the event tNetRun::Finish posts. Action 1 has no run and so no completion.
    if (Code != 256 || (Action != 0 && Action != 2)) return false;
    // False when there is no run or it is not done, for example for an event left from an earlier
    // run; the element then keeps waiting.
    if (!op_.Finish(*this, Result, ErrorText)) return false;
    if (Action == 0) {
        if (Result == 0) kit::GoOn(*this, "smpt/msg/connect/thread/noout");
        else if (Result == ResLogOnTimeout) Refuse("errMiscSocket", 499);
        else Refuse("errMiscSocket", 494, ErrorText);
        return true;
    }
    switch (Result) {
    case SmtpOk: kit::GoOn(*this, "smpt/msg/send/thread/noout"); break;
    case SmtpAuth: Refuse("errAuthentication", 1216, ErrorText); break;
    case SmtpText: Refuse("errMiscSocket", 495, ErrorText); break;
    case SmtpAttachExpr: Refuse("errMiscSocket", 496); break;
    case SmtpNoList: Refuse("errMiscSocket", 497); break;
    case SmtpTimeout: Refuse("errMiscSocket", 500); break;
    default: Refuse("errMiscSocket", 498, ErrorText); break;
    }
    return true;
}

// Cuts the connection without the QUIT that LogOff sends. With the slot emptied, the next log-on
// creates a new client.
void tSMTPElement::Stop() {
    std::shared_ptr<tNetClient>& client = LineClient(*Line, tNetProtocol::Smtp);
    if (!client) return;
    client->Close();
    client.reset();
}

}  // namespace tavrix::service
