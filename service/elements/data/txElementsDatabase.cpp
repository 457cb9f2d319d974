#include "txElementsDatabase.h"

#include <cerrno>

#include "ScriptState.h"
#include "tavrix/desktopdb/DesktopDb.h"
#include "tavrix/platform/BlockingExceptions.h"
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
bool tDatenbankElement::FailDb(std::string_view errName, int text, const DbError& e) {
    const desktopdb::DbFault& f = e.Fault();
    kit::tFileUse use = kit::tFileUse::Read;
    if (RefusedTableFile(f, use)) return kit::FailFile(*this, errName, text, f.File, f.SysError, f.File, use);
    return kit::Fail(*this, errName, Line->Text(text) + DbRefusal(e, Table ? Table->TableName : std::string()));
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

int32_t tDatenbankElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    RetryCount = 0;
    RetryTicks = 0;
    if (!Table) {
        kit::Fail(*this, "errDatabase", Line->Text(152));
        return index;
    }
    try {
        if (Position()) Act();
    } catch (const DbError& e) {
        Table->Cancel();
        FailDb("errDatabase", 151, e);
    }
    return index;
}

void tDatenbankElement::SetupKey() {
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
    rt::ScriptStateLock lock;
    for (int i : keyFields) {
        const desktopdb::DbfField& f = Table->Fields()[static_cast<size_t>(i)];
        if (f.Type == 'M') continue;
        rt::tVar* v = Line->Variables.FindVar(FieldVarName(f.Name, f.IsInteger()));
        if (auto* iv = rt::AsIntVar(v); iv && f.IsInteger()) Table->SetInt(i, iv->Value);
        else if (auto* sv = rt::AsStrVar(v); sv && !f.IsInteger()) Table->SetText(i, sv->Value);
    }
}

bool tDatenbankElement::Position() {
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
    if (!found) kit::Fail(*this, "errRecordNotFound", "");
    return found;
}

bool tDatenbankElement::Act() {
    switch (DbAction) {
    case daLoad:
        if (!Load()) return false;
        break;
    case daStore:
        if (!Table->CanModify()) return FailReadOnly();
        if (!TryEdit() || !StoreFields()) return false;
        break;
    case daInsert:
        if (!Insert()) return false;
        break;
    case daDelete:
        Table->Delete();
        kit::StatusText(*this, 143);
        break;
    case daInc:
    case daDec:
        if (!Table->CanModify()) return FailReadOnly();
        if (!TryEdit() || !ChangeCounter(DbAction == daInc ? 1 : -1)) return false;
        break;
    case daPack:
        kit::StatusText(*this, 144);
        Pack();
        break;
    default: break;
    }
    kit::GoOn(*this, "db/msg/noout");
    return true;
}

// The status line of one field value: name + ": " (at most 42 characters) + variable + "=" + value.
static void ShowValue(tElement& e, const std::string& var, const std::string& value) {
    if (e.OnStatus) e.OnStatus(Cut(e.Name + ": ", 42) + var + "=" + value);
}

bool tDatenbankElement::Load() {
    kit::StatusText(*this, 137);
    for (size_t i = 0; i < Table->Fields().size(); ++i) {
        const desktopdb::DbfField& f = Table->Fields()[i];
        const std::string name = FieldVarName(f.Name, f.IsInteger());
        const int field = static_cast<int>(i);
        int32_t code = 0;
        {
            rt::ScriptStateLock lock;
            bool isConst = false;
            rt::tVar* v = Line->Variables.GetVar(name, Line->VariableLevel(), isConst);
            const bool constant = v && (isConst || v->IsConst);
            if (!v) {
                code = kit::VarMissing;
            } else if (auto* iv = rt::AsIntVar(v); iv && f.IsInteger()) {
                const int64_t value = Table->IntValue(field);
                if (!constant) {
                    iv->Value = value;
                    ShowValue(*this, v->Name, std::to_string(value));
                } else if (iv->Value != value) {
                    code = kit::VarConstant;
                }
            } else if (auto* sv = rt::AsStrVar(v); sv && !f.IsInteger()) {
                const std::string value = Table->Text(field);
                if (!constant) {
                    if (!kit::PutStr(*this, v, value)) return false;
                    ShowValue(*this, v->Name, "\"" + value + "\"");
                } else if (sv->Value != value) {
                    code = kit::VarConstant;
                }
            } else {
                code = kit::VarOtherKind;
            }
        }
        if (code != 0) {
            kit::Fail(*this, code == kit::VarConstant ? "errOverwriteConst" : "errWrongExpr",
                      name + ": " + std::to_string(code));
            return false;
        }
    }
    return true;
}

