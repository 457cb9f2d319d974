/*
 * Keeps the dial settings of an outgoing call and moves them between project file and dialog.
 * Fields() holds the current keys with their defaults and write rules, and the base class reads
 * and writes by it. ParseParam() is asked for each line and falls back to looser or older forms
 * when the table does not take it. Edit() fills the dialog from the members and copies them back,
 * with the two number types converted on the way.
 */
#include "txelemenRuf.h"

#include "ElementDialogsCall.h"
#include "txRecDef.h"

namespace tavrix::designer {

std::span<const tField<tRufElement>> tRufElement::Fields() {
    using E = tRufElement;
    using F = tLineForm;
    using W = tWriteRule;
    // The defaults decide more than the start values: a row marked UnlessDefault is missing from
    // the file while it holds its default. So timeout "20", waittime "10" and attempts "3" are
    // written even when unchanged, while alerttimeout "20" is left out. Changing the default of
    // such a row would give existing files without that line another meaning.
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action, .Written = W::UnlessDefault},
        {.Key = "timeslot", .Form = F::QuotedBlank, .Value = &E::TimeSlot, .Written = W::UnlessDefault,
         .TextDefault = EmptyExpression, .SearchOrder = 5},
        {.Key = "controller", .Form = F::QuotedBlank, .Value = &E::Controller, .Written = W::UnlessDefault,
         .TextDefault = "0", .SearchOrder = 1},
        {.Key = "number", .Form = F::Quoted, .Value = &E::Number, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "msn", .Form = F::Quoted, .Value = &E::Msn, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 6},
        {.Key = "timeout", .Form = F::Quoted, .Value = &E::Timeout, .TextDefault = "20", .SearchOrder = 8},
        {.Key = "waittime", .Form = F::Quoted, .Value = &E::WaitTime, .TextDefault = "10", .SearchOrder = 9},
        {.Key = "attempts", .Form = F::Quoted, .Value = &E::Attempts, .TextDefault = "3", .SearchOrder = 10},
        {.Key = "alerttimeout", .Form = F::Quoted, .Value = &E::AlertTimeout, .Written = W::UnlessDefault,
         .TextDefault = "20", .SearchOrder = 11},
        {.Key = "useruser", .Form = F::Quoted, .Value = &E::UserUser, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 7},
        {.Key = "callingsub", .Form = F::Quoted, .Value = &E::CallingSub, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 2},
        {.Key = "calledsub", .Form = F::Quoted, .Value = &E::CalledSub, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 3},
        {.Key = "redirnum", .Form = F::Quoted, .Value = &E::RedirNum, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 4},
        {.Key = "redirreason2", .Form = F::Quoted, .Value = &E::RedirReason, .Written = W::UnlessDefault,
         .TextDefault = "QX_CFR_UNKNOWN"},
        {.Key = "redirtype2", .Form = F::Quoted, .Value = &E::RedirType, .Written = W::UnlessDefault,
         .TextDefault = "QX_CFT_AUTO"},
        {.Key = "nt_dest", .Form = F::IntBlank, .Value = &E::NtDest, .Written = W::UnlessDefault},
        {.Key = "nt_orig", .Form = F::IntBlank, .Value = &E::NtOrig, .Written = W::UnlessDefault},
        {.Key = "earlyb3", .Form = F::Flag, .Value = &E::EarlyB3},
        {.Key = "nodivert", .Form = F::Flag, .Value = &E::NoDivert},
    };
    return fields;
}

bool tRufElement::ParseParam(const tTokens& t) {
    // The table is tried first, so well-formed lines with current keys end here and the code below
    // handles just the remainder.
    if (tFieldElement::ParseParam(t)) return true;
    const std::string key = t.empty() ? std::string() : runtime::LowerAscii(t[0]);
    // Forms of older files and of the redirection keys, which take the value whatever stands
    // in place of the "=".
    if (t.size() == 3) {
        // The test for "=" is part of the attemps branch alone. The tokens redirreason2, :, X set
        // RedirReason to X, while attemps, :, 5 is refused. A shared check in front would turn
        // away redirection lines that are accepted now.
        if (key == "redirreason2") RedirReason = t[2];
        else if (key == "redirtype2") RedirType = t[2];
        else if (key == "attemps" && t[1] == "=") Attempts = t[2];
        else return false;
        return true;
    }
    // The keys without the 2 carry a bare number instead of a text. The line redirreason 4 is
    // accepted but its value is not used, so RedirReason keeps what it had. The number is still
    // parsed because a line with something else in that place must be reported as not taken.
    if (t.size() == 2 && (key == "redirreason" || key == "redirtype")) {
        int32_t dropped = 0;
        return TryParseInt(t[1], dropped);
    }
    return false;
}

bool tRufElement::Edit(int X, int Y) {
    TRufDlg dlg;
    return EditWith<TRufDlg>(
        X, Y, dlg,
        [this](TRufDlg& d) {
            d.CallingSubEdit = CallingSub;
            d.CalledSubEdit = CalledSub;
            d.RedirNumEdit = RedirNum;
            d.RedirReasonComboBox = RedirReason;
            d.RedirTypeComboBox = RedirType;
            d.ControllerEdit = Controller;
            d.ComboBox1 = Action;
            // Opens the page that belongs to the stored action. The page index is not read back,
            // so paging alone does not change the element.
            d.Notebook1PageIndex = Action;
            d.TimeSlotEdit = TimeSlot;
            d.BezeichnerEdit = Name;
            d.RufnummerEdit = Number;
            d.MSNEdit = Msn;
            d.ZeitEdit = Timeout;
            d.VersucheEdit = Attempts;
            d.WartezeitEdit = WaitTime;
            d.UserUserEdit = UserUser;
            d.AlertTimeoutEdit = AlertTimeout;
            // The packed word is split for the dialog. By the layout noted at the member,
            // hexadecimal 80000102 means in use, type 2, plan 1. Bit 31 is the sign bit of an
            // int32_t, so a word in use is negative and must not be tested with "greater than
            // zero".
            d.NtDest = TNumTypeForm::FromWord(NtDest);
            d.NtOrig = TNumTypeForm::FromWord(NtOrig);
            d.EarlyB3CheckBox = EarlyB3;
            d.NoDivertCheckBox = NoDivert;
        },
        [this](const TRufDlg& d) {
            CallingSub = d.CallingSubEdit;
            CalledSub = d.CalledSubEdit;
            RedirNum = d.RedirNumEdit;
            RedirReason = d.RedirReasonComboBox;
            RedirType = d.RedirTypeComboBox;
            Controller = d.ControllerEdit;
            Action = d.ComboBox1;
            TimeSlot = d.TimeSlotEdit;
            // The name alone is limited in length here; the dial parameters are stored as entered,
            // since they are expressions and not checked as numbers.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Number = d.RufnummerEdit;
            Msn = d.MSNEdit;
            Timeout = d.ZeitEdit;
            Attempts = d.VersucheEdit;
            WaitTime = d.WartezeitEdit;
            UserUser = d.UserUserEdit;
            AlertTimeout = d.AlertTimeoutEdit;
            NtDest = d.NtDest.Word();
            NtOrig = d.NtOrig.Word();
            EarlyB3 = d.EarlyB3CheckBox;
            NoDivert = d.NoDivertCheckBox;
            return true;
        });
}

}  // namespace tavrix::designer
