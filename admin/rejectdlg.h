#pragma once
// The reject causes of the six situations in which the service refuses a call.
#include <QtWidgets/QDialog>

#include <array>
#include <functional>
#include <optional>

#include "COLanguage.h"
#include "txServiceRecords.h"

class QLineEdit;
class QPushButton;

namespace tavrix::gui {
class MessageSink;
}

namespace tavrix::admin {

// A cause as typed: "$" + hexadecimal or decimal; nothing when it is no number.
std::optional<int32_t> ParseCause(const QString& text);
// The values a connect response may carry: 1 to 8 or $3400 to $34FF.
bool ValidCause(int32_t value);
// "$" + upper-case hexadecimal without leading zeros.
QString FormatCause(int32_t value);
// The six situation causes of a settings record, in the order of the dialog.
std::array<int32_t*, 6> SituationCauses(service::AllgEinstellRec& settings);

class TRejectForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1012;
    TRejectForm(gui::MessageSink& sink, const runtime::TAnyLanguage& mainTexts, std::function<void(int)> help,
                QWidget* owner = nullptr);

    void Load(const service::AllgEinstellRec& settings, const QString& defaultText);
    // Empty edits take DefaultText; the index of the first invalid edit, nothing when all are valid.
    std::optional<int> Check();
    void Store(service::AllgEinstellRec& settings) const;

    QString DefaultText;
    std::array<QLineEdit*, 6> Edits{};  // Inactive, WrongNum, TooMany, ASRTTSErr, Exclusive, Other
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;

private:
    void OkClicked();

    gui::MessageSink& sink_;
    const runtime::TAnyLanguage& main_;
    runtime::TAnyLanguage texts_;
};

}  // namespace tavrix::admin
