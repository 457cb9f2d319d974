// The SQL element: parameters, the start on the engine thread, the job on the line's SQL
// thread and the completion (status, result variable, row copy) back on the engine thread.
#include "txElementsSql.h"

#include <QtSql/QSqlDriver>
#include <QtSql/QSqlError>
#include <QtSql/QSqlRecord>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "EngineLoop.h"
#include "RunningLog.h"
#include "ParserVars.h"
#include "ScriptState.h"
#include "TxparseVars.h"
#include "tavrix/platform/Debug.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementService.h"
#include "txElementsSqlLocalFiles.h"
#include "txElementsSqlPool.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

// What the job hands back; written on the SQL thread before the completion is posted, read
// on the engine thread after it.
struct tSqlJobState {
    std::mutex Lock;
    bool Running = false;
    bool Done = false;
    // The step the job is in (counted up as it goes on) and how long it may take: the engine
    // gives the job up past it, whatever the driver does about its own time-outs. The engine
    // times the steps on its own clock: a thread left behind may outlive it.
    int Step = 0;
    int StepSeconds = 0;
    int32_t Code = 0;
    std::string Text;
    bool HasCount = false;  // the result variable's value
    int64_t Count = 0;
    bool CopyRow = false;
    std::vector<tSqlField> Row;
};

