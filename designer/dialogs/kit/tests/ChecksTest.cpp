// One check table per dialog: the widgets are driven as a user would, validate() names the
// messages OK would show, in order.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QTableWidget>

#include "AssignDlg.h"
#include "DTMFDlg.h"
#include "DialogsTestSupport.h"
#include "ExecDlg.h"
#include "RecDlg.h"
#include "RufDlg.h"
#include "SmallDlgs.h"
#include "StartDlg.h"
#include "TextDlg.h"
#include "TextLists.h"
#include "Txplay.h"

namespace tavrix::designer::dialogs::test {
namespace {

template <class T>
struct Row {
    const char* what;
    std::function<void(T&)> edit;
    std::vector<int> ids;
};

class Checks : public DialogsTest {
protected:
    // Opens a new element of type in its real dialog, applies edit and answers validate().
    template <class T>
    tValidation Validate(int type, const std::function<void(T&)>& edit) {
        tFileElement& e = New(type, 10, 10);
        tValidation v;
        bool shown = false;
        Drive<T>([&](T& d) {
            edit(d);
            v = d.validate();
            shown = true;
        });
        EXPECT_TRUE(e.Edit(11, 11));
        EXPECT_TRUE(shown);
        return v;
    }
    template <class T>
    void RunTable(int type, const std::vector<Row<T>>& rows) {
        for (const Row<T>& r : rows) EXPECT_EQ(Validate<T>(type, r.edit).Ids(), r.ids) << r.what;
    }
};

TEST_F(Checks, Play) {
    RunTable<TPlayDlg>(1, {
        {"empty", [](auto& d) { Type(d.WaveFileEdit, ""); }, {}},
        {"list variable", [](auto& d) { Type(d.WaveFileEdit, "Liste!"); }, {}},
        {"broken", [](auto& d) { Type(d.WaveFileEdit, "\"a\" +"); }, {0}},
    });
}

TEST_F(Checks, RecordAllFields) {
    RunTable<TRecDlg>(2, {
        {"six broken",
         [](auto& d) {
             Type(d.WaveFileEdit, "\"a\" +");
             Type(d.DauerEdit, "1 +");
             Type(d.PrecutEdit, "");
             Type(d.AnsageEdit, "\"x");
             Type(d.DTMFSenseEdit, "(");
             Type(d.CommentEdit, "+");
         },
         {0, 1, 2, 3, 4, 5}},
        {"empty duration without maximum",
         [](auto& d) {
             d.DauerCheckBox->setChecked(false);
             Type(d.DauerEdit, "");
         },
         {1}},
        {"silence seconds no number", [](auto& d) { Type(d.StilleDauerEdit, "x"); }, {kBadNumber}},
        {"new element", [](auto&) {}, {}},
    });
    EXPECT_EQ(Validate<TRecDlg>(2, [](auto& d) { Type(d.StilleDauerEdit, "x"); }).Messages[0].Text,
              "Fehlerhafte Zahl: Erkennen nach soviel Sek.");
}

TEST_F(Checks, DTMFFirstFailure) {
    RunTable<TDTMFDlg>(3, {
        {"announcement and end", [](auto& d) {
             Type(d.AnsageEdit, "\"a\" +");
             Type(d.EndeEdit, "");
         }, {0}},
        {"end", [](auto& d) { Type(d.EndeEdit, ""); }, {1}},
        {"offset", [](auto& d) { Type(d.OffsetEdit, ""); }, {4}},
        {"announcement list", [](auto& d) { Type(d.AnsageEdit, "Ansagen!"); }, {}},
    });
}

TEST_F(Checks, DigitString) {
    auto with = [](const char* var, const char* maxError) {
        return [var, maxError](TKetteDlg& d) {
            Type(d.VariableEdit, var);
            Type(d.MaxfehlerEdit, maxError);
        };
    };
    RunTable<TKetteDlg>(7, {
        {"digit first", with("1abc", "3"), {0}},
        {"level suffix", with("Nummer$\\n", "3"), {}},
        {"zero tries", with("n", "0"), {2}},
        {"tries no number", with("n", "x"), {2}},
    });
}

TEST_F(Checks, Start) {
    RunTable<TStartDlg>(4, {
        {"integer variable", [](auto& d) { Type(d.IntegerEdit, "a$"); }, {1}},
        {"string variable", [](auto& d) { Type(d.StringEdit, "abc"); }, {2}},
        {"both empty", [](auto& d) {
             Type(d.IntegerEdit, "");
             Type(d.StringEdit, "");
         }, {}},
    });
}

TEST_F(Checks, AssignmentFirstFailure) {
    auto rows = [](std::vector<std::pair<const char*, const char*>> cells) {
        return [cells](TAssignDlg& d) {
            for (size_t i = 0; i < cells.size(); ++i)
                d.SetRow(static_cast<int>(i) + 1, QString::fromUtf8(cells[i].first), QString::fromUtf8(cells[i].second));
        };
    };
    RunTable<TAssignDlg>(8, {
        {"variable without expression", rows({{"n", ""}}), {1}},
        {"number as variable in row 2", rows({{"n", "1"}, {"5", "1"}}), {0}},
        {"three kinds", rows({{"a$", "\"x\""}, {"n", "1+2"}, {"L!", "0"}}), {}},
        {"string into integer", rows({{"n", "\"x\""}}), {0}},
    });
    const tValidation v = Validate<TAssignDlg>(8, rows({{"n", "1"}, {"5", "1"}}));
    ASSERT_EQ(v.Messages.size(), 1u);
    EXPECT_EQ(v.Messages[0].Text, "Fehlerhafter Ausdruck in Zeile 2");
    EXPECT_EQ(Validate<TAssignDlg>(8, rows({{"n", ""}})).Messages[0].Text, "Fehlerhafter Ausdruck.");
}

TEST_F(Checks, CompareAllFields) {
    const tValidation two = Validate<TCompareDlg>(9, [](auto& d) {
        d.SetExpression(0, QStringLiteral("1 +"));
        d.SetExpression(1, QStringLiteral("2 *"));
    });
    ASSERT_EQ(two.Ids(), (std::vector<int>{0, 0}));
    EXPECT_EQ(two.Messages[0].Text, "Fehlerhafter Ausdruck [J]:1 +");
    EXPECT_EQ(two.Messages[1].Text, "Fehlerhafter Ausdruck [1]:2 *");
    EXPECT_EQ(Validate<TCompareDlg>(9, [](auto& d) { d.SetExpression(0, {}); }).Ids(), (std::vector<int>{1}));
}

TEST_F(Checks, OutgoingCallEachFieldAlone) {
    using Field = std::function<void(TRufDlg&, const char*)>;
    auto edit = [](QLineEdit* TRufDlg::*e) {
        return Field([e](TRufDlg& d, const char* t) { Type(d.*e, t); });
    };
    auto combo = [](QComboBox* TRufDlg::*c) {
        return Field([c](TRufDlg& d, const char* t) { Type((d.*c)->lineEdit(), t); });
    };
    const std::vector<std::pair<Field, bool>> fields = {
        {edit(&TRufDlg::RufnummerEdit), true},   {edit(&TRufDlg::MSNEdit), true},
        {edit(&TRufDlg::UserUserEdit), true},    {edit(&TRufDlg::ZeitEdit), false},
        {edit(&TRufDlg::WartezeitEdit), false},  {edit(&TRufDlg::VersucheEdit), false},
        {edit(&TRufDlg::AlertTimeoutEdit), false}, {edit(&TRufDlg::TimeSlotEdit), true},
        {edit(&TRufDlg::ControllerEdit), false}, {combo(&TRufDlg::RedirReasonComboBox), false},
        {combo(&TRufDlg::RedirTypeComboBox), false},
    };
    EXPECT_EQ(Validate<TRufDlg>(10, [](auto&) {}).Ids(), std::vector<int>{});
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& set = fields[i].first;  // no structured binding: the lambda uses them (clang 14)
        const bool isString = fields[i].second;
        EXPECT_EQ(Validate<TRufDlg>(10, [&](TRufDlg& d) { set(d, isString ? "\"a\" +" : "1 +"); }).Ids(),
                  std::vector<int>{static_cast<int>(i)})
            << "field " << i;
    }
    // The kind of call exempts nothing.
    EXPECT_EQ(Validate<TRufDlg>(10, [](TRufDlg& d) {
                  d.ComboBox1->setCurrentIndex(1);
                  Type(d.ZeitEdit, "");
              }).Ids(),
              std::vector<int>{3});
}

TEST_F(Checks, ProjectCallTextAndProgram) {
    EXPECT_EQ(Validate<TProjektAufrufDlg>(26, [](auto& d) {
                  Type(d.paramstredit, "");
                  Type(d.paramintedit, "");
              }).Ids(),
              (std::vector<int>{0, 1, 2}));
    RunTable<TTextDlg>(15, {
        {"only line 3", [](auto& d) {
             for (QLineEdit* e : d.Ausdruck) Type(e, "");
             Type(d.Ausdruck[2], "\"x\"");
         }, {}},
        {"line 2 and file", [](auto& d) {
             Type(d.Ausdruck[1], "\"x");
             Type(d.DateiEdit, "+");
         }, {1, 5}},
    });
    RunTable<TExecDlg>(14, {{"empty", [](auto& d) { Type(d.AusdruckEdit, ""); }, {0}}});
}

TEST_F(Checks, UnstorableCharactersAreRefusedWithTheFrameworkText) {
    const tValidation v = Validate<TPlayDlg>(1, [](auto& d) { Type(d.BezeichnerEdit, "Ł"); });
    ASSERT_EQ(v.Ids(), std::vector<int>{kUnstorable});
    EXPECT_EQ(v.Messages[0].Text, "Nicht speicherbare Zeichen: Elementname");
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test

namespace tavrix::designer::dialogs::test {
namespace {

TEST(DialogTexts, EveryListLoads) {
    gui::test::App();
    EXPECT_TRUE(gui::BrokenTextLists().isEmpty()) << gui::BrokenTextLists().join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(FrameworkText(kBadNumber, "Port"), "Fehlerhafte Zahl: Port");
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
