// The "&Projekt" menu and "Datei" band: new, open, save, save as, save all, export and the
// recent files; the "&Tools" commands; the windows' close query and end.
#include <QtCore/QTimer>
#include <QtWidgets/QMdiArea>

#include <filesystem>
#include <system_error>

#include "Codec.h"
#include "MessageSink.h"
#include "TxMdi.h"
#include "TxMdiHandlers.h"
#include "Txneu.h"
#include "asrapi.h"
#include "tavrix/platform/FolderWalk.h"
#include "tavrix/platform/PathMap.h"
#include "txdeveloForm.h"

namespace tavrix::designer {

namespace {

namespace fs = std::filesystem;

constexpr int kFileNewProject = 35;
constexpr int kFileFolderNotCreated = 36;
constexpr int kFileOverwrite = 37;
constexpr int kFileSaveAs = 41;
constexpr int kFileGroupCaption = 43;
constexpr int kFileWarning = 73;
constexpr int kFileAttention = 74;

// "a\b\c.trx" -> "a\b\"; "" without a backslash.
std::string FolderPart(const std::string& path) {
    const size_t p = path.rfind('\\');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

}  // namespace

// With no mapper, or when the mapping fails, the stored path comes back unchanged, so callers see
// no error from here.
std::string TtxMainForm::Native(const std::string& stored) const {
    std::string native;
    if (Model.Paths && Model.Paths->toNative(stored, native).ok()) return native;
    return stored;
}

void TtxMainForm::AddHistory(const std::string& entry) {
    Model.AddRecentFile(entry);
    UpdateRecentMenu();
}

// The name, the folder and the overwrite question come first, and a refusal there returns before a
// window or model is touched. Only then is the model filled, shown, given its first elements and
// saved.
void TtxMainForm::Neu1Click() {
    TNeuDlg dlg(*env_.sink, Text(kFileWarning), this);
    dlg.setWindowTitle(gui::ToQString(Text(kFileNewProject)));
    if (env_.run(dlg) != QDialog::Accepted) return;
    const std::string name = dlg.Name();
    // The dialog refused bad names already; a name that would leave the data folder never gets here.
    if (!IsValidFileName(name, false)) return;
    const std::string folder = Model.DataFolder + name + "\\";
    const fs::path native(Native(folder));
    std::error_code ec;
    // A folder that already exists is used as it is, without adding the subfolders.
    // create_directory makes only the last level, so a missing data folder ends in the message
    // box.
    if (!fs::is_directory(native, ec)) {
        if (!fs::create_directory(native, ec) || ec) {
            env_.sink->Show(Text(kFileFolderNotCreated), Text(kFileWarning), gui::MsgIcon::Warning);
            return;
        }
        for (const char* sub : {"wave", "wavein", "sff", "db", "misc"}) fs::create_directory(native / sub, ec);
    }
    const std::string file = folder + name + ".trx";
    if (fs::exists(Native(file), ec) &&
        env_.sink->Show(Text(kFileOverwrite), Text(kFileAttention), gui::MsgIcon::Question, gui::MsgButtons::YesNo) !=
            gui::MsgResult::Yes)
        return;
    // A window that shows the old project goes without a question: its file is replaced.
    for (TMDIChild* c : Children())
        if (c->IsProjectWindow() && c->Model().ProjectFile == file) delete c;

    // Moving a unique_ptr hands over the pointer and leaves the model at its address, so m still
    // refers to it once Model.Windows holds it.
    auto made = std::make_unique<tProjectModel>();
    tProjectModel& m = *made;
    Model.Windows.Add(std::move(made));
    m.ProjectFile = file;
    m.ProjectName = name;
    m.Paths = Model.Paths;
    m.Width = Model.NewWindowWidth;
    m.Height = Model.NewWindowHeight;
    m.BuildFolderLists(folder, Model.DataFolder);
    m.Caption = name + "\\" + name;
    Model.ActiveWindow = &m;
    TMDIChild* c = ShowProject(m);
    c->SetZoom(100);
    ChildActivate(*c);
    // Both elements are created before SaveProject, so the first file written already holds them.
    // The window is on screen by then, hence the repaint afterwards.
    Model.CreateElement(4, false, &m.Elements(), &m);
    Model.CreateElement(24, false, &m.Elements(), &m);
    Model.SaveProject(m);
    c->Canvas->update();
    UpdateToolsItems();
    // Recent entries are relative to the data folder, such as Demo\Demo.trx, because HisClick
    // loads them with FullPath false.
    AddHistory(name + "\\" + name + ".trx");
}

void TtxMainForm::Oeffnen1Click() {
    if (tProjectModel* m = Model.OpenProject()) ShowProject(*m);
    UpdateRecentMenu();
}

void TtxMainForm::HisClick(int index) {
    if (index >= 0 && static_cast<size_t>(index) < Model.RecentFiles.size()) {
        // A copy, because LoadProject takes the name by reference, and a reference into
        // RecentFiles would dangle if the list changed during the load.
        const std::string entry = Model.RecentFiles[static_cast<size_t>(index)];
        LoadProject(entry, false);
    }
}

void TtxMainForm::Speichern1Click() {
    TMDIChild* c = ActiveChild();
    if (!c) return;
    Model.SaveProject(c->Model());
    ReloadServerProjects();
}

void TtxMainForm::Allespeichern1Click() {
    for (TMDIChild* c : Children())
        if (c->IsProjectWindow()) Model.SaveProject(c->Model());
    // One reload after the loop covers all the projects just saved.
    ReloadServerProjects();
}

void TtxMainForm::Exportieren1Click() {
    for (TMDIChild* c : Children())
        if (c->IsProjectWindow()) Model.SaveProject(c->Model());
    if (env_.exportWizard) env_.exportWizard();
}

void TtxMainForm::Speichernals1Click() {
    TMDIChild* c = ActiveChild();
    if (!c) return;
    // From a group window the command still concerns the whole project, so the owning project
    // window is looked up first.
    TMDIChild& P = *c->ProjectWindow();
    tProjectModel& p = P.Model();
    {
        TNeuDlg dlg(*env_.sink, Text(kFileWarning), this);
        dlg.setWindowTitle(gui::ToQString(Text(kFileSaveAs)));
        const bool ok = env_.run(dlg) == QDialog::Accepted;
        const std::string name = ok ? dlg.Name() : std::string();
        if (!name.empty() && IsValidFileName(name, false)) {
            // The new file stays in the old project's folder: Demo\Demo.trx saved as Test becomes
            // Demo\Test.trx, and the caption Demo\Demo becomes Demo\Test.
            const std::string folder = FolderPart(p.ProjectFile);
            const std::string target = folder + name + ".trx";
            std::error_code ec;
            if (fs::exists(Native(target), ec) &&
                env_.sink->Show(Text(kFileOverwrite), Text(kFileAttention), gui::MsgIcon::Question,
                                gui::MsgButtons::YesNo) != gui::MsgResult::Yes)
                return;
            // The window takes the new name only once the file under it is written.
            const std::string oldFile = p.ProjectFile, oldName = p.ProjectName, oldCaption = p.Caption;
            const platform::FileIdentity oldRead = p.ReadAs;
            p.ProjectFile = target;
            p.ProjectName = name;
            p.Caption = FolderPart(p.Caption) + name;
            p.ReadAs = {};  // another file, whose overwriting was asked about just now
            // A failed save puts the model back, ReadAs included, so a later plain save goes to
            // the old file again. Titles and the recent list are still untouched here.
            if (!Model.SaveProject(p)) {
                p.ProjectFile = oldFile;
                p.ProjectName = oldName;
                p.Caption = oldCaption;
                p.ReadAs = oldRead;
                return;
            }
            // The description goes with the new name; one already there is kept. Only a file
            // lying inside the project folder: a link out of it would copy someone's file in.
            const fs::path from = Native(folder + "misc\\" + oldName + ".txt");
            const fs::path projectFolder = Native(folder);
            // The check gets the path relative to the project folder, misc and the old name. A
            // failed copy only sets ec, as the project itself is already saved.
            if (platform::ResolveInside(projectFolder, from.lexically_relative(projectFolder).string()))
                fs::copy_file(from, Native(folder + "misc\\" + name + ".txt"), fs::copy_options::skip_existing, ec);
            P.setWindowTitle(gui::ToQString(p.Caption));
            // Group captions are built on the project's caption, so they have to follow the
            // rename.
            for (TMDIChild* g : P.GroupWindows()) {
                g->Model().Caption = p.Caption + " " + Text(kFileGroupCaption) + (g->Model().Group ? g->Model().Group->Name : "");
                g->setWindowTitle(gui::ToQString(g->Model().Caption));
            }
            AddHistory(FolderPart(p.Caption) + name + ".trx");
        }
    }
    ReloadServerProjects();
}

// ---- Tools -----------------------------------------------------------------------------------

void TtxMainForm::AnsageBrowser1Click() {
    if (TMDIChild* c = ActiveChild(); c && env_.waveBrowser) env_.waveBrowser(c->Model().WaveFolders);
}

void TtxMainForm::Daten1Click() {
    if (TMDIChild* c = ActiveChild(); c && env_.databaseBrowser) env_.databaseBrowser(c->Model().DatabaseFolders);
}

void TtxMainForm::Faxe1Click() {
    if (TMDIChild* c = ActiveChild(); c && env_.faxBrowser) env_.faxBrowser(c->Model().FaxFolders);
}

void TtxMainForm::GlobaleVariablen1Click() {
    if (env_.globalsBrowser) env_.globalsBrowser();
}

void TtxMainForm::Wortschtze1Click() {
    // Asked at each click; without an engine the item disables itself and nothing opens.
    if (!runtime::AsrEngineLoaded()) {
        Wortschtze1->setEnabled(false);
        return;
    }
    if (env_.vocabularies) env_.vocabularies();
}

// ---- Windows ---------------------------------------------------------------------------------

void TtxMainForm::ChildCloseQuery(TMDIChild& child, bool& canClose) { windows_->ChildCloseQuery(child, canClose); }

// Set as OnDestroy by ShowProject. UpdateToolsItems counts the area's windows, and the dying one
// may still be among them, so the count waits for the event loop. With this as the timer's
// context, the call is dropped if the main window goes first.
void TtxMainForm::ChildDestroy(TMDIChild& child) {
    if (destroyed_) return;
    RemoveModel(child);
    QTimer::singleShot(0, this, [this] { UpdateToolsItems(); });
}

}  // namespace tavrix::designer
