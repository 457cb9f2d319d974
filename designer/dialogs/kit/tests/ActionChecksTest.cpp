// One check table per action dialog: a new element's dialog, driven as a user would (action
// picked from the list, fields typed), and the messages OK would show, in order.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStackedWidget>

#include "txdatei.h"
#include "DialogsTestSupport.h"
#include "txereignis.h"
#include "txftp.h"
#include "HttpDlg.h"
#include "MailDlg.h"
#include "txn4h.h"
#include "PopupDlg.h"
#include "SQLDlg.h"
#include "txsysfile.h"

namespace tavrix::designer::dialogs::test {
namespace {

// One table row. T is the dialog class, so edit can reach that dialog's own fields without a cast.
template <class T>
struct ActionRow {
    // Appended to each expectation's failure output, the only clue to which row of a table broke.
    const char* what;
    // Both the index in AktionComboBox and the value handed to its handler, so it has to match the
    // item order of the list.
    int action;
    // Runs after the action is picked. May be left empty, and then the dialog is validated with
    // the element's defaults.
    std::function<void(T&)> edit;
    // The expected ids in the order the messages appear. Empty means OK would close the dialog; a
    // negative value such as kRangeText is one of the framework's texts.
    std::vector<int> ids;
};

// Picks an action as the user does: the list's item, then its handler.
inline void Pick(TActionDlg& d, int action) {
    // The index is set before the handler runs, so a handler that reads the combo finds the new
    // item. Qt does not emit activated() for a change made from code, hence the explicit call.
    d.AktionComboBox->setCurrentIndex(action);
    d.AktionComboBoxClick(action);
}

// Holds no state of its own. A test calls NewPassesFor for the actions whose defaults are complete
// and RunTable for the rows that need input or expect messages.
class ActionChecks : public DialogsTest {
protected:
    // Runs each row on an element it requests for that row. The callback is handed to Drive before
    // Edit is called; it picks the action, applies the row's edits and collects the ids from
    // validate(), and the results are compared after Edit returns.
    template <class T>
    void RunTable(int type, const std::vector<ActionRow<T>>& rows) {
        for (const ActionRow<T>& r : rows) {
            tFileElement& e = New(type, 10, 10);
            std::vector<int> ids;
            // Guards the rows that expect no message: if the callback did not run, ids would stay
            // empty and match them by accident.
            bool shown = false;
            Drive<T>([&](T& d) {
                Pick(d, r.action);
                if (r.edit) r.edit(d);
                ids = d.validate().Ids();
                shown = true;
            });
            // Edit has to return true even for rows with failing checks, because validate() only
            // gathers the messages and does not decide how the dialog ends.
            EXPECT_TRUE(e.Edit(11, 11)) << r.what;
            EXPECT_TRUE(shown) << r.what;
            // Compares whole vectors, so a changed order, an extra message or a duplicate fails
            // the row as well as a missing one.
            EXPECT_EQ(ids, r.ids) << r.what;
        }
    }
    // Expects no message for an untouched new element under each given action. An action missing
    // from a list usually has a RunTable row showing what its defaults lack.
    template <class T>
    void NewPassesFor(int type, std::initializer_list<int> actions) {
        std::vector<ActionRow<T>> rows;
        for (int a : actions) rows.push_back({"new element", a, {}, {}});
        RunTable<T>(type, rows);
    }
};

TEST_F(ActionChecks, FileOperations) {
    // Actions 6 to 9 are left out because a new element has no variable for their result; the
    // first four rows below expect 10, 16, 19 and 20 for them.
    NewPassesFor<TDateiDlg>(34, {0, 1, 2, 3, 4, 5, 10, 11, 12});
    RunTable<TDateiDlg>(34, {
        {"split path without variables", 6, {}, {10}},
        {"read folder without list", 7, {}, {16}},
        {"load without variable", 8, {}, {19}},
        {"save without variable", 9, {}, {20}},
        {"copy source emptied under action 7", 7, [](auto& d) { Type(d.cpysrcedit, ""); }, {0, 16}},
        {"group 1 reports every field", 0, [](auto& d) {
             // Both fields are broken and both are reported, 0 and 4, although one action is
             // selected. The next row breaks two fields of the other group and gets only 7.
             Type(d.cpysrcedit, "\"a\" +");
             Type(d.rentaredit, "+");
         }, {0, 4}},
        {"group 2 stops at the first", 0, [](auto& d) {
             Type(d.creatediredit, "\"a\" +");
             Type(d.loadfileedit, "+");
         }, {7}},
        {"size variable is a string", 3, [](auto& d) { Type(d.existvaredit, "s$"); }, {6}},
        {"variables with suffix and list", 3, [](auto& d) {
             // The C++ escape yields x\N, an integer variable with a suffix, which passes where s$
             // in the same field gives 6.
             Type(d.existvaredit, "x\\N");
             Type(d.existdatevarEdit, "L!");
         }, {}},
        {"file name variable no string", 6, [](auto& d) { Type(d.exfileedit, "a"); }, {13}},
        {"first non-empty part counts", 6, [](auto& d) {
             // p$ is a valid string variable, so the path part passes and only the extension's e,
             // not a string variable, is reported with 14.
             Type(d.expathedit, "p$");
             Type(d.exextedit, "e");
         }, {14}},
        {"variables of another action are not checked", 0, [](auto& d) { Type(d.existvaredit, "s$"); }, {}},
        {"disk space variable", 11, [](auto& d) { Type(d.SizeVarEdit, "s$"); }, {26}},
    });
}

TEST_F(ActionChecks, CrossLineEventAllFields) {
    NewPassesFor<TEreignisDlg>(35, {1, 2, 6, 7, 8, 9});
    // Fills the read and the set fields with the same pair, so one helper serves actions 3 and 4.
    // The inner lambda captures by value because it outlives this call; the pointers stay valid
    // since the callers pass string literals.
    auto pair = [](const char* external, const char* local) {
        return [=](TEreignisDlg& d) {
            Type(d.getvarevaredit, external);
            Type(d.getvarlvaredit, local);
            Type(d.setvarevaredit, external);
            Type(d.setvarlexpredit, local);
        };
    };
    // The pair rows test type compatibility between the two sides. For action 3, s$ into L!
    // passes, L! into s$ gives 11 and i into s$ gives 13. For action 4, a string literal fits s$
    // but gives 18 for i.
    RunTable<TEreignisDlg>(35, {
        {"new element needs the handle variable", 0, {}, {1}},
        {"read without names", 3, {}, {10}},
        {"set without names", 4, {}, {15}},
        {"string into list", 3, pair("s$", "L!"), {}},
        {"list into string", 3, pair("L!", "s$"), {11}},
        {"number into string", 3, pair("i", "s$"), {13}},
        {"list from list", 4, pair("L!", "M!"), {}},
        {"string from literal", 4, pair("s$", "\"x\""), {}},
        {"list from broken expression", 4, pair("L!", "1 +"), {16}},
        {"number from literal", 4, pair("i", "\"x\""), {18}},
        {"timer time checked under another action", 2, [](auto& d) { Type(d.settimertimeedit, ""); }, {21}},
        {"a new timer's time is refused as the service refuses it", 5, {}, {kRangeText}},
        {"a timer of one second", 5, [](auto& d) { Type(d.settimertimeedit, "1"); }, {}},
        {"every failure reported", 1, [](auto& d) {
             // Action 1 uses neither default here: both emptied fields are reported, 0 and then
             // 27, since this dialog does not stop at the first failure.
             Type(d.aktproidedit, "");
             Type(d.killalltimerslineedit, "");
         }, {0, 27}},
    });
}

TEST_F(ActionChecks, SmtpAllFieldsAndPop3FirstFailure) {
    NewPassesFor<TSMTPDlg>(36, {0, 1, 2});
    RunTable<TSMTPDlg>(36, {
        {"user checked while authentication is off", 0, [](auto& d) {
             EXPECT_FALSE(d.usernameedit->isEnabled());
             // Set directly because the field is disabled. Its unfinished literal is still
             // reported with 2, so being disabled does not exempt a field from its check.
             d.usernameedit->setText(QStringLiteral("\"a"));
         }, {2}},
        {"two fields", 2, [](auto& d) {
             Type(d.mailserveredit, "+");
             Type(d.prioedit, "\"x\"");
         }, {0, 13}},
        {"attachment list", 2, [](auto& d) { Type(d.attachedit, "Dateien!"); }, {}},
        {"attachment broken", 2, [](auto& d) { Type(d.attachedit, "\"a\" +"); }, {12}},
    });
    // Actions 2 to 5 are absent because a new element lacks the variable or number they need,
    // which the first four rows confirm with 5, 7, 15 and 21.
    NewPassesFor<TPOP3Dlg>(37, {0, 1});
    RunTable<TPOP3Dlg>(37, {
        {"count without variable", 2, {}, {5}},
        {"headers without number", 3, {}, {7}},
        {"fetch without number", 4, {}, {15}},
        {"delete without number", 5, {}, {21}},
        {"folder without list", 4, [](auto& d) {
             // The message number has to be filled in first: without it this first-failure dialog
             // would stop at 15 and not reach the folder rule that gives 23.
             Type(d.bodyindexEdit, "1");
             Type(d.attachpathEdit, "\"/daten\"");
         }, {23}},
        {"neither folder nor list", 4, [](auto& d) { Type(d.bodyindexEdit, "1"); }, {}},
        {"attachment names in a string", 4, [](auto& d) {
             Type(d.bodyindexEdit, "1");
             Type(d.bodyattachvarEdit, "a$");
         }, {16}},
        {"first failure only", 0, [](auto& d) {
             // Two broken fields, one message. The SMTP row with two broken fields expects both
             // ids, which is the difference between the two forms.
             Type(d.connectserveredit, "+");
             Type(d.connectportedit, "\"x\"");
         }, {0}},
    });
}

TEST_F(ActionChecks, FtpAllTwentyFiveFields) {
    NewPassesFor<TFTPDlg>(38, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The expected ids 0 to 24 in ascending order. A check added to or removed from the dialog's
    // table changes what the last row must expect.
    std::vector<int> all(25);
    for (int i = 0; i < 25; ++i) all[static_cast<size_t>(i)] = i;
    RunTable<TFTPDlg>(38, {
        {"time-out of another page", 0, [](auto& d) { Type(d.deltimeoutEdit, "1 +"); }, {12}},
        {"source before target", 2, [](auto& d) {
             // Typed target first on purpose: the ids still come out as 5, 6, so the order is that
             // of the checks and not of the typing.
             Type(d.putdestEdit, "+");
             Type(d.putsourceEdit, "+");
         }, {5, 6}},
        {"all broken", 0, [](auto& d) {
             // findChildren searches recursively, so edits on pages that are not showing are
             // broken too. The template keyword is required because the type of d depends on the
             // lambda's auto parameter.
             for (QLineEdit* e : d.Notebook1->template findChildren<QLineEdit*>()) Type(e, "(");
         }, all},
    });
}

TEST_F(ActionChecks, HttpAllFields) {
    // Builds an edit that breaks one proxy's port and sets the matching check box. The port is
    // written to the proxy record, not to an edit; it is reported only with the box ticked, 11 for
    // GET and 19 for POST.
    auto proxyPort = [](bool get, bool on) {
        return [=](ThttpDlg& d) {
            (get ? d.GetProxy : d.PostProxy).Port = "1 +";
            (get ? d.httpgetproxycheckbox : d.HttpPutProxyCheckBox)->setChecked(on);
        };
    };
    // Kept in a named vector, not passed inline, because the loop below wraps each row's edit and
    // further rows are appended afterwards.
    std::vector<ActionRow<ThttpDlg>> rows = {
        {"list without variable", 0, {}, {20}},
        {"ping without delay variable", 3, {}, {3}},
        {"GET proxy port, proxy off", 4, proxyPort(true, false), {}},
        {"GET proxy port, proxy on", 4, proxyPort(true, true), {11}},
        {"POST proxy port, proxy on", 5, proxyPort(false, true), {19}},
        {"SSL constant", 4, [](auto& d) { d.SSLVersionComboBox->setEditText(QStringLiteral("QX_SSL_TLS")); }, {}},
        {"SSL quoted", 4, [](auto& d) {
             d.SSLVersionComboBox->setEditText(QStringLiteral("\"QX_SSL_TLS\""));
             d.SSLVersionComboBox2->setEditText(QStringLiteral("\"QX_SSL_TLS\""));
         }, {30, 33}},
        {"content literal", 5, [](auto& d) { d.ContentComboBox->setEditText(QStringLiteral("\"text/plain\"")); }, {}},
        {"content bare", 5, [](auto& d) { d.ContentComboBox->setEditText(QStringLiteral("text/")); }, {34}},
        {"address variable", 1, [](auto& d) { Type(d.rasconnectipEdit, "a"); }, {27}},
        {"ports at their bounds", 4, [](auto& d) {
             // Both ends of 1-65535 are allowed.
             d.httpgetportedit->setText(QStringLiteral("65535"));
             d.httpputportedit->setText(QStringLiteral("1"));
         }, {}},
        {"ports outside 1-65535", 4, [](auto& d) {
             // 70000 lies above the range. The second text is a constant expression whose value,
             // 0, lies below it, so the computed value is tested and not just a plain number.
             d.httpgetportedit->setText(QStringLiteral("70000"));
             d.httpputportedit->setText(QStringLiteral("65536 - 65536"));
         }, {37, 39}},
        {"a port from a variable is left to the call", 5, [](auto& d) { d.httpputportedit->setText(QStringLiteral("p")); }, {}},
        {"a broken port says only that", 4, [](auto& d) { d.httpgetportedit->setText(QStringLiteral("70000 +")); }, {5}},
        {"proxy ports outside, only when used", 4, [](auto& d) {
             // Both proxy ports are out of range, but only the GET box is ticked, so 38 appears
             // and the POST port stays silent.
             d.GetProxy.Port = "0";
             d.PostProxy.Port = "70000";
             d.httpgetproxycheckbox->setChecked(true);
         }, {38}},
        {"POST proxy port outside", 5, [](auto& d) {
             d.PostProxy.Port = "-1";
             d.HttpPutProxyCheckBox->setChecked(true);
         }, {40}},
        {"user fields only when ticked", 4, [](auto& d) {
             // The GET user is broken with its box left alone and goes unreported; the POST user
             // is broken with its box ticked and gives 16, even though action 4 is selected.
             d.httpgetuseredit->setText(QStringLiteral("+"));
             d.httpputuserCheckBox->setChecked(true);
             Type(d.httpputuserEdit, "+");
         }, {16}},
    };
    // The URL and file a GET and a POST need, so that each row above shows only its own failure.
    for (ActionRow<ThttpDlg>& r : rows)
        r.edit = [edit = r.edit](ThttpDlg& d) {
            // These defaults are typed before the row's own edit, so a row can still override
            // them.
            Type(d.httpgetserveredit, "\"http://h/\"");
            Type(d.httpgetfileedit, "\"a.htm\"");
            Type(d.httpputserveredit, "\"http://h/\"");
            Type(d.httpputfileedit, "\"b.txt\"");
            // Rows such as the list without a variable have no edit, and calling an empty
            // std::function would throw.
            if (edit) edit(d);
        };
    // A request without them fails every call: refused, a new element's empty defaults too.
    rows.push_back({"a new GET needs its URL and target file", 4, {}, {41, 42}});
    // Appended after the wrapping loop, so this row and the ones below see the dialog without the
    // filled-in URL and file.
    rows.push_back({"a new POST needs its URL and source file", 5, {}, {43, 44}});
    rows.push_back({"empty literals name nothing", 4, [](auto& d) {
                        // An empty string literal counts as missing even with blanks around it,
                        // hence 41; the file name is given, so 42 does not appear.
                        Type(d.httpgetserveredit, " \"\" ");
                        Type(d.httpgetfileedit, "\"a.htm\"");
                    }, {41}});
    rows.push_back({"a POST needs no response file", 5, [](auto& d) {
                        Type(d.httpputserveredit, "url$");
                        Type(d.httpputfileedit, "\"b.txt\"");
                    }, {}});
    // Action 1 passes with the URLs and files still empty, so the required-field checks 41 to 44
    // are tied to actions 4 and 5.
    rows.push_back({"the other actions need neither", 1, {}, {}});
    RunTable<ThttpDlg>(42, rows);
}

TEST_F(ActionChecks, HomeAutomationSteps) {
    NewPassesFor<TN4HDlg>(39, {0});
    RunTable<TN4HDlg>(39, {
        {"byte and word", 0, [](auto& d) {
             // An empty field fails as well as one of the wrong type: the emptied byte gives 0 and
             // the string literal in the word field gives 1.
             Type(d.Byte1Edit, "");
             Type(d.Word1Edit, "\"x\"");
         }, {0, 1}},
        {"list as result", 8, [](auto& d) { Type(d.Result1Edit, "L!"); }, {}},
        {"string as type", 8, [](auto& d) { Type(d.Type1Edit, "s$"); }, {7}},
        {"free command under command 0", 0, [](auto& d) { Type(d.FreeCmdEdit, "+"); }, {11}},
        {"result variable hides the addresses", 10, [](auto& d) {
             // An integer variable is refused here with 12. The broken object below is not
             // reported, whereas the next row, without a result variable, reports the address
             // fields with 13 and 14.
             Type(d.ResultVarEdit, "i");
             d.AddressCheckBox->click();
             Type(d.ObjectEdit, "+");
         }, {12}},
        {"own addresses", 10, [](auto& d) {
             // click() toggles the box and emits clicked() as a user's click does; setChecked()
             // would not emit that signal.
             d.AddressCheckBox->click();
             Type(d.ObjectEdit, "+");
             Type(d.ModuleEdit, "\"m\"");
         }, {13, 14}},
        {"address text is free", 0, [](auto& d) { Type(d.AddressEdit, "1.2.3 x"); }, {}},
    });
}

TEST_F(ActionChecks, SqlFirstFailure) {
    NewPassesFor<TSQLDlg>(43, {0, 1, 2, 3, 4});
    RunTable<TSQLDlg>(43, {
        {"two lines, one expression", 0, [](auto& d) {
             // The line break falls inside the string literal, and the memo's text must still pass
             // as one expression.
             d.CmdMemo->setPlainText(QStringLiteral("\"select *\nfrom t\""));
         }, {}},
        {"broken statement", 0, [](auto& d) { d.CmdMemo->setPlainText(QStringLiteral("\"a\" +")); }, {1}},
        {"result set in a string", 0, [](auto& d) { Type(d.ResultvarEdit, "n$"); }, {2}},
        {"empty time-out first", 0, [](auto& d) {
             // Time-out and result variable are both wrong, but only 0 is shown; the row above
             // proves that n$ alone would give 2.
             Type(d.TimeoutEdit, "");
             Type(d.ResultvarEdit, "n$");
         }, {0}},
    });
}

TEST_F(ActionChecks, SystemFilesSelectedActionOnly) {
    // The omitted actions each need a variable. Ids are shared between the registry and ini pages,
    // for example 2 for actions 0 and 7, so an id alone does not tell which page failed.
    NewPassesFor<TSysFileDlg>(47, {1, 2, 4, 5, 8, 9, 11});
    RunTable<TSysFileDlg>(47, {
        {"new element", 0, {}, {2}},
        {"value names", 3, {}, {4}},
        {"key names", 6, {}, {5}},
        {"ini value variable", 7, {}, {2}},
        {"ini value names", 10, {}, {4}},
        {"section names", 12, {}, {8}},
        {"other page's file ignored", 0, [](auto& d) {
             // The broken ini file belongs to another action. The registry variable is filled in
             // so that action 0 has no failure of its own, such as the 2 of a new element.
             Type(d.IVRFileEdit, "\"a");
             Type(d.RVRVarEdit, "n");
         }, {}},
        {"registry writes a list", 1, [](auto& d) { Type(d.RVWValueEdit, "L!"); }, {}},
        {"ini does not write a list", 8, [](auto& d) { Type(d.IVWValueEdit, "L!"); }, {3}},
        {"registry reads into a list", 0, [](auto& d) { Type(d.RVRVarEdit, "L!"); }, {}},
        {"ini does not read into a list", 7, [](auto& d) { Type(d.IVRVarEdit, "L!"); }, {2}},
        {"two fields of the action", 2, [](auto& d) {
             // Limiting the checks to the selected action does not mean stopping early: both of
             // its broken fields are reported.
             Type(d.RVDKeyEdit, "+");
             Type(d.RVDNameEdit, "+");
         }, {0, 1}},
    });
}

TEST_F(ActionChecks, PopupSelectedActionOnly) {
    NewPassesFor<TPopupDlg>(45, {0, 1, 2, 3});
    RunTable<TPopupDlg>(45, {
        {"clients without list", 4, {}, {6}},
        {"groups without list", 5, {}, {7}},
        {"list and string recipients", 0, [](auto& d) {
             Type(d.SendIpEdit, "L!");
             Type(d.SendIpMsgEdit, "s$");
         }, {}},
        {"other page's message", 0, [](auto& d) { Type(d.SendUserMsgEdit, "\"a\" +"); }, {}},
        {"both fields of the action", 1, [](auto& d) {
             // The expected order is 2 before 1: messages follow the order of the checks, not the
             // numbers of the texts, so the list must not be sorted.
             Type(d.SendUserEdit, "+");
             Type(d.SendUserMsgEdit, "+");
         }, {2, 1}},
    });
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
