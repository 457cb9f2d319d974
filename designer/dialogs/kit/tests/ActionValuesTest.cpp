// What the action dialogs hand back: default names, enabling rules, bit fields, the timer
// kind, statements, password masks, browse results, the proxy sub-dialog and the dial-up
// phone book (on a fake backend).
#include <QtCore/QMetaObject>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>

#include <cstring>

#include "txdatei.h"
#include "DialogsTestSupport.h"
#include "txereignis.h"
#include "txftp.h"
#include "FileChooser.h"
#include "HttpDlg.h"
#include "MailDlg.h"
#include "txn4h.h"
#include "PopupDlg.h"
#include "SQLDlg.h"
#include "txsysfile.h"
#include "moRas.h"
#include "txelemenDatei.h"
#include "txelemenEreignis.h"
#include "txelemenFTP.h"
#include "txelemenHTTP.h"
#include "txelemenMail.h"
#include "txelemenN4H.h"
#include "txelemenSQL.h"

namespace tavrix::designer::dialogs::test {
namespace {

// Drives the action dialogs with simulated user input and checks what ends up in the edited
// element. A test creates an element and registers a script for a dialog class through Drive; Edit
// then opens the dialog and runs the script, and the element's fields, the undo list, the shown
// messages or the file requests are compared afterwards. The scripted chooser and the message sink
// hand out queued answers in order, so an answer has to be queued before the click that uses it.
// Values meant to be stored need ClickOk at the end of the script. The dial-up test also installs
// a phone book backend, which has to be in place before the dialog opens.
class ActionValues : public DialogsTest {
protected:
    void SetUp() override {
        // The base set-up runs first, so nothing it does to ctx can replace the chooser that is
        // put in afterwards.
        DialogsTest::SetUp();
        ctx.Files = &files;
    }
    // The backend is set through a free function and not on the fixture, so a phone book installed
    // by one test would still answer in the next. The test without dial-up depends on this reset.
    void TearDown() override { runtime::SetRasBackend(nullptr); }

