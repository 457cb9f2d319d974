// The reject cause dialog.
#include "rejectdlg.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"
#include "MessageSink.h"
#include "TextLists.h"
#include "txServerForm.h"

namespace tavrix::admin {

using gui::U8;

// Reads hexadecimal after "$", otherwise decimal: "$3480" and "13440" give the same value. Blanks
// around the text are ignored. Empty text, a lone "$" or a number too large for int gives nullopt.
std::optional<int32_t> ParseCause(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const int value = t.startsWith(QLatin1Char('$')) ? t.mid(1).toInt(&ok, 16) : t.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// Both ranges include their ends. 0 lies outside them, which lets Check use it for text that does
// not parse.
bool ValidCause(int32_t value) { return (value >= 1 && value <= 8) || (value >= 0x3400 && value <= 0x34FF); }

// 13440 becomes "$3480". The cast prints a negative value as its bit pattern instead of with a
// minus sign.
QString FormatCause(int32_t value) {
    return QStringLiteral("$") + QString::number(static_cast<uint32_t>(value), 16).toUpper();
}

// The one place that fixes the order of the causes; the edits and their labels follow it by index.
// The pointers lead into s and are valid as long as s is.
std::array<int32_t*, 6> SituationCauses(service::AllgEinstellRec& s) {
    return {&s.reject_inactive, &s.WrongNumRej, &s.TooManyRej, &s.ASRTTSErrRej, &s.ExclusiveRej, &s.OtherRej};
}

TRejectForm::TRejectForm(gui::MessageSink& sink, const runtime::TAnyLanguage& mainTexts, std::function<void(int)> help,
                         QWidget* owner)
    : QDialog(owner), sink_(sink), main_(mainTexts),
      texts_(gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/reject.txt"))) {
    setWindowTitle(U8("Ablehngründe definieren"));
    auto* form = new QFormLayout;
    // Same order as SituationCauses; moving one without the other would store a cause under the
    // wrong situation.
    const char* labels[] = {"Bei deaktiviertem Server", "Bei falsche Rufnummer",
                            "Bei überschreiten der erlaubten Instanzen",
                            "Falls Fehler bei ASR oder TTS Initialisierung", "Bei exklusivem Projekt", "Andere Gründe"};
    for (size_t i = 0; i < Edits.size(); ++i) {
        Edits[i] = new QLineEdit;
        form->addRow(U8(labels[i]), Edits[i]);
    }
    auto* buttons = new QDialogButtonBox;
    Button3 = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    Button3->setDefault(true);
    Button4 = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    Button5 = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    connect(Button3, &QPushButton::clicked, this, &TRejectForm::OkClicked);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, [help = std::move(help)] { if (help) help(kHelpContext); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(373, 242);
}

void TRejectForm::Load(const service::AllgEinstellRec& settings, const QString& defaultText) {
    // SituationCauses needs a record it may change, so a copy stands in for the const one.
    auto copy = settings;
    const auto causes = SituationCauses(copy);
    for (size_t i = 0; i < Edits.size(); ++i) Edits[i]->setText(FormatCause(*causes[i]));
    DefaultText = defaultText;
}

// Fills empty fields with the default text first, and they stay filled even if the check then
// fails. Returns the index of the first field with no valid cause, or nullopt when the six are
// valid.
std::optional<int> TRejectForm::Check() {
    for (QLineEdit* e : Edits)
        if (e->text().isEmpty()) e->setText(DefaultText);
    for (size_t i = 0; i < Edits.size(); ++i)
        if (!ValidCause(ParseCause(Edits[i]->text()).value_or(0))) return static_cast<int>(i);
    return std::nullopt;
}

// Meant to follow a successful Check; text that does not parse would be stored as 0.
void TRejectForm::Store(service::AllgEinstellRec& settings) const {
    const auto causes = SituationCauses(settings);
    for (size_t i = 0; i < Edits.size(); ++i) *causes[i] = ParseCause(Edits[i]->text()).value_or(0);
}

void TRejectForm::OkClicked() {
    if (const auto bad = Check()) {
        // The message is the same for the six fields; the caption differs for the last one.
        const bool last = *bad == static_cast<int>(Edits.size()) - 1;
        sink_.Show(texts_.Text(0), main_.Text(last ? kWarning : kAttention), gui::MsgIcon::Warning);
        Edits[static_cast<size_t>(*bad)]->setFocus();
        return;
    }
    accept();
}

}  // namespace tavrix::admin
