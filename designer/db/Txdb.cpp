/*
 * Edits one database element: which table it uses, how it moves to a record and what it does
 * there. load() takes over the element's values, Activate() resolves the folder or alias, opens
 * the table and fills the field and index lists, and store() writes the widgets back after Ok.
 * Action, index and variable are also held in members, because Activate() resets their boxes and
 * restores the choice afterwards. BrowseClick() takes another table from the browser and runs
 * Activate() again, and InstallDatabaseDialog() ties load, run and store together.
 */
#include "Txdb.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "DesignerDialogs.h"
#include "Codec.h"
#include "DialogRunner.h"
#include "TxMdiModel.h"
#include "Txdbbrow.h"
#include "TxdbCommon.h"
#include "dblogin.h"
#include "txdevelo.h"

namespace tavrix::designer::db {

using gui::U8;

namespace {
// Serves as a count and as an index: the seven fixed actions fill 0 to 6, so the entry added for
// packing lands at 7.
constexpr int kPackAction = 7;
constexpr int kMaxIndexShown = 80;
// Numbers passed to Text() for the dialog's messages and labels; kNoTable is also the id of the
// validation message.
enum DbText { kPack = 0, kFieldLine = 1, kNoTable = 2, kIndexError = 3, kNotConnected = 4 };

// The element stores the position in this list, so the order must not change. UpdateVisibility()
// also relies on entry 0 being the one without an index box.
QStringList NavigationItems() {
    return {U8("Bleibe auf aktuellem Datensatz"), U8("Gehe zum Datensatz mit dem Index"),
            U8("Gehe zum Datensatz größer gleich dem Index"), U8("Gehe zum ersten Datensatz (des Indizes)"),
            U8("Gehe zum letzten Datensatz (des Indizes)"), U8("Gehe zum nächsten Datensatz (des Indizes)"),
            U8("Gehe zum vorherigen Datensatz (des Indizes)")};
}
// Stored by position as well. Entries 5 and 6 are the two that work on an integer variable, and
// the number of entries must stay equal to kPackAction.
QStringList ActionItems() {
    return {U8("lade Variablen. "), U8("speichere Variablen."), U8("füge neuen Datensatz ein."),
            U8("lösche den Datensatz."), U8("mache nichts."), U8("inkrementiere Integer-Variable"),
            U8("dekrementiere Integer-Variable")};
}
}  // namespace

TDBDlg::TDBDlg(dialogs::DialogContext& ctx, tBrowserEnv env)
    : TElementDlg(ctx, QStringLiteral("Datenbank-Zugriff"), kHelpId, dialogs::TextListPath("db.txt")),
      env_(std::move(env)) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);

    auto* datenbank = new QGroupBox(QStringLiteral("Datenbank"));
    auto* dbRow = new QHBoxLayout(datenbank);
    DBLabel = NewLabel("DBLabel");
    SpeedButton1 = NewBrowseButton("SpeedButton1");
    dbRow->addWidget(DBLabel, 1);
    dbRow->addWidget(SpeedButton1);
    PageLayout(page)->addWidget(datenbank);

    auto* info = new QGroupBox(U8("Information über die Datenbank"));
    auto* infoRow = new QHBoxLayout(info);
    auto* fieldsCol = new QVBoxLayout;
    fieldsCol->addWidget(new QLabel(U8("Felder (stehen als Variablen zur Verfügung)")));
    FelderListBox = new QListWidget;
    FelderListBox->setObjectName(QStringLiteral("FelderListBox"));
    fieldsCol->addWidget(FelderListBox);
    auto* indexCol = new QVBoxLayout;
    indexCol->addWidget(new QLabel(QStringLiteral("Indizes")));
    IndexListBox = new QListWidget;
    IndexListBox->setObjectName(QStringLiteral("IndexListBox"));
    indexCol->addWidget(IndexListBox);
    infoRow->addLayout(fieldsCol);
    infoRow->addLayout(indexCol);
    PageLayout(page)->addWidget(info);

    auto* aktion = new QGroupBox(QStringLiteral("Aktion"));
    auto* aktionRows = new QVBoxLayout(aktion);
    NavigatorComboBox = NewCombo("NavigatorComboBox", NavigationItems());
    IndexComboBox = NewCombo("IndexComboBox", {}, true);
    // lineEdit() is null for a box that is not editable, so this line depends on how the box was
    // created just above.
    IndexComboBox->lineEdit()->setMaxLength(kMaxName);
    auto* navRow = new QHBoxLayout;
    navRow->addWidget(NavigatorComboBox, 2);
    navRow->addWidget(IndexComboBox, 1);
    aktionRows->addLayout(navRow);
    aktionRows->addWidget(new QLabel(QStringLiteral("und")));
    AktionComboBox = NewCombo("AktionComboBox", ActionItems());
    IntVarComboBox = NewCombo("IntVarComboBox", {});
    auto* actRow = new QHBoxLayout;
    actRow->addWidget(AktionComboBox, 2);
    actRow->addWidget(IntVarComboBox, 1);
    aktionRows->addLayout(actRow);
    PageLayout(page)->addWidget(aktion);

    // The form has this dialog as its Qt parent but is owned by the pointer. The member is
    // destroyed before the base class deletes its children, and the form leaves the parent's list
    // by then, so it is not deleted twice.
    LoginForm = std::make_unique<TDBLoginForm>(this);
    connect(SpeedButton1, &QPushButton::clicked, this, &TDBDlg::BrowseClick);
    connect(NavigatorComboBox, &QComboBox::currentIndexChanged, this, [this] { UpdateVisibility(); });
    connect(AktionComboBox, &QComboBox::currentIndexChanged, this, [this] { UpdateVisibility(); });
    resize(520, 470);
}