    // Opens e in its dialog of class T, runs script, answers Edit's result.
    template <class T>
    void Open(tFileElement& e, std::function<void(T&)> script) {
        // The expectations sit inside the script. If the dialog never opened they would simply not
        // run and the test would pass, so this flag proves that the script was reached.
        bool shown = false;
        Drive<T>([&](T& d) {
            shown = true;
            script(d);
        });
        // The point lies one unit inside the element's corner, like the 11, 11 used for elements
        // created at 10, 10. True is expected even from scripts that end without OK, so this
        // result does not show that anything was stored.
        EXPECT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
        EXPECT_TRUE(shown);
    }
    // A new HTTP element whose GET and POST name what every call needs.
    tHTTPElement& NewHttp() {
        // Servers and files are filled in for both methods, so a test can press OK without first
        // satisfying fields it is not about. The values carry their own quotes because the fields
        // hold expressions, not plain text.
        auto& e = New<tHTTPElement>(42, 10, 10);
        e.HttpGetServer = e.HttpPutServer = "\"http://h/\"";
        e.HttpGetFile = "\"a.htm\"";
        e.HttpPutFile = "\"b.txt\"";
        return e;
    }
    // Any action dialog, by its class.
    void DriveAny(const QMetaObject& meta, std::function<void(TActionDlg&)> script) {
        // Drivers are looked up by class name, which lets a table row choose the dialog at run
        // time where Drive needs the type at compile time. The cast is unchecked, so meta has to
        // belong to a class derived from TActionDlg. The script is copied because it runs later,
        // inside Edit.
        drivers[QString::fromLatin1(meta.className())] = [script](QDialog& d) { script(static_cast<TActionDlg&>(d)); };
    }
    gui::ScriptedFileChooser files;
};

void PickAction(TActionDlg& d, int action) {
    // Setting the index from code does not emit Qt's activated signal, so the handler is called
    // directly. The index goes first, so that a handler reading the box already finds the new
    // action.
    d.AktionComboBox->setCurrentIndex(action);
    d.AktionComboBoxClick(action);
}

TEST_F(ActionValues, DefaultNamesFollowTheActionUntilTyped) {
    // One row per element type: mainText is the index of the type's own name among the main
    // window's texts, and meta names the dialog that Edit is expected to open.
    const struct {
        int type;
        const QMetaObject* meta;
        int mainText;
        int okAction = 0;  // an action a new element's values pass
    } rows[] = {
        {34, &TDateiDlg::staticMetaObject, 62},      {35, &TEreignisDlg::staticMetaObject, 61, 1},
        {36, &TSMTPDlg::staticMetaObject, 63},       {37, &TPOP3Dlg::staticMetaObject, 64},
        {38, &TFTPDlg::staticMetaObject, 65},        {39, &TN4HDlg::staticMetaObject, 66},
        {42, &ThttpDlg::staticMetaObject, 69, 1},    {43, &TSQLDlg::staticMetaObject, 71},
        {40, &TexchangeDlg::staticMetaObject, 67},   {41, &TnotesDlg::staticMetaObject, 68},
        {47, &TSysFileDlg::staticMetaObject, 103, 1}, {45, &TPopupDlg::staticMetaObject, 104},
        {46, &TACDDlg::staticMetaObject, 105},
    };
    for (const auto& r : rows) {
        tFileElement& e = New(r.type, 10, 10);
        const std::string mainText = main.anyLanguageDLG1.Text(r.mainText);
        // The renaming rule starts from a name nobody has changed, so a wrong starting name would
        // make the rest of the row meaningless.
        ASSERT_EQ(e.Name, mainText) << r.type;
        QString last, current;
        DriveAny(*r.meta, [&](TActionDlg& d) {
            const int lastAction = d.AktionComboBox->count() - 1;
            // The last action is picked first because it differs from the one a new element starts
            // with, provided the list has more than one item. The name field has to follow it.
            PickAction(d, lastAction);
            last = d.BezeichnerEdit->text();
            EXPECT_EQ(last, d.AktionComboBox->itemText(lastAction)) << r.type;
            Type(d.BezeichnerEdit, "Mein Name");
            // A typed name must survive another change of action. The same field that followed the
            // list a moment ago now has to stay as it is.
            PickAction(d, 0);
            EXPECT_EQ(d.BezeichnerEdit->text(), QStringLiteral("Mein Name")) << r.type;
            // Back to the type's own text: OK renames it, except on the bus dialog.
            PickAction(d, r.okAction);
            d.BezeichnerEdit->setText(TElementDlg::Qs(mainText));
            // The text is copied out while the dialog exists, since the comparison happens after
            // Edit has returned.
            current = d.AktionComboBox->currentText();
            ClickOk(d);
        });
        EXPECT_TRUE(e.Edit(11, 11));
        // Bytes brings the widget's text into the form in which the element keeps its name. Type
        // 39 is the one row whose name stays the type's own text after OK.
        EXPECT_EQ(e.Name, r.type == 39 ? mainText : TElementDlg::Bytes(current)) << r.type;
    }
}

TEST_F(ActionValues, FileOperationsBoxesBitsAndChoosers) {
    auto& e = New<tDateiElement>(34, 10, 10);
    // This name gives way when another action is picked, unlike "Meine Kopie" at the end of the
    // test. A name matching an action's text counts as a default, not as something the user chose.
    e.Name = "Datei kopieren";
    // 63 is 1+2+4+8+16+32, so all six bit boxes have to open ticked.
    e.DirBits = 63;
    Open<TDateiDlg>(e, [](TDateiDlg& d) {
        PickAction(d, 7);
        EXPECT_EQ(d.BezeichnerEdit->text(), QStringLiteral("Verzeichnis lesen"));
        for (QCheckBox* b : d.BitCheckBox) EXPECT_TRUE(b->isChecked());
        // The trash box follows the sub-folder box and keeps its state while disabled.
        EXPECT_FALSE(d.UndoDirCheckBox->isEnabled());
        // The sub-folder box is clicked twice: on, so that the trash box can be ticked, then off,
        // so that the trash box is disabled while ticked. OK must still store that tick, which the
        // check of UndoDir confirms.
        d.SubDirCheckBox->click();
        EXPECT_TRUE(d.UndoDirCheckBox->isEnabled());
        d.UndoDirCheckBox->click();
        d.SubDirCheckBox->click();
        EXPECT_FALSE(d.UndoDirCheckBox->isEnabled());
        EXPECT_TRUE(d.UndoDirCheckBox->isChecked());
        EXPECT_FALSE(d.RecurseCheckBox->isEnabled());
        // Ticking this box makes the recursion box available but does not tick it, so Recurse is
        // still false after OK.
        d.PrependCheckBox->click();
        EXPECT_TRUE(d.RecurseCheckBox->isEnabled());
        // The trailing exclamation mark makes this a list variable, which gives the directory
        // listing a place to go.
        Type(d.DirResultVarEdit, "L!");
        ClickOk(d);
    });
    EXPECT_EQ(e.Name, "Verzeichnis lesen");
    EXPECT_EQ(e.Action, 7);
    EXPECT_FALSE(e.Recurse);
    EXPECT_TRUE(e.UndoDir);
    // Each bit is opened alone and one neighbour is added, which would reveal two swapped boxes
    // that the all-ticked case cannot show. For bit 5 the element starts at 32, box (5+1)%6 = 0 is
    // clicked, and 33 is expected.
    for (int bit = 0; bit < 6; ++bit) {
        e.DirBits = 1 << bit;
        Open<TDateiDlg>(e, [bit](TDateiDlg& d) {
            for (int i = 0; i < 6; ++i) EXPECT_EQ(d.BitCheckBox[static_cast<size_t>(i)]->isChecked(), i == bit);
            d.BitCheckBox[static_cast<size_t>((bit + 1) % 6)]->click();
            ClickOk(d);
        });
        EXPECT_EQ(e.DirBits, (1 << bit) | (1 << ((bit + 1) % 6))) << bit;
    }

    // The counterpart to the start of the test: the same action is picked, but this name is the
    // user's own and stays.
    auto& named = New<tDateiElement>(34, 10, 10);
    named.Name = "Meine Kopie";
    Open<TDateiDlg>(named, [](TDateiDlg& d) {
        PickAction(d, 7);
        EXPECT_EQ(d.BezeichnerEdit->text(), QStringLiteral("Meine Kopie"));
    });
}

TEST_F(ActionValues, BrowseStartsAtThePlainLiteralAndRefusesQuotes) {
    auto& e = New<tDateiElement>(34, 10, 10);
    // The three answers are used up in the order of the three clicks: open a file, save a file,
    // choose a folder. The second contains a quotation mark, which could not stand inside a quoted
    // literal.
    files.Answer(QStringLiteral("/tmp/neu.txt"));
    files.Answer(QStringLiteral("/tmp/a\"b.txt"));
    files.Answer(QStringLiteral("/daten"));
    Open<TDateiDlg>(e, [](TDateiDlg& d) {
        // This is a compound expression and no single literal, so no start path can be taken from
        // it; the first request is expected to have an empty initial path. The chosen file then
        // replaces the whole expression, with quotes added.
        Type(d.cpysrcedit, "\"a\" & x$");
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("SpeedButton6")), Qt::LeftButton);
        EXPECT_EQ(d.cpysrcedit->text(), QStringLiteral("\"/tmp/neu.txt\""));
        // A plain literal does yield a start path, without its quotes. The answer to this click is
        // refused with a warning, and the field must keep what was typed.
        Type(d.cpytaredit, "\"/daten/a.txt\"");
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("SpeedButton9")), Qt::LeftButton);
        EXPECT_EQ(d.cpytaredit->text(), QStringLiteral("\"/daten/a.txt\""));
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("SpeedButton7")), Qt::LeftButton);
        EXPECT_EQ(d.GetSizeDirEdit->text(), QStringLiteral("\"/daten\""));
        ClickOk(d);
    });
    ASSERT_EQ(files.requests().size(), 3u);
    EXPECT_EQ(files.requests()[0].initial, QString());
    EXPECT_EQ(files.requests()[0].kind, gui::ChooserKind::OpenFile);
    EXPECT_EQ(gui::ToQtFilter(files.requests()[0].filter), QStringLiteral("Alle Dateien (*)"));
    EXPECT_EQ(files.requests()[1].initial, QStringLiteral("/daten/a.txt"));
    EXPECT_EQ(files.requests()[1].kind, gui::ChooserKind::SaveFile);
    EXPECT_EQ(files.requests()[2].kind, gui::ChooserKind::Folder);
    ASSERT_EQ(sink.shown().size(), 1u);
    // The literal is split after \xfc because a hex escape takes in all hex digits that follow,
    // and the b of the next word is one. Messages are compared as single-byte text, not as UTF-8.
    EXPECT_EQ(sink.shown()[0].text, "Dateiname mit Anf\xfchrungszeichen kann nicht \xfc" "bernommen werden.");
    EXPECT_EQ(sink.shown()[0].caption, "Warnung");
    EXPECT_EQ(e.CpySrc, "\"/tmp/neu.txt\"");
    EXPECT_EQ(e.CpyTar, "\"/daten/a.txt\"");

    // The ini choosers offer ini files first.
    auto& sys = New(47, 10, 10);
    // No answer is queued for this click and the dialog is not confirmed. The request is still
    // recorded as the fourth, at index 3, and only its filter matters here.
    Open<TSysFileDlg>(sys, [](TSysFileDlg& d) {
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("loadfilebutton")), Qt::LeftButton);
    });
    ASSERT_EQ(files.requests().size(), 4u);
    // Two semicolons separate filters in Qt's notation, and the first one listed is the one
    // offered at the start.
    EXPECT_EQ(gui::ToQtFilter(files.requests()[3].filter), QStringLiteral("Ini-Dateien (*.ini *.INI);;Alle Dateien (*)"));
}

