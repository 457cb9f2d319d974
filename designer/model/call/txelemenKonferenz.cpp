/*
 * Describes a conference element by one table of named fields and connects that table's members to
 * a dialog. The class adds no reading, writing, copying or comparing of its own, so those steps
 * rest on the table that Fields() hands to the field base class. Edit() goes past the table and
 * moves each value by hand, once into the dialog and once back. A new setting therefore needs a
 * member, a table row and a line in both halves of Edit().
 */
#include "txelemenKonferenz.h"

#include "ElementDialogsCall.h"

namespace tavrix::designer {

std::span<const tField<tKonferenzElement>> tKonferenzElement::Fields() {
    using E = tKonferenzElement;
    using F = tLineForm;
    // Shared by the eleven texts that are written even at their default. With MainFlags and
    // Intervall both at "0", the mainflags line is written and the intervall line is not. Row
    // order is the order of the lines in the file, while SearchOrder is numbered apart from it:
    // intervall stands after the other texts yet has search position 1, right behind instances.
    constexpr tWriteRule Text = tWriteRule::UnlessEmptyText;
    // Stored files carry the texts even at their defaults; only the interval is left out when
    // unchanged, so files round-trip byte for byte.
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "instances", .Form = F::QuotedBlank, .Value = &E::Instances, .Written = Text, .SearchOrder = 0},
        {.Key = "mainflags", .Form = F::QuotedBlank, .Value = &E::MainFlags, .Written = Text, .TextDefault = "0", .SearchOrder = 2},
        {.Key = "connectedflags", .Form = F::QuotedBlank, .Value = &E::ConnectedFlags, .Written = Text, .TextDefault = "3", .SearchOrder = 3},
        {.Key = "discinstances", .Form = F::QuotedBlank, .Value = &E::DiscInstances, .Written = Text, .SearchOrder = 4},
        {.Key = "confconnname", .Form = F::QuotedBlank, .Value = &E::ConfConnName, .Written = Text, .TextDefault = EmptyExpression, .SearchOrder = 5},
        {.Key = "confconnmain", .Form = F::QuotedBlank, .Value = &E::ConfConnMain, .Written = Text, .TextDefault = "0", .SearchOrder = 6},
        {.Key = "confconnconn", .Form = F::QuotedBlank, .Value = &E::ConfConnConn, .Written = Text, .TextDefault = "3", .SearchOrder = 7},
        {.Key = "confdiscname", .Form = F::QuotedBlank, .Value = &E::ConfDiscName, .Written = Text, .TextDefault = EmptyExpression, .SearchOrder = 8},
        {.Key = "confvar", .Form = F::QuotedBlank, .Value = &E::ConfVar, .Written = Text, .SearchOrder = 9},
        {.Key = "confname", .Form = F::QuotedBlank, .Value = &E::ConfName, .Written = Text, .TextDefault = EmptyExpression, .SearchOrder = 10},
        {.Key = "confpartvar", .Form = F::QuotedBlank, .Value = &E::ConfPartVar, .Written = Text, .SearchOrder = 11},
        {.Key = "intervall", .Form = F::QuotedBlank, .Value = &E::Intervall, .Written = tWriteRule::UnlessDefault, .TextDefault = "0", .SearchOrder = 1},
        {.Key = "echo1", .Form = F::Flag, .Value = &E::Echo1},
        {.Key = "echo2", .Form = F::Flag, .Value = &E::Echo2},
    };
    // clang-format on
    return fields;
}

bool tKonferenzElement::Edit(int X, int Y) {
    TKonferenzDlg dlg;
    return EditWith<TKonferenzDlg>(
        X, Y, dlg,
        [this](TKonferenzDlg& d) {
            d.AktionComboBox = Action;
            // The selection and the visible page both come from Action, so the dialog opens on the
            // parameters of the stored action. Only the selection is read back.
            d.Notebook1PageIndex = Action;
            d.BezeichnerEdit = Name;
            d.InstanzEdit = Instances;
            d.MainEdit = MainFlags;
            d.ConnectedEdit = ConnectedFlags;
            d.DiscInstanzenEdit = DiscInstances;
            d.ConfConnNameEdit = ConfConnName;
            d.ConfConnMainEdit = ConfConnMain;
            d.ConfConnConnEdit = ConfConnConn;
            d.ConfDiscNameEdit = ConfDiscName;
            d.ConfVarEdit = ConfVar;
            d.confNameEdit = ConfName;
            d.ConfPartVarEdit = ConfPartVar;
            d.IntervallEdit = Intervall;
            d.OnDiscCheckBox = StopOnDisconnect;
            d.EchoCheckBox1 = Echo1;
            d.EchoCheckBox2 = Echo2;
        },
        [this](const TKonferenzDlg& d) {
            // The parameters of all actions are taken back, not just those of the chosen one, so
            // switching the action does not lose what was entered for another.
            Intervall = d.IntervallEdit;
            Echo1 = d.EchoCheckBox1;
            Echo2 = d.EchoCheckBox2;
            StopOnDisconnect = d.OnDiscCheckBox;
            Action = d.AktionComboBox;
            // The name is the one text cut to a length here; the expressions are stored as
            // entered.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Instances = d.InstanzEdit;
            MainFlags = d.MainEdit;
            ConnectedFlags = d.ConnectedEdit;
            DiscInstances = d.DiscInstanzenEdit;
            ConfConnName = d.ConfConnNameEdit;
            ConfConnMain = d.ConfConnMainEdit;
            ConfConnConn = d.ConfConnConnEdit;
            ConfDiscName = d.ConfDiscNameEdit;
            ConfVar = d.ConfVarEdit;
            ConfName = d.confNameEdit;
            ConfPartVar = d.ConfPartVarEdit;
            return true;
        });
}

}  // namespace tavrix::designer
