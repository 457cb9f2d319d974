// What every dialog shares: OK, Cancel, Escape and the close box through the real provider
// and the element classes; names; the default-name rule; help; browse buttons.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <filesystem>

#include "AssignDlg.h"
#include "DTMFDlg.h"
#include "txdatei.h"
#include "DesignerUtils.h"
#include "DialogsTestSupport.h"
#include "txereignis.h"
#include "ExecDlg.h"
#include "ExtEventDlg.h"
#include "txftp.h"
#include "GroupElements.h"
#include "HelpLauncher.h"
#include "HttpDlg.h"
#include "KommentarDlg.h"
#include "MailDlg.h"
#include "txn4h.h"
#include "PopupDlg.h"
#include "RecDlg.h"
#include "RufDlg.h"
#include "SQLDlg.h"
#include "SmallDlgs.h"
#include "StartDlg.h"
#include "txsysfile.h"
#include "TempFolder.h"
#include "TextDlg.h"
#include "Txplay.h"
#include "txelemenCore.h"
#include "txelemenDTMF.h"
#include "txelemenProjekt.h"
#include "txelemenRuf.h"
#include "txelemenSQL.h"
#include "txelemenStart.h"

namespace tavrix::designer::dialogs::test {
namespace {

// The fixture's runner finds a script by dialog class name, so a later `Drive` for the same class
// replaces the earlier one, and a dialog without a script is shown and hidden with result 0, as if
// cancelled. Tests below rely on both.
class Protocol : public DialogsTest {
protected:
    // Every dialog class of this library answers OK by its OK button.
    void OkEverywhere() {
        // `ClickOk` takes a `TElementDlg&`, so one function serves as the script of each dialog
        // class derived from it.
        Drive<TPlayDlg>(ClickOk);
        Drive<TRecDlg>(ClickOk);
        Drive<TRufBeendenDlg>(ClickOk);
        Drive<TDTMFDlg>(ClickOk);
        // This dialog refuses OK without a variable for the digits. `Type` first deletes the old
        // text, so a second run enters the same "n" again and leaves the element unchanged.
        Drive<TKetteDlg>([](TKetteDlg& d) {
            Type(d.VariableEdit, "n");
            ClickOk(d);
        });
        Drive<TStartDlg>(ClickOk);
        Drive<TAssignDlg>(ClickOk);
        Drive<TCompareDlg>(ClickOk);
        Drive<TRufDlg>(ClickOk);
        Drive<TExecDlg>(ClickOk);
        Drive<TTextDlg>(ClickOk);
        Drive<TProjektAufrufDlg>(ClickOk);
    }
};

// Each element is edited twice and only the second OK is judged. A refused OK would leave the undo
// list empty too, so the check for no messages is what tells a clean pass from a refusal.
TEST_F(Protocol, OkWithoutChangeRecordsNoUndo) {
    OkEverywhere();
    for (int type : {1, 2, 5, 3, 7, 4, 8, 9, 10, 14, 15, 26}) {
        tFileElement& e = New(type, 10, 10);
        // A project call without a project is refused on OK, and the script for this dialog only
        // clicks the button, so the file has to be in the element beforehand.
        if (type == 26) static_cast<tProjektElement&>(e).ProjectFile = "P\\P.trx";
        // The first OK may normalise what a new element holds; the second must change nothing.
        ASSERT_TRUE(e.Edit(11, 11)) << type;
        // Drops whatever the first, normalising OK recorded, so that an entry found below can only
        // come from the second one.
        undo.elements.clear();
        ASSERT_TRUE(e.Edit(11, 11)) << type;
        EXPECT_TRUE(undo.elements.empty()) << "type " << type;
        EXPECT_TRUE(sink.shown().empty()) << "type " << type;
    }
}

// How a dialog is left without OK.
enum class Leave { Cancel, Escape, CloseBox };
// Only the Cancel case needs `d` to be a `TElementDlg`, because it casts to reach the button.
// Escape and the close box work on a plain `QDialog`, where Qt turns both into a reject.
void LeaveBy(Leave how, QDialog& d) {
    switch (how) {
    case Leave::Cancel: QTest::mouseClick(static_cast<TElementDlg&>(d).CancelBtn, Qt::LeftButton); break;
    case Leave::Escape: QTest::keyClick(&d, Qt::Key_Escape); break;
    case Leave::CloseBox: d.close(); break;
    }
}

// Each way of leaving is tried on three dialogs holding different kinds of pending edit: file
// references with a nested dialog, a number type, and the project's database list. The scripts
// first check that the edit did reach the dialog; otherwise an unchanged element would prove
// nothing.
TEST_F(Protocol, LeavingWithoutOkChangesNothing) {
    for (Leave how : {Leave::Cancel, Leave::Escape, Leave::CloseBox}) {
        SCOPED_TRACE(static_cast<int>(how));
        undo.elements.clear();
        auto& d = New<tDTMFElement>(3, 10, 10);
        const std::string before = Block(d);
        // Put back at the end of this part, so each way of leaving starts from the same
        // confirmation table.
        const auto defaults = main.Config.Confirmations;
        // A browse and a confirmation edit, then leave.
        browsers.answers = {tFileRef{"neu", 1}, tFileRef{"bestaetigt", 2}};
        // Runs while the outer script is still active: the click on `BitBtn1` below opens this
        // dialog and returns once it has closed. Browser answers are taken from the front, so
        // "neu" goes to the outer `Button1` and "bestaetigt" to this button. Swapping the clicks
        // would swap the names.
        Drive<TBestaetigenDlg>([](TBestaetigenDlg& b) {
            QTest::mouseClick(b.BitBtn[0], Qt::LeftButton);
            ClickOk(b);
        });
        Drive<TDTMFDlg>([&](TDTMFDlg& dlg) {
            QTest::mouseClick(dlg.Button1, Qt::LeftButton);
            EXPECT_EQ(dlg.AnsageEdit->text(), QStringLiteral("\"neu\""));
            // The inner OK changes only what the outer dialog holds. Leaving the outer dialog must
            // then discard that accepted edit as well.
            QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
            EXPECT_EQ(dlg.Confirmations[0].Name, "bestaetigt");
            LeaveBy(how, dlg);
        });
        // `Edit` returns true although the dialog was left without OK, so the return value does
        // not tell whether anything was accepted. The block comparison and the undo list do.
        EXPECT_TRUE(d.Edit(11, 11));
        EXPECT_EQ(Block(d), before);
        EXPECT_TRUE(undo.elements.empty());
        main.Config.Confirmations = defaults;

        // A number type.
        auto& r = New<tRufElement>(10, 10, 10);
        const std::string rufBefore = Block(r);
        // The top bit is set, so as an `int32_t` this is negative (-2147483390). The dialog has to
        // carry it through unchanged.
        numberTypes.answer = static_cast<int32_t>(0x80000102u);
        Drive<TRufDlg>([&](TRufDlg& dlg) {
            QTest::mouseClick(dlg.SpeedButton2, Qt::LeftButton);
            EXPECT_EQ(dlg.DestNumberType, static_cast<int32_t>(0x80000102u));
            LeaveBy(how, dlg);
        });
        EXPECT_TRUE(r.Edit(11, 11));
        EXPECT_EQ(Block(r), rufBefore);

        // A database entry.
        project.DBParams.FreeAll();
        // Elements of the previous round would still be in the diagram the start dialog searches,
        // and the count of 2 expected below is meant for this round's two alone.
        project.Elements().FreeAll();
        InProject<tSQLElement>(43).CmdId0 = "Kunden";
        InProject<tSQLElement>(43).CmdId0 = "Lager";
        auto& s = New<tStartElement>(4, 10, 10);
        Drive<TStartDlg>([&](TStartDlg& dlg) {
            dlg.PageControl1->setCurrentIndex(TStartDlg::kDatabasePage);
            EXPECT_EQ(dlg.ListBox1->count(), 2);
            // The list starts empty. Row 0 gets a user name, and moving to row 1 stores that line,
            // which gives one entry. Row 1 is merely shown at this point, so the count is 1 and
            // not 2.
            dlg.ListBox1->setCurrentRow(0);
            Type(dlg.Edit1, "user");
            dlg.ListBox1->setCurrentRow(1);
            EXPECT_EQ(dlg.DBParams.Count(), 1);  // the copy took the line shown before
            LeaveBy(how, dlg);
        });
        EXPECT_TRUE(s.Edit(11, 11));
        EXPECT_EQ(project.DBParams.Count(), 0);
        EXPECT_TRUE(undo.elements.empty());
    }
}

TEST_F(Protocol, StartDatabaseEditIsOneUndoEntryThatRestoresTheList) {
    // The entry's name has to match the line the dialog builds for the element below: `CmdId0`
    // "Kunden" of an SQL element belongs to "Kunden (SQL)".
    project.DBParams.SetParams("Kunden (SQL)", "alt", "pw", 7, "conn", 3306, 1);
    auto& sql = InProject<tSQLElement>(43);
    sql.CmdId0 = "Kunden";
    auto& s = New<tStartElement>(4, 10, 10);
    Drive<TStartDlg>([&](TStartDlg& dlg) {
        dlg.PageControl1->setCurrentIndex(TStartDlg::kDatabasePage);
        dlg.ListBox1->setCurrentRow(0);
        Type(dlg.Edit1, "neu");
        // Row 0 is still selected here, so no row change has stored the typed name. OK itself must
        // take over the line being shown.
        ClickOk(dlg);

    });
    EXPECT_TRUE(s.Edit(11, 11));
    ASSERT_EQ(undo.elements.size(), 1u);  // the element's own fields did not change
    EXPECT_EQ(project.DBParams[0].UserName, "neu");
    // Only the user name was typed; the port must survive the trip through the dialog's copy.
    EXPECT_EQ(project.DBParams[0].Port, 3306);
    // Undo: the element takes its snapshot back, and with it the list.
    s.Assign(undo.snapshots[0].get(), true);
    EXPECT_EQ(project.DBParams[0].UserName, "alt");
}

TEST_F(Protocol, NamesAreCutToFortyBytesAndUnstorableOnesRefused) {
    auto& p = New<tWaveOutElement>(1, 10, 10);
    Drive<TPlayDlg>([](TPlayDlg& d) {
        Type(d.BezeichnerEdit, QString(50, QLatin1Char('n')));
        ClickOk(d);
    });
    EXPECT_TRUE(p.Edit(11, 11));
    EXPECT_EQ(p.Name, std::string(40, 'n'));

    bool stayed = false;
    Drive<TPlayDlg>([&](TPlayDlg& d) {
        // Ł is U+0141, outside Latin-1. `Type` sends it as a key event with text, since
        // `keyClicks` is used for ASCII only.
        Type(d.BezeichnerEdit, "Ł");
        ClickOk(d);
        // Read inside the script, because the runner hides the dialog as soon as the script
        // returns and visibility would then say nothing.
        stayed = d.isVisible() && d.result() != QDialog::Accepted;
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_TRUE(p.Edit(11, 11));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(p.Name, std::string(40, 'n'));
    // The sink was not cleared after the first edit, so a single message also shows that cutting
    // 50 characters to 40 happens silently.
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, "Nicht speicherbare Zeichen: Elementname");
    EXPECT_EQ(sink.shown()[0].caption, "Warnung");
    EXPECT_EQ(sink.shown()[0].icon, gui::MsgIcon::Warning);
}

// A dialog with an action list, as the later action dialogs have.
class ActionDlg : public TElementDlg {
public:
    explicit ActionDlg(DialogContext& ctx) : TElementDlg(ctx, QStringLiteral("x"), 1, {}) {
        AddPage(QStringLiteral("Einstellung"));
        actions = NewCombo("AktionComboBox", {QStringLiteral("Annehmen"), QStringLiteral("Ablehnen")});
    }
    // Passes the item straight to the name rule without moving the combo's selection.
    void Choose(int item) { TestName(actions, 31, item); }
    QComboBox* actions;
};

TEST_F(Protocol, TestNameReplacesOnlyDefaultNames) {
    struct Case {
        const char* name;
        const char* after;
    } cases[] = {{"", "Ablehnen"}, {"Ruf annehmen", "Ablehnen"}, {"Annehmen", "Ablehnen"}, {"Mein Ruf", "Mein Ruf"}};
    // Item 1 is "Ablehnen". An empty name and "Annehmen" are replaced, and so is "Ruf annehmen",
    // which is not a combo item: the names counted as defaults go beyond this list. "Mein Ruf" is
    // the user's own and stays.
    for (const Case& c : cases) {
        ActionDlg d(ctx);
        d.BezeichnerEdit->setText(QString::fromUtf8(c.name));
        d.Choose(1);
        EXPECT_EQ(d.BezeichnerEdit->text().toStdString(), c.after) << c.name;
    }
}

TEST_F(Protocol, BrowseHandsTheLiteralAndTakesTheChoice) {
    TPlayDlg d(ctx);
    // The qualified name is the plain data type that `load` and `store` exchange; the unqualified
    // `TPlayDlg` above is the dialog itself.
    designer::TPlayDlg data;
    data.WaveFolders = {"w\\", "i\\", "c\\"};
    data.WaveFileEdit = "\"ansage1\"";
    data.WaveRef.Folder = 2;
    d.load(data);
    browsers.answers = {tFileRef{"neu", 1}};
    QTest::mouseClick(d.Button2, Qt::LeftButton);
    ASSERT_EQ(browsers.requests.size(), 1u);
    EXPECT_EQ(browsers.requests[0].ref, (tFileRef{"ansage1", 2}));
    EXPECT_EQ(browsers.requests[0].folders, data.WaveFolders);
    EXPECT_EQ(d.WaveFileEdit->text(), QStringLiteral("\"neu\""));
    EXPECT_EQ(d.WaveFileComboBox->currentIndex(), 1);

    // An expression is not a single literal, so the browser is handed an empty name. Folder 1 is
    // left from the previous choice, and cancelling must keep both the expression and the folder.
    Type(d.WaveFileEdit, "\"a\" + x$");
    browsers.answers = {std::nullopt};
    QTest::mouseClick(d.Button2, Qt::LeftButton);
    EXPECT_EQ(browsers.requests[1].ref, (tFileRef{"", 1}));
    EXPECT_EQ(d.WaveFileEdit->text(), QStringLiteral("\"a\" + x$"));
    EXPECT_EQ(d.WaveFileComboBox->currentIndex(), 1);

    // A fixed reference shows the chosen name without quotes.
    browsers.answers = {tFileRef{"gruss", 3}};
    QTest::mouseClick(d.Button1, Qt::LeftButton);
    EXPECT_EQ(d.AnsageLabel->text(), QStringLiteral("gruss"));
    designer::TPlayDlg back;
    d.store(back);
    EXPECT_EQ(back.SpeechRef, (tFileRef{"gruss", 3}));
}

TEST_F(Protocol, HelpShowsEachContextOrTheWarning) {
    gui::test::TempFolder folder;
    std::vector<QUrl> opened;
    gui::HelpLauncher help(QStringLiteral("TavrixSDK"), {},
                           {main.anyLanguageDLG1.Text(72), main.anyLanguageDLG1.Text(73)}, sink,
                           [&](const QUrl& url) {
                               // Records the address instead of starting a browser; true reports
                               // success to the launcher.
                               opened.push_back(url);
                               return true;
                           },
                           {QString::fromStdString(folder.path().string())});
    ctx.Help = &help;
    std::filesystem::create_directories(folder.path() / "TavrixSDK");
    const std::vector<std::pair<std::function<std::unique_ptr<TElementDlg>()>, int>> dialogs = {
        {[&] { return std::make_unique<TStartDlg>(ctx); }, 2301},
        {[&] { return std::make_unique<TPlayDlg>(ctx); }, 2302},
        {[&] { return std::make_unique<TRecDlg>(ctx); }, 2303},
        {[&] { return std::make_unique<TDTMFDlg>(ctx); }, 2304},
        {[&] { return std::make_unique<TKetteDlg>(ctx); }, 2305},
        {[&] { return std::make_unique<TRufBeendenDlg>(ctx); }, 2306},
        {[&] { return std::make_unique<TRufDlg>(ctx); }, 2307},
        {[&] { return std::make_unique<TAssignDlg>(ctx); }, 2310},
        {[&] { return std::make_unique<TCompareDlg>(ctx); }, 2311},
        {[&] { return std::make_unique<TExecDlg>(ctx); }, 2313},
        {[&] { return std::make_unique<TTextDlg>(ctx); }, 2314},
        {[&] { return std::make_unique<TGruppeDlg>(ctx); }, 2315},
        {[&] { return std::make_unique<TProjektAufrufDlg>(ctx); }, 2325},
        {[&] { return std::make_unique<TBestaetigenDlg>(ctx, tConfirmationTable{}, std::vector<std::string>{}); }, 4190},
        {[&] { return std::make_unique<TExtEventDlg>(ctx); }, 3650},
        {[&] { return std::make_unique<TKommentarDlg>(ctx); }, 4070},
        {[&] { return std::make_unique<TDateiDlg>(ctx); }, 3740},
        {[&] { return std::make_unique<TEreignisDlg>(ctx); }, 3710},
        {[&] { return std::make_unique<TSMTPDlg>(ctx); }, 3800},
        {[&] { return std::make_unique<TPOP3Dlg>(ctx); }, 3770},
        {[&] { return std::make_unique<TFTPDlg>(ctx); }, 3830},
        {[&] { return std::make_unique<ThttpDlg>(ctx); }, 3950},
        {[&] { return std::make_unique<TProxyConfForm>(ctx); }, 4040},
        {[&] { return std::make_unique<TN4HDlg>(ctx); }, 3860},
        {[&] { return std::make_unique<TSQLDlg>(ctx); }, 3980},
        {[&] { return std::make_unique<TexchangeDlg>(ctx); }, 3890},
        {[&] { return std::make_unique<TnotesDlg>(ctx); }, 3920},
        {[&] { return std::make_unique<TSysFileDlg>(ctx); }, 4100},
        {[&] { return std::make_unique<TPopupDlg>(ctx); }, 4130},
        {[&] { return std::make_unique<TACDDlg>(ctx); }, 4160},
    };
    for (const auto& [make, id] : dialogs) {
        // Pages are written one at a time, just before the click, so a dialog asking for an id
        // further down the table would not find its page.
        gui::test::WriteBytes((folder.path() / "TavrixSDK" / (std::to_string(id) + ".html")).string(), "<html/>");
        auto d = make();
        QTest::mouseClick(d->HelpBtn, Qt::LeftButton);
        ASSERT_FALSE(opened.empty()) << id;
        // `opened` is not cleared between dialogs. If a click opened nothing, the last entry would
        // be the previous dialog's page and fail this comparison.
        EXPECT_TRUE(opened.back().toLocalFile().endsWith(QStringLiteral("/%1.html").arg(id))) << id;
    }
    EXPECT_TRUE(sink.shown().empty());
    // No page: the warning of the main list.
    std::filesystem::remove_all(folder.path() / "TavrixSDK");
    // The page of this dialog was found in the loop above, so the warning also shows that the
    // folder is searched anew on each click.
    TPlayDlg d(ctx);
    QTest::mouseClick(d.HelpBtn, Qt::LeftButton);
    ASSERT_EQ(sink.shown().size(), 1u);
    // The main list's warning, then the page that was looked for.
    EXPECT_EQ(sink.shown()[0].text,
              main.anyLanguageDLG1.Text(72) + "\n" + (folder.path() / "TavrixSDK" / "2302.html").string());
    EXPECT_EQ(sink.shown()[0].caption, "Warnung");
}

TEST_F(Protocol, GroupNameDialogOnEnter) {
    auto* g = static_cast<tGruppeElement*>(main.CreateElement(16, true, &list, &project));
    ASSERT_NE(g, nullptr);
    // A deliberately stale group name, so that the refresh from the element can be seen even when
    // the dialog is cancelled.
    g->Group->Name = "veraltet";
    Drive<TGruppeDlg>([](TGruppeDlg& d) {
        Type(d.BezeichnerEdit, "Neu");
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    const std::string name = g->Name;
    // Key 13 is Enter. The key counts as handled although the dialog is left by Escape.
    EXPECT_TRUE(g->KeyDown(13));
    EXPECT_EQ(g->Name, name);
    EXPECT_EQ(g->Group->Name, name);  // refreshed from the element even so
    EXPECT_TRUE(undo.elements.empty());

    Drive<TGruppeDlg>([](TGruppeDlg& d) {
        Type(d.BezeichnerEdit, "Kasse");
        ClickOk(d);
    });
    EXPECT_TRUE(g->KeyDown(13));
    EXPECT_EQ(g->Name, "Kasse");
    EXPECT_EQ(g->Group->Name, "Kasse");
    // The cancelled round left the list empty, so this one entry belongs to the OK, which renames
    // element and group together.
    EXPECT_EQ(undo.elements.size(), 1u);
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
