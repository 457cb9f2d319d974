// The forwarding dialog's commands: sending, the archive, the number picker and the folder.
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QToolButton>

#include "Archiv.h"
#include "FileChooser.h"
#include "Fmail.h"
#include "Foutlook.h"
#include "FmailJob.h"

namespace tavrix::pagora {

namespace {

std::string Text(const QComboBox* c) { return c->currentText().toStdString(); }

void History(QComboBox* combo, std::vector<std::string>& history) {
    PushHistory(history, Text(combo));
    const QString text = combo->currentText();
    combo->clear();
    for (const std::string& s : history) combo->addItem(QString::fromStdString(s));
    combo->setEditText(text);
}

// Runs on the worker thread: everything it reads was copied for it.
std::optional<SendFailure> SendFax(const FaxSendSettings& s, const FaxJob& job, const std::string& faxFile,
                                   const std::vector<ArchiveEntry>& archive, const platform::Clock& clock,
                                   const std::function<void(const std::string&)>& status,
                                   const std::atomic<bool>* cancel) {
    switch (s.TransferType) {
    case 3:
        return SendFaxHTTP(HttpOf(s), job, faxFile, archive, clock, status, cancel);
    case 4:
        if (WriteFaxJob(s.DestDir, faxFile, job, clock)) return std::nullopt;
        return SendFailure{"Fehler beim Erzeugen der Nachricht", SendFailedStatus};
    default:
        return SendFaxSMTP(MailOf(s), job, faxFile, status, cancel);
    }
}

}  // namespace

FaxJob TFMailDlg::CurrentJob() const {
    FaxJob job;
    job.Number = Text(ComboBox2);
    job.Headline = Text(ComboBox3);
    job.StationId = Text(ComboBox4);
    job.Retries = SpinEdit1->value();
    job.Computer = computer_;
    job.User = user_;
    if (CheckBox1->isChecked()) {
        const QDate d = DateTimePicker1->date();
        const QTime t = DateTimePicker2->time();
        job.Deferred = PickerTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
    }
    return job;
}

void TFMailDlg::SendClick() {
    if (Sending()) return;
    if (request_.FaxFile.empty()) {
        Warn("Es ist keine Fax-Datei zum Versenden angegeben.");
        return;
    }
    // The settings as they stand on their page, whichever tab is shown.
    if (!ReadTransfer(true)) return;
    History(ComboBox2, settings_.DialedNums);
    History(ComboBox3, settings_.Headlines);
    History(ComboBox4, settings_.StationIDs);
    BitBtn1->setEnabled(false);
    cancel_->store(false);
    const auto status = [this](const std::string& text) {
        QMetaObject::invokeMethod(this, [this, q = QString::fromStdString(text)] { SetStatus(q); }, Qt::QueuedConnection);
    };
    worker_ = std::thread([this, s = settings_, job = CurrentJob(), fax = request_.FaxFile, archive = ArchiveEntries(),
                           clock = services_.Clock, status, cancel = cancel_] {
        std::optional<SendFailure> failure = SendFax(s, job, fax, archive, *clock, status, cancel.get());
        QMetaObject::invokeMethod(this, [this, failure] { SendDone(failure); }, Qt::QueuedConnection);
    });
}

void TFMailDlg::SendDone(std::optional<SendFailure> failure) {
    worker_.join();
    BitBtn1->setEnabled(true);
    if (cancel_->load()) {
        // The user asked to stop: the transfer's end is no error to report.
        emit SendFinished(false);
        QDialog::reject();
        return;
    }
    if (failure) {
        SetStatus(QString::fromStdString(failure->Status));
        Warn(failure->Message);
    }
    const int type = settings_.TransferType;
    settings_.Crypted = !PasswordEdit(type) || PasswordEdit(type)->echoMode() == QLineEdit::Password;
    (void)SaveFaxSend(settings_);
    emit SendFinished(!failure);
    if (!failure) accept();
}

void TFMailDlg::LoadArchiveList() {
    const QSignalBlocker block(CheckListBox1);
    CheckListBox1->clear();
    for (const ArchiveEntry& e : LoadArchive()) {
        auto* item = new QListWidgetItem(QString::fromStdString(e.Description), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, QString::fromStdString(e.FileName));
    }
    UpdateArchiveButtons();
}

std::vector<ArchiveEntry> TFMailDlg::ArchiveEntries() const {
    std::vector<ArchiveEntry> out;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        const QListWidgetItem* item = CheckListBox1->item(i);
        out.push_back({item->text().toStdString(), item->data(Qt::UserRole).toString().toStdString(),
                       item->checkState() == Qt::Checked});
    }
    return out;
}

