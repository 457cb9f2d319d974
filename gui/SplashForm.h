#pragma once
// The splash shown while a program starts: the product picture and a status line.
#include <QtWidgets/QWidget>

#include <string>

class QLabel;

namespace tavrix::gui {

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 520;
    static constexpr int kDesignHeight = 313;

    TSplashForm();
    // The client takes the picture's size; a picture that cannot be read is ignored (false).
    bool LoadPicture(const QString& path);
    void SetStatus(const std::string& cp1252);  // StatusLabel, repainted at once

    QLabel* Image1;
    QLabel* StatusLabel;
    QLabel* Label1;   // notice
    QLabel* Label2;   // maker
    QLabel* Label12;  // build

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetClientSize(const QSize& size);
};

}  // namespace tavrix::gui