// Defined here because the header merely declares TDBLoginForm, and the unique_ptr needs the
// complete type to delete it.
TDBDlg::~TDBDlg() = default;

void TDBDlg::load(const designer::TDBDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    ref_ = d.DatabaseRef;
    alias_ = d.Alias;
    folders_ = d.DatabaseFolders;
    // The navigation list is fixed, so its value can be set at once. The next three values wait in
    // members until Activate() has filled their boxes.
    NavigatorComboBox->setCurrentIndex(d.NavigatorComboBox);
    actionIndex_ = d.AktionComboBox;
    // The limit counts bytes: a name of 25 bytes keeps its first 20.
    indexName_ = d.IndexComboBox.substr(0, kMaxName);
    intVarName_ = d.IntVarComboBox.substr(0, kMaxName);
    Activate();
}

// Reads the widgets and not the members kept for Activate(), because the user may have changed the
// widgets since. The folder list is input and is not written back.
void TDBDlg::store(designer::TDBDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.DatabaseRef = ref_;
    d.Alias = alias_;
    d.NavigatorComboBox = NavigatorComboBox->currentIndex();
    d.AktionComboBox = AktionComboBox->currentIndex();
    d.IndexComboBox = Bytes(IndexComboBox->currentText()).substr(0, kMaxName);
    // A variable that is not among the table's integer fields leaves nothing selected and is
    // stored as an empty name.
    d.IntVarComboBox = IntVarComboBox->currentIndex() < 0 ? std::string()
                                                          : Bytes(IntVarComboBox->currentText()).substr(0, kMaxName);
}

void TDBDlg::MoreChecks(dialogs::tValidation& v) const {
    if (ref_.Name.empty()) v.Messages.push_back({kNoTable, Text(kNoTable)});
}

// Null when no project window is active, so callers must test the result. The pointer belongs to
// the active window's project and is fetched when needed instead of being kept.
runtime::tDBParams* TDBDlg::ProjectParams() const {
    tProjectModel* w = ctx_.Main.ActiveWindow;
    return w ? &w->Project().DBParams : nullptr;
}

