/*
 * Describes an element that performs one file or folder operation, through a table of its stored
 * fields and an exchange with its edit dialog. Fields() ties a text key to a member and gives the
 * line form, write rule and default; the class adds no parser or writer of its own, so the table
 * carries the file format. Edit() copies the members into a TDateiDlg and back again. The
 * parameters of all operations travel together whatever Action says, so switching the action loses
 * none of the others. A new member needs a table row and a line in both halves of Edit().
 */
#include "txelemenDatei.h"
#include "ElementDialogsData.h"

namespace tavrix::designer {

// The array is a function-local static, so it is built on the first call and the returned span
// stays valid for the rest of the run; a plain local would leave the span dangling. Row order and
// SearchOrder are independent: "deffile" stands near the end but has search position 1, between
// "cpysrc" (0) and "cpytar" (2). The positions 0 to 26 are each used once, by the text rows;
// numbers and flags have none.
std::span<const tField<tDateiElement>> tDateiElement::Fields() {
    using E = tDateiElement;
    using F = tLineForm;
    using W = tWriteRule;
    // Rows with this rule also name EmptyExpression as TextDefault. The two belong together: the
    // rule leaves out a line whose value is the empty expression, and the default stands for that
    // same value when the line is absent.
    constexpr W Expr = W::UnlessEmptyExpression;
    // For members that hold plain text, here the variable names and the parts of an extracted
    // path. Their empty state is an empty string, so these rows need no TextDefault. "dirmask"
    // uses neither shorthand, because its default is a real mask and only that value may be left
    // out.
    constexpr W Var = W::UnlessEmptyText;
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "loadfile", .Form = F::QuotedBlank, .Value = &E::LoadFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 20},
        {.Key = "savefile", .Form = F::QuotedBlank, .Value = &E::SaveFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 21},
        {.Key = "loadvar", .Form = F::QuotedBlank, .Value = &E::LoadVar, .Written = Var, .SearchOrder = 18},
        {.Key = "savevar", .Form = F::QuotedBlank, .Value = &E::SaveVar, .Written = Var, .SearchOrder = 19},
        {.Key = "cpysrc", .Form = F::QuotedBlank, .Value = &E::CpySrc, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "cpytar", .Form = F::QuotedBlank, .Value = &E::CpyTar, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 2},
        {.Key = "delfile", .Form = F::QuotedBlank, .Value = &E::DelFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 3},
        {.Key = "rensrc", .Form = F::QuotedBlank, .Value = &E::RenSrc, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 4},
        {.Key = "rentar", .Form = F::QuotedBlank, .Value = &E::RenTar, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 5},
        {.Key = "existfile", .Form = F::QuotedBlank, .Value = &E::ExistFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 6},
        {.Key = "existvar", .Form = F::QuotedBlank, .Value = &E::ExistVar, .Written = Var, .SearchOrder = 7},
        {.Key = "existdatevar", .Form = F::QuotedBlank, .Value = &E::ExistDateVar, .Written = Var, .SearchOrder = 8},
        {.Key = "createdir", .Form = F::QuotedBlank, .Value = &E::CreateDir, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 9},
        {.Key = "removedir", .Form = F::QuotedBlank, .Value = &E::RemoveDir, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 10},
        {.Key = "extractsource", .Form = F::QuotedBlank, .Value = &E::ExtractSource, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 11},
        {.Key = "extractdrive", .Form = F::QuotedBlank, .Value = &E::ExtractDrive, .Written = Var, .SearchOrder = 12},
        {.Key = "extractpath", .Form = F::QuotedBlank, .Value = &E::ExtractPath, .Written = Var, .SearchOrder = 13},
        {.Key = "extractfile", .Form = F::QuotedBlank, .Value = &E::ExtractFile, .Written = Var, .SearchOrder = 14},
        {.Key = "extractext", .Form = F::QuotedBlank, .Value = &E::ExtractExt, .Written = Var, .SearchOrder = 15},
        {.Key = "dirmask", .Form = F::QuotedBlank, .Value = &E::DirMask, .Written = W::UnlessDefault, .TextDefault = "\"*.*\"", .SearchOrder = 16},
        {.Key = "dirresultvar", .Form = F::QuotedBlank, .Value = &E::DirResultVar, .Written = Var, .SearchOrder = 17},
        {.Key = "parsesrc", .Form = F::QuotedBlank, .Value = &E::ParseSrc, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 22},
        {.Key = "parsedest", .Form = F::QuotedBlank, .Value = &E::ParseDest, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 23},
        {.Key = "getsizedir", .Form = F::QuotedBlank, .Value = &E::GetSizeDir, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 24},
        {.Key = "sizevar", .Form = F::QuotedBlank, .Value = &E::SizeVar, .Written = Var, .SearchOrder = 25},
        {.Key = "usersizevar", .Form = F::QuotedBlank, .Value = &E::UserSizeVar, .Written = Var, .SearchOrder = 26},
        {.Key = "parseconvert", .Form = F::IntQuoted, .Value = &E::ParseConvert, .Written = W::UnlessDefault},
        {.Key = "deffile", .Form = F::QuotedBlank, .Value = &E::DefFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 1},
        {.Key = "dirbits", .Form = F::IntBlank, .Value = &E::DirBits, .Written = W::UnlessDefault, .IntDefault = AllDirBits},
        {.Key = "recurse", .Form = F::Flag, .Value = &E::Recurse},
        {.Key = "recursedir", .Form = F::Flag, .Value = &E::RecurseDir},
        {.Key = "prependpath", .Form = F::Flag, .Value = &E::PrependPath},
        {.Key = "undodir", .Form = F::Flag, .Value = &E::UndoDir},
        {.Key = "undofile", .Form = F::Flag, .Value = &E::UndoFile},
        {.Key = "order", .Form = F::IntBlank, .Value = &E::Order, .Written = W::UnlessDefault},
    };
    // clang-format on
    return fields;
}

