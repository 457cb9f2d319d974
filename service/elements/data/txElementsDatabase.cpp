#include "txElementsDatabase.h"

#include <cerrno>
#include <functional>

#include "ScriptState.h"
#include "tavrix/desktopdb/DesktopDb.h"
#include "txElementKit.h"
#include "txElementLine.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
using desktopdb::DbError;

namespace {

// How the designer stores the choice of the natural order (its CP1252 bytes).
constexpr const char* kPrimaryIndex = "Prim\xE4r-Index";

constexpr const char* kNavigateWords[] = {"dnNo",  "dnGet",  "dnGetNearest", "dnFirst",
                                          "dnLast", "dnPrev", "dnNext"};
constexpr const char* kActionWords[] = {"daNo",    "daLoad", "daStore", "daInsert",
                                        "daDelete", "daInc", "daDec",   "daPack"};

template <size_t N>
void Pick(const char* const (&words)[N], const std::string& value, uint8_t& field) {
    for (size_t i = 0; i < N; ++i)
        if (value == words[i]) field = static_cast<uint8_t>(i);
}

// A file of the table that the system refused, with how it was to be used.
bool RefusedTableFile(const desktopdb::DbFault& f, kit::tFileUse& use) {
    if (f.SysError == 0 || f.File.empty()) return false;
    switch (f.Kind) {
    case desktopdb::DbErrorKind::CannotOpen:
    case desktopdb::DbErrorKind::CannotRead:
    case desktopdb::DbErrorKind::MemoMissing: use = kit::tFileUse::Read; return true;
    case desktopdb::DbErrorKind::CannotWrite:
    case desktopdb::DbErrorKind::CannotCreate:
    case desktopdb::DbErrorKind::CannotWriteIndex: use = kit::tFileUse::Write; return true;
    default: return false;
    }
}

}  // namespace

std::string DbRefusal(const DbError& e, const std::string& table) {
    const desktopdb::DbFault& f = e.Fault();
    kit::tFileUse use = kit::tFileUse::Read;
    RefusedTableFile(f, use);
    const std::string reason = f.SysError != 0 ? kit::FileReason(f.SysError, f.File, use) : "Ein-/Ausgabefehler";
    return desktopdb::GermanDbText(e, table, reason, f.File);
}

// The element's own text first, then why the table layer refused.
bool tDatenbankElement::FailDb(std::string_view errName, int text, const DbError& e, const std::string& table) {
    const desktopdb::DbFault& f = e.Fault();
    kit::tFileUse use = kit::tFileUse::Read;
    if (RefusedTableFile(f, use)) return kit::FailFile(*this, errName, text, f.File, f.SysError, f.File, use);
    return kit::Fail(*this, errName, Line->Text(text) + DbRefusal(e, table));
}

std::string FieldVarName(const std::string& field, bool integer) {
    std::string name = field;
    for (char& c : name)
        if (c == ' ') c = '_';
    return integer ? name : name + "$";
}

std::string AliasFolder(const std::string& alias) { return desktopdb::AliasFolder(alias); }

void tDatenbankElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tDatenbankElement*>(Template);
    if (!t) return;
    TableFile = t->TableFile;
    Alias = t->Alias;
    Navigate = t->Navigate;
    DbAction = t->DbAction;
    IndexName = t->IndexName;
    IntVar = t->IntVar;
}

bool tDatenbankElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.size() == 4 && t[1] == "=" && LowerAscii(t[0]) == "database") {
        TableFile = tFileRef{Cut(t[2], MaxFileNameLength), ParseInt(t[3])};
        return true;
    }
    if (t.size() != 3 || t[1] != "=") return false;
    const std::string key = LowerAscii(t[0]);
    if (key == "alias") Alias = t[2];
    else if (key == "navigate") Pick(kNavigateWords, t[2], Navigate);
    else if (key == "action") Pick(kActionWords, t[2], DbAction);
    else if (key == "index") IndexName = Cut(t[2], 20);
    else if (key == "intvar") IntVar = Cut(t[2], 20);
    else return false;
    return true;
}

// The status line of one field value: name + ": " (at most 42 characters) + variable + "=" + value.
static void ShowValue(tElement& e, const std::string& var, const std::string& value) {
    if (e.OnStatus) e.OnStatus(Cut(e.Name + ": ", 42) + var + "=" + value);
}

// ---- The turn on the worker ----

struct tDatenbankElement::tFieldValue {
    std::string Name;
    bool Integer = false;
    bool Read = false;  // false: reading it failed, and the fields after it were not read
    int64_t Int = 0;
    std::string Text;
};