namespace {

// The language texts a job reports with, read on the engine thread.
struct tSqlTexts {
    std::string t812, t813, t818, t853, t901, t1098;
    std::array<std::string, 4> moved{}, notMoved{};  // 823-826, 819-822
};

struct tSqlJob {
    tSqlCallContext Ctx;
    int32_t Action = 0;
    std::string DbName;
    bool Create = false;
    std::string Statement;
    bool IsSelect = false;
    bool HasResultVar = false;
    std::string Name;
    tSqlTexts Texts;
    std::vector<std::string> Secrets;
};

// Rows of the open result: the driver's size when it knows one, else by scrolling to the
// last row (ODBC reports none); the query is left on the first row.
int64_t CountRows(QSqlQuery& q) {
    int64_t rows = 0;
    if (q.driver() && q.driver()->hasFeature(QSqlDriver::QuerySize) && q.size() >= 0)
        rows = q.size();
    else if (q.last())
        rows = q.at() + 1;
    q.first();
    return rows;
}

// A move on a result read whole; false when it would leave the rows (the row stays).
bool MoveCached(tQXQuery& query, int32_t action) {
    const int64_t n = static_cast<int64_t>(query.Rows.size());
    int64_t to = query.At;
    switch (action) {
    case 1: to = 0; break;
    case 2: to = n - 1; break;
    case 3: to = query.At + 1; break;
    default: to = query.At - 1; break;
    }
    if (to < 0 || to >= n) return false;
    query.At = to;
    return true;
}

void Navigate(tQXQuery& query, const tSqlJob& j, tSqlJobState& out) {
    const bool open = query.Cached || (query.Q && query.Q->isActive() && query.Q->isSelect());
    const int64_t rows = open ? query.RowCount : 0;
    if (rows <= 0) {
        out.Code = 8;
        out.Text = j.Texts.t853;
        return;
    }
    if (rows < 2) {
        out.Code = 9;
        out.Text = j.Texts.t818 + j.DbName;
        return;
    }
    bool moved = false;
    if (query.Cached) {
        moved = MoveCached(query, j.Action);
    } else {
        QSqlQuery& q = *query.Q;
        const int at = q.at();
        switch (j.Action) {
        case 1: moved = q.first(); break;
        case 2: moved = q.last(); break;
        case 3: moved = q.next(); break;
        default: moved = q.previous(); break;
        }
        // A move past either end leaves the row it was on, as the script expects.
        if (!moved) q.seek(at);
    }
    const size_t i = static_cast<size_t>(j.Action - 1);
    if (!moved) {
        out.Code = 2 + j.Action;
        out.Text = j.Texts.notMoved[i];
        return;
    }
    out.Code = 0;
    out.Text = j.Name + j.Texts.moved[i];
}

// Runs the statement on the query's connection. PostgreSQL statements run forward-only, a SELECT's
// rows read whole at once: QtSql's scrollable PostgreSQL results ask the server for the next
// result until there is none, which a copy never gives, so that a copy would spin the line's
// thread for good. Afterwards the connection is settled (SettleConnection); one that cannot be
// used again is reported in `broken` and leaves the pool.
void Execute(tQXQuery& query, const tSqlJob& j, const std::string& trace, tSqlJobState& out, bool& broken) {
    std::string marker;
    const QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(query.QtName), false);
    tSqlDeadline deadline(db, j.Ctx.TimeoutSeconds);
    const bool wholeRows = query.ServerType == stPostgreSQL;
    // Every ending of a statement passes here, with the deadline still running.
    auto failed = [&](const std::string& error) {
        NoteRefusedLocalFile(db, error);
        const std::string settled = SettleConnection(db);
        broken = !settled.empty() || deadline.Fired();
        std::string why = error;
        if (deadline.Fired())
            why = "Der Datenbankserver antwortet nicht innerhalb von " + std::to_string(j.Ctx.TimeoutSeconds) + " s; die Verbindung ist geschlossen";
        else if (!settled.empty())
            why = settled + (error.empty() ? "" : " (" + error + ")");
        return std::runtime_error(why);
    };
    try {
        query.RowCount = 0;
        query.Cached = false;
        query.Rows.clear();
        query.Fields = QSqlRecord();
        query.At = -1;
        query.Q = std::make_unique<QSqlQuery>(db);
        QSqlQuery& q = *query.Q;
        if (j.IsSelect) {
            marker = "(1)";
            q.setForwardOnly(wholeRows);
            if (!q.exec(SqlText(j.Statement))) throw failed(StatementFailure(q));
            marker = "(2)";
            if (wholeRows) {
                query.Cached = true;
                query.Fields = q.record();
                while (q.next()) {
                    std::vector<QVariant> row;
                    for (int i = 0; i < query.Fields.count(); ++i) row.push_back(q.value(i));
                    query.Rows.push_back(std::move(row));
                }
                if (q.lastError().isValid()) throw failed(StatementFailure(q));
                query.RowCount = static_cast<int64_t>(query.Rows.size());
                query.At = query.RowCount > 0 ? 0 : -1;
            } else {
                query.RowCount = CountRows(q);
            }
            if (const std::string settled = SettleConnection(db); !settled.empty() || deadline.Fired())
                throw failed("");
            const int64_t rows = query.RowCount;
            if (rows == 0 && !j.HasResultVar) {
                out.Code = 1;
                out.Text = j.Texts.t901;
                return;
            }
            out.Code = 0;
            marker = "(9)";
            out.HasCount = j.HasResultVar;
            out.Count = rows;
            marker = "(10)";
            if (rows > 0) {
                const int fields = query.Cached ? query.Fields.count() : q.record().count();
                out.Text = j.Name + j.Texts.t813 + j.DbName + " (" + std::to_string(fields) + "/" +
                           std::to_string(rows) + ")";
            } else {
                marker = "(11)";
                out.Text = Cut(j.Name + ": ", 42) + j.Texts.t901;
            }
            marker = "(12)";
        } else {
            marker = trace;
            q.setForwardOnly(true);
            if (!q.exec(SqlText(j.Statement))) throw failed(StatementFailure(q));
            if (const std::string settled = SettleConnection(db); !settled.empty() || deadline.Fired())
                throw failed("");
            out.Code = 0;
            out.HasCount = j.HasResultVar;
            out.Count = q.numRowsAffected();
            out.Text = j.Name + j.Texts.t813 + j.DbName + " (" + std::to_string(out.Count) + ")";
        }
    } catch (const std::exception& ex) {
        out.Code = 2;
        out.HasCount = false;
        out.Text = j.Texts.t812 + ex.what() + marker;
    }
}

void RunJob(tSqlSession& s, const tSqlJob& j, tSqlJobState& out, const std::function<void(int)>& step) {
    std::string trace;
    tSqlTypeLock lock;  // given back when the job ends, whatever the path
    tQXQuery* query = nullptr;
    try {
        query = GetQuery(s, j.Ctx, j.DbName, j.Create, trace, lock);
    } catch (const std::exception& ex) {
        out.Code = 1;
        out.Text = "[GetQuery (" + trace + ")]: " + ex.what();
        return;
    }
    if (!query) {
        out.Code = 1;
        out.Text = "[GetQuery (" + trace + ")]: " + j.Texts.t1098;
        return;
    }
    lock.Release();  // nothing is held across the statement
    step(j.Ctx.TimeoutSeconds);
    bool broken = false;
    if (j.Action == 0)
        Execute(*query, j, trace, out, broken);
    else
        Navigate(*query, j, out);
    // The row is read here: only this thread may touch the query.
    if (out.Code == 0 && (j.Action != 0 || (j.IsSelect && query->RowCount > 0))) {
        out.CopyRow = true;
        out.Row = CurrentRow(*query);
    }
    if (broken) DropConnection(s, query->QtName);
}

