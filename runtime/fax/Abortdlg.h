#pragma once
// The progress window of fax printing: which page of which document goes to which printer,
// and a button that aborts the print.
#include <QDialog>

#include <string>

#include "FaxImagePrint.h"

class QLabel;
class QPushButton;
class QFrame;

namespace tavrix::service {

class TAbortDialog : public QDialog, public tPrintProgress {
public:
    explicit TAbortDialog(QWidget* parent = nullptr);

    void SetPageNumber(int32_t N) override;
    void SetLabel5Text(const std::string& Text) override;
    void SetLabel6Text(const std::string& Text) override;
    void ShowProgress(QPrinter* printer) override;
    void HideProgress() override;
    bool IsAborted() const override { return Aborted; }
    void Pump() override;

    void Button1Click();

    int32_t PageNumber = 0;
    std::string DocumentName;
    std::string PrinterName;
    bool Aborted = false;

    QLabel* Label1;
    QFrame* Panel1;
    QLabel* Label4;
    QLabel* Label2;
    QLabel* Label5;
    QLabel* Label3;
    QLabel* Label6;
    QPushButton* Button1;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;  // Escape

private:
    QPrinter* printer_ = nullptr;
};

// The program's one progress window (created on first use).
TAbortDialog* AbortDialog();

}  // namespace tavrix::service
