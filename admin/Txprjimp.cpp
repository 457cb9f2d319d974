/*
 * Imports an archive of projects into the voice folder. Importieren lets the user choose the
 * archive and unpacks it through an ArchiveReader, whose callbacks ask before overwriting, show
 * progress, check for a stop and collect refusals. Then it reads projects.dat from the unpacked
 * files, creates the folders named there, installs the contexts and deletes the helper files. The
 * steps share the flags Cancelled, diskFull_ and failedWrite_ and the list report_, which are
 * reset at the start of each run. Problems are gathered in report_ and shown in one message at the
 * end.
 */
#include "Txprjimp.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "Codec.h"
#include "FileChooser.h"
#include "FolderTree.h"
#include "MessageSink.h"
#include "NamedFiles.h"
#include "TextLists.h"
#include "Tximpcon.h"
#include "tavrix/platform/Archive.h"
#include "tavrix/platform/FileGate.h"
#include "txRecDef.h"

namespace tavrix::admin {

namespace fs = std::filesystem;

namespace {

// A stored (CP1252) name as the native (UTF-8) one.
std::string Native(const std::string& stored) { return gui::ToQString(stored).toStdString(); }

// An archive libzip did not read, as the operator reads it: the file, libzip's code and in German
// what it means and the system's reason.
std::string ZipReason(const QString& archive, const platform::ArchiveError& e) {
    std::string text = (archive.isEmpty() ? "" : gui::FromQString(archive).bytes + ": ") + std::to_string(e.code) + " " +
                       gui::FromQString(QString::fromStdString(platform::archiveErrorGerman(e.code))).bytes;
    // The system's reason is added only if there is one; 0 means none.
    if (e.system != 0) text += ": " + runtime::GermanSystemError(e.system);
    return text;
}

}  // namespace

TImportForm::TImportForm(tImportEnv env, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), env_(std::move(env)) {
    setObjectName(QStringLiteral("ImportForm"));
    setWindowTitle(QStringLiteral("Projekte importieren"));
    texts_ = gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/import.txt"));
    auto* layout = new QVBoxLayout(this);
    Label7 = new QLabel(this);
    ProgressBar1 = new QProgressBar(this);
    // Matches the percentages the reader passes to itemProgress.
    ProgressBar1->setRange(0, 100);
    Button4 = new QPushButton(QStringLiteral("Abbrechen"), this);
    layout->addWidget(Label7);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Button4, 0, Qt::AlignHCenter);
    connect(Button4, &QPushButton::clicked, this, &TImportForm::CancelBtnClick);
    resize(407, 122);
}

TImportForm::~TImportForm() = default;

void TImportForm::showEvent(QShowEvent* event) {
    ProgressBar1->setValue(0);
    Label7->clear();
    QDialog::showEvent(event);
}

// Without a sink the message is dropped.
void TImportForm::Warn(const std::string& text) {
    if (env_.sink) env_.sink->Show(text, env_.warningCaption, gui::MsgIcon::Warning);
}

// Turns one refusal into one report line. Only a failed write marks the import as incomplete; a
// skipped link or an unusable name is reported but does not prevent success.
void TImportForm::Refuse(const std::string& name, const platform::ArchiveRefusal& why) {
    using Kind = platform::ArchiveRefusal::Kind;
    switch (why.kind) {
        case Kind::LeavesFolder:
            report_.push_back(T(kRefused) + name);
            return;
        case Kind::Link:
            report_.push_back(T(kLink) + name);
            return;
        case Kind::NotPlainFile:
            report_.push_back(T(kNotPlainFile) + name);
            return;
        case Kind::NameTooLong:
            report_.push_back(T(kNameTooLong) + name);
            return;
        case Kind::WriteFailed:
            failedWrite_ = true;
            // A full disk and an exhausted quota are treated alike. diskFull_ makes Stopping end
            // the run, which spares a further error line for each remaining file.
            if (why.err == ENOSPC || why.err == EDQUOT) {
                diskFull_ = true;
                report_.push_back(T(kDiskFull) + name);
            } else {
                report_.push_back(T(kNotWritten) + name + " (" + runtime::GermanSystemError(why.err) + ")");
            }
            return;
    }
}

// The import runs in the thread of the user interface, so a click on Button4 gets through only
// when events are processed. That happens before the flags are tested, so such a click counts at
// once.
bool TImportForm::Stopping() {
    QApplication::processEvents();
    return Cancelled || diskFull_;
}

