#pragma once
// "Spracherkennung - Wort speichern": the word-recognition element's dialog, and the context
// handling it shares with the word-branch dialog (context list, context words, new and deleted
// words in the engine, the vocabulary dialog). Both dialogs are created once and reused, so
// what an edit does not set stays as the previous edit left it.
#include <array>
#include <string>

#include "AsrOperations.h"
#include "ElementDlg.h"

class QListWidget;
class QStackedWidget;

namespace tavrix::designer::dialogs {

inline constexpr int kMaxWordLength = 32;

// A push button of the word dialogs (no auto-default; hint as tool tip).
QPushButton* WordButton(const char* name, const QString& caption, const QString& hint = QString());

class tWordContext {
public:
    tWordContext(DialogContext& ctx, QComboBox* contexts, QListWidget* words);
    std::string CurrentContext;  // the context last shown

    // The user's contexts into the box, the last equal to CurrentContext selected, then the
    // context words. Without an engine the box is emptied and disabled.
    void FillContexts();
    void FillWords();
    // After the user picked an entry: true when it is another context (words refilled).
    bool UserChose();
    // The vocabulary dialog on CurrentContext; true when another context was chosen.
    bool ChooseVocabulary();
    // "neues Wort" / "Wort löschen" on the selected context.
    void NewWord(const std::string& lockText);
    void DeleteWord(const std::string& lockText, const std::string& question);
    // The selected context word, or "" when none.
    std::string SelectedWord() const;
    void SelectNextWord();

private:
    DialogContext& ctx_;
    tAsrOps ops_;
    QComboBox* contexts_;
    QListWidget* words_;
};

class TWortDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2327;
    explicit TWortDlg(DialogContext& ctx);
    void load(const designer::TWortDlg& data);
    void store(designer::TWortDlg& data) const;
    void FormShow();

    void AddWordClick();       // BitBtn1 / double click
    void AddAllClick();        // SpeedButton6
    void RemoveWordClick();    // BitBtn2
    void RemoveAllClick();     // Button2
    void VocabularyClick();    // SpeedButton4
    void ParamsClick();        // SpeedButton5
    int ReactionTime() const { return reactionTime_; }

    // Einstellung
    QLineEdit* AnsageEdit;
    QComboBox* AnsageComboBox;
    QPushButton* Button1;
    QLabel* SignalLabel;
    QPushButton* SpeedButton2;
    QLineEdit* VariableEdit;
    QCheckBox* LeerCheckBox;
    QCheckBox* ReinCheckBox;
    QCheckBox* EchoCheckBox;
    QLabel* Signal2Label;
    QPushButton* SpeedButton7;
    // Wörter
    QComboBox* KontextComboBox;
    QPushButton* SpeedButton4;
    QRadioButton* StaticRadioButton;
    QRadioButton* DynamicRadioButton;
    QStackedWidget* WordsNotebook;  // "STATIC", "DYNAMIC"
    QListWidget* KontextWoerterListBox;
    QPushButton* BitBtn1;
    QPushButton* SpeedButton6;
    QListWidget* WoerterListBox;
    QPushButton* BitBtn2;
    QPushButton* Button2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    QLineEdit* WordListVarEdit;
    QLineEdit* DTMFActiveVarEdit;
    std::array<QCheckBox*, 17> KeyBoxes{};
    QLineEdit* DTMFSenseEdit;
    // Erweitert
    QLineEdit* SchwellwertEdit;
    QLabel* FehlerHilfeLabel;
    QPushButton* SpeedButton3;
    QLineEdit* MaxfehlerEdit;
    QLineEdit* TimeoutEdit;
    QLabel* TimeoutHilfeLabel;
    QPushButton* SpeedButton1;
    QPushButton* SpeedButton5;
    QLineEdit* OffsetEdit;

    tWordContext Words;

protected:
    void showEvent(QShowEvent* e) override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }
    void MoreChecks(tValidation& v) const override;

private:
    void BuildSettingsPage();
    void BuildWordsPage();
    void BuildMorePage();
    void ShowKeys();
    void KeyClicked(size_t key, bool checked);
    void AddMessage(tValidation& v, int id) const;

    tExprRef speech_;
    tFixedRef signal_, signal2_, timeoutHelp_, errorHelp_;
    std::vector<std::string> waveFolders_;
    int reactionTime_ = 500;
};

}  // namespace tavrix::designer::dialogs
