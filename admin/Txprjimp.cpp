#include "Txprjimp.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <fstream>

#include "Codec.h"
#include "FileChooser.h"
#include "FolderTree.h"
#include "MessageSink.h"
#include "TextLists.h"
#include "Tximpcon.h"
#include "tavrix/platform/Archive.h"
#include "txRecDef.h"

namespace tavrix::admin {

namespace fs = std::filesystem;

namespace {

// A stored (CP1252) name as the native (UTF-8) one.
std::string Native(const std::string& stored) { return gui::ToQString(stored).toStdString(); }

}  // namespace

TImportForm::TImportForm(tImportEnv env, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), env_(std::move(env)) {
    setObjectName(QStringLiteral("ImportForm"));
    setWindowTitle(QStringLiteral("Projekte importieren"));
    texts_ = gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/import.txt"));
    auto* layout = new QVBoxLayout(this);
    Label7 = new QLabel(this);
    ProgressBar1 = new QProgressBar(this);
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

void TImportForm::Warn(const std::string& text) {
    if (env_.sink) env_.sink->Show(text, env_.warningCaption, gui::MsgIcon::Warning);
}

void TImportForm::Refuse(const std::string& name) { Warn(T(kRefused) + name); }

bool TImportForm::Importieren() {
    Cancelled = false;
    OverwriteAll = false;
    const QString voiceDir = gui::PathToQString(env_.voiceDir);
    const QString proposed = QFile::exists(voiceDir + QStringLiteral("export.zip")) ? voiceDir + QStringLiteral("export.zip")
                                                                                  : voiceDir;
    const auto chosen = env_.chooser->Choose({gui::ChooserKind::OpenFile, QStringLiteral("Projekte importieren"),
                                              QStringLiteral("Import-Dateien (*.prj)|*.prj|alle Dateien  (*.*)|*.*"),
                                              proposed});
    if (!chosen) return false;

    TImportConfirmDlg confirm(this);
    ConfirmDlg = &confirm;
    struct Reset {
        TImportConfirmDlg*& p;
        ~Reset() { p = nullptr; }
    } reset{ConfirmDlg};

    int written = 0;
    platform::ArchiveReader reader;
    reader.setEvents({.confirm = [this](const std::string& stored, const fs::path&) {
                          return ConfirmItem(stored) ? platform::ArchiveReader::Decision::Write
                                                     : platform::ArchiveReader::Decision::Skip;
                      },
                      .itemProgress =
                          [this, &written](const std::string& stored, int percent) {
                              if (percent == 100) ++written;  // the member landed
                              ProgressBar1->setValue(percent);
                              Label7->setText(gui::PathToQString(stored));
                              repaint();
                              QApplication::processEvents();
                          },
                      .cancelled = [this] { return Cancelled; },
                      .refused = [this](const std::string& stored, const std::string&) {
                          Refuse(gui::FromQString(gui::PathToQString(stored)).bytes);
                      }});
    if (reader.open(gui::PathFromQString(*chosen)) || reader.extractAll(env_.voiceDir)) {
        Warn(T(kCannotOpen));
        return false;
    }
    bool result = false;
    std::set<std::string> folders, contexts;
    // An archive of which nothing landed imported nothing, whatever else it held.
    if (!Cancelled && written > 0) {
        result = true;
        if (ReadProjectsDat(folders, contexts)) {
            MakeProjectFolders(folders);
            InstallContexts(contexts);
        } else {
            Warn(T(kNoDescription));
        }
    }
    CleanUp();
    return result;
}

bool TImportForm::ConfirmItem(const std::string& stored) {
    if (Cancelled) return false;
    const std::string target = env_.voiceDir + *platform::SafeMemberName(stored);
    if (!fs::exists(fs::symlink_status(target))) return true;
    if (OverwriteAll) return true;
    ConfirmDlg->DateiLabel->setText(gui::PathToQString(target));
    switch (env_.run(*ConfirmDlg)) {
        case TImportConfirmDlg::kYes:
            return true;
        case TImportConfirmDlg::kAll:
            OverwriteAll = true;
            return true;
        case TImportConfirmDlg::kNo:
            return false;
        default:
            Cancelled = true;
            return false;
    }
}

bool TImportForm::ReadProjectsDat(std::set<std::string>& folders, std::set<std::string>& contexts) {
    std::ifstream in(env_.voiceDir + "projects.dat", std::ios::binary);
    if (!in) return false;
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
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (seenFolders.insert(key).second) folders.insert(line);
        } else {
            contexts.insert(line);
        }
    }
    return true;
}

void TImportForm::MakeProjectFolders(const std::set<std::string>& folders) {
    for (const std::string& entry : folders) {
        const auto rel = platform::SafeMemberName(Native(entry));
        if (!rel) {
            Refuse(entry);
            continue;
        }
        fs::path folder = *rel;
        if (rel->back() == '/') folder = rel->substr(0, rel->size() - 1);
        if (!platform::MakeFoldersBelow(env_.voiceDir, folder).empty()) {
            Refuse(entry);
            continue;
        }
        for (const char* sub : {"wave", "wavein", "sff", "db", "misc"})
            (void)platform::MakeFoldersBelow(env_.voiceDir, folder / sub);
    }
}

void TImportForm::InstallContexts(const std::set<std::string>& contexts) {
    for (const std::string& entry : contexts) {
        const auto name = platform::SafeMemberName(Native(entry));
        if (!name || name->find('/') != std::string::npos) {
            Refuse(entry);
            continue;
        }
        if (!env_.installContext) continue;
        const std::string message = env_.installContext(*name);
        if (!message.empty()) Warn(message);
    }
}

void TImportForm::CleanUp() {
    gui::DeleteFolderTree(gui::PathToQString(env_.voiceDir + "ctxexp"));
    QFile::remove(gui::PathToQString(env_.voiceDir + "projects.dat"));
}

}  // namespace tavrix::admin