// Shows nothing if there is neither heading nor entry. At most kReportLines entries are listed;
// with three more than that, the text ends in kMore and 3.
void TImportForm::Report(const std::string& heading) {
    if (heading.empty() && report_.empty()) return;
    std::string text = heading;
    const size_t shown = std::min(report_.size(), kReportLines);
    for (size_t i = 0; i < shown; ++i) text += (text.empty() ? "" : "\n") + report_[i];
    if (report_.size() > shown) text += "\n" + T(kMore) + std::to_string(report_.size() - shown);
    Warn(text);
}

// Returns true only if at least one member was written, the description was read, nothing failed
// to be written and the user did not cancel. A dismissed file chooser returns false without a
// message.
bool TImportForm::Importieren() {
    Cancelled = false;
    OverwriteAll = false;
    report_.clear();
    failedWrite_ = diskFull_ = false;
    // File names are appended to voiceDir directly, here and below, so it must end in a slash.
    const QString voiceDir = gui::PathToQString(env_.voiceDir);
    const QString proposed = QFile::exists(voiceDir + QStringLiteral("export.zip")) ? voiceDir + QStringLiteral("export.zip")
                                                                                  : voiceDir;
    const auto chosen = env_.chooser->Choose({gui::ChooserKind::OpenFile, QStringLiteral("Projekte importieren"),
                                              QStringLiteral("Import-Dateien (*.prj)|*.prj|alle Dateien  (*.*)|*.*"),
                                              proposed});
    if (!chosen) return false;

    TImportConfirmDlg confirm(this);
    ConfirmDlg = &confirm;
    // confirm lives on the stack, so ConfirmDlg must not point to it after this function. The
    // destructor clears the pointer on every way out.
    struct Reset {
        TImportConfirmDlg*& p;
        ~Reset() { p = nullptr; }
    } reset{ConfirmDlg};

    // Counts the members reported at 100 percent. The callback holds a reference to it, which is
    // fine as the reader ends with this function too.
    int written = 0;
    platform::ArchiveReader reader;
    reader.setEvents({.confirm = [this](const std::string&, const fs::path& target) {
                          return ConfirmItem(target.string()) ? platform::ArchiveReader::Decision::Write
                                                              : platform::ArchiveReader::Decision::Skip;
                      },
                      .itemProgress =
                          [this, &written](const std::string& stored, int percent) {
                              if (percent == 100) ++written;  // the member landed
                              ProgressBar1->setValue(percent);
                              Label7->setText(gui::PathToQString(stored));
                              // Draws at once; an ordinary update would wait until events are
                              // processed.
                              repaint();
                          },
                      .cancelled = [this] { return Stopping(); },
                      .refused = [this](const std::string& stored, const platform::ArchiveRefusal& why) {
                          Refuse(gui::FromQString(gui::PathToQString(stored)).bytes, why);
                      }});
    // ArchiveError is true when there is an error, so despite its name a true opened means
    // failure. Extraction starts only if opening gave no error, and its own error lands in the
    // same variable.
    platform::ArchiveError opened = reader.open(gui::PathFromQString(*chosen));
    if (!opened) opened = reader.extractAll(env_.voiceDir);
    if (opened) {
        report_.push_back(ZipReason(*chosen, opened));
        Report(T(kCannotOpen));
        return false;
    }
    bool result = false;
    std::set<std::string> folders, contexts;
    // An archive of which nothing landed imported nothing, whatever else it held.
    if (!Stopping() && written > 0) {
        // Without its description the archive is not imported whole: no folders, no contexts,
        // and so no success.
        const bool described = ReadProjectsDat(folders, contexts);
        if (described) {
            MakeProjectFolders(folders);
            InstallContexts(contexts);
        } else {
            report_.push_back(T(kNoDescription));
        }
        // diskFull_ needs no test of its own, because Refuse sets failedWrite_ along with it.
        // Cancelled is tested again since the user may have stopped during the folders or
        // contexts.
        result = described && !Cancelled && !failedWrite_;
    }
    CleanUp();
    // Without a failed write the heading is empty, so a message appears only if report_ holds
    // something.
    Report(failedWrite_ ? T(kIncomplete) : std::string());
    return result;
}

