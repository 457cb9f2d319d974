// The forwarding dialog's transfer pages: filled from the settings, checked and stored back.
#include <QtCore/QFileInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>

#include <string>

#include "Fmail.h"

namespace tavrix::pagora {

namespace {

std::string S(const QLineEdit* e) { return e->text().toStdString(); }
void Set(QLineEdit* e, const std::string& utf8) { e->setText(QString::fromStdString(utf8)); }
void Set(QLineEdit* e, int n) { e->setText(QString::number(n)); }
// Only after the checks: the text is a number in range.
int Port(const std::string& text) { return std::stoi(text); }

}  // namespace

// Types 0 and 4 have no password field and give null, so a caller must test the result.
QLineEdit* TFMailDlg::PasswordEdit(int type) const {
    switch (type) {
    case 1: return Edit6;
    case 2: return Edit13;
    case 3: return Edit25;
    default: return nullptr;
    }
}

// Needs settings_.TransferType to be the type to show, since both the title and the filled page
// follow from it. Types other than 3 and 4 get the email title.
void TFMailDlg::ShowTransfer() {
    computer_ = JobComputerName();
    user_ = JobUserName();
    const QString file = QFileInfo(QString::fromStdString(request_.FaxFile)).fileName();
    const int type = settings_.TransferType;
    const char* how = type == 3 ? "Fax über HTTP versenden (" : type == 4 ? "Fax über Dateisystem versenden (" :
                                                                           "Fax über Email versenden (";
    setWindowTitle(QString::fromUtf8(how) + file + QStringLiteral(")"));
    FillPage(type);
}

// The pages share one set of settings: SMTPServer appears in Edit15, Edit1 or Edit8 depending on
// the type. A value stored from one page therefore turns up on the next page that has such a
// field.
void TFMailDlg::FillPage(int type) {
    const FaxSendSettings& s = settings_;
    switch (type) {
    case 0:
        Set(Edit15, s.SMTPServer), Set(Edit18, s.SMTPPort), Set(Edit16, s.OwnAddress), Set(Edit21, s.Gateway);
        break;
    case 1:
        Set(Edit1, s.SMTPServer), Set(Edit2, s.SMTPPort), Set(Edit5, s.Username), Set(Edit6, s.Password);
        Set(Edit4, s.OwnAddress), Set(Edit7, s.Gateway);
        break;
    case 2:
        Set(Edit8, s.SMTPServer), Set(Edit11, s.SMTPPort), Set(Edit9, s.POP3Server), Set(Edit12, s.POP3Port);
        Set(Edit10, s.Username), Set(Edit13, s.Password), Set(Edit3, s.OwnAddress), Set(Edit14, s.Gateway);
        break;
    case 3:
        Set(Edit17, s.HTTPServer), Set(Edit19, s.HTTPPort), Set(Edit22, s.ProxyServer), Set(Edit23, s.ProxyPort);
        Set(Edit24, s.Username), Set(Edit25, s.Password), Set(Edit26, s.OwnAddress);
        CheckBox2->setChecked(s.UseProxy);
        CheckBox3->setChecked(s.UseAuth);
        CheckBox4->setChecked(s.AllowRedir);
        // A stored value outside 0 to 4 shows the first entry instead of leaving the box without a
        // selection.
        ComboBox5->setCurrentIndex(s.SSLVersion >= 0 && s.SSLVersion <= 4 ? s.SSLVersion : 0);
        // Set here directly, because a check box that already has the wanted state sends no signal
        // when it is set again.
        Edit22->setEnabled(s.UseProxy), Edit23->setEnabled(s.UseProxy);
        Edit24->setEnabled(s.UseAuth), Edit25->setEnabled(s.UseAuth);
        break;
    case 4:
        Set(Edit20, s.DestDir);
        break;
    default:
        break;
    }
    // The password is hidden only when the settings keep it encrypted; otherwise it is shown as
    // plain text.
    if (QLineEdit* pw = PasswordEdit(type)) pw->setEchoMode(s.Crypted ? QLineEdit::Password : QLineEdit::Normal);
}

// Collects the texts as typed, ports included, so that they can be checked before anything is
// converted. Fields the type does not use keep their defaults.
TransferFields TFMailDlg::PageFields(int type) const {
    TransferFields f;
    switch (type) {
    case 0:
        f.SMTPServer = S(Edit15), f.SMTPPort = S(Edit18), f.OwnAddress = S(Edit16), f.Gateway = S(Edit21);
        break;
    case 1:
        f.SMTPServer = S(Edit1), f.SMTPPort = S(Edit2), f.Username = S(Edit5), f.Password = S(Edit6);
        f.OwnAddress = S(Edit4), f.Gateway = S(Edit7);
        break;
    case 2:
        f.SMTPServer = S(Edit8), f.SMTPPort = S(Edit11), f.POP3Server = S(Edit9), f.POP3Port = S(Edit12);
        f.Username = S(Edit10), f.Password = S(Edit13), f.OwnAddress = S(Edit3), f.Gateway = S(Edit14);
        break;
    case 3:
        f.HTTPServer = S(Edit17), f.HTTPPort = S(Edit19), f.ProxyServer = S(Edit22), f.ProxyPort = S(Edit23);
        f.Username = S(Edit24), f.Password = S(Edit25), f.OwnAddress = S(Edit26);
        // These two travel with the texts so that CheckTransfer can see them; StorePage reads the
        // redirect and TLS choices from their widgets itself.
        f.UseProxy = CheckBox2->isChecked(), f.UseAuth = CheckBox3->isChecked();
        break;
    case 4:
        f.DestDir = S(Edit20);
        break;
    default:
        break;
    }
    return f;
}

// Call it only with fields that passed CheckTransfer for the same type: Port throws on a text that
// does not start with a number or is too large for an int.
void TFMailDlg::StorePage(int type, const TransferFields& f) {
    FaxSendSettings& s = settings_;
    switch (type) {
    case 0:
    case 1:
    case 2:
        s.SMTPPort = Port(f.SMTPPort), s.OwnAddress = f.OwnAddress, s.Gateway = f.Gateway, s.SMTPServer = f.SMTPServer;
        // The three mail types build on each other: type 0 stores the common fields, type 1 adds
        // the login, type 2 the POP3 server as well. What a type lacks keeps its former value in
        // settings_.
        if (type >= 1) s.Username = f.Username, s.Password = f.Password;
        if (type == 2) s.POP3Port = Port(f.POP3Port), s.POP3Server = f.POP3Server;
        break;
    case 3:
        s.UseProxy = f.UseProxy, s.UseAuth = f.UseAuth, s.AllowRedir = CheckBox4->isChecked();
        s.SSLVersion = ComboBox5->currentIndex();
        s.HTTPServer = f.HTTPServer, s.HTTPPort = Port(f.HTTPPort), s.ProxyPort = Port(f.ProxyPort);
        s.ProxyServer = f.ProxyServer, s.Username = f.Username, s.Password = f.Password, s.OwnAddress = f.OwnAddress;
        break;
    case 4:
        s.DestDir = f.DestDir;
        break;
    default:
        break;
    }
}

// Checks the current page and stores it only when it passes, so settings_ is unchanged after a
// false. The type change asks with strict off, the tab change with strict on.
bool TFMailDlg::ReadTransfer(bool strict) {
    const int type = settings_.TransferType;
    const TransferFields f = PageFields(type);
    if (const std::optional<std::string> failure = CheckTransfer(type, f, strict)) {
        Warn(*failure);
        return false;
    }
    StorePage(type, f);
    return true;
}

void TFMailDlg::TypeChanged(int type) {
    if (type == settings_.TransferType) return;
    // settings_ still names the old type here, so this reads and stores the page being left.
    // Setting the new type earlier would read the wrong fields.
    if (!ReadTransfer(false)) {
        // The box already shows the new type when this is called, so it is set back; the blocker
        // keeps that from calling TypeChanged again.
        const QSignalBlocker block(ComboBox1);
        ComboBox1->setCurrentIndex(settings_.TransferType);
        return;
    }
    Notebook1->setCurrentIndex(type);
    // Must come before ShowTransfer, which takes the type from settings_. Going from 1 to 3, the
    // user name typed in Edit5 has been stored by now and appears in Edit24.
    settings_.TransferType = type;
    ShowTransfer();
}

void TFMailDlg::TabChanged(int index) {
    if (index == tab_) return;
    // The tab control has already switched, but tab_ still holds the last accepted tab, to which a
    // failed check returns.
    if (!ReadTransfer(true)) {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(tab_);
        return;
    }
    // Moves on only after a passed check, so it stays a tab that can be returned to.
    tab_ = index;
}

}  // namespace tavrix::pagora