// EditWith gets two functions: the first fills the dialog data from this element, the second takes
// the values back and returns true. The halves must cover the same members. One missing from the
// first would be overwritten by whatever the dialog data started with; one missing from the second
// would lose the user's change.
bool tDateiElement::Edit(int X, int Y) {
    TDateiDlg dlg;
    return EditWith<TDateiDlg>(
        X, Y, dlg,
        [this](TDateiDlg& d) {
            d.loadfileedit = LoadFile;
            d.savefileedit = SaveFile;
            d.loadvaredit = LoadVar;
            d.savevaredit = SaveVar;
            d.cpysrcedit = CpySrc;
            d.cpytaredit = CpyTar;
            d.deledit = DelFile;
            d.rensrcedit = RenSrc;
            d.rentaredit = RenTar;
            d.existfileedit = ExistFile;
            d.existvaredit = ExistVar;
            d.existdatevarEdit = ExistDateVar;
            d.creatediredit = CreateDir;
            d.removediredit = RemoveDir;
            d.extractedit = ExtractSource;
            d.exdriveedit = ExtractDrive;
            d.expathedit = ExtractPath;
            d.exfileedit = ExtractFile;
            d.exextedit = ExtractExt;
            d.DirMaskEdit = DirMask;
            d.DirResultVarEdit = DirResultVar;
            d.parsesrcEdit = ParseSrc;
            d.parsedestEdit = ParseDest;
            d.GetSizeDirEdit = GetSizeDir;
            d.SizeVarEdit = SizeVar;
            d.UserSizeVarEdit = UserSizeVar;
            d.parseconvertComboBox = ParseConvert;
            d.DefFileEdit = DefFile;
            // The names cross over here: the SubDir box shows Recurse, while the Recurse box shows
            // RecurseDir. The second function uses the same pairing, so change both places or
            // neither.
            d.SubDirCheckBox = Recurse;
            d.RecurseCheckBox = RecurseDir;
            d.PrependCheckBox = PrependPath;
            d.UndoDirCheckBox = UndoDir;
            d.UndofileCheckBox = UndoFile;
            d.OrderComboBox = Order;
            d.AktionComboBox = Action;
            // Opens the notebook on the page of the current action. The page index is only set,
            // not read back; the action is taken from the combo box alone.
            d.Notebook1PageIndex = Action;
            // Spreads the mask over the boxes, lowest bit first. DirBits 37 is 32 + 4 + 1, so
            // boxes 0, 2 and 5 are ticked; the default 63 ticks all six.
            for (size_t bit = 0; bit < d.BitCheckBox.size(); ++bit) d.BitCheckBox[bit] = (DirBits >> bit) & 1;
            d.BezeichnerEdit = Name;
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TDateiDlg& d) {
            LoadFile = d.loadfileedit;
            SaveFile = d.savefileedit;
            LoadVar = d.loadvaredit;
            SaveVar = d.savevaredit;
            CpySrc = d.cpysrcedit;
            CpyTar = d.cpytaredit;
            DelFile = d.deledit;
            RenSrc = d.rensrcedit;
            RenTar = d.rentaredit;
            ExistFile = d.existfileedit;
            ExistVar = d.existvaredit;
            ExistDateVar = d.existdatevarEdit;
            CreateDir = d.creatediredit;
            RemoveDir = d.removediredit;
            ExtractSource = d.extractedit;
            ExtractDrive = d.exdriveedit;
            ExtractPath = d.expathedit;
            ExtractFile = d.exfileedit;
            ExtractExt = d.exextedit;
            DirMask = d.DirMaskEdit;
            DirResultVar = d.DirResultVarEdit;
            ParseSrc = d.parsesrcEdit;
            ParseDest = d.parsedestEdit;
            GetSizeDir = d.GetSizeDirEdit;
            SizeVar = d.SizeVarEdit;
            UserSizeVar = d.UserSizeVarEdit;
            ParseConvert = d.parseconvertComboBox;
            DefFile = d.DefFileEdit;
            // Reverses the crossed pairing of the first function.
            Recurse = d.SubDirCheckBox;
            RecurseDir = d.RecurseCheckBox;
            PrependPath = d.PrependCheckBox;
            UndoDir = d.UndoDirCheckBox;
            UndoFile = d.UndofileCheckBox;
            Order = d.OrderComboBox;
            Action = d.AktionComboBox;
            // Only the six boxes count: bits a file carried beyond them are dropped.
            DirBits = 0;
            // Box n gives back the bit with value 1 << n, the same numbering as when the boxes
            // were filled. A mask of 69 (64 + 4 + 1) ticks boxes 0 and 2 and comes back as 5.
            for (size_t bit = 0; bit < d.BitCheckBox.size(); ++bit)
                if (d.BitCheckBox[bit]) DirBits |= 1 << bit;
            // The dialog text is cut on the way in, so Name keeps to the element name limit
            // however much was typed.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            StopOnDisconnect = d.OnDiscCheckBox;
            return true;
        });
}

}  // namespace tavrix::designer