// Decides whether the reader may write to target. After a cancel it refuses without asking again.
bool TImportForm::ConfirmItem(const std::string& target) {
    if (Cancelled) return false;
    struct stat st {};
    // lstat does not follow links, so a link whose target is missing still counts as existing and
    // is asked about.
    if (::lstat(target.c_str(), &st) != 0) return true;  // nothing there (the reader has looked)
    if (OverwriteAll) return true;
    ConfirmDlg->DateiLabel->setText(gui::PathToQString(target));
    switch (env_.run(*ConfirmDlg)) {
        case TImportConfirmDlg::kYes:
            return true;
        case TImportConfirmDlg::kAll:
            // Holds for the rest of this run; Importieren resets it.
            OverwriteAll = true;
            return true;
        case TImportConfirmDlg::kNo:
            return false;
        // Covers "Abbrechen" and Escape: this file is skipped and Stopping then ends the run.
        default:
            Cancelled = true;
            return false;
    }
}

// Sorts the lines into folders and contexts; lines before the first heading count as folders, and
// an empty line switches to contexts. For example "[dirs]", "Kunde", "KUNDE", "", "abc" gives the
// folder Kunde and the context abc. Returns false only if the file could not be read.
bool TImportForm::ReadProjectsDat(std::set<std::string>& folders, std::set<std::string>& contexts) {
    // Through the gate: whatever lies there under that name (a pipe, a device) never holds the
    // program, and a huge file is not read.
    std::string bytes;
    int err = 0;
    if (!platform::readWhole(env_.voiceDir + "projects.dat", bytes, err)) return false;
    std::istringstream in(bytes);
    std::set<std::string>* section = &folders;
    std::set<std::string> seenFolders;  // a folder given twice in another case is one folder
    std::string line;
    while (runtime::ReadTextLine(in, line)) {
        if (line == "[dirs]") {
            section = &folders;
        } else if (line == "[contexts]" || line.empty()) {
            section = &contexts;
        } else if (section == &folders) {
            std::string key = line;
            // tolower is undefined for negative values, and a CP1252 umlaut in a signed char is
            // one; hence the cast.
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The first spelling wins, and the set keeps it unchanged.
            if (seenFolders.insert(key).second) folders.insert(line);
        } else {
            contexts.insert(line);
        }
    }
    return true;
}

void TImportForm::MakeProjectFolders(const std::set<std::string>& folders) {
    using Kind = platform::ArchiveRefusal::Kind;
    for (const std::string& entry : folders) {
        if (Stopping()) return;
        // The entry comes from the archive, so it is checked like a member name before it becomes
        // a path. It is converted first because the file system uses UTF-8 names.
        const auto rel = platform::SafeMemberName(Native(entry));
        if (!rel) {
            Refuse(entry, {Kind::LeavesFolder, 0, entry});
            continue;
        }
        fs::path folder = *rel;
        // Drops a closing slash, so "Kunde/" becomes "Kunde".
        if (rel->back() == '/') folder = rel->substr(0, rel->size() - 1);
        // A returned value is the reason for a failure; none means success. Without the project
        // folder its subfolders are not tried.
        if (auto why = platform::MakeFoldersBelow(env_.voiceDir, folder)) {
            Refuse(entry, *why);
            continue;
        }
        // For "Kunde" this creates Kunde/wave, Kunde/wavein and so on. One failure does not stop
        // the others unless the disk is full.
        for (const char* sub : {"wave", "wavein", "sff", "db", "misc"}) {
            if (auto why = platform::MakeFoldersBelow(env_.voiceDir, folder / sub)) {
                Refuse(entry + "/" + sub, *why);
                if (diskFull_) return;
            }
        }
    }
}

void TImportForm::InstallContexts(const std::set<std::string>& contexts) {
    for (const std::string& entry : contexts) {
        if (Stopping()) return;
        const auto name = platform::SafeMemberName(Native(entry));
        // A context name must be a single name, so one with a slash is refused as well.
        if (!name || name->find('/') != std::string::npos) {
            Refuse(entry, {platform::ArchiveRefusal::Kind::LeavesFolder, 0, entry});
            continue;
        }
        // Without an installer the names are still checked, but nothing is installed.
        if (!env_.installContext) continue;
        // An empty message means success. Any other is only reported and does not change the
        // result of the import.
        const std::string message = env_.installContext(*name);
        if (!message.empty()) report_.push_back(message);
    }
}

// Must come after ReadProjectsDat, which reads the file deleted here. A missing projects.dat does
// no harm, as the result of the removal is not used.
void TImportForm::CleanUp() {
    gui::DeleteFolderTree(gui::PathToQString(env_.voiceDir + "ctxexp"));
    QFile::remove(gui::PathToQString(env_.voiceDir + "projects.dat"));
}

}  // namespace tavrix::admin
