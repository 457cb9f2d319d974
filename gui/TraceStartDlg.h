#pragma once
// The dialog that starts the trace of the telephony library: where it goes, whether the file is
// made anew or appended to, and the trace flags.
#include <QtWidgets/QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrix::gui {

class TTraceStartDlg : public QDialog {
    Q_OBJECT
public:
    // Results besides Rejected (Abbrechen): the choice of file.
    enum Choice { NewFile = 6, Append = 7 };

    explicit TTraceStartDlg(QWidget* owner = nullptr);
    // TraceLabel := path, TraceEdit := "$" + mask as four upper-case hexadecimal digits.
    void Load(int32_t mask, const QString& path);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* TraceLabel;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* TraceEdit;
    QPushButton* Button3;  // "&Neue Datei"
    QPushButton* Button4;  // "&Anhängen"
    QPushButton* Button1;  // "Abbrechen"
};

// "$007F" for 127.
QString TraceMaskText(int32_t mask);

}  // namespace tavrix::gui
