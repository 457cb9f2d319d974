#include "txelemenText.h"

#include "ElementDialogsData.h"
#include "ElementProject.h"

namespace tavrix::designer {

std::span<const tField<tTextElement>> tTextElement::Fields() {
    using E = tTextElement;
    using F = tLineForm;
    constexpr tWriteRule Text = tWriteRule::UnlessEmptyText;
    static const tField<E> fields[] = {
        {.Key = "file", .Form = F::FileRef, .Value = &E::FileRef, .Written = tWriteRule::UnlessEmptyExpression,
         .TextDefault = EmptyExpression, .SearchOrder = 0, .MaxLength = 255},
        {.Key = "expression", .Form = F::Quoted, .Value = &E::Expression1, .Written = Text, .SearchOrder = 1},
        {.Key = "expression2", .Form = F::Quoted, .Value = &E::Expression2, .Written = Text, .SearchOrder = 2},
        {.Key = "expression3", .Form = F::Quoted, .Value = &E::Expression3, .Written = Text, .SearchOrder = 3},
        {.Key = "expression4", .Form = F::Quoted, .Value = &E::Expression4, .Written = Text, .SearchOrder = 4},
        {.Key = "expression5", .Form = F::Quoted, .Value = &E::Expression5, .Written = Text, .SearchOrder = 5},
        {.Key = "append", .Form = F::Flag, .Value = &E::Append},
        {.Key = "dontusetxt", .Form = F::Flag, .Value = &E::DontUseTxt},
    };
    return fields;
}

bool tTextElement::Edit(int X, int Y) {
    TTextDlg dlg;
    return EditWith<TTextDlg>(
        X, Y, dlg,
        [this](TTextDlg& d) {
            d.BezeichnerEdit = Name;
            d.FileRef = FileRef;
            if (Project) d.MiscFolders = Project->MiscFolders;
            d.AnhaengenButton = Append;
            d.AusdruckEdit = Expression1;
            d.Ausdruck2Edit = Expression2;
            d.Ausdruck3Edit = Expression3;
            d.Ausdruck4Edit = Expression4;
            d.Ausdruck5Edit = Expression5;
            d.OnDiscCheckBox = StopOnDisconnect;
            d.UseTxtCheckBox = !DontUseTxt;
        },
        [this](const TTextDlg& d) {
            DontUseTxt = !d.UseTxtCheckBox;
            StopOnDisconnect = d.OnDiscCheckBox;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            FileRef = d.FileRef;
            Append = d.AnhaengenButton;
            Expression1 = d.AusdruckEdit;
            Expression2 = d.Ausdruck2Edit;
            Expression3 = d.Ausdruck3Edit;
            Expression4 = d.Ausdruck4Edit;
            Expression5 = d.Ausdruck5Edit;
            return true;
        });
}

}  // namespace tavrix::designer
