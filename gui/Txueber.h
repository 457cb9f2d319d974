#pragma once
// The about box: the product picture filling the box, build, notice and maker lines, and a
// click area over "Ok" that closes it. A branding picture and its layout values from the
// machine settings may replace the design.
#include <QtWidgets/QDialog>

#include <string>

class QLabel;

namespace tavrix::gui {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 520;
    static constexpr int kDesignHeight = 316;

    explicit TAboutBox(QWidget* owner = nullptr);

    // Which layout values a program's branding key holds.
    enum class Layout { Full, OkAndBuild };
    // Loads picturePath into ProgramIcon, sizes the client to it, then applies the layout values
    // of HKEY_LOCAL_MACHINE "SOFTWARE\Morvane" + oemKey ("\OEMDATA\SDKINFO"). A picture that
    // cannot be read changes nothing. False when the picture was not used.
    bool LoadBranding(const QString& picturePath, const std::string& oemKey, Layout layout = Layout::Full);

    QLabel* ProgramIcon;
    QLabel* Label12;  // build
    QLabel* Label3;   // notice
    QLabel* Label1;   // maker
    QLabel* Label5;   // "Ok"
    QWidget* Label4;  // click area over "Ok"

protected:
    void showEvent(QShowEvent* event) override;  // build text

private:
    void SetClientSize(const QSize& size);
};

}  // namespace tavrix::gui