TEST_F(ActionValues, TimerKindIsOneValue) {
    auto& e = New<tEreignisElement>(35, 10, 10);
    // The element starts as a cyclic timer, so the script can show that choosing the single timer
    // clears the flag and does not merely leave a default alone.
    e.Cyclic = true;
    e.Action = 5;
    Open<TEreignisDlg>(e, [](TEreignisDlg& d) {
        EXPECT_TRUE(d.CyclicRadioButton->isChecked());
        d.SingleRadioButton->click();
        Type(d.settimertimeedit, "1");  // a new timer's 0 seconds is refused
        ClickOk(d);
    });
    EXPECT_FALSE(e.Cyclic);
    // A single timer is expressed by leaving the word out of the element's lines altogether, not
    // by writing it with a false value.
    EXPECT_EQ(OwnLines(e).find("cyclic"), std::string::npos);
}

TEST_F(ActionValues, SqlStatementLinesAndPlaceholders) {
    auto& e = New<tSQLElement>(43, 10, 10);
    Open<TSQLDlg>(e, [](TSQLDlg& d) {
        // One string literal runs over two lines here. The statement is split at the line break
        // alone, so each stored line carries just one of the two quotes.
        d.CmdMemo->setPlainText(QStringLiteral("\"select *\nfrom t\""));
        ClickOk(d);
    });
    EXPECT_EQ(e.SqlCommand, (std::vector<std::string>{"\"select *", "from t\""}));
    // Opening again joins the stored lines with line breaks and adds none at the end, so a
    // statement can pass through the dialog repeatedly without growing.
    Open<TSQLDlg>(e, [](TSQLDlg& d) {
        EXPECT_EQ(d.CmdMemo->toPlainText(), QStringLiteral("\"select *\nfrom t\""));
    });
}

