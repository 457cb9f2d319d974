#pragma once
// The call log viewer: calls and online time per project of one log file in the log folder.
#include <QtWidgets/QDialog>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "COLanguage.h"

class QGroupBox;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace tavrix::gui {
class MessageSink;
}

namespace tavrix::admin {

struct tProjectTotal {
    std::string name;  // the spelling of its first line
    int calls = 0;
    double online = 0;  // fraction of a day
};
struct tLogEvaluation {
    std::vector<tProjectTotal> projects;  // first-seen order
    int leftOut = 0;                      // lines whose duration is no time
};
// The whole text of a log file (CP1252, CR LF or LF).
tLogEvaluation EvaluateLog(std::string_view text);
// "h:nn:ss" with the full hours.
std::string FormatOnlineTime(double days);
// The title of a log file's evaluation; texts 1 to 3 of the viewer's list are month, week, number.
std::string LogTitle(const std::string& fileName, const runtime::TAnyLanguage& texts);
// The "*.log" files of a folder, whatever the case of the extension, in the order the folder lists them.
QStringList LogFiles(const QString& folder);

class TProtAnzeigenDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1005;
    static constexpr int kMinRows = 20;
    static constexpr int kRowHeight = 16;
    static constexpr int kFileLines = 4;  // file names the list shows without scrolling

    TProtAnzeigenDlg(QString logDir, gui::MessageSink& sink, std::string warningCaption,
                     std::function<void(int)> help, QWidget* owner = nullptr);

    void Evaluate(int row);  // a click on a file

    QString LogDir;
    QGroupBox* GroupBox2;
    QListWidget* ListBox1;
    QTableWidget* StringGrid1;
    QPushButton* Button3;
    QPushButton* HelpBtn;

private:
    void Fill(const tLogEvaluation& result);

    gui::MessageSink& sink_;
    std::string warningCaption_;
    runtime::TAnyLanguage texts_;
};

}  // namespace tavrix::admin