std::string FilteredName(const std::string& name) {
    std::string out;
    for (char c : name)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') out += c;
    return out;
}

}  // namespace

// ---- Parameters ----

void tSQLElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tSQLElement*>(Template);
    if (!t) return;
    Action = t->Action;
    CmdIds = t->CmdIds;
    TimeoutExpr = t->TimeoutExpr;
    ResultVar = t->ResultVar;
    SQLCommand = t->SQLCommand;
    commandRead_ = t->commandRead_;
    VarPrefixes = t->VarPrefixes;
}

bool tSQLElement::ParseParam(const tTokens& Tokens, const tParseContext& Context) {
    if (tElement::ParseParam(Tokens, Context)) return true;
    if (Tokens.empty()) return false;
    const std::string key = LowerAscii(Tokens[0]);
    if (Tokens.size() == 1) {
        for (int i = 1; i <= 5; ++i)
            if (key == "varprefix" + std::to_string(i)) return VarPrefixes[static_cast<size_t>(i)] = true;
        return false;
    }
    if (Tokens.size() != 2) return false;
    const std::string& v = Tokens[1];
    if (key == "action") {
        Action = ParseInt(v);
    } else if (key == "sqlcommand") {
        if (!commandRead_) SQLCommand.clear();
        commandRead_ = true;
        SQLCommand.push_back(v);
    } else if (key == "resultvar") {
        ResultVar = v;
    } else if (key == "timeout") {
        TimeoutExpr = v;
    } else {
        for (int i = 0; i <= 4; ++i)
            if (key == "cmdid" + std::to_string(i)) {
                CmdIds[static_cast<size_t>(i)] = v;
                return true;
            }
        return false;
    }
    return true;
}

// ---- Start ----

int32_t tSQLElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (Action < 0 || Action > 4) {
        kit::Fail(*this, "errSQLDatabase", Line->Text(900) + std::to_string(Action));
        return index;
    }
    DbName = CmdIds[static_cast<size_t>(Action)];
    UsePrefix = VarPrefixes[static_cast<size_t>(Action + 1)];
    CreateIfMissing = Action == 0;
    Timeout = 0;
    std::string statement;
    if (Action == 0 && !PrepareStatement(statement)) return index;
    IsSelect = false;
    if (statement.size() >= 6) {
        std::string head = statement.substr(0, 6);
        for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        IsSelect = head == "SELECT";
    }
    if (!StartJob(statement)) kit::Fail(*this, "errSQLDatabase", "sql thread");
    return index;
}

// The statement, the time-out (evaluated for its errors only) and the result variable; false
// after failing the element.
bool tSQLElement::PrepareStatement(std::string& statement) {
    std::string source;
    for (size_t i = 0; i < SQLCommand.size(); ++i) source += (i ? "\r\n" : "") + SQLCommand[i];
    if (!kit::EvalStr(*Line, source, statement)) return kit::Fail(*this, "errWrongExpr", Line->Text(811) + source);
    int64_t timeout = 0;
    if (!kit::EvalInt(*Line, TimeoutExpr, timeout))
        return kit::Fail(*this, "errWrongExpr", Line->Text(1039) + TimeoutExpr);
    Timeout = timeout;
    if (ResultVar.empty()) return true;
    if (!rt::IsIntVarRef(ResultVar)) return kit::Fail(*this, "errwrongexpr", Line->Text(814) + ResultVar);
    return kit::TargetVar(*this, ResultVar, kit::tVarKind::Int) != nullptr;
}