TEST_F(ActionValues, HomeAutomationLightOptions) {
    auto& e = New<tN4HElement>(39, 10, 10);
    // 46 is 2+4+8+32. The three light options exclude one another, and of these the dialog keeps
    // long, the 8, while new line, the 32, is independent of them. OK alone therefore turns 46
    // into 8+32 = 40.
    e.TextOpts = 46;  // blink, short, long, new line
    Open<TN4HDlg>(e, [](TN4HDlg& d) {
        EXPECT_FALSE(d.BlinkCheckBox->isChecked());
        EXPECT_FALSE(d.LightShortCheckBox->isChecked());
        EXPECT_TRUE(d.LightLongCheckBox->isChecked());
        EXPECT_TRUE(d.CRLFCheckBox->isChecked());
        EXPECT_FALSE(d.BlinkEdit->isEnabled());
        ClickOk(d);
    });
    EXPECT_EQ(e.TextOpts, 40);
    Open<TN4HDlg>(e, [](TN4HDlg& d) {
        // From 40 the choice moves from long to blink and from blink to short, each click clearing
        // the one before. The blink edit follows its box even when that box is cleared by another
        // one.
        d.BlinkCheckBox->click();
        EXPECT_TRUE(d.BlinkEdit->isEnabled());
        EXPECT_FALSE(d.LightLongCheckBox->isChecked());
        d.LightShortCheckBox->click();
        EXPECT_FALSE(d.BlinkCheckBox->isChecked());
        EXPECT_FALSE(d.BlinkEdit->isEnabled());
        d.LightShortCheckBox->click();  // unticking ticks nothing else
        EXPECT_FALSE(d.BlinkCheckBox->isChecked());
        EXPECT_FALSE(d.LightLongCheckBox->isChecked());
        EXPECT_FALSE(d.ObjectEdit->isEnabled());
        d.AddressCheckBox->click();
        EXPECT_TRUE(d.ObjectEdit->isEnabled());
        ClickOk(d);
    });
    // With no light option left, only new line remains, so 40 - 8 = 32. Ticking the address box
    // has no part in this value.
    EXPECT_EQ(e.TextOpts, 32);
}

