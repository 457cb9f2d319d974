#pragma once
// The log window of one line: the line's status texts, newest on top, and the last project
// start. Closing it only hides it.
#include <QtWidgets/QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace tavrix::admin {

class TProtokollForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 1000;

    TProtokollForm(int lineIndex, const QString& name, QWidget* owner);

    int LineIndex() const { return lineIndex_; }
    void AddStatus(const QString& text);       // row 0; the oldest rows go beyond kMaxRows
    void ReplaceNewest(const QString& text);   // row 0; nothing on an empty list
    QString ClipboardText() const;             // oldest first, one line each
    void Clear();

    QListWidget* ProtokollListBox;
    QWidget* Panel1;
    QLabel* StatusLabel;
    QPushButton* Button1;  // "Zwischenablage"

Q_SIGNALS:
    void Hidden(int lineIndex);

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int lineIndex_;
};

}  // namespace tavrix::admin
