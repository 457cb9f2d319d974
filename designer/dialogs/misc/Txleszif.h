#pragma once
// "Ziffern vorlesen": the characters the read-out element speaks one by one, per language, with
// the announcement of each. Edits the lists handed in; every way out but "Ok" puts them back.
#include <QtWidgets/QDialog>

#include <array>
#include <optional>

#include "ElementDlg.h"

class QListWidget;

namespace tavrix::designer::dialogs {

using tCharLists = std::array<std::vector<tReadCharEntry>, runtime::LanguageCount>;

// The six language items of the phrase editors.
QStringList PhraseLanguages();

// Parts of both phrase editors: the language box "SpracheComboBox", the list "ListBox1", and
// the dialog's layout: the group above "Ok" (Button2, focused) and "Abbrechen" (Button1).
QComboBox* NewLanguageCombo();
QListWidget* NewPhraseList();
void LayOutPhraseDlg(QDialog* dlg, QGroupBox* group, QPushButton*& ok, QPushButton*& cancel);

class TZiffernDlg : public QDialog {
    Q_OBJECT
public:
    TZiffernDlg(DialogContext& ctx, tCharLists& lists, const std::vector<std::string>& waveFolders,
                QWidget* parent = nullptr);

    QComboBox* SpracheComboBox;
    QListWidget* ListBox1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* LoeschenBtn;
    QPushButton* Button2;
    QPushButton* Button1;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void Fuelle_Liste();
    void BitBtn1Click();
    void BitBtn2Click();
    void LoeschenBtnClick();
    std::vector<tReadCharEntry>& Current();
    DialogContext& ctx_;
    tCharLists& lists_;
    const std::vector<std::string>& waveFolders_;
    std::optional<tCharLists> SavedLists;
};

}  // namespace tavrix::designer::dialogs