TEST_F(ActionValues, PasswordMasksAreSwitchedByTheirLabels) {
    auto& smtp = New<tSMTPElement>(36, 10, 10);
    auto& pop3 = New<tPOP3Element>(37, 10, 10);
    auto& ftp = New<tFTPElement>(38, 10, 10);
    auto& http = NewHttp();
    // The HTTP element keeps separate masks for its GET and POST logons, Hidden and Hidden3. Its
    // proxy masks, Hidden2 and Hidden4, are left to the proxy test.
    for (bool* hidden : {&smtp.Hidden, &pop3.Hidden, &ftp.Hidden, &http.Hidden, &http.Hidden3}) *hidden = true;
    smtp.Password = "\"geheim\"";
    // Unchanged: no undo entry, the masks stay.
    Open<TSMTPDlg>(smtp, [](TSMTPDlg& d) {
        EXPECT_EQ(d.passwordedit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.passwordedit->text(), QStringLiteral("\"geheim\""));
        // The first session replaces the default name, because OK would otherwise rename the
        // element and count as a change. Clearing the undo list afterwards lets the second,
        // untouched OK be judged by itself.
        d.BezeichnerEdit->setText(QStringLiteral("Senden"));
        ClickOk(d);
    });
    undo.elements.clear();
    Open<TSMTPDlg>(smtp, [](TSMTPDlg& d) { ClickOk(d); });
    EXPECT_TRUE(undo.elements.empty());
    EXPECT_TRUE(smtp.Hidden);

    Open<TSMTPDlg>(smtp, [](TSMTPDlg& d) {
        EXPECT_FALSE(d.passwordLabel->isEnabled());  // with the password edit, by the authentication box
        // Qt delivers no mouse input to a disabled label, so the box has to be ticked before the
        // double click can switch the mask.
        d.AuthCheck->click();
        QTest::mouseDClick(d.passwordLabel, Qt::LeftButton);
        EXPECT_EQ(d.passwordedit->echoMode(), QLineEdit::Normal);
        ClickOk(d);
    });
    EXPECT_FALSE(smtp.Hidden);
    // Switching the mask changes how the password is shown, not the password itself.
    EXPECT_EQ(smtp.Password, "\"geheim\"");
    Open<TPOP3Dlg>(pop3, [](TPOP3Dlg& d) {
        EXPECT_EQ(d.connectpassedit->echoMode(), QLineEdit::Password);
        QTest::mouseDClick(d.Label18, Qt::LeftButton);
        ClickOk(d);
    });
    EXPECT_FALSE(pop3.Hidden);
    Open<TFTPDlg>(ftp, [](TFTPDlg& d) {
        EXPECT_EQ(d.passwordedit->echoMode(), QLineEdit::Password);
        QTest::mouseDClick(d.Label18, Qt::LeftButton);
        ClickOk(d);
    });
    EXPECT_FALSE(ftp.Hidden);
    Open<ThttpDlg>(http, [](ThttpDlg& d) {
        EXPECT_EQ(d.httpgetpasswordedit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.HttpPutPasswordEdit->echoMode(), QLineEdit::Password);
        // Both user boxes are ticked ahead of the label clicks, in the same order as with the
        // authentication box of the SMTP dialog.
        d.httpgetusercheckbox->click();
        d.httpputuserCheckBox->click();
        QTest::mouseDClick(d.Label19, Qt::LeftButton);
        QTest::mouseClick(d.Label23, Qt::LeftButton);  // a single click on the POST page
        ClickOk(d);
    });
    EXPECT_FALSE(http.Hidden);
    EXPECT_FALSE(http.Hidden3);
}

