// The DLL call dialog: its checks, and how described functions preset the rows.
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

#include "DLLDescriptions.h"
#include "DialogsTestSupport.h"
#include "Txdll.h"
#include "txelemenDLL.h"

namespace tavrix::designer::dialogs::test {
namespace {

// Drives the dialog against a fixed set of described DLLs that the fixture installs before each
// test and frees afterwards. A test creates an element, hands Drive() a function that works on the
// dialog, and then calls Edit(), during which that function runs. Expectations on the dialog stand
// inside the function; those on the stored element or the shown messages follow Edit(). "frei.dll"
// is not among the descriptions and gives a dialog without presets.
constexpr int kDLL = 22;

// Fills the leading parameter slots only, and the rest keep the object's initial values. For F1,
// kinds {9, 0} and sizes {"256", "0"} describe two parameters.
tDLLFunktionObj Function(const std::string& name, std::vector<int> kinds, std::vector<std::string> sizes, int result,
                         bool thread) {
    tDLLFunktionObj f;
    f.Name = name;
    f.Description = name + " tut etwas";
    for (std::size_t i = 0; i < kinds.size(); ++i) f.ParamKinds[i] = kinds[i];
    for (std::size_t i = 0; i < sizes.size(); ++i) f.ParamSizes[i] = sizes[i];
    f.ResultKind = result;
    f.InThread = thread;
    return f;
}

class DLLDlg : public DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        // "same.dll" appears twice, at 0 and 2, with different functions, so that choosing between
        // entries of equal name can be tested. tools.dll at 1 has one function with a size and one
        // without.
        DLLDescriptions() = {
            {"same.dll", "erste", {Function("A", {0}, {}, -1, false)}},
            {"tools.dll", "Werkzeuge",
             {Function("F1", {9, 0}, {"256", "0"}, 0, true), Function("F2", {2}, {}, 1, true)}},
            {"same.dll", "zweite", {Function("B", {0}, {}, -1, false)}},
        };
    }
    void TearDown() override {
        // The descriptions live outside the fixture object, so they would otherwise carry over
        // into the next test.
        FreeDLLDescriptions();
        DialogsTest::TearDown();
    }
    tDLLElement& Element(const std::string& dll, const std::string& function) {
        auto& e = New<tDLLElement>(kDLL, 10, 10);
        e.DLLName = dll;
        e.FunctionName = function;
        return e;
    }
    // Applies one edit to an otherwise acceptable element and returns what validate() finds,
    // without pressing "Ok" and so without message boxes.
    tValidation Validate(const std::function<void(TDLLDlg&)>& edit) {
        auto& e = Element("frei.dll", "f");
        tValidation v;
        Drive<TDLLDlg>([&](TDLLDlg& d) {
            edit(d);
            // Runs before validate(), so that text left in disabled fields is not judged.
            d.EmptyDisabledFields();
            v = d.validate();
        });
        e.Edit(11, 11);
        return v;
    }
};