// May be called repeatedly: with 8 wanted, a list of 7 gains the pack entry and a list of 8 stays
// as it is. A count of 7 or less takes the entry away again.
void TDBDlg::SetActionCount(int count) {
    if (count > kPackAction && AktionComboBox->count() == kPackAction) AktionComboBox->addItem(Qs(Text(kPack)));
    if (count <= kPackAction && AktionComboBox->count() > kPackAction) AktionComboBox->removeItem(kPackAction);
}

void TDBDlg::UpdateVisibility() {
    IndexComboBox->setVisible(NavigatorComboBox->currentIndex() >= 1);
    const int a = AktionComboBox->currentIndex();
    IntVarComboBox->setVisible(a == 5 || a == 6);
}

// A folder of tables behind an alias: the stored login is tried silently first; after that
// the user is asked each time until the folder can be read or the login is cancelled.
bool TDBDlg::ConnectAliasLoop() {
    runtime::tDBParams* params = ProjectParams();
    // The same key is used for reading and for writing the login, so a stored login is found on
    // the next visit.
    const std::string entry = alias_ + " (ODBC)";
    // The first pass runs with askLogin false and shows no form; a failure sets it, and from then
    // on the form comes up before another try.
    for (bool askLogin = false;;) {
        std::string user, password, connection;
        int32_t type = 0;
        uint16_t port = 0, kind = 0;
        // Read again on each pass: a refused login was never stored, so the form starts from the
        // stored values and not from what was typed last.
        if (params) params->GetParams(entry, user, password, type, connection, port, kind);
        if (askLogin) {
            LoginForm->DBNameLabel->setText(Qs(alias_));
            LoginForm->DBUserEdit->setText(Qs(user));
            LoginForm->DBPassEdit->setText(Qs(password));
            if (!RunSub(*LoginForm)) return false;
            user = Bytes(LoginForm->DBUserEdit->text());
            password = Bytes(LoginForm->DBPassEdit->text());
        }
        std::string error;
        if (ConnectAlias(alias_, error)) {
            // Reached after a successful try alone, so a login that failed does not replace the
            // stored one.
            if (params) params->SetParams(entry, user, password, -1, "", 0, 0);
            return true;
        }
        // The silent first try is not reported; the login form that follows tells the user enough.
        if (askLogin) Warn(alias_ + ": " + error);
        askLogin = true;
    }
}

// The order matters: boxes are emptied, the folder is resolved, the table is read, and then the
// remembered choices are put back, since they can be found only in filled boxes.
void TDBDlg::Activate() {
    DBLabel->setText(Qs(ref_.Name));
    AktionComboBox->setCurrentIndex(0);
    FelderListBox->clear();
    IndexListBox->clear();
    IndexComboBox->clear();
    IntVarComboBox->clear();

    std::string database, table = ref_.Name;
    if (!alias_.empty()) {
        database = alias_;
        // Without the alias's folder there is nothing to list. The boxes stay empty, but their
        // visibility must still be brought up to date before leaving.
        if (!ConnectAliasLoop()) {
            Warn(Text(kNotConnected));
            UpdateVisibility();
            return;
        }
    } else if (ref_.Folder == 2) {
        // For an explicit folder the path is part of the name: "/data/db/kunden.dbf" gives the
        // database "/data/db/" and the table "kunden.dbf". A name without a separator gives an
        // empty database.
        const size_t cut = ref_.Name.find_last_of("/\\");
        database = cut == std::string::npos ? std::string() : ref_.Name.substr(0, cut + 1);
        table = cut == std::string::npos ? ref_.Name : ref_.Name.substr(cut + 1);
        database = gui::PathFromQString(NativeFolder(env_, database));
    } else if (ref_.Folder >= 0 && ref_.Folder < static_cast<int>(folders_.size())) {
        database = gui::PathFromQString(NativeFolder(env_, folders_[static_cast<size_t>(ref_.Folder)]));
    }
    SetActionCount(kPackAction + 1);
    if (!table.empty()) ReadTable(database, table);
    // Index 7 passes this check because the pack entry was added above; an index outside the list
    // falls back to the first action.
    AktionComboBox->setCurrentIndex(actionIndex_ >= 0 && actionIndex_ < AktionComboBox->count() ? actionIndex_ : 0);
    // Set as free text, so an index name that the table does not list is still shown and stored.
    IndexComboBox->setEditText(Qs(indexName_));
    // findText() returns -1 for a variable the table does not have, which leaves the box without a
    // selection.
    IntVarComboBox->setCurrentIndex(IntVarComboBox->findText(Qs(intVarName_), Qt::MatchExactly));
    UpdateVisibility();
}

