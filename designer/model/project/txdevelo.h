#pragma once
// TtxMain: the widget-free part of the designer's main window: the host of the elements (the
// main message list, message boxes, the settings, the dialog provider and the undo recorder),
// the palette's current type, the element factory and the open project windows with their
// files.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ElementHost.h"
#include "ElementTypes.h"
#include "SDKKonfig.h"
#include "TxMdiModel.h"
#include "tavrix/platform/FileIdentity.h"
#include "txelemen.h"

namespace tavrix::platform {
class PathMapper;
}

namespace tavrix::designer {

class TtxMain;
class tGruppeElement;

using tElementCreator = std::unique_ptr<tFileElement> (*)(TtxMain* owner);

// The designer's build number in the version line of the project files it writes. The
// service reads escapes from 314 on and the current format from 318 on.
inline constexpr int DesignerBuildNumber = 338;

// ---- Files of a project (native paths) -------------------------------------------------------
class tOutFile {
public:
    virtual ~tOutFile() = default;
    virtual bool Write(std::string_view data) = 0;  // false when not every byte was written
    virtual bool Close() = 0;                        // false when the data may not have been kept
    virtual int Error() const { return 0; }          // errno of the failure, 0 when none is known
};
// The file operations of the project and view files; tests replace single operations.
class ProjectFileSystem {
public:
    virtual ~ProjectFileSystem() = default;
    // The whole regular file up to the project limit, never waiting; 0 or the errno of the
    // refusal, open or read.
    virtual int ReadAll(const std::string& path, std::string& content);
    virtual bool Exists(const std::string& path);
    // What the file is now (unknown when it is not there).
    virtual platform::FileIdentity Identity(const std::string& path);
    virtual bool Remove(const std::string& path);  // true when the file is gone
    virtual bool Rename(const std::string& from, const std::string& to);
    // The file is replaced only by a whole one, at Close; nullptr (errno set) on failure.
    virtual std::unique_ptr<tOutFile> Create(const std::string& path);
    // `to` takes the permission bits of `from` (a file written anew replaces one the user may
    // have kept from others).
    virtual void KeepMode(const std::string& from, const std::string& to);
};

class TtxMain : public tElementHost {
public:
    TtxMain();

    tElementSettings& Settings() override { return Config; }
    void OpenSubProject(const std::string& FileName, bool FullPath) override { LoadProject(FileName, FullPath); }

    // The main message list from a text-list file (native path); false with error set.
    bool LoadMessages(const std::string& path, std::string& error);

    // A new element of ElementType (-1: the current palette type), appended to List and
    // answered; nullptr without a project, for a type outside 1..47 or one whose class is not
    // registered. FromPalette: inserted from the palette.
    tFileElement* CreateElement(int ElementType, bool FromPalette, tElementList* List,
                                tProjectModel* Project);

    // The class of a type; the built classes register themselves in RegisterElementClasses.
    void RegisterClass(int type, tElementCreator creator);
    bool IsRegistered(int type) const;

    tSDKKonfig Config;
    int CurrentElementType = 0;
    // Releases a palette button by name after an element was created; may be empty.
    std::function<void(const char* button)> ReleaseButton;
    // Opens group n's window (OnOpenGroup of every new group element); may be empty.
    std::function<bool(tGruppeElement& Sender, int GroupNumber, int SelectIndex)> OpenGroupWindow;
    void SetUpGroupElement(tGruppeElement& e, bool FromPalette, tProjectModel& Project);

    // ---- Project files -----------------------------------------------------------------------
    // Writes the project of Window (a group window's project); false when nothing was saved.
    // The last good file stays in place until the new one is complete.
    bool SaveProject(tProjectModel& Window);
    // Opens a project in a new window (the open one when it is open already). FileName is
    // relative to DataFolder unless FullPath. nullptr when no window was opened; a window with
    // a format error stays open with what was read.
    tProjectModel* LoadProject(std::string FileName, bool FullPath);
    // The open command: the project chooser, then LoadProject; nullptr when nothing opened.
    tProjectModel* OpenProject();
    // Writes the view file of Window's project; failures go unreported.
    void SaveViewSettings(tProjectModel& Window);
    void ReadViewSettings(tProjectModel& Window, bool Escapes);
    // FileName at the top of the recent files, without repeats, at most 4.
    void AddRecentFile(const std::string& FileName);

    const platform::PathMapper* Paths = nullptr;
    ProjectFileSystem* Files = nullptr;  // nullptr: the real file system
    std::vector<std::string> RecentFiles;
    static constexpr size_t MaxRecentFiles = 4;
    runtime::tObjList<tProjectModel> Windows;  // the open project windows
    tProjectModel* ActiveWindow = nullptr;
    // Client size a new project window gets (it opens maximised).
    int NewWindowWidth = 642;
    int NewWindowHeight = 455;
    // The shell refreshes its undo menu entry; may be empty.
    std::function<void(tProjectModel&)> DiagramChange;

private:
    ProjectFileSystem& FileSystem();
    bool SaveOverChangeAllowed(tProjectModel& project, const std::string& file);
    std::optional<std::string> InDataFolder(const std::string& folder) const;
    bool NativePath(const std::string& stored, std::string& native) const;
    tPromptAnswer Prompt(int text, const std::string& extra, int caption, tPromptIcon icon, bool withCancel);
    std::string ProjectText(tProjectModel& project);
    ProjectFileSystem realFiles_;

    std::array<tElementCreator, ElementTypeCount + 1> creators_{};
};

// Registers every element class built so far.
void RegisterElementClasses(TtxMain& main);

}  // namespace tavrix::designer