// "Typ" stands above the parameter kinds and above the result kind.
TEST_F(DLLDlg, TheKindColumnsAreHeadedTyp) {
    auto& e = Element("frei.dll", "f");
    // Expectations inside the function count for nothing if the dialog never opens; the flag turns
    // that case into a failure.
    bool ran = false;
    Drive<TDLLDlg>([&](TDLLDlg& d) {
        ran = true;
        d.show();
        // Positions can be compared only once the dialog is shown and its layout has been carried
        // out.
        QApplication::processEvents();
        auto headed = [&](QWidget* box) {
            // Box and labels may sit in different parent widgets, so both are converted to dialog
            // coordinates before comparing.
            const QRect b(box->mapTo(&d, QPoint(0, 0)), box->size());
            for (QLabel* l : d.findChildren<QLabel*>()) {
                if (l->text() != QStringLiteral("Typ") || !l->isVisibleTo(&d)) continue;
                const QRect r(l->mapTo(&d, QPoint(0, 0)), l->size());
                // A heading overlaps the box horizontally and ends above it by less than 40
                // pixels. With the box top at 100, a label bottom of 80 counts (gap 20) and one of
                // 60 does not (gap 40).
                if (r.left() < b.right() && r.right() > b.left() && r.bottom() <= b.top() && b.top() - r.bottom() < 40)
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(headed(d.ParamComboBoxes[0]));
        EXPECT_TRUE(headed(d.RueckComboBox));
    });
    e.Edit(11, 11);
    EXPECT_TRUE(ran);
}

TEST_F(DLLDlg, Checks) {
    // n counts from 1 as in the messages, the widget arrays from 0: param(d, 2, 1, "a$") sets the
    // second row to kind 1.
    auto param = [](TDLLDlg& d, int n, int kind, const char* text) {
        d.ParamComboBoxes[n - 1]->setCurrentIndex(kind);
        d.ParamEdits[n - 1]->setText(QString::fromUtf8(text));
    };
    // ids are the findings expected, in order; an empty list means the input passes. The first two
    // rows also clear the error expression, yet expect no 39, so a missing DLL or function is
    // reported alone. The last row shows that faulty parameters, in contrast, are all reported.
    const struct {
        const char* what;
        std::function<void(TDLLDlg&)> edit;
        std::vector<int> ids;
    } rows[] = {
        {"no dll", [](auto& d) { d.NameComboBox->setEditText(""); d.FehlerEdit->setText(""); }, {0}},
        {"no function", [](auto& d) { d.FunktionComboBox->setEditText(""); d.FehlerEdit->setText(""); }, {1}},
        {"no error expression", [](auto& d) { d.FehlerEdit->setText(""); }, {39}},
        {"integer variable", [&](auto& d) { param(d, 2, 1, "a$"); }, {7}},
        {"list value", [&](auto& d) { param(d, 3, 6, "x"); }, {45}},
        {"list with level suffix", [&](auto& d) { param(d, 3, 7, "L!\\n"); }, {}},
        {"size", [&](auto& d) { param(d, 1, 9, "s$"); d.SizeEdits[0]->setText("1 +"); }, {51}},
        {"int64 result", [](auto& d) { d.RueckComboBox->setCurrentIndex(6); d.RueckEdit->setText("s$"); }, {42}},
        {"list result", [](auto& d) { d.RueckComboBox->setCurrentIndex(3); d.RueckEdit->setText("s$"); }, {41}},
        {"result of no kind", [](auto& d) { d.RueckComboBox->setCurrentIndex(-1); d.RueckEdit->setText("L!"); }, {34}},
        {"two parameters", [&](auto& d) { param(d, 1, 0, "1 +"); param(d, 2, 2, "\"a\" +"); }, {2, 8}},
    };
    // The row's name is printed on failure, since the line number is the same for all rows.
    for (const auto& r : rows) EXPECT_EQ(Validate(r.edit).Ids(), r.ids) << r.what;
}

TEST_F(DLLDlg, TwoBrokenParametersShowTwoBoxes) {
    auto& e = Element("frei.dll", "f");
    Drive<TDLLDlg>([](TDLLDlg& d) {
        d.ParamComboBoxes[0]->setCurrentIndex(1);
        d.ParamEdits[0]->setText("a$");
        d.ParamComboBoxes[1]->setCurrentIndex(3);
        d.ParamEdits[1]->setText("a");
        ClickOk(d);
        // The result is still 0, so the failed checks kept "Ok" from accepting the dialog.
        EXPECT_EQ(d.result(), 0);
    });
    e.Edit(11, 11);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"1. Parameter ist keine Integer-Variable", "2. Parameter ist keine String-Variable"}));
}