void TFMailDlg::UpdateArchiveButtons() {
    const int row = CheckListBox1->currentItem() && CheckListBox1->currentItem()->isSelected() ? CheckListBox1->currentRow() : -1;
    const bool any = row >= 0;
    SpeedButton4->setEnabled(any);
    SpeedButton5->setEnabled(any);
    SpeedButton6->setEnabled(any);
    SpeedButton2->setEnabled(any && row > 0);
    SpeedButton1->setEnabled(any && row < CheckListBox1->count() - 1);
}

void TFMailDlg::ShowTicked() {
    int ticked = 0;
    for (int i = 0; i < CheckListBox1->count(); ++i) ticked += CheckListBox1->item(i)->checkState() == Qt::Checked;
    SetStatus(ticked == 1 ? QStringLiteral("1 Dokument als Anhang ausgewählt")
                          : QString::number(ticked) + QString::fromUtf8(" Dokumente als Anhang ausgewählt"));
}

void TFMailDlg::ArchivierenClick() {
    if (request_.FaxFile.empty()) return;
    const QString file = QFileInfo(QString::fromStdString(request_.FaxFile)).absoluteFilePath();
    TArchivForm form(file, this);
    if (services_.Run(form) != QDialog::Accepted) return;
    {
        const QSignalBlocker block(CheckListBox1);
        auto* item = new QListWidgetItem(form.Description(), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, file);
    }
    BitBtn3->setEnabled(false);
    UpdateArchiveButtons();
}

void TFMailDlg::EditEntryClick() {
    QListWidgetItem* item = CheckListBox1->currentItem();
    if (!item) return;
    TArchivForm form(item->text(), this);
    if (services_.Run(form) != QDialog::Accepted) return;
    const QSignalBlocker block(CheckListBox1);
    item->setText(form.Description());
}

void TFMailDlg::RemoveEntryClick() {
    const int row = CheckListBox1->currentRow();
    if (row < 0) return;
    {
        const QSignalBlocker block(CheckListBox1);
        delete CheckListBox1->takeItem(row);
        CheckListBox1->setCurrentRow(-1);
    }
    UpdateArchiveButtons();
}

void TFMailDlg::MoveEntry(int delta) {
    const int row = CheckListBox1->currentRow();
    const int to = row + delta;
    if (row < 0 || to < 0 || to >= CheckListBox1->count()) return;
    {
        const QSignalBlocker block(CheckListBox1);
        QListWidgetItem* item = CheckListBox1->takeItem(row);
        CheckListBox1->insertItem(to, item);
        CheckListBox1->setCurrentItem(item);
        item->setSelected(true);
    }
    UpdateArchiveButtons();
}

void TFMailDlg::ViewEntryClick() {
    const QListWidgetItem* item = CheckListBox1->currentItem();
    if (item && services_.Open) services_.Open(QUrl::fromLocalFile(item->data(Qt::UserRole).toString()));
}

void TFMailDlg::PreviewClick() {
    if (!request_.FaxFile.empty() && services_.Open)
        services_.Open(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(request_.FaxFile)).absoluteFilePath()));
}

void TFMailDlg::OutlookClick() {
    TFOutlookDlg picker(ReadContactLists(settings_.ContactFiles), settings_.UsedStore, services_.Run, this);
    if (services_.Run(picker) != QDialog::Accepted) return;
    ComboBox2->setEditText(QString::fromStdString(picker.Number()));
    settings_.UsedStore = picker.ListName();
}

void TFMailDlg::DestDirClick() {
    if (!services_.Chooser) return;
    gui::ChooserRequest r;
    r.kind = gui::ChooserKind::Folder;
    r.caption = QStringLiteral("Zielverzeichnis");
    r.initial = Edit20->text();
    if (const std::optional<QString> folder = services_.Chooser->Choose(r)) Edit20->setText(*folder);
}

}  // namespace tavrix::pagora
