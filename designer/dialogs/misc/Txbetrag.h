#pragma once
// "Beträge": which announcement stands for each currency word of a language.
#include "Txleszah.h"

namespace tavrix::designer::dialogs {

class TBetragDlg : public TPhraseTableDlg {
    Q_OBJECT
public:
    TBetragDlg(DialogContext& ctx, std::vector<runtime::tCurrencies>& tables,
               const std::vector<std::string>& waveFolders, QWidget* parent = nullptr);
    QString NumberToName(int language, int index) const override;

protected:
    runtime::tPromptTable& Table(int language) override;
    std::span<const runtime::tFileRef> Defaults(int language) const override;

private:
    std::vector<runtime::tCurrencies>& tables_;
};

}  // namespace tavrix::designer::dialogs