bool tSQLElement::StartJob(const std::string& statement) {
    tElementLine& line = *Line;
    tSqlSession* session = nullptr;
    std::string refused;
    try {
        if (!line.SqlSession) line.SqlSession = std::make_shared<tSqlLineSession>(line.LineIndex);
        // Only this element puts a session there.
        session = static_cast<tSqlLineSession&>(*line.SqlSession).Session(&refused);
    } catch (const std::system_error&) {
        return false;
    }
    if (session == nullptr) {
        kit::Fail(*this, "errSQLDatabase", Line->Text(812) + refused);
        return true;
    }
    std::vector<rt::tDBParamEntry> params;
    if (line.Project)
        for (int i = 0; i < line.Project->DBParams.Count(); ++i) params.push_back(line.Project->DBParams[i]);
    const std::string server = SqlServerOf(params, DbName);
    if (SqlThreadsLeftBehindOn(server) >= kMaxSqlThreadsLeftBehindPerServer) {
        kit::Fail(*this, "errSQLDatabase", Line->Text(812) + RefusedForServer(server));
        return true;
    }
    session->SetServer(server);
    tSqlJob j;
    j.Ctx.Engine = kit::Service();
    j.Ctx.LineIndex = line.LineIndex;
    j.Ctx.LineCount = j.Ctx.Engine ? std::max(1, j.Ctx.Engine->NumberOfLines()) : 1;
    // Navigation has no time-out of its own; a connect it may need takes the default.
    j.Ctx.TimeoutSeconds = Action == 0 && Timeout > 0 ? static_cast<int>(std::min<int64_t>(Timeout, 86400))
                                                      : kSqlDefaultTimeoutSeconds;
    for (const rt::tDBParamEntry& p : params) j.Secrets.push_back(p.Password);
    j.Ctx.Params = std::move(params);
    j.Action = Action;
    j.DbName = DbName;
    j.Create = CreateIfMissing;
    j.Statement = statement;
    j.IsSelect = IsSelect;
    j.HasResultVar = Action == 0 && !ResultVar.empty();
    j.Name = Name;
    j.Texts = {line.Text(812), line.Text(813), line.Text(818), line.Text(853), line.Text(901), line.Text(1098),
               {line.Text(823), line.Text(824), line.Text(825), line.Text(826)},
               {line.Text(819), line.Text(820), line.Text(821), line.Text(822)}};

    job_ = std::make_shared<tSqlJobState>();
    job_->Running = true;
    // The first step: waiting behind the session's earlier work and the lookup, which may connect.
    job_->StepSeconds = ConnectDeadlineSeconds(j.Ctx.TimeoutSeconds);
    seenStep_ = 0;
    stepSince_ = EngineNow();
    line.CurrentElement = this;
    line.ThreadActive = true;
    line.WorkerBound = nullptr;  // the line's SQL thread is counted by the session
    line.WorkerWaitsOn.clear();
    {
        // The line's tick reaches TimerTick, which holds the job to its deadline.
        std::lock_guard lock(line.ThreadLock);
        line.ThreadRunning = true;
    }
    // The job holds only its own state, the engine's message target and the session, all of
    // which outlive this element and the call; a job of an ended call posts nothing.
    std::shared_ptr<tSqlJobState> state = job_;
    rt::MessageTarget* window = line.Window;
    const int32_t handle = line.Handle;
    const uint64_t generation = session->CallGeneration();
    session->Post([state, window, handle, generation, j = std::move(j)](tSqlSession& s) {
        {
            // Queued behind work that ran past its deadline: its element or call went meanwhile.
            std::lock_guard lock(state->Lock);
            if (!state->Running || s.CallGeneration() != generation) return;
        }
        tSqlJobState out;
        RunJob(s, j, out, [&state](int seconds) {
            std::lock_guard lock(state->Lock);
            ++state->Step;
            state->StepSeconds = seconds;
        });
        out.Text = WithoutSecrets(out.Text, j.Secrets);
        {
            std::lock_guard lock(state->Lock);
            state->Code = out.Code;
            state->Text = std::move(out.Text);
            state->HasCount = out.HasCount;
            state->Count = out.Count;
            state->CopyRow = out.CopyRow;
            state->Row = std::move(out.Row);
            state->Done = true;
            // Its element gave it up at its deadline and went on: nothing more is told.
            if (!state->Running) return;
        }
        if (window && s.CallGeneration() == generation) window->post(rt::msg::ZELO32MSG, 256, handle);
    });
    return true;
}

// ---- Completion ----

std::chrono::steady_clock::time_point tSQLElement::EngineNow() {
    const kit::tElementService* engine = kit::Service();
    return engine ? engine->Clock().steadyNow() : platform::Clock::real().steadyNow();
}

