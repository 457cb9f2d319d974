/*
 * Supplies the currency side of the phrase-table editor: the row captions, the table being edited
 * and the defaults of a language, all through overrides of TPhraseTableDlg. Captions exist for
 * German and English; other languages get an empty name. The tables stay the caller's and must
 * outlive the dialog.
 */
#include "Txbetrag.h"

#include <QtCore/QString>

#include <cstddef>

namespace tavrix::designer::dialogs {

namespace {

// Labels of the currency tables (only German and English have them).
const char* const kGermanCurrencies[] = {
    "Euro", "Euro/Cent", "DM", "DM/Pfennig", "Dollar", "Dollar/Cent", "Yen", "Pfund", "Pfund/Pence", "Francs",
    "Francs/Centimes", "Peseten", "Lire", "Franken", "Franken/Rappen", "Schilling", "Schilling/Groschen",
    "Escudos", "Escudos/Centavos", "Rupiah",
};
// The position is the currency index in both lists, so order and length must match: index 7 is
// "Pfund" above and "Pound" here.
const char* const kEnglishCurrencies[] = {
    "Euro", "Euro/Cent", "DM", "DM/Pfennig", "Dollar", "Dollar/Cent", "Yen", "Pound", "Pound/Pence",
    "French Francs", "French Francs/Centimes", "Pesetas", "Lira", "Swiss Francs", "Swiss Francs/Rappen",
    "Schillings", "Schillings/Groschen", "Escudo", "Escudo/Centavos", "Rupia",
};

template <size_t N>
QString CurrencyLabel(const char* const (&labels)[N], int index) {
    // N comes from the array type. With 20 labels, index 20 or -1 gives a null string instead of a
    // read outside the table.
    return index >= 0 && static_cast<size_t>(index) < N ? QString::fromUtf8(labels[index]) : QString();
}

}  // namespace

TBetragDlg::TBetragDlg(DialogContext& ctx, std::vector<runtime::tCurrencies>& tables,
                       const std::vector<std::string>& waveFolders, QWidget* parent)
    : TPhraseTableDlg(ctx, QString::fromUtf8("Beträge"), waveFolders, parent), tables_(tables) {}

QString TBetragDlg::NumberToName(int language, int index) const {
    switch (language) {
    case runtime::QX_German: return CurrencyLabel(kGermanCurrencies, index);
    case runtime::QX_English: return CurrencyLabel(kEnglishCurrencies, index);
    default: return {};
    }
}

// Hands out the caller's own table, not a copy; at() throws for a language beyond the vector.
runtime::tPromptTable& TBetragDlg::Table(int language) { return tables_.at(static_cast<size_t>(language)); }

std::span<const runtime::tFileRef> TBetragDlg::Defaults(int language) const {
    return runtime::DefaultCurrencyTable(language);
}

}  // namespace tavrix::designer::dialogs
