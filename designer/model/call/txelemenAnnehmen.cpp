/*
 * Loads, saves, compares and edits the element that accepts, rejects, deflects, alerts or
 * early-connects a call. Most settings are described once in a field table, which the base class
 * and the save code work from. The mode in Action is not in that table, so copying, comparing,
 * saving and parsing each handle it beside the base class's work. Editing passes through two
 * callbacks, one filling the dialog and one taking its values back.
 */
#include "txelemenAnnehmen.h"
#include "ElementDialogsCall.h"

namespace tavrix::designer {

namespace {
// Indexed by the value of Action, from rejecting at 0 to earlyconnect at 4. Saving and parsing
// both use it, so its order must match the constants.
constexpr const char* AcceptModeKeys[] = {"rejecting", "accepting", "deflecting", "alerting", "earlyconnect"};
// The fields written before the mode flag.
constexpr size_t AcceptFieldsBeforeMode = 7;
}  // namespace

std::span<const tField<tAnnehmenElement>> tAnnehmenElement::Fields() {
    using E = tAnnehmenElement;
    using F = tLineForm;
    using W = tWriteRule;
    // Table order is writing order, while SearchOrder is separate: msn is written second but
    // searched first. An unset number is still written as '""', because that text is not empty;
    // connectednum uses the stricter rule and is left out.
    static const tField<E> fields[] = {
        {.Key = "number", .Form = F::Quoted, .Value = &E::Number, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 1},
        {.Key = "msn", .Form = F::Quoted, .Value = &E::Msn, .Written = W::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "cause", .Form = F::Quoted, .Value = &E::Cause, .Written = W::UnlessEmptyText, .TextDefault = "2",
         .SearchOrder = 2},
        {.Key = "connectednum", .Form = F::Quoted, .Value = &E::ConnectedNum,
         .Written = W::UnlessEmptyExpression, .TextDefault = EmptyExpression, .SearchOrder = 3},
        {.Key = "deflecttype", .Form = F::IntBlank, .Value = &E::DeflectType, .Written = W::UnlessDefault},
        {.Key = "infotype", .Form = F::IntBlank, .Value = &E::InfoType, .Written = W::UnlessDefault},
        {.Key = "cftype", .Form = F::IntBlank, .Value = &E::CFType, .Written = W::UnlessDefault, .IntDefault = 4},
        {.Key = "nt_dest", .Form = F::IntBlank, .Value = &E::DestNumberType, .Written = W::UnlessDefault},
        {.Key = "nt_orig", .Form = F::IntBlank, .Value = &E::OrigNumberType, .Written = W::UnlessDefault},
        {.Key = "nt_called", .Form = F::IntBlank, .Value = &E::CalledNumberType, .Written = W::UnlessDefault},
    };
    return fields;
}

// Swaps the first two values, accept to item 0 and reject to item 1. Others pass through, even
// unknown ones.
int tAnnehmenElement::ItemOfAction(int32_t action) {
    if (action == Accept) return 0;
    if (action == Reject) return 1;
    return action;
}

int32_t tAnnehmenElement::ActionOfItem(int item, int32_t current) {
    // No selection (-1) or an item beyond the list keeps the current action, so an unknown value
    // such as 7 survives an OK.
    if (item < 0 || item > EarlyConnect) return current;
    if (item == 0) return Accept;
    if (item == 1) return Reject;
    return item;
}

void tAnnehmenElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    // The class check must come before the cast, since another element type has no Action.
    if (SameClass(Source)) Action = static_cast<const tAnnehmenElement&>(*Source).Action;
}

bool tAnnehmenElement::IsEqual(const tElement* Other) const {
    return tFieldElement::IsEqual(Other) &&
           (!SameClass(Other) || Action == static_cast<const tAnnehmenElement&>(*Other).Action);
}

void tAnnehmenElement::SaveOwnLines(std::ostream& out) const {
    const auto fields = Fields();
    WriteFields(out, *this, fields.first(AcceptFieldsBeforeMode));
    // Exactly one mode line; a value outside the known modes is written as accept.
    const bool known = Action >= Reject && Action <= EarlyConnect;
    // The fallback also keeps the index inside the key table.
    WriteLine(out, std::string("  ") + AcceptModeKeys[known ? Action : Accept]);
    WriteFields(out, *this, fields.subspan(AcceptFieldsBeforeMode));
}

bool tAnnehmenElement::ParseParam(const tTokens& t) {
    // Table fields are tried first; what remains can only be a mode, which is a single word
    // without a value.
    if (tFieldElement::ParseParam(t)) return true;
    if (t.size() != 1) return false;
    const std::string key = runtime::LowerAscii(t[0]);
    for (int32_t mode = Reject; mode <= EarlyConnect; ++mode)
        if (key == AcceptModeKeys[mode]) {
            // Overwrites any earlier mode, so the last mode line in a block wins.
            Action = mode;
            return true;
        }
    return false;
}

bool tAnnehmenElement::Edit(int X, int Y) {
    TRufannahmeDlg dlg;
    return EditWith<TRufannahmeDlg>(
        X, Y, dlg,
        [this](TRufannahmeDlg& d) {
            d.BezeichnerEdit = Name;
            d.RufnummerEdit = Number;
            d.MSNEdit = Msn;
            d.AblehngrundEdit = Cause;
            d.ConnectedEdit = ConnectedNum;
            d.AktionComboBox = ItemOfAction(Action);
            // Opens the notebook page that belongs to the selected action.
            d.Notebook1PageIndex = d.AktionComboBox;
            d.TypeComboBox = DeflectType;
            // Each number type is stored as one word, split into form values here and put together
            // again by Word() on OK.
            d.NtDest = TNumTypeForm::FromWord(DestNumberType);
            d.NtOrig = TNumTypeForm::FromWord(OrigNumberType);
            d.NtCalled = TNumTypeForm::FromWord(CalledNumberType);
            d.InfoTypComboBox = InfoType;
            d.CFTypeComboBox = CFType;
        },
        [this](const TRufannahmeDlg& d) {
            CFType = d.CFTypeComboBox;
            InfoType = d.InfoTypComboBox;
            DestNumberType = d.NtDest.Word();
            OrigNumberType = d.NtOrig.Word();
            CalledNumberType = d.NtCalled.Word();
            DeflectType = d.TypeComboBox;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Number = d.RufnummerEdit;
            Msn = d.MSNEdit;
            Cause = d.AblehngrundEdit;
            ConnectedNum = d.ConnectedEdit;
            Action = ActionOfItem(d.AktionComboBox, Action);
            return true;
        });
}

}  // namespace tavrix::designer
