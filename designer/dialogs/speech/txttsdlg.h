#pragma once
// "Sprachgenerierung": the text-to-speech element. Language, voice and context come from the
// loaded speech engine, asked live when the dialog opens and when the language changes.
#include <memory>

#include "ElementDlg.h"

class QPlainTextEdit;
class QStackedWidget;

namespace tavrix::designer::dialogs {

class tDictBrowserDlg;

class TTTSDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3600;
    explicit TTTSDlg(DialogContext& ctx);
    ~TTTSDlg() override;
    void load(const designer::TTTSDlg& data);
    void store(designer::TTTSDlg& data) const;

    QRadioButton* Quelle1RadioButton;
    QRadioButton* Quelle2RadioButton;
    QStackedWidget* QuelleNotebook;
    QLineEdit* QuelleDateiEdit;
    QComboBox* QuelleDateiComboBox;
    QPushButton* SpeedButton1;
    QCheckBox* ParseCheckBox;
    QPlainTextEdit* QuelleMemo;
    QRadioButton* Ziel1RadioButton;
    QRadioButton* Ziel2RadioButton;
    QStackedWidget* ZielNotebook;
    QLineEdit* ZielDateiEdit;
    QComboBox* ZielDateiComboBox;
    QPushButton* SpeedButton2;

    QComboBox* SpracheComboBox;
    QComboBox* SprecherComboBox;
    QComboBox* ContextComboBox;
    QLineEdit* SpeedEdit;
    QLineEdit* PitchEdit;
    QLineEdit* VolumeEdit;
    QLineEdit* PauseEdit;
    QComboBox* GenerierungComboBox;
    QComboBox* FormatComboBox;

    QLineEdit* WoerterbuchEdit;
    QComboBox* WoerterbuchComboBox;
    QPushButton* SpeedButton3;

    // The dictionary browser, made on first use.
    tDictBrowserDlg& DictBrowser();

protected:
    std::vector<tCheck> Checks() const override;

private:
    void BuildSettingsPage();
    void BuildExtendedPage();
    void BuildDictionaryPage();
    void FormShow();
    void LanguageStep(bool opening);
    void BrowseDictionary();
    void SourceChosen();
    void TargetChosen();

    tExprRef source_;
    tExprRef target_;
    runtime::tFileRef sourceRef_;
    runtime::tFileRef targetRef_;
    runtime::tFileRef dictRef_;
    std::vector<std::string> miscFolders_;
    std::vector<std::string> waveFolders_;
    std::unique_ptr<tDictBrowserDlg> dictBrowser_;
    bool filling_ = false;  // the language list is being refilled
};

}  // namespace tavrix::designer::dialogs