// The turn touches the table and what it was given, never the element or the line: the element
// may go while it runs. What the engine is to say and do comes back as steps; a step that gives
// false ends the element's step there, as a return in the middle of it would.
struct tDatenbankElement::tTurn {
    using tStep = std::function<bool(tDatenbankElement&)>;
    // A field's paired variable as the engine read it before the turn: Present only when the
    // variable exists with the field's kind.
    struct tFieldInput {
        bool Present = false;
        std::string Var;  // the variable's own spelling, for the status line
        int64_t Int = 0;
        std::string Text;
    };

    std::shared_ptr<desktopdb::tDbfTable> Table;
    uint8_t Navigate = dnNo;
    uint8_t DbAction = daNo;
    std::string IndexName, IntVar;
    bool LateEdit = false;
    std::vector<tFieldInput> Inputs;  // by field, as the table's fields stood at the start
    std::vector<tStep> Steps;

    void Run() {
        if (LateEdit) return EditLate();
        try {
            if (Position()) Act();
        } catch (const DbError& e) {
            Table->Cancel();
            FailsDb("errDatabase", 151, e);
        }
    }

private:
    void Say(tStep step) { Steps.push_back(std::move(step)); }
    void Status(int text, std::string values = {}) {
        Say([text, values = std::move(values)](tDatenbankElement& e) {
            kit::StatusText(e, text, values);
            return true;
        });
    }
    void Show(const std::string& var, const std::string& value) {
        Say([var, value](tDatenbankElement& e) {
            ShowValue(e, var, value);
            return true;
        });
    }
    bool FailsDb(std::string_view errName, int text, const DbError& error) {
        Say([errName, text, error, table = Table->TableName](tDatenbankElement& e) {
            return e.FailDb(errName, text, error, table);
        });
        return false;
    }
    void GoOn(const char* reason) {
        Say([reason](tDatenbankElement& e) {
            kit::GoOn(e, reason);
            return true;
        });
    }

    // The paired variable's value into the field, when there is one of the field's kind.
    bool PutField(int field, bool status) {
        if (field < 0 || static_cast<size_t>(field) >= Inputs.size()) return false;
        const tFieldInput& in = Inputs[static_cast<size_t>(field)];
        if (!in.Present) return false;
        if (Table->Fields()[static_cast<size_t>(field)].IsInteger()) {
            Table->SetInt(field, in.Int);
            if (status) Show(in.Var, std::to_string(in.Int));
        } else {
            Table->SetText(field, in.Text);
            if (status) Show(in.Var, "\"" + in.Text + "\"");
        }
        return true;
    }

    void SetupKey() {
        Table->RefreshIndexDefs();
        Table->IndexName = IndexName == kPrimaryIndex ? std::string() : IndexName;
        Table->SetKey();
        if (Table->IndexDefs().empty() || Table->IndexName.empty()) return;
        const desktopdb::DbfIndexDef* index = Table->CurrentIndex();
        std::vector<int> keyFields;
        if (index->IsExpression) {
            for (size_t i = 0; i < Table->Fields().size(); ++i) keyFields.push_back(static_cast<int>(i));
        } else {
            for (const std::string& f : index->Fields) keyFields.push_back(Table->FieldIndex(f));
        }
        for (int i : keyFields)
            if (i >= 0 && Table->Fields()[static_cast<size_t>(i)].Type != 'M') PutField(i, false);
    }

    bool Position() {
        bool found = true;
        switch (Navigate) {
        case dnNo: return true;
        case dnGet: SetupKey(); found = Table->GotoKey(); break;
        case dnGetNearest: SetupKey(); Table->GotoNearest(); found = !Table->Eof(); break;
        case dnFirst: SetupKey(); Table->First(); found = !Table->Eof(); break;
        case dnLast: SetupKey(); Table->Last(); found = !Table->Bof(); break;
        case dnPrev: SetupKey(); Table->Prior(); found = !Table->Bof(); break;
        case dnNext: SetupKey(); Table->Next(); found = !Table->Eof(); break;
        default: return true;
        }
        if (!found) Say([](tDatenbankElement& e) { return kit::Fail(e, "errRecordNotFound", ""); });
        return found;
    }

    bool Act() {
        switch (DbAction) {
        case daLoad: Load(); break;
        case daStore:
            if (!Table->CanModify()) return FailReadOnly();
            if (!TryEdit() || !StoreFields()) return false;
            break;
        case daInsert:
            if (!Insert()) return false;
            break;
        case daDelete:
            Table->Delete();
            Status(143);
            break;
        case daInc:
        case daDec:
            if (!Table->CanModify()) return FailReadOnly();
            if (!TryEdit() || !ChangeCounter(DbAction == daInc ? 1 : -1)) return false;
            break;
        case daPack:
            Status(144);
            Pack();
            break;
        default: break;
        }
        GoOn("db/msg/noout");
        return true;
    }

