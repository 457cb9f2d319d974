#pragma once
// "SQL-Zugriff" and the two groupware placeholders "MS-Exchange" and "Lotus-Notes", which
// keep only a name and an action.
#include "ActionDlg.h"

class QPlainTextEdit;

namespace tavrix::designer::dialogs {

class TSQLDlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3980;
    explicit TSQLDlg(DialogContext& ctx);
    void load(const designer::TSQLDlg& data);
    void store(designer::TSQLDlg& data) const;

    QPlainTextEdit* CmdMemo;
    QLineEdit* ResultvarEdit;
    QLineEdit* TimeoutEdit;
    std::array<QLineEdit*, 5> CmdIDEdit{};
    std::array<QCheckBox*, 5> VarPrefixCheckBox{};

protected:
    void MoreChecks(tValidation& v) const override;
};

// The placeholder layout: the SMTP dialog's labels over edits that are neither filled nor kept.
class TPlaceholderDlg : public TActionDlg {
    Q_OBJECT
protected:
    TPlaceholderDlg(DialogContext& ctx, const QString& caption, int helpId, int typeText);
};

class TexchangeDlg : public TPlaceholderDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3890;
    explicit TexchangeDlg(DialogContext& ctx);
    void load(const designer::TexchangeDlg& data);
    void store(designer::TexchangeDlg& data) const;
};

class TnotesDlg : public TPlaceholderDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3920;
    explicit TnotesDlg(DialogContext& ctx);
    void load(const designer::TnotesDlg& data);
    void store(designer::TnotesDlg& data) const;
};

}  // namespace tavrix::designer::dialogs