// The field takes its paired variable's value when that exists with the right kind.
bool tDatenbankElement::PutField(int field, bool status) {
    const desktopdb::DbfField& f = Table->Fields()[static_cast<size_t>(field)];
    rt::ScriptStateLock lock;
    rt::tVar* v = Line->Variables.FindVar(FieldVarName(f.Name, f.IsInteger()));
    if (auto* iv = rt::AsIntVar(v); iv && f.IsInteger()) {
        Table->SetInt(field, iv->Value);
        if (status) ShowValue(*this, v->Name, std::to_string(iv->Value));
        return true;
    }
    if (auto* sv = rt::AsStrVar(v); sv && !f.IsInteger()) {
        Table->SetText(field, sv->Value);
        if (status) ShowValue(*this, v->Name, "\"" + sv->Value.Str() + "\"");
        return true;
    }
    return false;
}

bool tDatenbankElement::Insert() {
    try {
        Table->Insert();
        for (size_t i = 0; i < Table->Fields().size(); ++i) PutField(static_cast<int>(i), true);
        Table->Post();
    } catch (const DbError& e) {
        Table->Cancel();
        FailDb("errDataChange", 142, e);
        return false;
    }
    kit::StatusText(*this, 141);
    return true;
}

bool tDatenbankElement::StoreFields() {
    try {
        for (size_t i = 0; i < Table->Fields().size(); ++i) PutField(static_cast<int>(i), true);
        Table->Post();
    } catch (const DbError& e) {
        Table->Cancel();
        FailDb("errDataChange", 140, e);
        return false;
    }
    kit::StatusText(*this, 138);
    return true;
}

// A table the service could only open for reading takes no change: the element leaves through
// its error exit with the file and why, instead of going on as if it had stored.
bool tDatenbankElement::FailReadOnly() {
    const std::string path = Table->FilePath();
    int err = kit::FileRefusal(path, kit::tFileUse::Write);
    // The write open was refused when the table was opened; the file may look writable now.
    if (err == 0) err = EACCES;
    return kit::FailFile(*this, "errDataChange", 140, path, err, path, kit::tFileUse::Write);
}

bool tDatenbankElement::ChangeCounter(int64_t delta) {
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
        FailDb("errDataChange", 147, e);
        return false;
    }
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

bool tDatenbankElement::Pack() {
    // The table is opened again, exclusively, as at the call's start.
    const platform::ScopedAllowBlocking allowed(platform::kTablePack);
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
    return true;
}

// Edit mode, or a retry on the next tick: false while the record stays locked.
bool tDatenbankElement::TryEdit() {
    try {
        Table->Edit();
        return true;
    } catch (const DbError& e) {
        if (OnStatus) OnStatus(Name + Line->Text(802) + DbRefusal(e, Table->TableName));
        ++RetryCount;
        RetryTicks = 1;
        Line->CurrentElement = this;
        return false;
    }
}

bool tDatenbankElement::TimerTick() {
    if (RetryTicks <= 0) return false;
    if (--RetryTicks > 0) return true;
    try {
        Table->Edit();
    } catch (const DbError& e) {
        if (OnStatus) OnStatus(Name + Line->Text(802) + DbRefusal(e, Table->TableName));
        ++RetryCount;
        RetryTicks = 1;
        if (RetryCount > 4) {
            RetryTicks = 0;
            kit::Fail(*this, "errDatabase", Line->Text(139));
        }
        return true;
    }
    Line->CurrentElement = nullptr;
    AfterEdit();
    return true;
}

// The store or counter change after a late edit; another database error is reported as
// Start reports one.
bool tDatenbankElement::AfterEdit() {
    bool ok = false;
    try {
        ok = DbAction == daStore ? StoreFields() : ChangeCounter(DbAction == daInc ? 1 : -1);
    } catch (const DbError& e) {
        Table->Cancel();
        FailDb("errDatabase", 151, e);
        return false;
    }
    if (ok) kit::GoOn(*this, "db/timer/noout");
    return ok;
}

}  // namespace tavrix::service