void tSQLElement::EndWait() {
    Line->ThreadActive = false;
    std::lock_guard lock(Line->ThreadLock);
    Line->ThreadRunning = false;
}

// A driver that never returns (an ODBC or Firebird connection to a server silent after the
// login, whose time-outs only the server would act on) does not hold the caller: past the step's
// time-out and a margin for the drivers' own ends, the job is given up and its thread left behind.
bool tSQLElement::TimerTick() {
    if (!job_) return false;
    int seconds = 0;
    const auto now = EngineNow();
    {
        std::lock_guard lock(job_->Lock);
        if (!job_->Running || job_->Done || job_->StepSeconds <= 0) return false;
        if (job_->Step != seenStep_) {
            seenStep_ = job_->Step;
            stepSince_ = now;
            return false;
        }
        if (now - stepSince_ < std::chrono::seconds(job_->StepSeconds) + kDeadlineMargin) return false;
        job_->Running = false;
        seconds = job_->StepSeconds;
    }
    job_.reset();
    EndWait();
    Line->CurrentElement = nullptr;
    // Only this element puts a session there.
    if (Line->SqlSession)
        if (const std::string full = static_cast<tSqlLineSession&>(*Line->SqlSession).GiveUpAtDeadline(); !full.empty())
            runtime::RunningLog(fmt::format("line {}: {}: its SQL thread stays with the line, not left behind: {}",
                                            Line->LineIndex + 1, Name, full));
    kit::Fail(*this, "errSQLDatabase",
              Line->Text(812) + "Der Datenbankserver antwortet nicht innerhalb von " + std::to_string(seconds) + " s");
    return true;
}

bool tSQLElement::OnLineEvent(uint16_t Code) {
    if (Code != 256 || !job_) return false;
    {
        std::lock_guard lock(job_->Lock);
        if (!job_->Running || !job_->Done) return false;  // another job's completion
        job_->Running = false;
        ResultCode = job_->Code;
        ResultText = job_->Text;
    }
    EndWait();
    if (ResultCode != 0) {
        Line->CurrentElement = nullptr;
        kit::Fail(*this, "errSQLDatabase", ResultText);
        return true;
    }
    Status(ResultText);
    if (job_->HasCount) {
        rt::tVar* v = nullptr;
        if (kit::FindTargetVar(*Line, ResultVar, kit::tVarKind::Int, v) == 0) {
            rt::ScriptStateLock lock;
            rt::AsIntVar(v)->Value = job_->Count;
        }
    }
    const std::string refused = job_->CopyRow ? CopyRow() : std::string();
    job_.reset();
    if (!refused.empty()) {
        Line->CurrentElement = nullptr;
        kit::Fail(*this, "errSQLDatabase", refused);
        return true;
    }
    kit::GoOn(*this, "sql/msg/thread/noout");
    return true;
}

// A field too large for its variable empties it (it never keeps the row before's text while
// the other fields hold this row's) and its words are given back for the error exit.
std::string tSQLElement::CopyRow() {
    std::string firstRefusal;
    for (const tSqlField& f : job_->Row) {
        if (f.Name.empty()) continue;
        if (f.Kind == tSqlField::None) {
            Status(f.Name + Line->Text(815) + " [" + f.TypeName + "]");
            continue;
        }
        std::string name = FilteredName(f.Name);
        if (UsePrefix) name = "SQL_" + DbName + "_" + name;
        const bool str = f.Kind == tSqlField::Str;
        if (str) name += "$";
        rt::tVar* v = nullptr;
        if (kit::FindTargetVar(*Line, name, str ? kit::tVarKind::Str : kit::tVarKind::Int, v) != 0) {
            Status(name + Line->Text(816));
            continue;
        }
        {
            rt::ScriptStateLock lock;
            if (str) {
                if (std::string refusal = rt::WriteText(*rt::AsStrVar(v), f.Text, Name); !refusal.empty()) {
                    rt::AsStrVar(v)->Value.Clear();
                    Status(refusal);
                    if (firstRefusal.empty()) firstRefusal = std::move(refusal);
                    continue;
                }
            } else {
                rt::AsIntVar(v)->Value = f.Value;
            }
        }
        if (str)
            Status(name + " [" + f.TypeName + "] = \"" + f.Text + "\"");
        else
            Status(name + " [" + f.TypeName + "] = " + std::to_string(f.Value));
    }
    return firstRefusal;
}

}  // namespace tavrix::service
