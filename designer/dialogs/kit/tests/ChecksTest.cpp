// One check table per dialog: the widgets are driven as a user would, validate() names the
// messages OK would show, in order.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QTableWidget>

#include <limits>

#include "AssignDlg.h"
#include "DTMFDlg.h"
#include "ElementRanges.h"
#include "MailDlg.h"
#include "DialogsTestSupport.h"
#include "ExecDlg.h"
#include "RecDlg.h"
#include "RufDlg.h"
#include "SmallDlgs.h"
#include "StartDlg.h"
#include "TextDlg.h"
#include "TextLists.h"
#include "Txfax.h"
#include "Txpaging.h"
#include "Txplay.h"
#include "VermittelnDlg.h"
#include "txereignis.h"
#include "txn4h.h"

namespace tavrix::designer::dialogs::test {
namespace {

// Puts values into the dialogs' fields and compares the ids and texts that validate() answers. A
// table row pairs a user step with the ids expected from it, in order; RunTable hands each row to
// Validate, which opens the real dialog on a new element, runs the step and brings the result out.
// Field wraps the same path for a single edit, with an optional preparation such as choosing an
// action. Nothing is confirmed with OK, so the tests judge the answer of validate() and not stored
// values.
template <class T>
struct Row {
    const char* what;
    std::function<void(T&)> edit;
    std::vector<int> ids;
};

// The action chosen as the user chooses it: the list's item, then its handler.
template <class T>
std::function<void(T&)> Pick(int action) {
    // The step is returned and not run, so it can be given to Field or to a range row as the
    // preparation that precedes typing.
    return [action](T& d) {
        d.AktionComboBox->setCurrentIndex(action);
        d.AktionComboBoxClick(action);
    };
}

class Checks : public DialogsTest {
protected:
    // Opens a new element of type in its real dialog, applies edit and answers validate().
    template <class T>
    tValidation Validate(int type, const std::function<void(T&)>& edit) {
        // A fresh element for each call keeps one row's input from reaching the next and lets the
        // expected ids assume a new element's defaults.
        tFileElement& e = New(type, 10, 10);
        tValidation v;
        bool shown = false;
        Drive<T>([&](T& d) {
            edit(d);
            // The answer is taken while the dialog is open and after the edits, then copied to the
            // outer variable because the dialog is gone once Edit returns.
            v = d.validate();
            shown = true;
        });
        EXPECT_TRUE(e.Edit(11, 11));
        EXPECT_TRUE(shown);
        return v;
    }
    // The dialog of type with value typed into one of its edits.
    template <class T, class Member>
    std::function<tValidation()> Field(Member edit, int type, const char* value,
                                       std::function<void(T&)> prepare = {}) {
        // Nothing opens until the returned function is called. It keeps the fixture's address and
        // the bare text pointer, so it has to be called within the test and value has to outlive
        // it, as a string literal does.
        return [this, edit, type, value, prepare] {
            return Validate<T>(type, [edit, value, prepare](T& d) {
                // Preparation comes before typing because it may choose the action that the edit
                // belongs to. An empty function is skipped, since calling it would throw.
                if (prepare) prepare(d);
                Type(d.*edit, value);
            });
        };
    }
    template <class T>
    void RunTable(int type, const std::vector<Row<T>>& rows) {
        // Ids are compared as a whole list, so a missing, an extra or a reordered message fails
        // the row that r.what names.
        for (const Row<T>& r : rows) EXPECT_EQ(Validate<T>(type, r.edit).Ids(), r.ids) << r.what;
    }
};

TEST_F(Checks, Play) {
    // An empty file passes, and so does a list variable; a dangling operator is refused.
    RunTable<TPlayDlg>(1, {
        {"empty", [](auto& d) { Type(d.WaveFileEdit, ""); }, {}},
        {"list variable", [](auto& d) { Type(d.WaveFileEdit, "Liste!"); }, {}},
        {"broken", [](auto& d) { Type(d.WaveFileEdit, "\"a\" +"); }, {0}},
    });
}

TEST_F(Checks, RecordAllFields) {
    // This dialog reports all its broken fields together, each under its own id, where the menu
    // dialog below stops at the first.
    RunTable<TRecDlg>(2, {
        {"six broken",
         [](auto& d) {
             // The six inputs are broken in different ways: a dangling operator, an empty field,
             // an unclosed string, an open bracket and a lone sign.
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
             // Clearing the maximum box does not excuse an empty duration; it is still reported
             // under id 1.
             d.DauerCheckBox->setChecked(false);
             Type(d.DauerEdit, "");
         },
         {1}},
        {"silence seconds no number", [](auto& d) { Type(d.StilleDauerEdit, "x"); }, {kBadNumber}},
        {"new element", [](auto&) {}, {}},
    });
    // The message for a malformed number is built from a fixed text and the field's caption, so
    // the user can tell which field is meant.
    EXPECT_EQ(Validate<TRecDlg>(2, [](auto& d) { Type(d.StilleDauerEdit, "x"); }).Messages[0].Text,
              "Fehlerhafte Zahl: Erkennen nach soviel Sek.");
}

TEST_F(Checks, DTMFFirstFailure) {
    RunTable<TDTMFDlg>(3, {
        {"announcement and end", [](auto& d) {
             // Both fields are broken, yet only id 0 is expected, since checking ends at the first
             // failure. The next row breaks the end time alone and gets id 1.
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
        // The returned step holds the two pointers and not copies of the text, which is enough
        // because the rows pass string literals.
        return [var, maxError](TKetteDlg& d) {
            Type(d.VariableEdit, var);
            Type(d.MaxfehlerEdit, maxError);
        };
    };
    // Zero tries and a text that is no number share id 2, and a variable may carry a backslash
    // suffix after its type sign.
    RunTable<TKetteDlg>(7, {
        {"digit first", with("1abc", "3"), {0}},
        {"level suffix", with("Nummer$\\n", "3"), {}},
        {"zero tries", with("n", "0"), {2}},
        {"tries no number", with("n", "x"), {2}},
    });
}

TEST_F(Checks, Start) {
    // The type sign decides: a$ is a string variable and is refused as integer, abc lacks the sign
    // and is refused as string. Leaving both fields empty is accepted.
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
    // Turns a list of variable and expression pairs into a step that fills the table. The first
    // pair goes to row 1, not row 0.
    auto rows = [](std::vector<std::pair<const char*, const char*>> cells) {
        return [cells](TAssignDlg& d) {
            for (size_t i = 0; i < cells.size(); ++i)
                d.SetRow(static_cast<int>(i) + 1, QString::fromUtf8(cells[i].first), QString::fromUtf8(cells[i].second));
        };
    };
    // A missing expression has its own id, 1. A bad variable name and an expression of the wrong
    // kind, such as a string for an integer, share id 0.
    RunTable<TAssignDlg>(8, {
        {"variable without expression", rows({{"n", ""}}), {1}},
        {"number as variable in row 2", rows({{"n", "1"}, {"5", "1"}}), {0}},
        {"three kinds", rows({{"a$", "\"x\""}, {"n", "1+2"}, {"L!", "0"}}), {}},
        {"string into integer", rows({{"n", "\"x\""}}), {0}},
    });
    // Ids cannot tell which row failed, so the texts are checked too: a faulty row is named by its
    // number, counted from 1, while a missing expression is reported without one.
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
    // Both faults have the same id, so only the texts separate them: each gives a field's label in
    // brackets and then repeats the expression. The size is asserted before the two messages are
    // indexed.
    ASSERT_EQ(two.Ids(), (std::vector<int>{0, 0}));
    EXPECT_EQ(two.Messages[0].Text, "Fehlerhafter Ausdruck [J]:1 +");
    EXPECT_EQ(two.Messages[1].Text, "Fehlerhafter Ausdruck [1]:2 *");
    // An empty first expression is a different fault from a broken one and comes back with id 1.
    EXPECT_EQ(Validate<TCompareDlg>(9, [](auto& d) { d.SetExpression(0, {}); }).Ids(), (std::vector<int>{1}));
}

TEST_F(Checks, OutgoingCallEachFieldAlone) {
    using Field = std::function<void(TRufDlg&, const char*)>;
    // These two helpers turn a member pointer into one common function type, so plain edits and
    // the line edits inside combo boxes fit into the same table.
    auto edit = [](QLineEdit* TRufDlg::*e) {
        return Field([e](TRufDlg& d, const char* t) { Type(d.*e, t); });
    };
    auto combo = [](QComboBox* TRufDlg::*c) {
        return Field([c](TRufDlg& d, const char* t) { Type((d.*c)->lineEdit(), t); });
    };
    // The position in this list is also the expected id: entry 3, the time edit, has to answer
    // {3}. Reordering the entries breaks the test. The flag says whether the field holds a string
    // or a number.
    const std::vector<std::pair<Field, bool>> fields = {
        {edit(&TRufDlg::RufnummerEdit), true},   {edit(&TRufDlg::MSNEdit), true},
        {edit(&TRufDlg::UserUserEdit), true},    {edit(&TRufDlg::ZeitEdit), false},
        {edit(&TRufDlg::WartezeitEdit), false},  {edit(&TRufDlg::VersucheEdit), false},
        {edit(&TRufDlg::AlertTimeoutEdit), false}, {edit(&TRufDlg::TimeSlotEdit), true},
        {edit(&TRufDlg::ControllerEdit), false}, {combo(&TRufDlg::RedirReasonComboBox), false},
        {combo(&TRufDlg::RedirTypeComboBox), false},
    };
    // A new element passes with no message at all. Without this the single id expected in the loop
    // could not be put down to the one broken field.
    EXPECT_EQ(Validate<TRufDlg>(10, [](auto&) {}).Ids(), std::vector<int>{});
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& set = fields[i].first;  // no structured binding: the lambda uses them (clang 14)
        const bool isString = fields[i].second;
        // The broken text suits the field's kind, so it is refused for its missing operand and not
        // for being a string where a number belongs.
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

// A value the service refuses in every call is refused with the service's own text; an
// expression with a variable is left to the run, as only the call knows its value.
TEST_F(Checks, ValuesOutsideTheServicesRangeAreRefusedWithItsText) {
    struct Row {
        std::function<tValidation()> validate;
        std::string text;  // empty: passes
    };
    // The digit string dialog needs a variable name before its other fields can be judged alone.
    const std::function<void(TKetteDlg&)> named = [](TKetteDlg& d) { Type(d.VariableEdit, "n"); };
    // The pieces are separated because a hex escape runs on through following hex digits, and b
    // and e are such digits.
    const std::string timeout = "Zeit\xFC" "berschreitung muss gr\xF6\xDF" "er als 0 sein";
    const std::string ringing = "Rufzeit muss gr\xF6\xDF" "er als 0 sein";
    // Constant expressions are worked out first: 3-4 gives -1 and is refused. -4294967295 has low
    // 32 bits of 1, which would pass, but the whole value is negative and is refused; 2147483648
    // passes because it is positive as a whole. A minimum of 3 clashes with a new element's
    // maximum, while a minimum given as a variable cannot be compared and passes.
    const std::vector<Row> rows = {
        {Field<TRufDlg>(&TRufDlg::ZeitEdit, 10, "0"), timeout},
        {Field<TRufDlg>(&TRufDlg::ZeitEdit, 10, "3-4"), timeout},
        {Field<TRufDlg>(&TRufDlg::WartezeitEdit, 10, "-1"), "Wartezeit darf nicht negativ sein"},
        {Field<TRufDlg>(&TRufDlg::VersucheEdit, 10, "-2"), "Anzahl der Wahlversuche darf nicht negativ sein"},
        {Field<TRufDlg>(&TRufDlg::AlertTimeoutEdit, 10, "0"), ringing},
        {Field<TRufDlg>(&TRufDlg::ZeitEdit, 10, "zeit - 100"), ""},
        {Field<TRufDlg>(&TRufDlg::WartezeitEdit, 10, "0"), ""},
        {Field<TRufDlg>(&TRufDlg::ZeitEdit, 10, "-4294967295"), timeout},
        {Field<TRufDlg>(&TRufDlg::ZeitEdit, 10, "2147483648"), ""},
        {Field<TSMTPDlg>(&TSMTPDlg::prioedit, 36, "5", Pick<TSMTPDlg>(2)), "Priorit\xE4t muss zwischen -2 und 2 liegen"},
        {Field<TEreignisDlg>(&TEreignisDlg::settimertimeedit, 35, "0", Pick<TEreignisDlg>(5)),
         "Laufzeit muss gr\xF6\xDF" "er als 0 sein"},
        {Field<TFaxSendenDlg>(&TFaxSendenDlg::ZeitEdit, 11, "0"), timeout},
        {Field<TFaxSendenDlg>(&TFaxSendenDlg::AlertTimeoutEdit, 11, "-3"), ringing},
        {Field<TPagingDlg>(&TPagingDlg::VersuchsdauerEdit, 23, "0"), ringing},
        {Field<TPagingDlg>(&TPagingDlg::WartezeitEdit, 23, "-1"), "Wartezeit darf nicht negativ sein"},
        {Field<TVermittelnDlg>(&TVermittelnDlg::ZeitEdit, 19, "0"), "Rufzeit muss mindestens 1 sein"},
        {Field<TVermittelnDlg>(&TVermittelnDlg::VersucheEdit, 19, "-1"),
         "Anzahl der Durchg\xE4nge darf nicht negativ sein"},
        {Field<TRecDlg>(&TRecDlg::DTMFSenseEdit, 2, "101"), "Empfindlichkeit muss zwischen 0 und 100 liegen"},
        {Field<TDTMFDlg>(&TDTMFDlg::DTMFSenseEdit, 3, "101"), "Erkennungsart muss zwischen 0 und 100 liegen"},
        {Field<TDTMFDlg>(&TDTMFDlg::EndeEdit, 3, "-1"), "Endezeit darf nicht negativ sein"},
        {Field<TDTMFDlg>(&TDTMFDlg::DTMFSenseEdit, 3, "100"), ""},
        {Field<TKetteDlg>(&TKetteDlg::DTMFSenseEdit, 7, "-1", named), "Erkennungsart muss zwischen 0 und 100 liegen"},
        {Field<TKetteDlg>(&TKetteDlg::MinEdit, 7, "-1", named), "Mindestanzahl darf nicht negativ sein"},
        {Field<TKetteDlg>(&TKetteDlg::MaxEdit, 7, "x +", named), "Fehler im Ausdruck der H\xF6" "chstanzahl"},
        {Field<TKetteDlg>(&TKetteDlg::EndeEdit, 7, "-10", named), "Endezeit darf nicht negativ sein"},
        {Field<TKetteDlg>(&TKetteDlg::MinEdit, 7, "3", named), "H\xF6" "chstanzahl ist kleiner als die Mindestanzahl"},
        {Field<TKetteDlg>(&TKetteDlg::MinEdit, 7, "wenigstens", named), ""},
        {Field<TN4HDlg>(&TN4HDlg::Byte1Edit, 39, "256"), "Erster Bytewert muss zwischen 0 und 255 liegen"},
        {Field<TN4HDlg>(&TN4HDlg::Word2Edit, 39, "65535"), ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const tValidation v = rows[i].validate();
        // An empty text asks only that no range message appears, since a new element may still
        // have other complaints. Rows with a text are stricter and demand exactly one message.
        if (rows[i].text.empty()) {  // other fields of a new element may be refused on their own
            for (const tDlgMessage& m : v.Messages) EXPECT_NE(m.Id, kRangeText) << "row " << i << ": " << m.Text;
            continue;
        }
        ASSERT_EQ(v.Messages.size(), 1u) << "row " << i;
        EXPECT_EQ(v.Messages[0].Id, kRangeText) << "row " << i;
        EXPECT_EQ(v.Messages[0].Text, rows[i].text) << "row " << i;
    }
    // A broken expression keeps the dialog's own text.
    EXPECT_EQ(Validate<TRufDlg>(10, [](TRufDlg& d) { Type(d.ZeitEdit, "1 +"); }).Ids(), std::vector<int>{3});
}

// Every range field of every dialog against the service's own table, both ways: at the edges
// of the range, one past them, and at values whose low 32 bits lie inside while the whole
// value lies outside (or the reverse), for the fields the service compares whole.
TEST_F(Checks, EveryRangeFieldRefusesExactlyWhatTheServiceRefuses) {
    namespace r = runtime::ranges;
    using Make = std::function<tValidation(const std::string&)>;
    const auto named = [](TKetteDlg& d) { Type(d.VariableEdit, "n"); };
    struct Row {
        const char* what;
        // The limits are referred to and not copied as numbers, so the test follows the service's
        // table when a limit changes there.
        const r::tElementRange& range;
        Make validate;
    };
// A macro is used because each row names another dialog class and another member. The preparation
// is copied into the function, which runs after the row has been built; the inner lambda may use
// references because Validate finishes before v goes away.
#define TX_FIELD(Dlg, edit, type, prep)                                                            \
    Make([this, prep](const std::string& v) {                                                     \
        return Validate<Dlg>(type, [&](Dlg& d) {                                                  \
            prep(d);                                                                              \
            Type(d.edit, v.c_str());                                                              \
        });                                                                                       \
    })
    const auto none = [](auto&) {};
    const auto blinking = [](TN4HDlg& d) {  // the edit takes input once blinking is chosen
        // A click toggles, so it is made only while the box is clear; otherwise it would switch
        // blinking off again and disable the edit.
        if (!d.BlinkCheckBox->isChecked()) d.BlinkCheckBox->click();
    };
    // Priority and timer seconds belong to particular actions, so the matching action has to be
    // chosen before the value is typed and checked.
    const auto send = Pick<TSMTPDlg>(2);
    const auto timer = Pick<TEreignisDlg>(5);
    const std::vector<Row> rows = {
        {"call time", r::CallTimeout, TX_FIELD(TRufDlg, ZeitEdit, 10, none)},
        {"call ringing", r::CallAlertTimeout, TX_FIELD(TRufDlg, AlertTimeoutEdit, 10, none)},
        {"call wait", r::CallWait, TX_FIELD(TRufDlg, WartezeitEdit, 10, none)},
        {"call attempts", r::CallAttempts, TX_FIELD(TRufDlg, VersucheEdit, 10, none)},
        {"fax time", r::FaxTimeout, TX_FIELD(TFaxSendenDlg, ZeitEdit, 11, none)},
        {"fax ringing", r::FaxAlertTimeout, TX_FIELD(TFaxSendenDlg, AlertTimeoutEdit, 11, none)},
        {"fax wait", r::FaxWait, TX_FIELD(TFaxSendenDlg, WartezeitEdit, 11, none)},
        {"fax attempts", r::FaxAttempts, TX_FIELD(TFaxSendenDlg, VersucheEdit, 11, none)},
        {"paging time", r::PagingAttemptTime, TX_FIELD(TPagingDlg, VersuchsdauerEdit, 23, none)},
        {"paging ringing", r::PagingAlertTimeout, TX_FIELD(TPagingDlg, AlertTimeoutEdit, 23, none)},
        {"paging wait", r::PagingWait, TX_FIELD(TPagingDlg, WartezeitEdit, 23, none)},
        {"paging attempts", r::PagingAttempts, TX_FIELD(TPagingDlg, VersucheEdit, 23, none)},
        {"transfer ringing", r::TransferRinging, TX_FIELD(TVermittelnDlg, ZeitEdit, 19, none)},
        {"transfer alert", r::TransferAlertTimeout, TX_FIELD(TVermittelnDlg, AlertTimeoutEdit, 19, none)},
        {"transfer pause", r::TransferPause, TX_FIELD(TVermittelnDlg, WartezeitEdit, 19, none)},
        {"transfer passes", r::TransferPasses, TX_FIELD(TVermittelnDlg, VersucheEdit, 19, none)},
        {"record sense", r::RecordSense, TX_FIELD(TRecDlg, DTMFSenseEdit, 2, none)},
        {"menu end", r::DtmfEndTime, TX_FIELD(TDTMFDlg, EndeEdit, 3, none)},
        {"menu errors", r::DtmfMaxErrors, TX_FIELD(TDTMFDlg, MaxfehlerEdit, 3, none)},
        {"menu detection", r::DtmfDetectMode, TX_FIELD(TDTMFDlg, DTMFSenseEdit, 3, none)},
        {"string detection", r::StringDetectMode, TX_FIELD(TKetteDlg, DTMFSenseEdit, 7, named)},
        {"string end", r::StringEndTime, TX_FIELD(TKetteDlg, EndeEdit, 7, named)},
        {"string maximum", r::StringMaxCount, TX_FIELD(TKetteDlg, MaxEdit, 7, named)},
        {"bus byte 1", r::BusByte1, TX_FIELD(TN4HDlg, Byte1Edit, 39, none)},
        {"bus word 1", r::BusWord1, TX_FIELD(TN4HDlg, Word1Edit, 39, none)},
        {"bus byte 2", r::BusByte2, TX_FIELD(TN4HDlg, Byte2Edit, 39, none)},
        {"bus word 2", r::BusWord2, TX_FIELD(TN4HDlg, Word2Edit, 39, none)},
        {"bus blink", r::BusBlink, TX_FIELD(TN4HDlg, BlinkEdit, 39, blinking)},
        {"mail priority", r::MailPrio, TX_FIELD(TSMTPDlg, prioedit, 36, send)},
        {"timer seconds", r::EventTimerSeconds, TX_FIELD(TEreignisDlg, settimertimeedit, 35, timer)},
    };
#undef TX_FIELD
    constexpr int64_t k32 = int64_t{1} << 32;
    for (const Row& row : rows) {
        const r::tElementRange& range = row.range;
        // k32 + Low has the low 32 bits of Low, and -k32 those of 0. For a range from 0 to 100,
        // 4294967296 would look like 0 if it were cut to 32 bits and must still be refused. Values
        // that occur twice, such as a Low of 0, do no harm.
        std::vector<int64_t> values = {range.Low, range.Low - 1, -1, 0, 1, 5, 101, 2147483648, -4294967295,
                                       k32 + range.Low, k32 - 1, -k32};
        // A range without an upper limit ends at the largest 64-bit number, and adding one to that
        // would overflow, which is undefined for signed integers.
        if (range.High < std::numeric_limits<int64_t>::max()) values.push_back(range.High + 1);
        values.push_back(range.High);
        for (const int64_t value : values) {
            const std::string typed = std::to_string(value);
            // Many values run through the same lines, so a failure has to carry the field and the
            // number that caused it.
            SCOPED_TRACE(std::string(row.what) + " = " + typed);
            const tValidation v = row.validate(typed);
            // Other fields of a new element may be refused on their own, with their own texts.
            size_t refusals = 0;
            // Id and text must both match this field's range, so a refusal of some other field is
            // not counted.
            for (const tDlgMessage& m : v.Messages)
                if (m.Id == kRangeText && m.Text == ServiceText(range.Text)) ++refusals;
            // Works in both directions: a value inside the range must bring no refusal and one
            // outside exactly one. With a byte from 0 to 255, 255 expects 0 and 256 expects 1.
            EXPECT_EQ(refusals, range.Holds(value) ? 0u : 1u);
        }
    }
}

TEST_F(Checks, ProjectCallTextAndProgram) {
    // Two fields are emptied but three ids are expected, because a new element already has one
    // further field that does not pass.
    EXPECT_EQ(Validate<TProjektAufrufDlg>(26, [](auto& d) {
                  Type(d.paramstredit, "");
                  Type(d.paramintedit, "");
              }).Ids(),
              (std::vector<int>{0, 1, 2}));
    RunTable<TTextDlg>(15, {
        {"only line 3", [](auto& d) {
             // One filled line is enough, whichever position it has; the empty lines around it are
             // not reported.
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
    // This letter has no code in the encoding the element's texts are stored in. It is refused
    // under the framework's own id, and the message names the field by its caption.
    const tValidation v = Validate<TPlayDlg>(1, [](auto& d) { Type(d.BezeichnerEdit, "Ł"); });
    ASSERT_EQ(v.Ids(), std::vector<int>{kUnstorable});
    EXPECT_EQ(v.Messages[0].Text, "Nicht speicherbare Zeichen: Elementname");
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test

namespace tavrix::designer::dialogs::test {
namespace {

TEST(DialogTexts, EveryListLoads) {
    // No fixture is used here, so the application object is requested explicitly before the text
    // lists are touched.
    gui::test::App();
    // The names of broken lists are joined into the failure message, so a bad list can be found
    // without a debugger.
    EXPECT_TRUE(gui::BrokenTextLists().isEmpty()) << gui::BrokenTextLists().join(QStringLiteral("; ")).toStdString();
    // The caption is put into the same frame that the recording dialog uses for its silence
    // seconds, which shows that the framework's own list was loaded too.
    EXPECT_EQ(FrameworkText(kBadNumber, "Port"), "Fehlerhafte Zahl: Port");
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