TEST_F(DLLDlg, OpeningTakesDescribedSizesAndKeepsTheThreadFlag) {
    auto& e = Element("tools.dll", "F1");
    // F1 is described with the thread flag set; the opposite value here shows which of the two
    // wins on opening.
    e.ThreadExecute = false;
    e.ParamSizes = {"0", "12", "0", "0", "0", "0", "0", "0"};
    Drive<TDLLDlg>([](TDLLDlg& d) {
        EXPECT_EQ(d.SelectedDll(), 1);
        EXPECT_EQ(d.SelectedFunction(), 0);
        EXPECT_EQ(d.BeschreibungLabel->text(), QStringLiteral("Werkzeuge"));
        // The described 256 replaces the element's "0", while the second row keeps its own "12"
        // although "0" is described. That row has kind 0, which takes no size, so its size field
        // is disabled.
        EXPECT_EQ(d.SizeEdits[0]->text(), QStringLiteral("256"));
        EXPECT_EQ(d.SizeEdits[1]->text(), QStringLiteral("12"));
        EXPECT_TRUE(d.SizeEdits[0]->isEnabled());
        EXPECT_FALSE(d.SizeEdits[1]->isEnabled());
        EXPECT_FALSE(d.ParamEdits[2]->isEnabled());
        EXPECT_FALSE(d.ThreadCheckBox->isChecked());
        // Choosing a function, unlike opening, takes over the described flag. F2 has a single
        // parameter of kind 2, so the second row becomes disabled.
        d.FunktionComboBoxSelect(1);
        EXPECT_TRUE(d.ThreadCheckBox->isChecked());
        EXPECT_EQ(d.ParamComboBoxes[0]->currentIndex(), 2);
        EXPECT_FALSE(d.ParamEdits[1]->isEnabled());
    });
    e.Edit(11, 11);
}

TEST_F(DLLDlg, TypingAFreeFunctionEnablesEveryRow) {
    auto& e = Element("tools.dll", "F1");
    Drive<TDLLDlg>([this](TDLLDlg& d) {
        // One more character turns "F1" into "F1x", which no description knows: the selection
        // becomes -1 and the presets give way to free input in all rows.
        QTest::keyClicks(d.FunktionComboBox->lineEdit(), "x");
        EXPECT_EQ(d.SelectedFunction(), -1);
        EXPECT_EQ(d.FunktionComboBox->currentText(), QStringLiteral("F1x"));
        for (int n = 0; n < TDLLDlg::kParams; ++n) {
            EXPECT_TRUE(d.ParamEdits[n]->isEnabled()) << n;
            EXPECT_EQ(d.ParamComboBoxes[n]->currentIndex(), 0) << n;
            EXPECT_TRUE(d.BLabels[n]->text().isEmpty());
        }
        EXPECT_TRUE(d.RueckEdit->isEnabled());
        EXPECT_EQ(d.RLabel->text(), TElementDlg::Qs(d.Text(38)));
        for (int kind = 0; kind < 14; ++kind) {
            // Only kinds 9 and 11 use a size; the loop goes through all 14 so that a field enabled
            // for another kind is noticed.
            d.ParamComboBoxes[0]->setCurrentIndex(kind);
            EXPECT_EQ(d.SizeEdits[0]->isEnabled(), kind == 9 || kind == 11) << kind;
        }
        (void)this;
    });
    e.Edit(11, 11);
}

TEST_F(DLLDlg, DisabledParametersAreEmptiedOnOk) {
    auto& e = Element("tools.dll", "F1");
    // F1 describes two parameters, so index 5 lies in a disabled row and its old text must not
    // survive "Ok".
    e.Params[5] = "\"alt\"";
    Drive<TDLLDlg>([](TDLLDlg& d) {
        EXPECT_FALSE(d.ParamEdits[5]->isEnabled());
        ClickOk(d);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    e.Edit(11, 11);
    EXPECT_EQ(e.Params[5], "");
    EXPECT_EQ(e.FunctionName, "F1");
}

TEST_F(DLLDlg, TheLastEntryOfANameIsSelected) {
    // Function B belongs to the entry at 2; the entry at 0 has the same DLL name but only A. The
    // description label confirms which of them was taken.
    auto& e = Element("same.dll", "B");
    Drive<TDLLDlg>([](TDLLDlg& d) {
        EXPECT_EQ(d.NameComboBox->count(), 3);
        EXPECT_EQ(d.SelectedDll(), 2);
        EXPECT_EQ(d.BeschreibungLabel->text(), QStringLiteral("zweite"));
    });
    e.Edit(11, 11);
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