    // The current record read whole; the engine pairs it with the variables.
    void Load() {
        Status(137);
        std::vector<tFieldValue> values;
        std::optional<DbError> failed;
        try {
            for (size_t i = 0; i < Table->Fields().size(); ++i) {
                const desktopdb::DbfField& f = Table->Fields()[i];
                tFieldValue& v = values.emplace_back();
                v.Name = f.Name;
                v.Integer = f.IsInteger();
                if (v.Integer) v.Int = Table->IntValue(static_cast<int>(i));
                else v.Text = Table->Text(static_cast<int>(i));
                v.Read = true;
            }
        } catch (const DbError& e) {
            Table->Cancel();
            failed = e;
        }
        Say([values = std::move(values), failed, table = Table->TableName](tDatenbankElement& e) {
            return e.LoadFields(values, failed, table);
        });
    }

    // Each field takes its paired variable's value, then the record is written (a new one first
    // appended when newRecord).
    bool WriteFields(bool newRecord, int failedText, int doneText) {
        try {
            if (newRecord) Table->Insert();
            for (size_t i = 0; i < Table->Fields().size(); ++i) PutField(static_cast<int>(i), true);
            Table->Post();
        } catch (const DbError& e) {
            Table->Cancel();
            return FailsDb("errDataChange", failedText, e);
        }
        Status(doneText);
        return true;
    }
    bool Insert() { return WriteFields(true, 142, 141); }
    bool StoreFields() { return WriteFields(false, 140, 138); }

    // A table the service could only open for reading takes no change: the element leaves through
    // its error exit with the file and why, instead of going on as if it had stored.
    bool FailReadOnly() {
        const std::string path = Table->FilePath();
        int err = kit::FileRefusal(path, kit::tFileUse::Write);
        // The write open was refused when the table was opened; the file may look writable now.
        if (err == 0) err = EACCES;
        Say([path, err](tDatenbankElement& e) {
            return kit::FailFile(e, "errDataChange", 140, path, err, path, kit::tFileUse::Write);
        });
        return false;
    }

    bool ChangeCounter(int64_t delta) {
        const int field = Table->FieldIndex(IntVar);
        if (field < 0)
            throw DbError({.Kind = desktopdb::DbErrorKind::NoSuchField, .Field = IntVar, .Table = Table->TableName},
                          "Field '" + IntVar + "' not found");
        int64_t value = 0;
        try {
            value = Table->IntValue(field) + delta;
            Table->SetInt(field, value);
            Table->Post();
        } catch (const DbError& e) {
            Table->Cancel();
            return FailsDb("errDataChange", 147, e);
        }
        Say([value, delta](tDatenbankElement& e) { return e.CounterChanged(value, delta); });
        return true;
    }

    void Pack() {
        // The table is opened again, exclusively, as at the call's start.
        Table->Close();
        try {
            Table->Exclusive = true;
            Table->Open();
            Table->Pack();
        } catch (...) {
            // Whatever failed, the call's other elements find the table open as before.
            Table->Close();
            Table->Exclusive = false;
            try {
                Table->Open();
            } catch (const DbError&) {
            }
            throw;
        }
        Table->Close();
        Table->Exclusive = false;
        Table->Open();
    }

    // Edit mode, or a retry on a later tick: false while the record stays locked.
    bool TryEdit() {
        try {
            Table->Edit();
            return true;
        } catch (const DbError& e) {
            Say([refusal = DbRefusal(e, Table->TableName)](tDatenbankElement& el) { return el.PutOff(refusal, false); });
            return false;
        }
    }

    // The store or counter change after a late edit; another database error is reported as the
    // element's start reports one.
    void EditLate() {
        try {
            Table->Edit();
        } catch (const DbError& e) {
            Say([refusal = DbRefusal(e, Table->TableName)](tDatenbankElement& el) { return el.PutOff(refusal, true); });
            return;
        }
        bool ok = false;
        try {
            ok = DbAction == daStore ? StoreFields() : ChangeCounter(DbAction == daInc ? 1 : -1);
        } catch (const DbError& e) {
            Table->Cancel();
            FailsDb("errDatabase", 151, e);
            return;
        }
        if (ok) GoOn("db/timer/noout");
    }
};

// ---- The element on the engine ----

int32_t tDatenbankElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    RetryCount = 0;
    RetryTicks = 0;
    if (Table.expired()) {
        kit::Fail(*this, "errDatabase", Line->Text(152));
        return index;
    }
    StartTurn(false);
    return index;
}

