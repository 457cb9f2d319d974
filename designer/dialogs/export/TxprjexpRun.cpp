// The export itself: collecting what the chosen projects need, "projects.dat", the speech
// contexts and writing the archive with the progress window.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTime>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QTreeWidget>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "Codec.h"
#include "FolderTree.h"
#include "MessageSink.h"
#include "PathHelpers.h"
#include "NamedFiles.h"
#include "Txexpdlg.h"
#include "Txprjexp.h"
#include "asrapi.h"
#include "tavrix/platform/Archive.h"
#include "tavrix/platform/FileGate.h"
#include "TxparseVars.h"
#include "txRecDef.h"

namespace tavrix::designer {

namespace {

// What is not added is reported through the writer's events (left out, failed) or was stored
// already under its name or another: the answer itself tells the export nothing more.
void Add(platform::ArchiveWriter& w, const std::string& name) { static_cast<void>(w.addFile(name)); }
void AddMask(platform::ArchiveWriter& w, const std::string& mask) { static_cast<void>(w.addMask(mask)); }

// The project folder's subfolders for "all subfolders". A link to the folder itself or to a
// folder in it repeats what is taken under its own name (a link "a" to "." would store the
// project twice): it is left out as a loop.
QStringList ProjectSubfolders(const QString& project, const platform::WalkRefused& refused) {
    // The refusals gathered here carry names relative to this project folder; the caller puts the
    // folder name in front before it reports them.
    const std::string root = gui::PathFromQString(project);
    std::error_code ec;
    const std::string real = std::filesystem::weakly_canonical(root, ec).string();
    QStringList names;
    platform::WalkFolder(
        root, "", {},
        [&](const platform::WalkEntry& e) {
            if (e.kind != platform::WalkKind::Folder) return true;
            const std::string target = e.real.string();
            // The appended "/" keeps a sibling apart: with the project at "/d/Kunde", a link to
            // "/d/Kunde/wave" is a loop, while one to "/d/Kunde2" does not match.
            if (e.viaLink && (target == real || target.starts_with(real + "/"))) {
                if (refused) refused({e.rel, platform::WalkRefusal::Loop, 0});
                return true;
            }
            names << gui::PathToQString(e.name);
            return true;
        },
        refused);
    // Sorting makes the order of the masks independent of the order in which the folder is read.
    names.sort(Qt::CaseInsensitive);
    return names;
}


bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string Native(const QString& path) { return gui::PathFromQString(path); }

// The stored (CP1252) relative name as a native one with "/" separators.
QString NativeRelative(const std::string& stored) {
    // A stored "SUB\" becomes "SUB/", so the trailing separator survives and a file name can be
    // appended directly.
    QString s = gui::ToQString(stored);
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

// libzip's refusal as the operator reads it: its code, what it means, the file and the system's
// reason, in German.
std::string ZipReason(const platform::ArchiveError& e, const QString& file) {
    // The German meaning arrives as UTF-8 and goes through QString so that it has the same byte
    // encoding as the other message texts. The file and the system reason are appended only when
    // there are any.
    std::string text =
        std::to_string(e.code) + " " + gui::FromQString(QString::fromStdString(platform::archiveErrorGerman(e.code))).bytes;
    if (!file.isEmpty()) text += ": " + gui::FromQString(file).bytes;
    if (e.system != 0) text += ": " + runtime::GermanSystemError(e.system);
    return text;
}

int32_t EngineExport(int32_t database, const std::string& context, const std::string& file) {
    return runtime::asrDbExport(database, 0, "tavrix", context.c_str(), file.c_str());
}

}  // namespace

// Names that differ only in case compare as equal, so a set keeps the spelling inserted first: "x"
// followed by "X" leaves "x".
bool tNoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

void CollectProjectReferences(const std::string& nativeProjectFile, bool speechDatabaseOpen,
                              tNoCaseSet& contexts, tNoCaseSet& globalFiles) {
    std::string bytes, why;
    if (!runtime::ReadNamedFile(nativeProjectFile, bytes, why)) return;  // archived without what it names
    std::istringstream in(bytes);
    std::vector<std::string> tokens;
    int line = 0;
    // The tokens are examined even when the tokenizer has just answered false, so a last line
    // without a line end still counts.
    for (bool more = true; more;) {
        more = runtime::TokenizeScriptLine(in, tokens, line, false);
        // Only a line of exactly three tokens with "=" in the middle names something; "x = y z"
        // has four and is passed over.
        if (tokens.size() != 3 || tokens[1] != "=") continue;
        if (EqualNoCase(tokens[0], "context") && speechDatabaseOpen) contexts.insert(tokens[2]);
        if (EqualNoCase(tokens[0], "globalvarfile") && !tokens[2].empty()) globalFiles.insert(tokens[2]);
    }
}

// The positions stand for the contexts in set order, the same order in which Export numbers the
// files "ctxexp/0.stp", "ctxexp/1.stp" and so on. Two folders and three contexts give both names
// under "[dirs]" and 0, 1, 2 under "[contexts]".
std::string ProjectsDatText(const tNoCaseSet& folders, size_t contextCount) {
    std::string out = "[dirs]\r\n";
    for (const auto& f : folders) out += f + "\r\n";
    out += "[contexts]\r\n";
    for (size_t i = 0; i < contextCount; ++i) out += std::to_string(i) + "\r\n";
    return out;
}

// WriteArchive processes events while it works, so another click can arrive during an export; Busy
// turns it away. accept() follows however Export ended, so the dialog result says that the button
// was used, not that an archive exists.
void TExportForm::FertigButtonClick() {
    if (Busy) return;
    Busy = true;
    Export();
    Busy = false;
    accept();
}

// Runs in a fixed order: collect the members, write "projects.dat" and the contexts into the data
// folder, write the archive, then remove those scratch files. A failure of the archive sets
// dlg.Cancelled instead of returning, so the cleanup at the end is still reached.
void TExportForm::Export() {
    TExportDlg dlg(this);
    dlg.show();
    ItemCount = 0;
    tNoCaseSet folders, contexts, globals;
    const QString archive = ArchiveName();
    const QString data = env_.dataFolder;
    dlg.DateiLabel->setText(archive);

    platform::ArchiveWriter w;
    // Names handed to the writer from here on are relative to the data folder, and that is how
    // they appear in the archive.
    w.setBaseFolder(Native(data));
    w.setRecurse(AllDirsCheckBox->isChecked());
    leftOut_.clear();
    // The same link can be met twice, once by ProjectSubfolders and once by a mask, so a line
    // already noted is not added again. That works only because both report the path from the data
    // folder on.
    auto leaveOut = [this](const platform::WalkProblem& p) {
        int text = kLeftOutUnreadable;
        switch (p.why) {
            case platform::WalkRefusal::LeavesRoot: text = kLeftOutLink; break;
            case platform::WalkRefusal::Loop: text = kLeftOutLoop; break;
            case platform::WalkRefusal::NotPlainFile: text = kLeftOutNotPlain; break;
            case platform::WalkRefusal::Unreadable: text = kLeftOutUnreadable; break;
        }
        std::string line = T(text) + gui::FromQString(gui::PathToQString(p.rel)).bytes;
        if (p.why == platform::WalkRefusal::Unreadable && p.err != 0)
            line += " (" + runtime::GermanSystemError(p.err) + ")";
        if (std::find(leftOut_.begin(), leftOut_.end(), line) == leftOut_.end()) leftOut_.push_back(line);
    };
    // These events serve the collecting phase; WriteArchive installs its own. The first failure is
    // shown and sets Cancelled, which silences those that follow.
    w.setEvents({.itemProgress = {}, .archiveProgress = {},
                 .itemFailure = [&](const std::string& member, const platform::ArchiveError& e) {
                     if (dlg.Cancelled) return;
                     Warn(T(kZipFailed) + ZipReason(e, QString::fromStdString(member)));
                     dlg.Cancelled = true;
                 },
                 .leftOut = leaveOut});
    if (const platform::ArchiveError e = w.open(Native(archive), true)) {
        Warn(T(kZipFailed) + ZipReason(e, archive));
        dlg.Cancelled = true;
    }

    for (int f = 0; f < TreeView2->topLevelItemCount(); ++f) {
        QTreeWidgetItem* folderNode = TreeView2->topLevelItem(f);
        const QString folder = folderNode->text(0);
        for (int p = 0; p < folderNode->childCount(); ++p) {
            QTreeWidgetItem* project = folderNode->child(p);
            dlg.ProjektLabel->setText(folder + QLatin1Char('/') + project->text(0));
            // The node's text is the display name, such as "Kunde"; the name on disk, such as
            // "Kunde.trx", comes from the item data.
            const QString file = folder + QLatin1Char('/') + project->data(0, kExportDiskName).toString();
            Add(w, Native(file));
            // Both branches add masks for subfolders only, so a file lying beside the project
            // file, such as "Kunde/notes.txt", is not taken. Without the check mark the search is
            // limited to five fixed folders and does not descend below them.
            if (AllDirsCheckBox->isChecked()) {
                const auto below = [&](const platform::WalkProblem& p) {
                    leaveOut({Native(folder) + "/" + p.rel, p.why, p.err});
                };
                for (const QString& sub : ProjectSubfolders(data + folder, below))
                    AddMask(w, Native(folder + QLatin1Char('/') + sub + QStringLiteral("/*.*")));
            } else {
                for (const char* sub : {"wave", "wavein", "sff", "db", "misc"})
                    AddMask(w, Native(folder + QLatin1Char('/') + QLatin1String(sub) + QStringLiteral("/*.*")));
            }
            // A set, because several projects of one folder must give a single line in
            // "projects.dat".
            folders.insert(gui::FromQString(folder).bytes);
            CollectProjectReferences(Native(data + file), env_.asrDatabase != 0, contexts, globals);
        }
    }

    // Written only after the loop, since the text needs the complete set of folders and the final
    // number of contexts.
    const QString projectsDat = data + QStringLiteral("projects.dat");
    {
        // Never through a link or into a pipe planted under that name.
        const std::string text = ProjectsDatText(folders, contexts.size());
        const int fd = platform::openRegular(Native(projectsDat), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
        int err = fd >= 0 ? 0 : errno;
        // write() may take fewer bytes than offered, so the loop goes on from off. An interrupted
        // call is repeated, and an answer of 0 is treated as a full disk, which keeps the loop
        // from spinning without progress.
        for (size_t off = 0; err == 0 && off < text.size();) {
            const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) err = n < 0 ? errno : ENOSPC;
            else off += static_cast<size_t>(n);
        }
        // Some write errors surface only at close(); an earlier error is kept because it is closer
        // to the cause.
        if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
        if (err != 0) {
            // Removed only if it was opened here. When the open itself was refused, what stands
            // under that name, such as a link or a folder, is left alone.
            if (fd >= 0) QFile::remove(projectsDat);
            Warn(T(kNoDescription) + " " + gui::FromQString(projectsDat).bytes + " (" +
                 runtime::GermanFileError(err, Native(projectsDat)) + ")");
            return;  // nothing archived: the writer is dropped unwritten
        }
    }
    Add(w, "projects.dat");

    // Index i pairs a folder with its list box, so both arrays must keep the same order.
    const char* commonFolders[4] = {"comwave/", "comsff/", "comdb/", "commisc/"};
    QListWidget* lists[4] = {WaveListBox, FaxListBox, DBListBox, MiscListBox};
    for (int i = 0; i < 4; ++i)
        for (QListWidgetItem* item : lists[i]->selectedItems())
            Add(w, commonFolders[i] + Native(item->text()));

    for (const std::string& name : globals) {
        // The file the service reads for the name ("NAME.GLO"), or one in another case.
        const std::string upper = runtime::GlobalVarFileName(name);
        // A name may carry a folder. If upper is "SUB\KGLOB.GLO", cut is 3, sub becomes "SUB/" and
        // base is what follows the last backslash in the project's own spelling.
        const size_t cut = upper.rfind('\\');
        const QString sub = cut == std::string::npos ? QString() : NativeRelative(upper.substr(0, cut + 1));
        const std::string base = cut == std::string::npos ? name : name.substr(name.rfind('\\') + 1);
        const QString path = gui::PathToQString(gui::GlobalVarFilePath(data + QStringLiteral("comglobs/") + sub, base, true));
        // A missing file costs a warning, not the export. For one that exists, mid() cuts the data
        // folder off, because the writer expects relative names.
        if (QFile::exists(path)) {
            Add(w, Native(path.mid(data.size())));
        } else {
            Warn(T(kNoGlobalFile) + gui::FromQString(path).bytes);
        }
    }

    const QString ctxexp = data + QStringLiteral("ctxexp");
    if (!contexts.empty()) {
        QDir().mkpath(ctxexp);
        int i = 0;
        for (const std::string& name : contexts) {
            // The number is used up before the export is tried, so a refused context leaves a gap.
            // With "bad" and "c", "bad" fails as 0 and "c" is still stored as "ctxexp/1.stp",
            // which agrees with the positions in "projects.dat".
            const QString number = QString::number(i++);
            const std::string target = Native(ctxexp + QLatin1Char('/') + number + QStringLiteral(".stp"));
            const int32_t rc = env_.exportContext ? env_.exportContext(env_.asrDatabase, name, target)
                                                  : EngineExport(env_.asrDatabase, name, target);
            if (rc != 0) {
                Warn(T(kContext) + name + T(kNotExported) + std::to_string(rc));
                continue;
            }
            Add(w, Native(QStringLiteral("ctxexp/") + number + QStringLiteral(".stp")));
            // A context export may also leave a folder named after its number; the mask picks up
            // the files in it.
            AddMask(w, Native(QStringLiteral("ctxexp/") + number + QStringLiteral("/*.*")));
        }
    }
    // The answer is not needed: WriteArchive sets dlg.Cancelled when it fails, and the closing
    // message is chosen by that flag.
    if (!dlg.Cancelled) WriteArchive(dlg, w);
    // The scratch files go after the write, because they are members of the archive being written.
    if (!contexts.empty()) gui::DeleteFolderTree(ctxexp);

    QFile::remove(projectsDat);
    if (dlg.Cancelled) {
        Warn(WithLeftOut(T(kIncomplete)));
    } else if (env_.sink) {
        env_.sink->Show(WithLeftOut(T(kDone) + gui::FromQString(archive).bytes), env_.informationCaption,
                        gui::MsgIcon::Information);
    }
}

// With 23 entries, 20 are named and the last line counts the other 3.
std::string TExportForm::WithLeftOut(const std::string& text) const {
    std::string out = text;
    const size_t shown = std::min(leftOut_.size(), kReportLines);
    for (size_t i = 0; i < shown; ++i) out += "\n" + leftOut_[i];
    if (leftOut_.size() > shown) out += "\n" + T(kMore) + std::to_string(leftOut_.size() - shown);
    return out;
}

// Replaces the collecting events with progress events and runs the write. It returns false after a
// cancel as well as after an error.
bool TExportForm::WriteArchive(TExportDlg& dlg, platform::ArchiveWriter& w) {
    QElapsedTimer started;
    started.start();
    // Without processEvents() a click on the cancel button would not be delivered while write() is
    // running.
    auto pump = [&dlg] {
        dlg.repaint();
        QCoreApplication::processEvents();
    };
    w.setEvents({.itemProgress =
                     [&](const std::string& member, int percent) {
                         dlg.ProgressBar1->setValue(percent);
                         dlg.StatusLabel->setText(gui::PathToQString(member));
                         pump();
                     },
                 .archiveProgress =
                     [&](int percent) {
                         // The hook runs before the flag is tested and before ItemCount grows, so
                         // a cancel pressed in it on the third step leaves the count at 2.
                         if (env_.progressStep) env_.progressStep(dlg);
                         if (dlg.Cancelled) return false;
                         dlg.ProgressBar2->setValue(percent);
                         // Midnight plus the elapsed milliseconds: 65,000 ms shows as one minute
                         // and five seconds.
                         dlg.DauerLabel->setText(QTime(0, 0).addMSecs(static_cast<int>(started.elapsed()))
                                                     .toString(QLocale::system().timeFormat(QLocale::LongFormat)));
                         ++ItemCount;
                         dlg.AnzLabel->setText(gui::ToQString(T(kFile)) + QString::number(ItemCount));
                         pump();
                         // Tested again because pump() may just have delivered the cancel click.
                         return !dlg.Cancelled;
                     },
                 .itemFailure = {},
                 .leftOut = {}});
    const platform::ArchiveError e = w.write();
    if (!e) return true;
    // After a cancel the error is merely its consequence and is not shown; a genuine one is
    // reported here and marks the export as incomplete.
    if (!dlg.Cancelled) {
        Warn(T(kZipFailed) + ZipReason(e, ArchiveName()));
        dlg.Cancelled = true;
    }
    return false;
}

}  // namespace tavrix::designer