TEST_F(ActionValues, FtpConfirmedUnchangedRecordsNoUndo) {
    auto& e = New<tFTPElement>(38, 10, 10);
    Open<TFTPDlg>(e, [](TFTPDlg& d) { ClickOk(d); });  // the default name becomes the action's
    EXPECT_EQ(e.Name, "An FTP-Server anmelden");
    // The renaming from the first OK has left its own undo entry, so the list is emptied before
    // the session that has to record nothing.
    undo.elements.clear();
    Open<TFTPDlg>(e, [](TFTPDlg& d) {
        // The port is shown although the test never set one. Writing this displayed default back
        // with OK must not count as a change.
        EXPECT_EQ(d.portnumedit->text(), QStringLiteral("21"));
        ClickOk(d);
    });
    EXPECT_TRUE(undo.elements.empty());
}

TEST_F(ActionValues, ProxyFormCopiesOnOkAndKeepsASwitchedMask) {
    auto& e = NewHttp();
    e.Hidden2 = true;
    // One driver serves both openings of the proxy form. It captures this flag by reference, so
    // setting it between the two clicks turns the second run into a cancelled one.
    bool cancel = false;
    Drive<TProxyConfForm>([&](TProxyConfForm& f) {
        // GET opens masked (hidden2), POST plain.
        EXPECT_EQ(f.passwordedit->echoMode(), cancel ? QLineEdit::Normal : QLineEdit::Password);
        Type(f.proxyserveredit, "\"proxy\"");
        Type(f.portnumedit, "8080");
        Type(f.usernameedit, "\"u\"");
        Type(f.passwordedit, "\"p\"");
        // The click on the label reverses the mask in both runs: masked to plain for GET, plain to
        // masked for POST.
        QTest::mouseClick(f.Label16, Qt::LeftButton);
        if (cancel) QTest::mouseClick(f.CancelBtn, Qt::LeftButton);
        else ClickOk(f);
    });
    Open<ThttpDlg>(e, [&](ThttpDlg& d) {
        EXPECT_TRUE(d.GetProxy.Hidden);
        EXPECT_FALSE(d.ProxyConfigButton->isEnabled());
        d.httpgetproxycheckbox->click();
        QTest::mouseClick(d.ProxyConfigButton, Qt::LeftButton);
        // The click on the button returns after the form has closed, so the copied values can be
        // read at once.
        EXPECT_EQ(d.GetProxy.Server, "\"proxy\"");
        EXPECT_EQ(d.GetProxy.Port, "8080");
        EXPECT_EQ(d.GetProxy.User, "\"u\"");
        EXPECT_EQ(d.GetProxy.Password, "\"p\"");
        EXPECT_FALSE(d.GetProxy.Hidden);
        cancel = true;
        d.HttpPutProxyCheckBox->click();
        QTest::mouseClick(d.ProxyConfigButton2, Qt::LeftButton);
        // Cancel drops the typed server, port, user and password, so the defaults are still here.
        // The switched mask is the exception and is taken over even without OK.
        EXPECT_EQ(d.PostProxy.Server, "\"\"");
        EXPECT_EQ(d.PostProxy.Port, "80");
        EXPECT_TRUE(d.PostProxy.Hidden);
        ClickOk(d);
    });
    EXPECT_FALSE(e.Hidden2);
    EXPECT_TRUE(e.Hidden4);
    // A third opening shows that masks and port went into the element and were not just kept by
    // the dialog object.
    Open<ThttpDlg>(e, [](ThttpDlg& d) {
        EXPECT_FALSE(d.GetProxy.Hidden);
        EXPECT_TRUE(d.PostProxy.Hidden);
        EXPECT_EQ(d.GetProxy.Port, "8080");
    });
}

