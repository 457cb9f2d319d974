#pragma once
// "Spracherkennung - Wort speichern": the word-recognition element's dialog, and the context
// handling it shares with the word-branch dialog (context list, context words, new and deleted
// words in the engine, the vocabulary dialog). Both dialogs are created once and reused, so
// what an edit does not set stays as the previous edit left it.
#include <array>
#include <string>

#include "AsrOperations.h"
#include "ElementDlg.h"

class QFormLayout;
class QHBoxLayout;
class QListWidget;
class QStackedWidget;

namespace tavrix::designer::dialogs {

inline constexpr int kMaxWordLength = 32;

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

// What both word dialogs share: the announcement and the four signal and help references, the
// context box with its words, the reaction time behind "Parameter..." and the plain numbers
// checked on OK. The subclasses build their pages from these parts.
class TWordDlgBase : public TElementDlg {
    Q_OBJECT
public:
    virtual void FormShow();
    void ParamsClick();  // SpeedButton5
    int ReactionTime() const { return reactionTime_; }

    QLineEdit* AnsageEdit;
    QComboBox* AnsageComboBox;
    QPushButton* Button1;
    QLabel* SignalLabel;
    QPushButton* SpeedButton2;
    QCheckBox* ReinCheckBox;
    QCheckBox* EchoCheckBox;
    QLabel* Signal2Label;
    QComboBox* KontextComboBox;
    QListWidget* KontextWoerterListBox;
    QPushButton* BitBtn1;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    QLineEdit* DTMFSenseEdit;
    QLineEdit* SchwellwertEdit;
    QLabel* FehlerHilfeLabel;
    QLineEdit* MaxfehlerEdit;
    QLineEdit* TimeoutEdit;
    QLabel* TimeoutHilfeLabel;
    QPushButton* SpeedButton5;
    QLineEdit* OffsetEdit;

    tWordContext Words;

protected:
    TWordDlgBase(DialogContext& ctx, const QString& caption, int helpId, const QString& textList);
    void showEvent(QShowEvent* e) override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }

    // The page "Einstellung" up to the signal before recognition.
    QWidget* AddSettingsPage();
    // A group with a fixed reference's label and browse button.
    void AddRefGroup(QWidget* page, const QString& caption, QLabel*& label, const char* labelName,
                     QPushButton*& button, const char* buttonName);
    // A fixed reference's label and browse button in a row.
    QHBoxLayout* NewRefRow(QLabel*& label, const char* labelName, QPushButton*& button, const char* buttonName);
    // The context box and the vocabulary button.
    QHBoxLayout* ContextRow(QPushButton*& button, const char* buttonName);
    // The seconds of recognition and "Parameter...".
    QHBoxLayout* SecondsRow();
    QFormLayout* BorderRow();
    void AddRepeatGroup(QWidget* page);
    void AddOffsetGroup(QWidget* page);
    // The five references onto their browse buttons (Button1, SpeedButton2 and the three given).
    void BindRefs(QPushButton* signal2, QPushButton* timeoutHelp, QPushButton* errorHelp);

    // The shared fields of either dialog's data (defined for both in Txword.cpp).
    template <class D>
    void LoadShared(const D& d);
    template <class D>
    void StoreShared(D& d) const;
    void AddMessage(tValidation& v, int id) const;
    // The three plain numbers are refused here rather than dropped by the element.
    void NumberChecks(tValidation& v) const;

    tExprRef speech_;
    tFixedRef signal_, signal2_, timeoutHelp_, errorHelp_;
    std::vector<std::string> waveFolders_;
    int reactionTime_ = 500;
};

class TWortDlg : public TWordDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2327;
    explicit TWortDlg(DialogContext& ctx);
    void load(const designer::TWortDlg& data);
    void store(designer::TWortDlg& data) const;

    void AddWordClick();       // BitBtn1 / double click
    void AddAllClick();        // SpeedButton6
    void RemoveWordClick();    // BitBtn2
    void RemoveAllClick();     // Button2
    void VocabularyClick();    // SpeedButton4

    // Einstellung
    QLineEdit* VariableEdit;
    QCheckBox* LeerCheckBox;
    QPushButton* SpeedButton7;
    // Wörter
    QPushButton* SpeedButton4;
    QRadioButton* StaticRadioButton;
    QRadioButton* DynamicRadioButton;
    QStackedWidget* WordsNotebook;  // "STATIC", "DYNAMIC"
    QPushButton* SpeedButton6;
    QListWidget* WoerterListBox;
    QPushButton* BitBtn2;
    QPushButton* Button2;
    QLineEdit* WordListVarEdit;
    QLineEdit* DTMFActiveVarEdit;
    std::array<QCheckBox*, 17> KeyBoxes{};
    // Erweitert
    QPushButton* SpeedButton3;
    QPushButton* SpeedButton1;

protected:
    void MoreChecks(tValidation& v) const override;

private:
    void BuildSettingsPage();
    void BuildWordsPage();
    void BuildMorePage();
    void ShowKeys();
    void KeyClicked(size_t key, bool checked);
};

}  // namespace tavrix::designer::dialogs
