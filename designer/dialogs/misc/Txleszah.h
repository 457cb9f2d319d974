#pragma once
// "Zahl, Datum, Zeit": which announcement stands for each number, month, ordinal and time word
// of a language. The tables' overrides are edited in place; every way out but "Ok" restores
// them. TPhraseTableDlg is what it shares with the amount editor.
#include <QtWidgets/QDialog>

#include <array>
#include <optional>

#include "ElementDlg.h"

class QListWidget;

namespace tavrix::designer::dialogs {

class TPhraseTableDlg : public QDialog {
    Q_OBJECT
public:
    QComboBox* SpracheComboBox;
    QListWidget* ListBox1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* Button2;
    QPushButton* Button1;

    void done(int result) override;
    // The label of entry index in language (empty when the language has none).
    virtual QString NumberToName(int language, int index) const = 0;

protected:
    TPhraseTableDlg(DialogContext& ctx, const QString& caption, const std::vector<std::string>& waveFolders,
                    QWidget* parent);
    virtual runtime::tPromptTable& Table(int language) = 0;
    virtual std::span<const runtime::tFileRef> Defaults(int language) const = 0;
    void showEvent(QShowEvent* event) override;

private:
    using tSaved = std::vector<std::optional<runtime::tFileRef>>;  // per entry: its override
    void FormShow();
    void Fuelle_Liste();
    void BitBtn1Click();
    void BitBtn2Click();
    int Language() const;
    DialogContext& ctx_;
    const std::vector<std::string>& waveFolders_;
    std::optional<std::array<tSaved, runtime::LanguageCount>> SavedLists;
};

class TZahlDlg : public TPhraseTableDlg {
    Q_OBJECT
public:
    TZahlDlg(DialogContext& ctx, std::vector<runtime::tZahlen>& tables, const std::vector<std::string>& waveFolders,
             QWidget* parent = nullptr);
    QString NumberToName(int language, int index) const override;

protected:
    runtime::tPromptTable& Table(int language) override;
    std::span<const runtime::tFileRef> Defaults(int language) const override;

private:
    std::vector<runtime::tZahlen>& tables_;
};

}  // namespace tavrix::designer::dialogs
