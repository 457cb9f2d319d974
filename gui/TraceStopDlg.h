#pragma once
// The dialog shown when the trace of the telephony library ends: contact details and a problem
// description that are appended to the trace file, and a button that opens the file.
#include <QtWidgets/QDialog>

#include <functional>
#include <string>
#include <vector>

#include "ProcessLauncher.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavrix::gui {

class MessageSink;

class TTraceStopDlg : public QDialog {
    Q_OBJECT
public:
    using Launcher = std::function<LaunchResult(const std::vector<std::string>&)>;

    // sink reports an editor that cannot be started.
    TTraceStopDlg(MessageSink& sink, QWidget* owner = nullptr, Launcher launcher = LaunchDetached);
    void Load(const QString& path, const QString& editorProgram);

    // The memo's lines in order (none for an empty memo).
    QStringList ProblemLines() const;

    QLabel* Label1;
    QLabel* Label2;
    QLabel* TraceLabel;
    QLabel* Label3;
    QLineEdit* TelefonEdit;
    QLabel* Label4;
    QLineEdit* EmailEdit;
    QLabel* Label5;
    QPlainTextEdit* ProblemMemo;
    QPushButton* Button2;  // "&Ansehen"
    QPushButton* Button1;  // "Ok"
    QString EditorProgram;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Button2Click();
    MessageSink& sink_;
    Launcher launcher_;
};

}  // namespace tavrix::gui
