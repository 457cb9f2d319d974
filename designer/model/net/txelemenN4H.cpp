/*
 * Maps the parameters of the N4H element to stored keys and carries them to and from its edit
 * dialog. The table and the two lambdas in Edit work on the same members, so a parameter that is
 * stored and edited has to appear in all three. TextOpts is the one value that changes shape on
 * the way: a single integer in the table, six check boxes in the dialog.
 */
#include "txelemenN4H.h"

#include "ElementDialogsNet.h"

namespace tavrix::designer {

// The table is static, so the returned span stays valid after the call, and its member pointers
// serve every element of this class. Text rows share SearchOrder 0; the integer rows and the flag
// name no search position.
std::span<const tField<tN4HElement>> tN4HElement::Fields() {
    using E = tN4HElement;
    using F = tLineForm;
    // Used for the two texts whose rows give EmptyExpression as TextDefault, textval and freecmd.
    constexpr tWriteRule Expr = tWriteRule::UnlessEmptyExpression;
    // Used for the result, type and formula texts, whose rows name no TextDefault.
    constexpr tWriteRule Text = tWriteRule::UnlessEmptyText;
    // Serves texts and integers alike. Text rows name their literal, "100" for blinkval and "0"
    // for the others, while addrtype and textopts leave TextDefault out.
    constexpr tWriteRule Def = tWriteRule::UnlessDefault;
    // Every text is searched; the order does not change what a search finds.
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "addrtype", .Form = F::IntBlank, .Value = &E::AddrType, .Written = Def},
        {.Key = "address", .Form = F::QuotedBlank, .Value = &E::Address, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "byteval1", .Form = F::QuotedBlank, .Value = &E::ByteVal1, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "wordval1", .Form = F::QuotedBlank, .Value = &E::WordVal1, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "textval", .Form = F::QuotedBlank, .Value = &E::TextVal, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "textopts", .Form = F::IntBlank, .Value = &E::TextOpts, .Written = Def},
        {.Key = "byteval2", .Form = F::QuotedBlank, .Value = &E::ByteVal2, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "wordval2", .Form = F::QuotedBlank, .Value = &E::WordVal2, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "blinkval", .Form = F::QuotedBlank, .Value = &E::BlinkVal, .Written = Def, .TextDefault = "100", .SearchOrder = 0},
        {.Key = "result1", .Form = F::QuotedBlank, .Value = &E::Result1, .Written = Text, .SearchOrder = 0},
        {.Key = "type1", .Form = F::QuotedBlank, .Value = &E::Type1, .Written = Text, .SearchOrder = 0},
        {.Key = "result2", .Form = F::QuotedBlank, .Value = &E::Result2, .Written = Text, .SearchOrder = 0},
        {.Key = "type2", .Form = F::QuotedBlank, .Value = &E::Type2, .Written = Text, .SearchOrder = 0},
        {.Key = "formula", .Form = F::QuotedBlank, .Value = &E::Formula, .Written = Text, .SearchOrder = 0},
        {.Key = "freecmd", .Form = F::QuotedBlank, .Value = &E::FreeCmd, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "freeresult", .Form = F::QuotedBlank, .Value = &E::FreeResult, .Written = Text, .SearchOrder = 0},
        {.Key = "module", .Form = F::QuotedBlank, .Value = &E::Module, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "object", .Form = F::QuotedBlank, .Value = &E::ObjectAddr, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "useaddress", .Form = F::Flag, .Value = &E::UseAddress},
    };
    // clang-format on
    return fields;
}

// Copies every parameter in both directions whatever the action is, so values belonging to other
// actions survive an edit as the dialog holds them.
bool tN4HElement::Edit(int X, int Y) {
    TN4HDlg dlg;
    return EditWith<TN4HDlg>(
        X, Y, dlg,
        [this](TN4HDlg& d) {
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            // One number drives both combo and page, so their entries must stay in the same order.
            // Only the combo is read back.
            d.Notebook1PageIndex = Action;
            d.AddressTypeComboBox = AddrType;
            d.AddressEdit = Address;
            d.Byte1Edit = ByteVal1;
            d.Word1Edit = WordVal1;
            d.Byte2Edit = ByteVal2;
            d.Word2Edit = WordVal2;
            d.TextEdit = TextVal;
            d.BlinkEdit = BlinkVal;
            d.Result1Edit = Result1;
            d.Type1Edit = Type1;
            d.Result2Edit = Result2;
            d.Type2Edit = Type2;
            d.FormulaEdit = Formula;
            d.FreeCmdEdit = FreeCmd;
            // Belongs to FreeResult, not to Result1 or Result2, which have their own edits.
            d.ResultVarEdit = FreeResult;
            d.ObjectEdit = ObjectAddr;
            d.ModuleEdit = Module;
            // Each box shows one bit of TextOpts; the comparison with 0 turns the masked bit into
            // a bool. With OptClear | OptBuzzer stored, the clear and buzzer boxes are set and the
            // other four are not, and reading them back yields the same two bits.
            d.ClearCheckBox = (TextOpts & OptClear) != 0;
            d.BlinkCheckBox = (TextOpts & OptBlink) != 0;
            d.LightShortCheckBox = (TextOpts & OptLightShort) != 0;
            d.LightLongCheckBox = (TextOpts & OptLightLong) != 0;
            d.BuzzerCheckBox = (TextOpts & OptBuzzer) != 0;
            d.CRLFCheckBox = (TextOpts & OptNewLine) != 0;
            d.AddressCheckBox = UseAddress;
            // Reads the box rather than the member, so it must come after the line that sets
            // BlinkCheckBox.
            d.BlinkEditEnabled = d.BlinkCheckBox;
            // Follows UseAddress, like the check box above. Neither of the two enabled states is
            // read back.
            d.AddressEditsEnabled = UseAddress;
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TN4HDlg& d) {
            UseAddress = d.AddressCheckBox;
            ObjectAddr = d.ObjectEdit;
            Module = d.ModuleEdit;
            FreeCmd = d.FreeCmdEdit;
            FreeResult = d.ResultVarEdit;
            StopOnDisconnect = d.OnDiscCheckBox;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Action = d.AktionComboBox;
            AddrType = d.AddressTypeComboBox;
            Address = d.AddressEdit;
            ByteVal1 = d.Byte1Edit;
            WordVal1 = d.Word1Edit;
            ByteVal2 = d.Byte2Edit;
            WordVal2 = d.Word2Edit;
            TextVal = d.TextEdit;
            // Stored even when the blink box is off, so the blink value does not depend on the
            // option bit.
            BlinkVal = d.BlinkEdit;
            Result1 = d.Result1Edit;
            Type1 = d.Type1Edit;
            Result2 = d.Result2Edit;
            Type2 = d.Type2Edit;
            Formula = d.FormulaEdit;
            // Rebuilt from the boxes alone: bits no box stands for are dropped.
            TextOpts = (d.ClearCheckBox ? OptClear : 0) | (d.BlinkCheckBox ? OptBlink : 0) |
                       (d.LightShortCheckBox ? OptLightShort : 0) | (d.LightLongCheckBox ? OptLightLong : 0) |
                       (d.BuzzerCheckBox ? OptBuzzer : 0) | (d.CRLFCheckBox ? OptNewLine : 0);
            // True regardless of the input: numbers are kept as text and are not checked here.
            return true;
        });
}

}  // namespace tavrix::designer
