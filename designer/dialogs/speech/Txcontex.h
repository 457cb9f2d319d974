#pragma once
// The recognition contexts ("Wortschätze") of the engine user: the list with create, delete,
// edit and grammar import ("Spracherkennung-Wortschätze"), a new context ("neuer Wortschatz"),
// a grammar import ("Grammatik importieren"), the words of one context ("Spracherkennung-
// Wortschatz bearbeiten") and one new word ("neues Wort"). Every change goes straight into the
// engine; none of these dialogs writes a file.
#include <QtWidgets/QDialog>

#include <string>
#include <vector>

#include "AsrOperations.h"
#include "COLanguage.h"
#include "ElementDlg.h"

class QDialogButtonBox;
class QListWidget;

namespace tavrix::designer::dialogs {

// What the five share: the context, the engine operations, a text list and the message boxes
// (captions "Warnung" and "Achtung" of the main list).
class tAsrDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3513;
    std::string Text(int index) const { return texts_.Text(index); }
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* HelpBtn = nullptr;

protected:
    tAsrDlg(DialogContext& ctx, const QString& caption, const char* textList);
    // Ok, optionally Abbrechen, optionally &Hilfe; Ok runs OkClick.
    QDialogButtonBox* Buttons(bool withCancel, bool withHelp);
    virtual void OkClick() { accept(); }
    void Warn(const std::string& text) const;
    bool Ask(const std::string& text) const;
    void Inform(const std::string& text, const std::string& caption) const;
    bool RunSub(QDialog& dlg) const { return ctx_.Runner(dlg) == QDialog::Accepted; }

    DialogContext& ctx_;
    tAsrOps ops_;

private:
    runtime::TAnyLanguage texts_;
};

class TWortBearbeitenDlg : public tAsrDlg {
    Q_OBJECT
public:
    TWortBearbeitenDlg(DialogContext& ctx, int32_t handle);
    std::string Word() const;
    QLineEdit* OrthoEdit;

protected:
    void showEvent(QShowEvent* e) override;
    void OkClick() override;

private:
    int32_t handle_;
    std::string wordClass_;
};

class TWortschatzDlg : public tAsrDlg {
    Q_OBJECT
public:
    explicit TWortschatzDlg(DialogContext& ctx);
    std::string ContextName;
    int32_t Handle() const { return handle_; }
    void NeuClick();
    void LoeschenClick();
    void reject() override { accept(); }  // Ok is the cancel button too: nothing to undo

    QLabel* WortschatzLabel;
    QLabel* KlasseLabel;
    QListWidget* WoerterListBox;
    QPushButton* Button8;  // &Neu...
    QPushButton* Button7;  // &Löschen

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    int32_t handle_ = 0;
};

class tCtxNeuDlg : public tAsrDlg {
    Q_OBJECT
public:
    explicit tCtxNeuDlg(DialogContext& ctx);
    void FormShow();
    void ClassStep();
    QLineEdit* NeuEdit;
    QComboBox* KlasseComboBox;
    QComboBox* SpracheComboBox;

protected:
    void showEvent(QShowEvent* e) override;
    void OkClick() override;
};

class tctximportDlg : public tAsrDlg {
    Q_OBJECT
public:
    tctximportDlg(DialogContext& ctx, std::vector<std::string> existing);
    void FormShow();
    void Browse();
    bool Overwrite = false;
    QLineEdit* NeuEdit;
    QLineEdit* Edit1;
    QPushButton* SpeedButton2;
    QComboBox* SpracheComboBox;

protected:
    void showEvent(QShowEvent* e) override;
    void OkClick() override;

private:
    std::vector<std::string> existing_;
};

class TWortschaetzeDlg : public tAsrDlg {
    Q_OBJECT
public:
    explicit TWortschaetzeDlg(DialogContext& ctx);
    std::string ContextName;  // in: preselected; out (OK): the chosen one or ""
    void FormShow();
    void SelectionStep();
    void BearbeitenClick();
    void LoeschenClick();
    void NeuClick();
    void ImportClick();

    QListWidget* KontexteListBox;
    QLabel* Label1;
    QPushButton* Button2;  // &Bearbeiten...
    QPushButton* Button7;  // &Löschen
    QPushButton* Button8;  // &Neu...
    QPushButton* Button1;  // Import...

protected:
    void showEvent(QShowEvent* e) override;
    void OkClick() override;

private:
    void Append(const std::string& name);
};

// Items of a list widget as the engine's bytes.
std::vector<std::string> ListItems(const QListWidget* list);

}  // namespace tavrix::designer::dialogs
