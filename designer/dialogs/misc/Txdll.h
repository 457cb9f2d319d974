#pragma once
// "DLL-Funktion ausführen": one function of an outside DLL with up to eight parameters, a
// result variable, calling convention and thread flag; described functions (".dli") preset
// kinds, labels and sizes.
#include "DLLDescriptions.h"
#include "ElementDlg.h"

class QGridLayout;

namespace tavrix::designer::dialogs {

class TDLLDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2322;
    static constexpr int kParams = 8;
    // descriptions: the designer's list unless a test hands in its own.
    explicit TDLLDlg(DialogContext& ctx, const tDLLDescriptionList* descriptions = nullptr);
    void load(const designer::TDLLDlg& data);
    void store(designer::TDLLDlg& data) const;

    // The user picks a DLL or a function from the lists, or types into the boxes.
    void NameComboBoxSelect(int index);
    void FunktionComboBoxSelect(int index);
    void NameComboBoxTyped();
    void FunktionComboBoxTyped();
    void ParamComboBoxChange(int n);  // size-box rule
    void RueckComboBoxChange();
    void EmptyDisabledFields();  // the first step of OK

    int SelectedDll() const { return dll_; }
    int SelectedFunction() const { return function_; }

    QComboBox* NameComboBox;
    QLabel* BeschreibungLabel;
    QComboBox* FunktionComboBox;
    QLabel* FBeschreibungLabel;
    std::array<QLabel*, kParams> NumberLabels{};
    std::array<QLineEdit*, kParams> ParamEdits{};
    std::array<QComboBox*, kParams> ParamComboBoxes{};
    std::array<QLabel*, kParams> BLabels{};
    std::array<QLineEdit*, kParams> SizeEdits{};
    QLineEdit* RueckEdit;
    QLabel* RLabel;
    QLabel* TypLabel;   // "Typ" above the parameter kinds
    QLabel* RTypLabel;  // "Typ" above the result kind
    QComboBox* RueckComboBox;
    QLabel* BR_Label;
    QComboBox* AufrufTypComboBox;
    QLineEdit* FehlerEdit;
    QCheckBox* ThreadCheckBox;

protected:
    std::vector<tCheck> Checks() const override;

private:
    void DllSelection();
    void FunctionSelection();
    void FreeFunction();
    void SetParamRow(int n, bool enabled);
    const tDLLDescriptionList& list_;
    int dll_ = -1;
    int function_ = -1;
    bool firstShow_ = false;
};

}  // namespace tavrix::designer::dialogs