// A phone book of names; the first listing asks for a larger buffer.
class FakePhoneBook : public runtime::RasBackend {
public:
    // Follows the two-step protocol for listings: a buffer that is too small yields the required
    // size and a nonzero code, and the caller tries again. Both calls are recorded, so the test
    // can check what the dialog offered.
    uint32_t EnumEntries(const char*, const char*, uint8_t* entries, uint32_t* size, uint32_t* count) override {
        uint32_t recordSize = 0;
        // The caller announces its record size in the first four bytes of the buffer. Copying them
        // out avoids reading an integer through a byte pointer that may not be aligned.
        std::memcpy(&recordSize, entries, sizeof recordSize);
        sizeFields.push_back(recordSize);
        offered.push_back(*size);
        const uint32_t needed = static_cast<uint32_t>(names.size() * runtime::kRasEntryNameSize);
        if (*size < needed) {
            *size = needed;
            return 603;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            uint8_t* record = entries + i * runtime::kRasEntryNameSize;
            // The name follows the four-byte size field, and the extra byte copies its terminating
            // zero.
            std::memcpy(record + 4, names[i].c_str(), names[i].size() + 1);
        }
        *count = static_cast<uint32_t>(names.size());
        return 0;
    }
    uint32_t CreatePhonebookEntry(void*, const char*) override { return createResult; }
    uint32_t EditPhonebookEntry(void*, const char*, const char* name) override {
        edited.push_back(name);
        return editResult;
    }
    uint32_t DeleteEntry(const char*, const char* name) override {
        deleted.push_back(name);
        // The name disappears only when the deletion succeeds, so a refreshed list gets shorter
        // after a success and stays the same after a failure.
        if (deleteResult == 0) std::erase(names, std::string(name));
        return deleteResult;
    }
    std::vector<std::string> names{"Eintrag", "Zweiter"};
    std::vector<uint32_t> sizeFields, offered;
    std::vector<std::string> edited, deleted;
    uint32_t createResult = 0, editResult = 0, deleteResult = 0;
};

