// The project file and the view file: TtxMain's writer and reader.
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include "ElementDialogs.h"
#include "GroupElements.h"
#include "HangUpEntryElement.h"
#include "NamedFiles.h"
#include "tavrix/platform/PathMap.h"
#include "txRecDef.h"
#include "txdevelo.h"

namespace tavrix::designer {
namespace {

constexpr int MsgNotLoaded = 39;
constexpr int MsgBadFile = 40;
constexpr int MsgUnexpectedEnd = 50;
constexpr int MsgBadLine = 51;
constexpr int MsgLineNumber = 52;
constexpr int MsgWarning = 73;
constexpr int MsgSaveError = 99;
constexpr int MsgNoBackup = 100;
constexpr int MsgNotSaved = 101;
constexpr int MsgNoAccess = 118;
constexpr int MsgSaveIncomplete = 120;
constexpr int MsgChangedOnDisk = 121;

// The path with its last component's extension replaced (or ext appended).
std::string WithExtension(std::string_view path, std::string_view ext) {
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.find_last_of('.');
    const bool hasExt = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    return std::string(hasExt ? path.substr(0, dot) : path) + std::string(ext);
}

// Folder part (with its backslash) and name part of a stored path.
std::string FolderOf(std::string_view path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}
std::string NameOf(std::string_view path) {
    const size_t slash = path.find_last_of('\\');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Escapes from the first line: the version line of build 314 on, or of a later major version.
bool EscapesOf(const tTokens& first) {
    if (first.size() < 3 || first[0] != "voice_version") return false;
    const std::string& v = first[2];
    if (v.starts_with("III")) {
        int32_t build = 0;
        return TryParseInt(v.substr(std::min<size_t>(4, v.size()), 3), build) && build > 313;
    }
    return v.starts_with("IV") || v.starts_with("V");
}

enum class tReadError { None, EndOfFile, BadLine };

// The reading of one project file's body into a window.
class tProjectReader {
public:
    tProjectReader(TtxMain& main, tProjectModel& window, std::istream& in, bool escapes)
        : main_(main), window_(window), in_(in), escapes_(escapes), list_(&window.Elements()) {}

    tReadError error = tReadError::None;
    int errorLine = 0;
    int line = 0;

    bool Next(tTokens& t) {
        if (runtime::TokenizeScriptLine(in_, t, line, escapes_)) return true;
        Fail(tReadError::EndOfFile);
        return false;
    }
    void Fail(tReadError e) {
        if (error != tReadError::None) return;
        error = e;
        errorLine = line;
    }

    void Body() {
        tTokens t;
        while (error == tReadError::None) {
            // The last line may be "end_project" itself: its tokens are there though the file ended.
            const bool more = runtime::TokenizeScriptLine(in_, t, line, escapes_);
            if (!t.empty() && runtime::LowerAscii(t[0]) == "end_project") return;
            if (!more) {
                Fail(tReadError::EndOfFile);
                return;
            }
            if (t.size() == 3 && t[1] == "=") FrameValue(t);
            else if (t.size() == 3 && runtime::LowerAscii(t[0]) == "group") GroupLine(t);
            else if (t.size() == 4 && runtime::LowerAscii(t[0]) == "element" && runtime::LowerAscii(t[2]) == "of")
                ElementBlock(t);
        }
    }

private:
    void FrameValue(const tTokens& t) {
        const std::string key = runtime::LowerAscii(t[0]);
        if (key == "grid_visible") {
            if (runtime::LowerAscii(t[2]) == "true") window_.GridVisible = true;
            return;
        }
        int* target = key == "width" ? &window_.DiagramWidth
                       : key == "height" ? &window_.DiagramHeight
                       : key == "grid" ? &window_.Grid
                                       : nullptr;
        if (!target) return;
        int32_t value = 0;
        // A canvas side the widgets cannot show would leave an invisible window.
        const bool side = target != &window_.Grid;
        if (!TryParseInt(t[2], value) || (side && !DiagramSideFits(value))) Fail(tReadError::BadLine);
        else if (side || IsGridStep(value)) *target = value;  // a step the raster box lacks: none
    }

    // Groups are numbered by their position; a number that is not the position would bind
    // the group elements to another group than the service runs.
    void GroupLine(const tTokens& t) {
        int32_t number = 0;
        if (!TryParseInt(t[1], number) || number != window_.Groups.Count()) {
            Fail(tReadError::BadLine);
            return;
        }
        auto group = std::make_unique<tGruppenObj>();
        group->Name = Cut(t[2], tGruppenObj::MaxNameLength);
        tGruppenObj& g = window_.Groups.Items(window_.Groups.Add(std::move(group)));
        list_ = &g.Elements;
        for (tFileElement& e : window_.Elements()) {
            auto* call = dynamic_cast<tGruppeElement*>(&e);
            if (!call || call->GroupNumber != number) continue;
            call->Group = &g;
            call->ShownName();  // the name that counts is the group's
        }
    }

    void ElementBlock(const tTokens& header) {
        const int type = ElementTypeOfKeyword(header[3]);
        if (type == 0) return;  // an unknown type: its block is skipped line by line
        main_.CurrentElementType = type;
        tFileElement* e = main_.CreateElement(type, false, list_, &window_);
        if (!e) {
            // A type this designer cannot edit yet: saving would lose the block.
            Fail(tReadError::BadLine);
            return;
        }
        tTokens t;
        while (Next(t)) {
            if (runtime::LowerAscii(t[0]) == "end") {
                e->AfterLoad();
                return;
            }
            if (!e->ParseParam(t)) {
                Fail(tReadError::BadLine);
                return;
            }
        }
    }

    TtxMain& main_;
    tProjectModel& window_;
    std::istream& in_;
    bool escapes_;
    tElementList* list_;
};

// A hand-edited file may hold a group's begin element before the start element in the main
// list; the start element's block goes first so the service takes it as the start.
void StartElementFirst(tElementList& list) {
    bool beginSeen = false;
    for (int i = 0; i < list.Count(); ++i) {
        const tFileElement& e = list[i];
        if (typeid(e) == typeid(tGruppenAnfangElement)) beginSeen = true;
        if (typeid(e) != typeid(tStartElement)) continue;
        if (beginSeen) list.InsertAt(0, list.Take(i));
        return;
    }
}

// False when an element stopped the writing.
bool WriteList(std::ostream& out, const tElementList& list) {
    for (int i = 0; i < list.Count(); ++i)
        if (!list[i].SaveToText(out, i + 1)) return false;
    return true;
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------------------

ProjectFileSystem& TtxMain::FileSystem() { return Files ? *Files : realFiles_; }

bool TtxMain::NativePath(const std::string& stored, std::string& native) const {
    return Paths && Paths->toNative(stored, native).ok();
}

tPromptAnswer TtxMain::Prompt(int text, const std::string& extra, int caption, tPromptIcon icon, bool withCancel) {
    if (!Prompts) return withCancel ? tPromptAnswer::Cancel : tPromptAnswer::OK;
    return Prompts->Show(anyLanguageDLG1.Text(text) + extra, anyLanguageDLG1.Text(caption), icon, withCancel);
}

void TtxMain::AddRecentFile(const std::string& FileName) {
    std::vector<std::string> list{FileName};
    for (const std::string& f : RecentFiles)
        if (f != FileName && list.size() < MaxRecentFiles) list.push_back(f);
    RecentFiles = std::move(list);
}

// The part of a stored folder below the data folder ("" or "name\\") when it is the data folder
// or one of its folders, by spelling or, through a link or "..", by what the folders are.
std::optional<std::string> TtxMain::InDataFolder(const std::string& folder) const {
    if (folder.starts_with(DataFolder)) {
        const std::string rest = folder.substr(DataFolder.size());
        if (rest.empty() || rest.find('\\') == rest.size() - 1) return rest;
        return std::nullopt;
    }
    std::string nativeData, nativeFolder;
    if (folder.empty() || !NativePath(DataFolder, nativeData) || !NativePath(folder, nativeFolder)) return std::nullopt;
    const platform::FileIdentity data = platform::FileIdentity::of(nativeData);
    if (data.sameFile(platform::FileIdentity::of(nativeFolder))) return std::string();
    const std::string trimmed = folder.substr(0, folder.size() - 1);
    const std::string parent = FolderOf(trimmed);
    std::string nativeParent;
    const std::string name = NameOf(trimmed);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (!parent.empty() && NativePath(parent, nativeParent) && data.sameFile(platform::FileIdentity::of(nativeParent)))
        return name + "\\";
    return std::nullopt;
}

// ---- Writing -------------------------------------------------------------------------------

// Another window, another program or an editor may have written the file since this window read
// it; saving without asking would silently undo that change.
bool TtxMain::SaveOverChangeAllowed(tProjectModel& project, const std::string& file) {
    const platform::FileIdentity now = FileSystem().Identity(file);
    if (!project.ReadAs.known() || !now.known() || now.unchangedSince(project.ReadAs)) return true;
    const tPromptAnswer answer =
        Prompts ? Prompts->Ask(anyLanguageDLG1.Text(MsgChangedOnDisk) + "\n" + project.ProjectFile,
                               anyLanguageDLG1.Text(MsgWarning), tPromptIcon::Warning, tPromptButtons::YesNo)
                : tPromptAnswer::No;
    return answer == tPromptAnswer::Yes;
}

std::string TtxMain::ProjectText(tProjectModel& project) {
    std::ostringstream out;
    WriteLine(out, "voice_version='III/" + std::to_string(DesignerBuildNumber) + "'");
    WriteLine(out, "project '" + QuotedValue(NameOf(project.Caption)) + "'");
    WriteLine(out, "");
    WriteLine(out, "width=" + std::to_string(project.DiagramWidth));
    WriteLine(out, "height=" + std::to_string(project.DiagramHeight));
    WriteLine(out, "");
    bool going = WriteList(out, project.Elements());
    WriteLine(out, "");
    for (int i = 0; going && i < project.Groups.Count(); ++i) {
        tGruppenObj& g = project.Groups[i];
        WriteLine(out, "group " + std::to_string(i) + " '" + QuotedValue(g.Name) + "'");
        going = WriteList(out, tProjectModel::GroupElements(g));
        WriteLine(out, "group_end");
    }
    WriteLine(out, "");
    WriteLine(out, "end_project");
    WriteLine(out, "");
    return out.str();
}

bool TtxMain::SaveProject(tProjectModel& Window) {
    tProjectModel& project = Window.Project();
    if (project.ReadIncomplete) {
        // Saving would replace the file by the part that was read.
        const tPromptAnswer answer =
            Prompts ? Prompts->Ask(anyLanguageDLG1.Text(MsgSaveIncomplete), anyLanguageDLG1.Text(MsgWarning),
                                   tPromptIcon::Warning, tPromptButtons::YesNo)
                    : tPromptAnswer::No;
        if (answer != tPromptAnswer::Yes) return false;
        project.ReadIncomplete = false;
    }
    StartElementFirst(project.Elements());
    const std::string text = ProjectText(project);

    ProjectFileSystem& fs = FileSystem();
    std::string file;
    if (!NativePath(project.ProjectFile, file)) {
        Prompt(MsgNotSaved, "", MsgSaveError, tPromptIcon::Warning, false);
        return false;
    }
    if (!SaveOverChangeAllowed(project, file)) return false;
    // The new file is complete before the old one moves: a failed write keeps the last good
    // project where it was, and the undo lists say there is still something to save.
    const std::string temp = file + ".tmp";
    errno = 0;
    std::unique_ptr<tOutFile> out = fs.Create(temp);
    int err = out ? 0 : errno;
    bool written = out != nullptr;
    if (out) {
        written = out->Write(text);
        written = out->Close() && written;
        err = out->Error();
    }
    if (!written) {
        fs.Remove(temp);
        // The reason, so that a full disk is told from a folder the user may not write.
        Prompt(MsgNotSaved, err != 0 ? " (" + runtime::GermanSystemError(err) + ")" : "", MsgSaveError,
               tPromptIcon::Warning, false);
        return false;
    }
    if (fs.Exists(file)) {
        fs.KeepMode(file, temp);
        const std::string backup = WithExtension(file, ".bak");
        fs.Remove(backup);
        if (!fs.Rename(file, backup) &&
            Prompt(MsgNoBackup, "", MsgSaveError, tPromptIcon::Question, true) == tPromptAnswer::Cancel) {
            fs.Remove(temp);
            return false;
        }
    }
    if (!fs.Rename(temp, file)) {
        fs.Remove(temp);
        Prompt(MsgNotSaved, "", MsgSaveError, tPromptIcon::Warning, false);
        return false;
    }
    project.ReadAs = fs.Identity(file);
    project.UndoList.FreeAll();
    for (tGruppenObj& g : project.Groups)
        if (g.Window) g.Window->UndoList.FreeAll();
    if (DiagramChange) DiagramChange(Window);
    return true;
}

// ---- Reading -------------------------------------------------------------------------------

tProjectModel* TtxMain::LoadProject(std::string FileName, bool FullPath) {
    if (FullPath) {
        // A file in the data folder or one level below it is handled relative to it.
        if (const std::optional<std::string> rest = InDataFolder(FolderOf(FileName))) {
            FileName = *rest + NameOf(FileName);
            FullPath = false;
        }
    }
    const std::string path = FullPath ? FileName : DataFolder + FileName;
    std::string native, content;
    const bool mapped = NativePath(path, native);
    // One file, one window, however its path is spelled (a link, "./", "dir/../").
    const platform::FileIdentity identity = mapped ? FileSystem().Identity(native) : platform::FileIdentity{};
    for (tProjectModel& w : Windows) {
        if (w.ParentWindow) continue;
        if (w.ProjectFile != path && !w.ReadAs.sameFile(identity)) continue;
        ActiveWindow = &w;
        return &w;
    }

    int error = mapped ? FileSystem().ReadAll(native, content) : ENOENT;
    if (error != 0) {
        const bool denied = error == EACCES || error == EPERM;
        Prompt(denied ? MsgNoAccess : MsgNotLoaded,
               denied ? path : path + "\n" + runtime::GermanFileError(error, native, runtime::kProjectReadLimit),
               MsgWarning, tPromptIcon::Information, false);
        return nullptr;
    }

    std::istringstream in(content);
    tTokens first;
    int firstLine = 0;
    auto FormatMessage = [&](tReadError e, int line) {
        Prompt(MsgBadFile,
               ": " + anyLanguageDLG1.Text(e == tReadError::EndOfFile ? MsgUnexpectedEnd : MsgBadLine) + ", " +
                   anyLanguageDLG1.Text(MsgLineNumber) + ": " + std::to_string(line),
               MsgWarning, tPromptIcon::Warning, false);
    };
    if (!runtime::TokenizeScriptLine(in, first, firstLine, false)) {
        FormatMessage(tReadError::EndOfFile, firstLine);
        return nullptr;
    }
    const bool escapes = EscapesOf(first);

    auto made = std::make_unique<tProjectModel>();
    tProjectModel& w = *made;
    Windows.Add(std::move(made));
    w.OpenedByFullPath = FullPath;
    w.ProjectFile = path;
    w.ReadAs = identity;
    w.ProjectName = runtime::StripFileExtension(NameOf(path));
    w.Paths = Paths;
    w.Width = NewWindowWidth;
    w.Height = NewWindowHeight;
    w.BuildFolderLists(FolderOf(path), DataFolder);
    w.Caption = runtime::StripFileExtension(FileName);

    tProjectReader reader(*this, w, in, escapes);
    reader.line = firstLine;
    tTokens t = first;
    if (t.size() == 3) {
        if (runtime::LowerAscii(t[0]) == "voice_version" && t[1] == "=") reader.Next(t);
        else reader.Fail(tReadError::BadLine);
    }
    if (reader.error == tReadError::None) {
        if (t.size() == 2 && runtime::LowerAscii(t[0]) == "project") w.Caption = FolderOf(FileName) + t[1];
        else reader.Fail(tReadError::BadLine);
    }
    if (reader.error == tReadError::None) reader.Body();

    bool hasHangUpEntry = false;
    for (const tFileElement& e : w.Elements()) hasHangUpEntry = hasHangUpEntry || dynamic_cast<const tAufgelegtElement*>(&e);
    if (!hasHangUpEntry) CreateElement(tAufgelegtElement::Type, false, &w.Elements(), &w);
    for (tFileElement& e : w.Elements()) e.ResolveLinks();
    for (tGruppenObj& g : w.Groups)
        for (tFileElement& e : g.Elements) e.ResolveLinks();
    ReadViewSettings(w, escapes);

    ActiveWindow = &w;
    if (reader.error != tReadError::None) {
        w.ReadIncomplete = true;
        FormatMessage(reader.error, reader.errorLine);
        return &w;
    }
    if (!FullPath) AddRecentFile(FileName);
    return &w;
}

tProjectModel* TtxMain::OpenProject() {
    if (!Dialogs) return nullptr;
    TLadenDlg dlg;
    dlg.DataFolder = DataFolder;
    if (Dialogs->Execute(dlg) != tDialogResult::OK || dlg.NameEdit.empty()) return nullptr;
    return LoadProject(dlg.FileName, false);
}

// ---- View file -----------------------------------------------------------------------------

void TtxMain::SaveViewSettings(tProjectModel& Window) {
    tProjectModel& p = Window.Project();
    std::string native;
    if (!NativePath(WithExtension(p.ProjectFile, ".icf"), native)) return;
    std::ostringstream out;
    WriteLine(out, "grid " + std::to_string(p.Grid));
    WriteLine(out, std::string("grid_visible ") + (p.GridVisible ? "1" : "0"));
    WriteLine(out, "zoom " + std::to_string(p.Zoom));
    switch (p.WindowState) {
    case tWindowState::Normal:
        WriteLine(out, "windowstate 0");
        WriteLine(out, "left " + std::to_string(p.WindowLeft));
        WriteLine(out, "top " + std::to_string(p.WindowTop));
        WriteLine(out, "width " + std::to_string(p.WindowWidth));
        WriteLine(out, "height " + std::to_string(p.WindowHeight));
        break;
    case tWindowState::Minimized: WriteLine(out, "windowstate 1"); break;
    case tWindowState::Maximized: WriteLine(out, "windowstate  2"); break;
    }
    WriteLine(out, "");
    std::unique_ptr<tOutFile> file = FileSystem().Create(native);
    if (!file) return;
    file->Write(out.str());
    file->Close();
}

void TtxMain::ReadViewSettings(tProjectModel& Window, bool Escapes) {
    std::string native, content;
    if (!NativePath(WithExtension(Window.ProjectFile, ".icf"), native)) return;
    if (const int error = FileSystem().ReadAll(native, content); error != 0) {
        // A project without its view file is common; one that names something else is told.
        if (error != ENOENT)
            Prompt(MsgNotLoaded, native + "\n" + runtime::GermanFileError(error, native, runtime::kProjectReadLimit),
                   MsgWarning, tPromptIcon::Information, false);
        return;
    }
    std::istringstream in(content);
    tTokens t;
    int line = 0;
    while (runtime::TokenizeScriptLine(in, t, line, Escapes)) {
        int32_t v = 0;
        if (t.size() != 2 || !TryParseInt(t[1], v)) continue;
        const std::string& key = t[0];
        if (key == "grid") {
            if (IsGridStep(v)) Window.Grid = v;  // any other: like a non-integer, as the raster box shows
        }
        else if (key == "grid_visible") Window.GridVisible = v == 1;
        else if (key == "zoom" && IsZoomLevel(v)) Window.Zoom = v;  // any other: like a non-integer
        else if (key == "windowstate" && v >= 0 && v <= 2) Window.WindowState = static_cast<tWindowState>(v);
        else if (key == "left") Window.WindowLeft = v;
        else if (key == "top") Window.WindowTop = v;
        else if (key == "width") Window.WindowWidth = v;
        else if (key == "height") Window.WindowHeight = v;
    }
}

}  // namespace tavrix::designer
