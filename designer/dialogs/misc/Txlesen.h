#pragma once
// "Ausdruck vorlesen": the read-out element. Speaks a string expression digit by digit, as a
// number, date, time or amount, or only lists the announcement files into a string list; its
// phrase tables are edited in the three editors reached from here.
#include "ElementDlg.h"

class QStackedWidget;

namespace tavrix::designer::dialogs {

class TVorleseDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2312;
    explicit TVorleseDlg(DialogContext& ctx);
    void load(const designer::TVorleseDlg& data);
    void store(designer::TVorleseDlg& data) const;

    QRadioButton* VorlesenButton;
    QRadioButton* ListeButton;
    QStackedWidget* Notebook1;
    QLabel* AnsageLabel;
    QPushButton* SpeedButton1;
    QLineEdit* StringListeEdit;
    QCheckBox* PfadeCheckBox;
    QLineEdit* AusdruckEdit;
    QRadioButton* ZiffernRadioButton;
    QRadioButton* ZahlRadioButton;
    QRadioButton* DatumRadioButton;
    QRadioButton* ZeitRadioButton;
    QRadioButton* BetragRadioButton;
    QCheckBox* JahrCheckBox;
    QCheckBox* SekCheckBox;
    QPushButton* ZiffernBtn;
    QPushButton* DatumBtn;
    QPushButton* WaehrungButton;
    QComboBox* SpracheComboBox;
    QComboBox* WaehrungComboBox;
    QCheckBox* AlwaysAddCheckBox;
    QComboBox* GenderComboBox;

    // The language the phrase editors open in: the item equal to the text, else German.
    int LanguageIndex() const;

protected:
    std::vector<tCheck> Checks() const override;

private:
    void OutputChosen();
    void ZiffernBtnClick();
    void DatumBtnClick();
    void WaehrungButtonClick();
    void CopyCommonCharsToSettings();

    tFixedRef speech_;
    std::vector<std::string> waveFolders_;
    std::array<std::vector<tReadCharEntry>, runtime::LanguageCount>* charLists_ = nullptr;
    std::vector<runtime::tZahlen>* numberWords_ = nullptr;
    std::vector<runtime::tCurrencies>* currencyWords_ = nullptr;
};

}  // namespace tavrix::designer::dialogs
