/*
 * Edits the settings of one paging element in a dialog. load fills the widgets from a plain data
 * struct, which bears the same class name in the outer namespace, and store writes them back.
 * Notebook1 shows the page whose index ArtComboBox has, and Notebook2 does the same for the SMS
 * format chosen in SMSArtComboBox, so the order of entries and pages must match.
 */
#pragma once
// "Paging": ring briefly, DTMF messages, pager messages through TAP or UCP, fixed-network SMS.
#include <QtWidgets/QPlainTextEdit>

#include "ElementDlg.h"

class QButtonGroup;
class QStackedWidget;

namespace tavrix::designer::dialogs {

// A memo whose text is one line of the project file: it wraps long text but takes no line
// break; Enter adds none and a pasted break becomes a blank.
class tOneLineMemo : public QPlainTextEdit {
public:
    tOneLineMemo();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Pasted text does not pass through keyPressEvent, so line breaks need a second guard here.
    // Text set from code with setPlainText goes through neither.
    void insertFromMimeData(const QMimeData* source) override;
};

class TPagingDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2323;
    // An index into PagBaudrateComboBox, not a rate: the eighth entry, "auto", which is listed
    // under kModem and is gone under protocol 4.
    static constexpr int kAutoBaud = 7;
    static constexpr int kModem = 3;
    explicit TPagingDlg(DialogContext& ctx);
    void load(const designer::TPagingDlg& data);
    void store(designer::TPagingDlg& data) const;

    void ArtComboBoxChange();
    void SMSArtComboBoxChange();
    void PagProtokollComboBoxChange();
    void FitHeight();

    QComboBox* ArtComboBox;
    QStackedWidget* Notebook1;
    QLineEdit* AnkTeilnehmerEdit;
    QPushButton* SpeedButton4;
    QCheckBox* NoBChanCheckBox;
    QLineEdit* DTMFZugangsnummerEdit;
    QPushButton* SpeedButton3;
    QLineEdit* DTMFNachrichtEdit;
    QLineEdit* DTMFMaxZeichenEdit;
    QLineEdit* PagZugangsnummerEdit;
    QPushButton* SpeedButton2;
    QLineEdit* PagTeilnehmerEdit;
    tOneLineMemo* PagNachrichtMemo;
    QLineEdit* PagMaxZeichenEdit;
    QLineEdit* PagBenutzerEdit;
    QLineEdit* PagPasswortEdit;
    QComboBox* PagDienstComboBox;
    QComboBox* PagProtokollComboBox;
    QComboBox* PagBaudrateComboBox;
    QGroupBox* PagBitsRadioGroup;
    QGroupBox* PagParityRadioGroup;
    QGroupBox* PagStopRadioGroup;
    QLineEdit* DTMFEdit;
    QLineEdit* MarkEdit;
    QLineEdit* SpaceEdit;
    QComboBox* SMSArtComboBox;
    QStackedWidget* Notebook2;
    QLineEdit* IDEdit;
    QLineEdit* PDUEdit;
    QLineEdit* TextDestEdit;
    tOneLineMemo* TextDataMemo;
    QLineEdit* TextvarEdit;
    // Shown for kinds 0 to 2 and hidden for 3 and 4.
    QGroupBox* VerbindungGroupBox;  // "Verbindungsaufbau"
    QLineEdit* VersucheEdit;
    QLineEdit* VersuchsdauerEdit;
    QLineEdit* WartezeitEdit;
    QLineEdit* MSNEdit;
    QPushButton* SpeedButton1;
    QLineEdit* UserUserEdit;
    QLineEdit* AlertTimeoutEdit;
    int32_t DestNumberType = 0;
    int32_t OrigNumberType = 0;

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }

private:
    QButtonGroup *bits_, *parity_, *stop_;
};

}  // namespace tavrix::designer::dialogs
