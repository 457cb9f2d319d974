/*
 * Supplies the demo data and the windows for the pictures of the forwarding dialogs.
 * ForwardingScreenshots first has DemoSettings point the user settings at a store in the temporary
 * directory and fill in contact files, send settings and archive entries. It then returns
 * functions that build the windows on request, so the data is in place before the first one is
 * created. The directory has to outlive those windows' creation.
 */
#include "PagoraScreenshots.h"

#include <QtWidgets/QListWidget>
#include <QtWidgets/QTabWidget>

#include <cstdlib>
#include <fstream>

#include "Abortdlg.h"
#include "Archiv.h"
#include "Fmail.h"
#include "Foutlook.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::pagora {

namespace {

// One card for each vCard version, chosen to exercise ParseVCards: a voice number that must not
// become an entry, a quoted-printable name, an address with text before "@", and a quoted type
// list with a "tel:" URI. Three fax entries result.
const char* const kCustomers =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Schmidt\r\nN:Schmidt;Anna;;;\r\nORG:Schmidt & Partner\r\n"
    "TEL;TYPE=WORK,FAX:+49 30 4455667\r\nTEL;TYPE=WORK,VOICE:+49 30 4455660\r\nEMAIL:anna@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller\r\n"
    "TEL;WORK;FAX:Fax@+49 89 1234567\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Muster GmbH\r\nTEL;TYPE=\"fax,work\":tel:+49-40-987654\r\nEND:VCARD\r\n";
const char* const kSuppliers = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Papier AG\r\nTEL;TYPE=FAX:+49 69 111222\r\nEND:VCARD\r\n";

void DemoSettings(const QString& demoFax, const QTemporaryDir& dir) {
    // A store of its own: the pictures never change the user's settings.
    ::setenv("TAVRIX_USER_REGISTRY", dir.filePath(QStringLiteral("screenshots-user.db")).toLocal8Bit().constData(), 1);
    // Has to follow the variable and precede the first settings call, so that the calls below use
    // the store just named.
    platform::Registry::reset();
    const std::string customers = dir.filePath(QStringLiteral("Kunden.vcf")).toStdString();
    const std::string suppliers = dir.filePath(QStringLiteral("Lieferanten.vcf")).toStdString();
    // Binary mode keeps the CR LF line ends as written, and the unnamed stream closes at the end
    // of the statement, so the file is complete before it is read.
    std::ofstream(customers, std::ios::binary) << kCustomers;
    std::ofstream(suppliers, std::ios::binary) << kSuppliers;
    // Loaded first, so fields not set below keep what LoadFaxSend gives.
    FaxSendSettings s = LoadFaxSend();
    s.TransferType = 3;
    s.HTTPServer = "http://fax.example.org/senden";
    s.UseAuth = true;
    s.Username = "anna";
    s.Password = "geheim";
    s.OwnAddress = "anna@example.org";
    s.Gateway = "fax-gateway@example.org";
    s.DialedNums = {"+49 30 4455667", "+49 89 1234567"};
    s.Headlines = {"Schmidt & Partner"};
    s.StationIDs = {"+49 30 4455600"};
    (void)SaveFaxSend(s);
    (void)platform::Registry::instance().setMultiSz(platform::RegRoot::CurrentUser, FaxSendKey, "ContactFiles",
                                                    {customers, suppliers});
    const std::string fax = demoFax.toStdString();
    (void)SaveArchive({{"Preisliste 2026", fax, false}, {"Allgemeine Geschäftsbedingungen", fax, false},
                       {"Anfahrtsskizze", fax, false}});
}

std::unique_ptr<QWidget> Forwarding(const QString& demoFax, int tab) {
    auto d = std::make_unique<TFMailDlg>(ProgramFMailServices());
    ForwardRequest r;
    r.FaxFile = demoFax.toStdString();
    r.Number = "+49 30 4455667";
    d->SetRequest(r);
    d->FormShow();
    d->PageControl1->setCurrentIndex(tab);
    // One row ticked and another selected shows both states in one picture. The count test guards
    // item(0), which is null in an empty list.
    if (tab == 1 && d->CheckListBox1->count() > 1) {
        d->CheckListBox1->item(0)->setCheckState(Qt::Checked);
        d->CheckListBox1->setCurrentRow(1);
    }
    return d;
}

}  // namespace

std::vector<gui::ScreenshotWindow> ForwardingScreenshots(const QString& demoFax, std::shared_ptr<QTemporaryDir> dir) {
    DemoSettings(demoFax, *dir);
    // Reads the files anew at each call and shares ownership of the directory, so they stay on
    // disk while these functions exist. The properties picture takes the first entry of the first
    // list, so kCustomers needs at least one fax number.
    const auto lists = [dir] {
        return ReadContactLists({dir->filePath(QStringLiteral("Kunden.vcf")).toStdString(),
                                 dir->filePath(QStringLiteral("Lieferanten.vcf")).toStdString()});
    };
    return {
        {QStringLiteral("fmail-versand"), [demoFax] { return Forwarding(demoFax, 0); }},
        {QStringLiteral("fmail-archiv"), [demoFax] { return Forwarding(demoFax, 1); }},
        {QStringLiteral("fmail-einstellungen"), [demoFax] { return Forwarding(demoFax, 2); }},
        {QStringLiteral("outlook"),
         [lists] {
             // "Kunden" is the list name taken from Kunden.vcf; renaming the file means changing
             // it here too.
             auto d = std::make_unique<TFOutlookDlg>(lists(), "Kunden", gui::ModalRunner());
             d->ListBox1->setCurrentRow(1);
             return std::unique_ptr<QWidget>(std::move(d));
         }},
        {QStringLiteral("outlook-eigenschaften"),
         [lists] { return std::unique_ptr<QWidget>(std::make_unique<TCardPropertiesDlg>(lists().front().Entries.front())); }},
        {QStringLiteral("archiv"), [demoFax] { return std::unique_ptr<QWidget>(std::make_unique<TArchivForm>(demoFax)); }},
        {QStringLiteral("drucken"),
         [demoFax] {
             // No print job runs here, so page, file and printer name are set by hand.
             auto d = std::make_unique<service::TAbortDialog>();
             d->SetPageNumber(2);
             d->SetLabel5Text(demoFax.toStdString());
             d->SetLabel6Text("PDF-Drucker");
             return std::unique_ptr<QWidget>(std::move(d));
         }},
    };
}

}  // namespace tavrix::pagora