void tDatenbankElement::StartTurn(bool lateEdit) {
    auto turn = std::make_shared<tTurn>();
    turn->Table = Table.lock();
    if (!turn->Table) {
        kit::Fail(*this, "errDatabase", Line->Text(152));
        return;
    }
    turn->Navigate = Navigate;
    turn->DbAction = DbAction;
    turn->IndexName = IndexName;
    turn->IntVar = IntVar;
    turn->LateEdit = lateEdit;
    {
        // The variables belong to the engine: the turn gets their values, read now.
        rt::ScriptStateLock lock;
        for (const desktopdb::DbfField& f : turn->Table->Fields()) {
            tTurn::tFieldInput& in = turn->Inputs.emplace_back();
            rt::tVar* v = Line->Variables.FindVar(FieldVarName(f.Name, f.IsInteger()));
            if (auto* iv = rt::AsIntVar(v); iv && f.IsInteger()) {
                in = {true, v->Name, iv->Value, {}};
            } else if (auto* sv = rt::AsStrVar(v); sv && !f.IsInteger()) {
                in = {true, v->Name, 0, sv->Value.Str()};
            }
        }
    }
    turn_ = turn;
    if (worker_.Start(*this, "", [turn](kit::tWorkerResult&) { turn->Run(); })) return;
    turn_.reset();
    kit::FailStart(*this, worker_, "errDatabase", Line->Text(151));
}

bool tDatenbankElement::OnLineEvent(uint16_t Code) {
    if (Code != 256 || !turn_) return false;
    kit::tWorkerResult done;
    if (!worker_.Finish(*this, done)) return false;
    const std::shared_ptr<tTurn> turn = std::move(turn_);
    for (const tTurn::tStep& step : turn->Steps)
        if (!step(*this)) return true;
    // Anything but a table error that ended the turn early.
    if (done.Result != 0) kit::Fail(*this, "errDatabase", Line->Text(151) + done.Text);
    return true;
}

bool tDatenbankElement::LoadFields(const std::vector<tFieldValue>& values, const std::optional<DbError>& failed,
                                   const std::string& table) {
    for (const tFieldValue& f : values) {
        const std::string name = FieldVarName(f.Name, f.Integer);
        int32_t code = 0;
        bool unread = false;
        {
            rt::ScriptStateLock lock;
            bool isConst = false;
            rt::tVar* v = Line->Variables.GetVar(name, Line->VariableLevel(), isConst);
            const bool constant = v && (isConst || v->IsConst);
            if (!v) {
                code = kit::VarMissing;
            } else if (auto* iv = rt::AsIntVar(v); iv && f.Integer) {
                if (!f.Read) {
                    unread = true;
                } else if (!constant) {
                    iv->Value = f.Int;
                    ShowValue(*this, v->Name, std::to_string(f.Int));
                } else if (iv->Value != f.Int) {
                    code = kit::VarConstant;
                }
            } else if (auto* sv = rt::AsStrVar(v); sv && !f.Integer) {
                if (!f.Read) {
                    unread = true;
                } else if (!constant) {
                    if (!kit::PutStr(*this, v, f.Text)) return false;
                    ShowValue(*this, v->Name, "\"" + f.Text + "\"");
                } else if (sv->Value != f.Text) {
                    code = kit::VarConstant;
                }
            } else {
                code = kit::VarOtherKind;
            }
        }
        if (unread && failed) return FailDb("errDatabase", 151, *failed, table);
        if (code != 0) {
            kit::Fail(*this, code == kit::VarConstant ? "errOverwriteConst" : "errWrongExpr",
                      name + ": " + std::to_string(code));
            return false;
        }
    }
    return true;
}

bool tDatenbankElement::CounterChanged(int64_t value, int64_t delta) {
    const std::string name = FieldVarName(IntVar, true);
    int32_t code = 0;
    {
        rt::ScriptStateLock lock;
        bool isConst = false;
        rt::tVar* v = Line->Variables.GetVar(name, Line->VariableLevel(), isConst);
        auto* iv = rt::AsIntVar(v);
        if (!v) code = kit::VarMissing;
        else if (!iv) code = kit::VarOtherKind;
        else if (isConst || v->IsConst) code = iv->Value == value ? 0 : kit::VarConstant;
        else {
            iv->Value = value;
            ShowValue(*this, v->Name, std::to_string(value));
        }
    }
    if (code != 0) {
        kit::Fail(*this, code == kit::VarConstant ? "errOverwriteConst" : "errWrongExpr",
                  name + ": " + std::to_string(code));
        return false;
    }
    kit::StatusText(*this, delta > 0 ? 145 : 148, IntVar);
    return true;
}

bool tDatenbankElement::PutOff(const std::string& refusal, bool late) {
    if (OnStatus) OnStatus(Name + Line->Text(802) + refusal);
    ++RetryCount;
    RetryTicks = 1;
    Line->CurrentElement = this;
    if (late && RetryCount > 4) {
        RetryTicks = 0;
        kit::Fail(*this, "errDatabase", Line->Text(139));
    }
    return false;
}

bool tDatenbankElement::TimerTick() {
    if (RetryTicks <= 0) return false;
    if (--RetryTicks > 0) return true;
    StartTurn(true);
    return true;
}

}  // namespace tavrix::service