TEST_F(ActionValues, PhoneBookEntriesAreListedEditedAndDeleted) {
    auto book = std::make_shared<FakePhoneBook>();
    runtime::SetRasBackend(book);
    auto& e = NewHttp();
    // The spelling differs from the stored "Eintrag" on purpose, while "Weg" on the next line
    // names no entry at all.
    e.RasConnect = "\"eintrag\"";
    e.RasDisconnect = "\"Weg\"";
    Open<ThttpDlg>(e, [&](ThttpDlg& d) {
        // The listing has already happened when the script starts: one call with too little room,
        // one with 2*264 = 528 bytes for the two names.
        ASSERT_EQ(book->sizeFields.size(), 2u);
        EXPECT_EQ(book->sizeFields, (std::vector<uint32_t>{264, 264}));
        EXPECT_EQ(book->offered[1], 2 * 264u);
        ASSERT_EQ(d.rasconnectComboBox->count(), 2);
        EXPECT_EQ(d.rasconnectComboBox->itemText(0), QStringLiteral("\"Eintrag\""));
        EXPECT_EQ(d.RasdisconnectComboBox->itemText(1), QStringLiteral("\"Zweiter\""));
        // A text naming an entry in another case enables change and delete.
        EXPECT_TRUE(d.ConnectEditButton->isEnabled());
        EXPECT_TRUE(d.ConnectDeleteButton->isEnabled());
        EXPECT_FALSE(d.DisconnectEditButton->isEnabled());
        EXPECT_EQ(d.RasdisconnectComboBox->currentText(), QStringLiteral("\"Weg\""));
        d.RasdisconnectComboBox->setEditText(QStringLiteral("\"ZWEITER\""));
        EXPECT_TRUE(d.DisconnectDeleteButton->isEnabled());

        QTest::mouseClick(d.ConnectEditButton, Qt::LeftButton);
        // The backend receives the phone book's own spelling without quotes, not the "eintrag" in
        // the field.
        EXPECT_EQ(book->edited, std::vector<std::string>{"Eintrag"});
        // Just one answer is queued. The first question gets No and deletes nothing; the second
        // click finds the queue empty, and the deletion goes ahead.
        sink.Answer(gui::MsgResult::No);
        QTest::mouseClick(d.ConnectDeleteButton, Qt::LeftButton);
        EXPECT_TRUE(book->deleted.empty());
        QTest::mouseClick(d.ConnectDeleteButton, Qt::LeftButton);
        ASSERT_GE(sink.shown().size(), 2u);
        EXPECT_EQ(sink.shown()[0].text, "\"Eintrag\": soll der Eintrag gel\xf6scht werden?");
        EXPECT_EQ(sink.shown()[0].buttons, gui::MsgButtons::YesNo);
        EXPECT_EQ(sink.shown()[0].icon, gui::MsgIcon::Warning);
        EXPECT_EQ(book->deleted, std::vector<std::string>{"Eintrag"});
        EXPECT_EQ(d.rasconnectComboBox->count(), 1);  // refreshed

        book->createResult = 5;
        book->editResult = 6;
        book->deleteResult = 7;
        QTest::mouseClick(d.ConnectNewButton, Qt::LeftButton);
        QTest::mouseClick(d.DisconnectEditButton, Qt::LeftButton);
        QTest::mouseClick(d.DisconnectDeleteButton, Qt::LeftButton);
        std::vector<std::string> texts;
        // Messages 0 and 1 are the two questions about "Eintrag", so the failures start at 2. The
        // failing deletion adds two texts, its question and then its error, which makes four in
        // all.
        for (size_t i = 2; i < sink.shown().size(); ++i) texts.push_back(sink.shown()[i].text);
        EXPECT_EQ(texts, (std::vector<std::string>{"Telefonbuch-Eintrag konnte nicht angelegt werden.",
                                                   "Telefonbuch-Eintrag konnte nicht ge\xe4ndert werden.",
                                                   "\"Zweiter\": soll der Eintrag gel\xf6scht werden?",
                                                   "Telefonbuch-Eintrag konnte nicht gel\xf6scht werden."}));
    });
}

TEST_F(ActionValues, WithoutDialUpTheControlsAreDisabledAndNamesKept) {
    auto& e = NewHttp();
    e.RasConnect = "\"Alt\"";
    Open<ThttpDlg>(e, [](ThttpDlg& d) {
        // No backend is installed here. The list needs its explicit element type because the
        // members are of different widget classes.
        for (QWidget* w : std::initializer_list<QWidget*>{d.rasconnectComboBox, d.RasdisconnectComboBox,
                                                          d.rasconnecttimeoutEdit, d.ConnectNewButton,
                                                          d.DisconnectNewButton, d.ConnectEditButton,
                                                          d.DisconnectDeleteButton})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(d.rasconnectipEdit->isEnabled());
        EXPECT_EQ(d.rasconnectComboBox->currentText(), QStringLiteral("\"Alt\""));
        Type(d.rasconnectipEdit, "ip$");
        ClickOk(d);
    });
    // The name stays although its box was disabled and had no phone book to be found in, so saving
    // without dial-up loses no setting.
    EXPECT_EQ(e.RasConnect, "\"Alt\"");
    EXPECT_EQ(e.RasConnectIpVar, "ip$");
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
