#pragma once
// The type of number and numbering plan of one telephone number, as one 32-bit value:
// bits 0-7 the type item, bits 8-15 the plan item, bit 31 set when these replace the
// system's defaults (0 = defaults). The designer's call dialogs and the administration
// program open it the same way: construct, Load(value), run, read NumberType after OK.
#include <QtWidgets/QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace tavrix::gui {

class MessageSink;

class TNumTypeForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 4010;
    static constexpr uint32_t kOwnValues = 0x80000000u;

    // sink shows the refusal of a plan text that is no item (caption: warningCaption);
    // help opens the help page of a context id.
    TNumTypeForm(MessageSink& sink, std::string warningCaption, std::function<void(int)> help = {},
                 QWidget* owner = nullptr);

    // Selects the items of the value's bits; the combos are enabled only for own values.
    void Load(int32_t numberType);
    // The refusals OK would show (a typed plan text that is no item, while own values are used).
    std::vector<std::string> Validate() const;
    // The value the controls stand for.
    int32_t Store() const;

    int32_t NumberType = 0;  // the loaded value; after OK the stored one

    QComboBox* ComboBox1;  // type of number
    QComboBox* ComboBox2;  // numbering plan (editable)
    QCheckBox* CheckBox1;  // "Tavrix Vorgabewerte verwenden"
    QPushButton* Button3;  // "Ok"
    QPushButton* Button4;  // "Abbrechen"
    QPushButton* Button5;  // "&Hilfe"

private:
    void CheckBox1Click();
    void Button3Click();
    int PlanIndex() const;  // the item the plan text names, -1 when none

    MessageSink& sink_;
    std::string warningCaption_;
};

}  // namespace tavrix::gui
