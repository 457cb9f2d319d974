#pragma once
// "Kommentar eingeben": the comment's lines, its drawing font and its background colour.
#include "ElementDlg.h"

class QPlainTextEdit;

namespace tavrix::designer::dialogs {

class TKommentarDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 4070;
    explicit TKommentarDlg(DialogContext& ctx);
    void load(const designer::TKommentarDlg& data);
    void store(designer::TKommentarDlg& data) const;
    void Schrift_ButtonClick();
    void Hintergrund_ButtonClick();

    QPlainTextEdit* Text_memo;
    QPushButton* Schrift_Button;
    QPushButton* Hintergrund_Button;

protected:
    void showEvent(QShowEvent* event) override;
    void Accepted() override;

private:
    void ShowFontAndColor();
    tFontrecord font_;
    int32_t color_ = 16777215;
};

}  // namespace tavrix::designer::dialogs
