// The read-out dialog: modes, checks, languages, the settings' character lists, cancelled table
// edits; and the three phrase editors with their entry editor.
#include <stdlib.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QRadioButton>

#include "DialogsTestSupport.h"
#include "ReadOutElement.h"
#include "TempFolder.h"
#include "Txbetrag.h"
#include "Txlesen.h"
#include "Txleszah.h"
#include "Txleszif.h"
#include "Txzifbea.h"
#include "tavrix/platform/Registry.h"
#include "txSDKReg.h"

namespace tavrix::designer::dialogs::test {
namespace {

using tVorlese = tVorleseElement;

// Opens read-out elements under a script and offers helpers for the list boxes of the phrase
// editors.
class ReadOut : public DialogsTest {
protected:
    tVorlese& Element() { return New<tVorlese>(tVorlese::Type, 10, 10); }
    // Lays the script ready and then opens the dialog. Edit() must return true even for scripts
    // that end with reject(), so its result does not tell OK from cancel.
    void Open(tVorlese& e, const std::function<void(TVorleseDlg&)>& script) {
        Drive<TVorleseDlg>(script);
        EXPECT_TRUE(e.Edit(11, 11));
    }
    static QStringList Lines(const QListWidget* list) {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }
    // Selects row of the list as a user would.
    static void ClickRow(QListWidget* list, int row) {
        // The click goes to the viewport, because that is the widget which receives a list's mouse
        // events. The row must exist, as the rectangle is taken from its item.
        list->setCurrentRow(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
};

TEST_F(ReadOut, EveryModeReopensUnchanged) {
    struct Case {
        int32_t mode;
        // A pointer to member, because the table is built before there is a dialog; it is applied
        // to d once the script runs.
        QRadioButton* TVorleseDlg::*radio;
        bool year, seconds;
    } cases[] = {
        {0, &TVorleseDlg::ZiffernRadioButton, false, false}, {1, &TVorleseDlg::ZahlRadioButton, false, false},
        {2, &TVorleseDlg::DatumRadioButton, true, false},    {3, &TVorleseDlg::DatumRadioButton, false, false},
        {4, &TVorleseDlg::ZeitRadioButton, false, false},    {5, &TVorleseDlg::ZeitRadioButton, false, true},
        {6, &TVorleseDlg::BetragRadioButton, false, false},
    };
    // Modes 2 and 3 share the date button and differ in the year box; 4 and 5 share the time
    // button and differ in the seconds box. Pressing OK without a change must give back the same
    // number, so both parts have to be read and written alike.
    for (const Case& c : cases) {
        auto& e = Element();
        e.Mode = c.mode;
        Open(e, [&](TVorleseDlg& d) {
            EXPECT_TRUE((d.*c.radio)->isChecked()) << c.mode;
            EXPECT_EQ(d.JahrCheckBox->isChecked(), c.year) << c.mode;
            EXPECT_EQ(d.SekCheckBox->isChecked(), c.seconds) << c.mode;
            ClickOk(d);
        });
        EXPECT_EQ(Reload(e).Mode, c.mode);
    }
}

TEST_F(ReadOut, ChecksInOrderAndWhatPasses) {
    auto& e = Element();
    Open(e, [](TVorleseDlg& d) {
        // All three fields are wrong at once, so that a single OK shows the order of the messages.
        // The refused dialog stays open and the script can go on with it.
        Type(d.AusdruckEdit, "");
        Type(d.StringListeEdit, "liste");
        d.SpracheComboBox->setEditText(QString());
        ClickOk(d);
        EXPECT_NE(d.result(), QDialog::Accepted);
        // Two quotes are a valid empty string expression, whereas the empty text above was
        // refused.
        Type(d.AusdruckEdit, "\"\"");
        // No list variable at all passes; the bare name "liste" did not, and "liste!" below does.
        Type(d.StringListeEdit, "");
        d.SpracheComboBox->setEditText(QStringLiteral("sprache"));
        EXPECT_TRUE(d.validate().Ids().empty());
        Type(d.StringListeEdit, "liste!");
        EXPECT_TRUE(d.validate().Ids().empty());
        d.reject();
    });
    // Exactly three messages in the order of the checks. The umlaut is a single CP1252 byte, not
    // UTF-8.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Fehlerhafter Ausdruck.", "Fehlerhafte Stringlisten-Variable.",
                                                 "Fehlerhafter Ausdruck f\xFCr Sprache"}));
}

// The currency box is an integer expression like the language: an emptied or malformed one is
// refused with its own text and the element keeps its currency; a constant or a variable passes.
TEST_F(ReadOut, CurrencyIsCheckedAsAnExpression) {
    struct Case {
        const char* currency;
        bool accepted;
    } cases[] = {{"", false}, {"QX_USD +", false}, {"(", false}, {"QX_USD", true}, {"Waehrung", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.currency);
        // Shown() keeps growing over the cases, so the count from before marks where this case's
        // messages begin.
        const size_t before = Shown().size();
        auto& e = Element();
        // Set to a value that none of the cases types, so a refused input can be told from an
        // accepted one at the end.
        e.Currency = "QX_EUR";
        Open(e, [&](TVorleseDlg& d) {
            // Goes through the keyboard as a user would: select everything, delete, then type. For
            // the first case keyClicks() types nothing and the box stays empty.
            d.WaehrungComboBox->setFocus();
            d.WaehrungComboBox->lineEdit()->selectAll();
            QTest::keyClick(d.WaehrungComboBox->lineEdit(), Qt::Key_Delete);
            QTest::keyClicks(d.WaehrungComboBox->lineEdit(), QString::fromUtf8(c.currency));
            ClickOk(d);
            EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
            // A refused OK leaves the dialog open; without this reject() Edit() would not come
            // back.
            if (d.result() != QDialog::Accepted) d.reject();
        });
        const std::vector<std::string> all = Shown();
        // Both iterators must belong to the same vector, hence the local copy in all.
        const std::vector<std::string> shown(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(shown, c.accepted ? std::vector<std::string>{}
                                    : std::vector<std::string>{"Fehlerhafter Ausdruck f\xFCr W\xE4hrung"});
        EXPECT_EQ(e.Currency, c.accepted ? std::string(c.currency) : std::string("QX_EUR"));
    }
}

TEST_F(ReadOut, LanguageOfTheEditorsAndOutputChoice) {
    auto& e = Element();
    e.Language = "qx_english";
    // Tells an editor that was never opened from one opened with language 0.
    int opened = -1;
    // Laid ready once but used for both clicks below, so opened is overwritten each time.
    // Rejecting closes the editor and lets the click return.
    Drive<TZiffernDlg>([&](TZiffernDlg& z) {
        opened = z.SpracheComboBox->currentIndex();
        z.reject();
    });
    Open(e, [&](TVorleseDlg& d) {
        // The element's spelling is all lower case, yet the box shows the constant in its own
        // spelling: the language is found regardless of case.
        EXPECT_EQ(d.SpracheComboBox->currentText(), "QX_English");
        QTest::mouseClick(d.ZiffernBtn, Qt::LeftButton);
        EXPECT_EQ(opened, 1);
        // A variable's value is not known while designing, so the editor opens with the first
        // language.
        d.SpracheComboBox->setEditText(QStringLiteral("sprache"));
        QTest::mouseClick(d.ZiffernBtn, Qt::LeftButton);
        EXPECT_EQ(opened, 0);
        EXPECT_FALSE(d.OnDiscCheckBox->isEnabled());
        d.ListeButton->click();
        EXPECT_TRUE(d.OnDiscCheckBox->isEnabled());
        d.reject();
    });
}

// The settings live in the user store: a fresh store per test.
class ReadOutSettings : public ReadOut {
protected:
    void SetUp() override {
        ::setenv("TAVRIX_REGISTRY", (store / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (store / "user.db").c_str(), 1);
        ::setenv("TAVRIX_SECRETS", (store / "secrets.db").c_str(), 1);
        // Comes after the variables are set and before the base set-up, so that what the base
        // reads already belongs to this test's store.
        platform::Registry::reset();
        ReadOut::SetUp();
    }
    // Runs in the reverse order of SetUp(). The folder is a member and outlives both calls.
    void TearDown() override {
        ReadOut::TearDown();
        platform::Registry::reset();
    }
    gui::test::TempFolder store;
};

TEST_F(ReadOutSettings, DigitsEditorOkCopiesCommonEntriesIntoTheSettings) {
    auto& e = Element();
    // Every language gets four entries whose numbers run from 0 to 3, with the language in the
    // names of the first and third so that a mix-up would show.
    for (size_t l = 0; l < 6; ++l)
        e.CharLists[l] = {{'0', {"p" + std::to_string(l), 0}}, {'1', {"r", 1}}, {'2', {"c" + std::to_string(l), 2}},
                          {'3', {"x", 3}}};
    const auto lists = e.CharLists;
    Drive<TZiffernDlg>([](TZiffernDlg& z) { QTest::mouseClick(z.Button2, Qt::LeftButton); });
    Open(e, [](TVorleseDlg& d) {
        QTest::mouseClick(d.ZiffernBtn, Qt::LeftButton);
        // The read-out dialog itself is cancelled, yet the settings must keep what the editor's OK
        // copied into them.
        d.reject();
    });
    // Saving and loading into a fresh object checks the stored settings and not just those in
    // memory.
    ASSERT_TRUE(SaveSDKSettings(main.Config));
    tSDKKonfig back;
    LoadSDKSettings(back);
    for (size_t l = 0; l < 6; ++l) {
        // Only the entries with numbers 2 and 3 are copied. For language 0 that is "c0" and "x",
        // while "p0" and "r" stay out; the element's own list is unchanged.
        EXPECT_EQ(back.ReadChars[l], (std::vector<tReadCharEntry>{lists[l][2], lists[l][3]})) << l;
        EXPECT_EQ(e.CharLists[l], lists[l]) << l;
    }
}

// An editor's OK stays in the element only when the read-out dialog ends with OK, inside its
// one undo entry.
TEST_F(ReadOut, TableEditsFollowTheDialogsAnswer) {
    auto& e = Element();
    const std::string before = Block(e);
    // Runs once per opening and lays its scripts and answers ready again each time, so the
    // cancelled and the accepted pass do the same edits.
    auto editAll = [this](TVorleseDlg& d) {
        Drive<TZiffernDlg>([](TZiffernDlg& z) {
            QTest::mouseClick(z.LoeschenBtn, Qt::LeftButton);  // nothing selected: nothing happens
            z.ListBox1->setCurrentRow(0);
            QTest::mouseClick(z.LoeschenBtn, Qt::LeftButton);
            QTest::mouseClick(z.Button2, Qt::LeftButton);
        });
        Drive<TZahlDlg>([](TZahlDlg& z) {
            ClickRow(z.ListBox1, 3);
            QTest::mouseClick(z.BitBtn1, Qt::LeftButton);
            QTest::mouseClick(z.Button2, Qt::LeftButton);
        });
        Drive<TBetragDlg>([](TBetragDlg& z) {
            ClickRow(z.ListBox1, 1);
            QTest::mouseClick(z.BitBtn1, Qt::LeftButton);
            QTest::mouseClick(z.Button2, Qt::LeftButton);
        });
        // The answers are used up in order: the number editor takes "drei" and the currency editor
        // "cent". The clicks below must keep that order.
        browsers.answers = {tFileRef{"drei", 0}, tFileRef{"cent", 1}};
        QTest::mouseClick(d.ZiffernBtn, Qt::LeftButton);
        QTest::mouseClick(d.DatumBtn, Qt::LeftButton);
        QTest::mouseClick(d.WaehrungButton, Qt::LeftButton);
    };
    Open(e, [&](TVorleseDlg& d) {
        editAll(d);
        // The override is in the element while the dialog is still open; cancelling has to take it
        // out again.
        EXPECT_TRUE(e.NumberWords[0].HasOverride(3));
        d.reject();
    });
    EXPECT_EQ(Block(e), before);
    EXPECT_TRUE(undo.elements.empty());

    Open(e, [&](TVorleseDlg& d) {
        editAll(d);
        ClickOk(d);
    });
    const std::string after = Block(e);
    EXPECT_NE(after.find(" 'drei' 0"), std::string::npos) << after;
    EXPECT_NE(after.find(" 'cent' 1"), std::string::npos) << after;
    // Edits from three editors must make a single undo entry, and its snapshot must lead back to
    // the state before all of them.
    ASSERT_EQ(undo.elements.size(), 1u);
    e.Assign(undo.snapshots[0].get(), false);
    EXPECT_EQ(Block(e), before);
}

// ---- Phrase editors ---------------------------------------------------------------------------

class Phrases : public ReadOut {
protected:
    void SetUp() override {
        ReadOut::SetUp();
        // One table per language, six in all. The character lists differ in the name of their
        // first entry, from "eins0" to "eins5".
        for (int l = 0; l < 6; ++l) {
            numbers.emplace_back(l);
            currencies.emplace_back(l);
            chars[static_cast<size_t>(l)] = {{'1', {"eins" + std::to_string(l), 2}}, {'2', {"zwei", 0}}};
        }
        folders = {"w\\", "wi\\", "cw\\"};
    }
    std::vector<runtime::tZahlen> numbers;
    std::vector<runtime::tCurrencies> currencies;
    tCharLists chars;
    std::vector<std::string> folders;
};

TEST_F(Phrases, ClientSizes) {
    tReadCharEntry entry;
    // The dialogs are temporaries, measured straight after construction and not shown.
    EXPECT_EQ(TZiffernDlg(ctx, chars, folders).size(), QSize(384, 418));
    EXPECT_EQ(TZifferBearbeitenDlg(ctx, entry, folders).size(), QSize(365, 152));
    EXPECT_EQ(TZahlDlg(ctx, numbers, folders).size(), QSize(309, 441));
    EXPECT_EQ(TBetragDlg(ctx, currencies, folders).size(), QSize(309, 441));
}

TEST_F(Phrases, EveryWayOutButOkRestoresTheCharacterLists) {
    // The lists are also the starting point of the next way out, so a failed restore would upset
    // the passes after it too.
    const tCharLists before = chars;
    const std::vector<std::pair<const char*, std::function<void(TZiffernDlg&)>>> ways = {
        {"Abbrechen", [](TZiffernDlg& z) { QTest::mouseClick(z.Button1, Qt::LeftButton); }},
        {"close box", [](TZiffernDlg& z) { z.close(); }},
        {"Escape", [](TZiffernDlg& z) { QTest::keyClick(&z, Qt::Key_Escape); }},
    };
    for (const auto& [what, leave] : ways) {
        TZiffernDlg z(ctx, chars, folders);
        z.show();
        // Language 0: add; language 1: change; language 2: delete.
        Drive<TZifferBearbeitenDlg>([](TZifferBearbeitenDlg& b) {
            // The same script serves the add and the change, which is why '#' is expected in both
            // language 0 and language 1.
            Type(b.Edit1, "#");
            QTest::mouseClick(b.Button3, Qt::LeftButton);
        });
        QTest::mouseClick(z.BitBtn1, Qt::LeftButton);
        z.SpracheComboBox->setCurrentIndex(1);
        ClickRow(z.ListBox1, 0);
        QTest::mouseClick(z.BitBtn2, Qt::LeftButton);
        z.SpracheComboBox->setCurrentIndex(2);
        ClickRow(z.ListBox1, 1);
        QTest::mouseClick(z.LoeschenBtn, Qt::LeftButton);
        // The editor writes straight into chars, so the edits can be seen before it closes.
        // Language 2 starts with two entries and keeps one.
        EXPECT_EQ(chars[0].back().Char, '#') << what;
        EXPECT_EQ(chars[1][0].Char, '#') << what;
        EXPECT_EQ(chars[2].size(), 1u) << what;
        leave(z);
        EXPECT_FALSE(z.isVisible()) << what;
        EXPECT_EQ(chars, before) << what;
    }
}

TEST_F(Phrases, EntryEditorCharacterField) {
    TZiffernDlg z(ctx, chars, folders);
    z.show();
    browsers.answers = {tFileRef{"raute", 2}};
    Drive<TZifferBearbeitenDlg>([](TZifferBearbeitenDlg& b) {
        EXPECT_TRUE(b.Edit1->text().isEmpty());
        QTest::mouseClick(b.Button1, Qt::LeftButton);
        EXPECT_EQ(b.VorleseLabel->text(), "raute");
        QTest::mouseClick(b.Button3, Qt::LeftButton);
    });
    QTest::mouseClick(z.BitBtn1, Qt::LeftButton);
    // An empty character field is stored as '\0' and not refused, and the new entry goes to the
    // end: two entries become three.
    EXPECT_EQ(chars[0].back(), (tReadCharEntry{'\0', {"raute", 2}}));
    EXPECT_EQ(z.ListBox1->count(), 3);

    Drive<TZifferBearbeitenDlg>([](TZifferBearbeitenDlg& b) {
        EXPECT_EQ(b.Edit1->text(), "1");
        // The field takes one character; were there two, the character would stay.
        EXPECT_EQ(b.Edit1->maxLength(), 1);
        // Lifts the limit on purpose, to reach the case of two characters that typing cannot
        // produce.
        b.Edit1->setMaxLength(2);
        b.Edit1->setText(QStringLiteral("ab"));
        QTest::mouseClick(b.Button3, Qt::LeftButton);
    });
    ClickRow(z.ListBox1, 0);
    QTest::mouseClick(z.BitBtn2, Qt::LeftButton);
    // With "ab" in the field the entry keeps its old '1' and does not take the first of the two.
    EXPECT_EQ(chars[0][0].Char, '1');
    QTest::mouseClick(z.Button2, Qt::LeftButton);
}

TEST_F(Phrases, NumberLinesAndOverrides) {
    TZahlDlg z(ctx, numbers, folders);
    z.show();
    // The number of lines depends on the language: 88 for the first, so the last index is 87, and
    // 85 for the second, with 84 as the last.
    EXPECT_EQ(z.ListBox1->count(), 88);
    EXPECT_EQ(z.ListBox1->item(87)->text(), "Sekunde: sekunde");
    z.SpracheComboBox->setCurrentIndex(1);
    EXPECT_EQ(z.ListBox1->count(), 85);
    EXPECT_EQ(z.ListBox1->item(84)->text(), "zero \"O\": zeroO_E");
    z.SpracheComboBox->setCurrentIndex(2);
    // This language has no descriptions, so each line begins directly with the separator.
    for (const QString& line : Lines(z.ListBox1)) EXPECT_TRUE(line.startsWith(": ")) << line.toStdString();
    EXPECT_EQ(z.NumberToName(5, 57), "juhlo");

    // German entry 5 overridden, then set back to its default file through the browser.
    z.SpracheComboBox->setCurrentIndex(0);
    // Kept before the override, as GetEntry() returns the overriding file afterwards.
    const tFileRef def = numbers[0].GetEntry(5);
    // Two answers for the two clicks on BitBtn1. Choosing the default file must remove the
    // override and not store one that happens to be equal.
    browsers.answers = {tFileRef{"fuenf", 0}, def};
    ClickRow(z.ListBox1, 5);
    QTest::mouseClick(z.BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(numbers[0].HasOverride(5));
    EXPECT_EQ(z.ListBox1->item(5)->text(), QString::fromUtf8("fünf: fuenf"));
    // Clicked without choosing the row again: the selection has to survive the refresh of the
    // line.
    QTest::mouseClick(z.BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(numbers[0].HasOverride(5));
    QTest::mouseClick(z.Button2, Qt::LeftButton);
}

TEST_F(Phrases, StandardThenAbbrechenOrOk) {
    numbers[0].SetEntry(1, {"eins", 0});
    numbers[1].SetEntry(2, {"two", 0});
    // The cancelled pass must come first. It puts back the override of entry 1, which the OK pass
    // then needs and removes for good.
    for (const bool ok : {false, true}) {
        TZahlDlg z(ctx, numbers, folders);
        z.show();
        QTest::mouseClick(z.BitBtn2, Qt::LeftButton);
        // The table changes at once, before the dialog is answered; only the way out decides
        // whether that lasts.
        EXPECT_FALSE(numbers[0].HasOverride(1));
        EXPECT_TRUE(numbers[1].HasOverride(2));  // only the chosen language
        QTest::mouseClick(ok ? z.Button2 : z.Button1, Qt::LeftButton);
        EXPECT_EQ(numbers[0].HasOverride(1), !ok);
        if (!ok) {
            EXPECT_EQ(numbers[0].GetEntry(1), (tFileRef{"eins", 0}));
        }
    }
}

TEST_F(Phrases, CurrencyLines) {
    TBetragDlg b(ctx, currencies, folders);
    b.show();
    for (int l = 0; l < 6; ++l) {
        b.SpracheComboBox->setCurrentIndex(l);
        EXPECT_EQ(b.ListBox1->count(), 20) << l;
    }
    b.SpracheComboBox->setCurrentIndex(0);
    EXPECT_EQ(b.ListBox1->item(1)->text(),
              QStringLiteral("Euro/Cent: ") + TElementDlg::Qs(runtime::DefaultCurrencyTable(0)[1].Name));
    // Set behind the dialog's back after it was opened. Closing must restore the state from its
    // opening, so this override has to vanish.
    currencies[0].SetEntry(1, {"cent", 1});
    b.close();
    EXPECT_FALSE(currencies[0].HasOverride(1));
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
