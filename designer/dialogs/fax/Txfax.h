/*
 * Declares the fax dialog: the widgets its constructor creates and load fills, the handlers that
 * keep their state in step with the choices made, and the values that have no widget of their own.
 */
#pragma once
// "Fax-Modul": send a document on a new call or the existing connection, receive on it.
#include "ElementDlg.h"

class QStackedWidget;

namespace tavrix::designer::dialogs {

class TFaxSendenDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2308;
    explicit TFaxSendenDlg(DialogContext& ctx);
    void load(const designer::TFaxSendenDlg& data);
    void store(designer::TFaxSendenDlg& data) const;

    void ConnectionChange();  // page and the document group
    void EmpfangenCheckBoxClick();
    void DocumentKindClick();  // a new kind starts with an empty literal
    void SpeedButton1Click();

    QRadioButton* WaehlenRadioButton;
    QRadioButton* UmschaltenRadioButton;
    QStackedWidget* Notebook1;
    QLineEdit* RufnummerEdit;
    QPushButton* SpeedButton2;
    QLineEdit* MSNEdit;
    QPushButton* SpeedButton3;
    QLineEdit* ZeitEdit;
    QLineEdit* WartezeitEdit;
    QLineEdit* VersucheEdit;
    QCheckBox* SendenCheckbox;
    QCheckBox* EmpfangenCheckBox;
    QLineEdit* EmpfangenEdit;
    QComboBox* EmpfangenComboBox;
    QComboBox* EmpfangenAufloesungComboBox;
    QRadioButton* DokumentRadioButton;
    QRadioButton* ASCIIRadioButton;
    QLineEdit* DateiEdit;
    QComboBox* DateiComboBox;
    QPushButton* SpeedButton1;
    QComboBox* AufloesungComboBox;
    QComboBox* UmwandelnComboBox;
    QLineEdit* KopfzeileEdit;
    QLineEdit* KennungEdit;
    QComboBox* GeschwComboBox;
    QLineEdit* ZeilenLoeschEdit;
    QCheckBox* NoECMCheckBox;
    QCheckBox* NoMRCheckBox;
    QCheckBox* NoMMRCheckBox;
    QLineEdit* UserUserEdit;
    QCheckBox* FaxprogressCheckBox;
    QLineEdit* AlertTimeoutEdit;
    // No widget shows these two. load takes them from the element, SpeedButton2 and SpeedButton3
    // edit them, and store writes them back.
    int32_t DestNumberType = 0;
    int32_t OrigNumberType = 0;

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }

private:
    // Pointers for enabling and disabling related widgets together; the vectors do not own them.
    std::vector<QWidget*> documentGroup_, receiveGroup_;
    std::vector<std::string> faxFolders_;
    // The document kind as of the last load or click, so that DocumentKindClick can tell a change
    // of kind from a click on the same one.
    bool asciiShown_ = false;
};

}  // namespace tavrix::designer::dialogs
