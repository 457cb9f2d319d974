/*
 * Stores, compares, searches and edits the settings of one library call. The plain values are
 * described in a field table that the base class and the helpers work from, while the parameters
 * lie in three parallel arrays that share an index and are handled by hand. Copying, comparing and
 * parsing therefore run the base step first and then deal with the arrays. Saving puts the
 * parameter lines between the second and third table field, so the order of the table matters.
 */
#include "txelemenDLL.h"
#include "ElementDialogsMisc.h"

namespace tavrix::designer {

namespace {
// The fields written before the parameter lines.
constexpr size_t DllFieldsBeforeParams = 2;
// The position is the parameter index, so "param3" belongs to index 2. The keys must stay in lower
// case, because ParseParam compares them with a lowered token, and there must be ParamCount of
// them.
constexpr const char* DllParamKeys[] = {"param1", "param2", "param3", "param4",
                                     "param5", "param6", "param7", "param8"};
}  // namespace

// The order here is the order in the file. The first DllFieldsBeforeParams entries are written
// before the parameters, so a field inserted at the top requires changing that constant. The array
// is static, which keeps the returned span valid.
std::span<const tField<tDLLElement>> tDLLElement::Fields() {
    using E = tDLLElement;
    using F = tLineForm;
    using W = tWriteRule;
    static const tField<E> fields[] = {
        {.Key = "dllname", .Form = F::Quoted, .Value = &E::DLLName, .Written = W::UnlessEmptyText,
         .SearchOrder = 0},
        {.Key = "function", .Form = F::Quoted, .Value = &E::FunctionName, .Written = W::UnlessEmptyText,
         .SearchOrder = 1},
        {.Key = "return", .Form = F::Quoted, .Value = &E::ResultVar, .Written = W::UnlessEmptyText,
         .SearchOrder = 2},
        {.Key = "return_type", .Form = F::IntBlank, .Value = &E::ResultKind, .Written = W::UnlessDefault,
         .IntDefault = -1},
        // Written neither empty nor "0"; see SaveOwnLines.
        {.Key = "error", .Form = F::Quoted, .Value = &E::ErrorEval, .Written = W::UnlessDefault, .TextDefault = "0",
         .SearchOrder = 3},
        {.Key = "thread_execute", .Form = F::Flag, .Value = &E::ThreadExecute},
        {.Key = "call_type", .Form = F::IntBlank, .Value = &E::CallType},
    };
    return fields;
}

void tDLLElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    // The base accepts a source of another class, so this check must come before the cast; such a
    // source has no parameter arrays to copy.
    if (!SameClass(Source)) return;
    const auto& s = static_cast<const tDLLElement&>(*Source);
    Params = s.Params;
    ParamKinds = s.ParamKinds;
    ParamSizes = s.ParamSizes;
}

bool tDLLElement::IsEqual(const tElement* Other) const {
    if (!tFieldElement::IsEqual(Other)) return false;
    // For an element of another class the answer of the base stands, and the cast below is not
    // reached.
    if (!SameClass(Other)) return true;
    const auto& o = static_cast<const tDLLElement&>(*Other);
    return Params == o.Params && ParamKinds == o.ParamKinds && ParamSizes == o.ParamSizes;
}

bool tDLLElement::Search(std::string_view Text) const {
    if (SearchFields(*this, Text, Fields())) return true;
    for (const std::string& p : Params)
        if (ContainsNoCase(p, Text)) return true;
    // Goes to tFileElement directly because the table fields have already been searched above.
    return tFileElement::Search(Text);
}

void tDLLElement::SaveOwnLines(std::ostream& out) const {
    // Calls tFileElement and writes the table fields itself, since the parameter lines have to go
    // between them.
    tFileElement::SaveOwnLines(out);
    const auto fields = Fields();
    WriteFields(out, *this, fields.first(DllFieldsBeforeParams));
    for (int i = 0; i < ParamCount; ++i) {
        // A parameter without text gets no line, so its kind and size are not saved either. Later
        // parameters keep their numbers, because the key comes from the index.
        if (Params[i].empty()) continue;
        std::string line =
            FieldLine(DllParamKeys[i], tLineForm::Quoted, Params[i]) + " " + std::to_string(ParamKinds[i]);
        // The size is left out when it is "0", the value the constructor sets, so reading the
        // shorter line into a new element gives the same result.
        if (ParamSizes[i] != "0") line += " '" + QuotedValue(ParamSizes[i]) + "'";
        WriteLine(out, line);
    }
    for (const tField<tDLLElement>& f : fields.subspan(DllFieldsBeforeParams)) {
        // An empty error evaluation means the same as "0".
        if (std::string_view(f.Key) == "error" && ErrorEval.empty()) continue;
        WriteFields(out, *this, std::span(&f, 1));
    }
}

bool tDLLElement::ParseParam(const tTokens& t) {
    if (tFieldElement::ParseParam(t)) return true;
    // A parameter line has four tokens, key, "=", value and kind, or five with the size. For
    // example, param3 = 'x' 2 sets Params[2] to x and ParamKinds[2] to 2.
    if ((t.size() != 4 && t.size() != 5) || t[1] != "=") {
        if (t.size() == 3 && t[1] == "=" && runtime::LowerAscii(t[0]) == "funcktion") {
            FunctionName = t[2];  // the key of older files
            return true;
        }
        return false;
    }
    const std::string key = runtime::LowerAscii(t[0]);
    for (int i = 0; i < ParamCount; ++i) {
        if (key != DllParamKeys[i]) continue;
        int32_t kind = 0;
        // The kind is checked before anything is stored, so a refused line leaves the parameter as
        // it was.
        if (!TryParseInt(t[3], kind)) return false;
        Params[i] = t[2];
        ParamKinds[i] = kind;
        // Without a fifth token the size keeps its present value, which is "0" in a new element.
        if (t.size() == 5) ParamSizes[i] = t[4];
        return true;
    }
    return false;
}

bool tDLLElement::Edit(int X, int Y) {
    TDLLDlg dlg;
    // The first function fills the dialog from the element and the second takes the values back. A
    // new setting has to be added to both, or an edit would lose it.
    return EditWith<TDLLDlg>(
        X, Y, dlg,
        [this](TDLLDlg& d) {
            d.BezeichnerEdit = Name;
            d.NameComboBox = DLLName;
            d.FunktionComboBox = FunctionName;
            d.ParamEdit = Params;
            d.RueckEdit = ResultVar;
            d.RueckComboBox = ResultKind;
            d.FehlerEdit = ErrorEval;
            for (int i = 0; i < ParamCount; ++i) d.ParamComboBox[i] = ParamKinds[i];
            d.SizeEdit = ParamSizes;
            d.ThreadCheckBox = ThreadExecute;
            d.AufrufTypComboBox = CallType;
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TDLLDlg& d) {
            StopOnDisconnect = d.OnDiscCheckBox;
            ResultKind = d.RueckComboBox;
            // The name is the one text cut to a maximum length here; the others are taken over as
            // entered.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            DLLName = d.NameComboBox;
            FunctionName = d.FunktionComboBox;
            Params = d.ParamEdit;
            ParamSizes = d.SizeEdit;
            ResultVar = d.RueckEdit;
            ErrorEval = d.FehlerEdit;
            for (int i = 0; i < ParamCount; ++i) ParamKinds[i] = d.ParamComboBox[i];
            ThreadExecute = d.ThreadCheckBox;
            CallType = d.AufrufTypComboBox;
            return true;
        });
}

}  // namespace tavrix::designer