// The table's variables and indexes; a table that cannot be opened is reported with the
// layer's message and leaves the lists empty.
void TDBDlg::ReadTable(const std::string& database, const std::string& name) {
    desktopdb::tDbfTable table;
    Locate(table, database, name);
    try {
        table.IndexName.clear();
        table.Open();
    } catch (const desktopdb::DbError& e) {
        Warn(DbErrorText(e, name));
        return;
    }
    for (const desktopdb::DbfField& f : table.Fields()) {
        // Text fields appear with a "$" after their name, so NAME is listed as NAME$. Fields for
        // which IsInteger() holds keep the plain name and are also offered for the increment and
        // decrement actions.
        if (f.Type == 'C') FelderListBox->addItem(Qs(f.Name + "$"));
        if (!f.IsInteger()) continue;
        FelderListBox->addItem(Qs(f.Name));
        IntVarComboBox->addItem(Qs(f.Name));
    }
    table.RefreshIndexDefs();
    for (const desktopdb::DbfIndexDef& def : table.IndexDefs()) {
        // An index without a name is the primary one and gets a readable label; other names are
        // cut to 80 bytes.
        const QString item = def.Name.empty() ? U8("Primär-Index") : Qs(def.Name.substr(0, kMaxIndexShown));
        IndexListBox->addItem(item);
        IndexComboBox->addItem(item);
        try {
            // An error already noted in the definition is thrown here so that it takes the same
            // path as one found while selecting the index.
            if (!def.Error.empty()) throw desktopdb::DbError(def.Fault, def.Error);
            table.IndexName = def.Name;
            // The result is not used: the call is made for the DbError it may throw, before the
            // index's fields are listed.
            table.CurrentIndex();
            for (const std::string& field : def.Fields) IndexListBox->addItem(Qs(Text(kFieldLine) + field));
        } catch (const desktopdb::DbError& e) {
            const std::string text = DbErrorText(e, name);
            // The fault is shown below the index name and the loop goes on, so one bad index does
            // not hide those after it.
            IndexListBox->addItem(Qs(Text(kIndexError) + text));
            Warn(def.Name + ": " + text);
        }
    }
    table.Close();
}

void TDBDlg::BrowseClick() {
    tDBBrowserDlg browser(env_, this);
    browser.FileRef = ref_;
    // The browser borrows the list, which outlives it because the browser ends with this function.
    browser.Folders = &folders_;
    browser.Alias = alias_;
    if (env_.runner(browser) != QDialog::Accepted) return;
    ref_ = browser.FileRef;
    alias_ = browser.Alias;
    // Taken from the widgets before Activate() resets them, so the user's current choices survive
    // the change of table where the new table offers them.
    actionIndex_ = AktionComboBox->currentIndex();
    indexName_ = Bytes(IndexComboBox->currentText());
    intVarName_ = Bytes(IntVarComboBox->currentText());
    Activate();
}

// The closure keeps ctx by reference, so ctx must outlive the provider's use of it, while env is
// copied. The element is written after Ok alone; Cancel leaves it untouched.
void InstallDatabaseDialog(dialogs::TDesignerDialogs& provider, dialogs::DialogContext& ctx, tBrowserEnv env) {
    provider.DatabaseDialog = [&ctx, env](designer::TDBDlg& d) {
        TDBDlg dlg(ctx, env);
        // Loading may already ask for a login, before the dialog itself is shown.
        dlg.load(d);
        if (ctx.Runner(dlg) != QDialog::Accepted) return tDialogResult::Cancel;
        dlg.store(d);
        return tDialogResult::OK;
    };
}

}  // namespace tavrix::designer::db
