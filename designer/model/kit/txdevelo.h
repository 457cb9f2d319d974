#pragma once
// TtxMain: the widget-free part of the designer's main window that the elements and the
// factory use: the main message list, the pictures, the settings, the palette's current type,
// the dialog provider and the undo recorder, and the element factory with its type table.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "COLanguage.h"
#include "Diagramm.h"
#include "SDKKonfig.h"
#include "TxMdiModel.h"
#include "txelemen.h"

namespace tavrix::platform {
class PathMapper;
}

namespace tavrix::designer {

class DialogProvider;
class UndoRecorder;
class tGruppeElement;

inline constexpr int ElementTypeCount = 47;

// Where the factory places a new element of the type (fractions of the window's height).
enum class tPlacement { None, TopCentre, GroupEnd, Bottom };

struct tElementTypeInfo {
    int Type;
    const char* Keyword;    // the block's keyword in the project file
    const char* ClassName;
    int NameMessage;        // main message of the default name; -1 = no name
    tPicture Picture;
    const char* Button;     // palette button released after creation; nullptr = none
    tPlacement Placement;
    bool SecondOutput;      // goto output drawn with the second output connector
};

// Row of a type 1..47; nullptr outside.
const tElementTypeInfo* ElementTypeInfo(int type);
// Type number of a keyword (compared lower-cased); 0 when it names none.
int ElementTypeOfKeyword(std::string_view keyword);
const char* TypeKeyword(int type);  // "" outside 1..47

// Connector and arrow pictures.
inline constexpr tPicture OutputConnectorPicture{1002, 12, 12};
inline constexpr tPicture ErrorConnectorPicture{1009, 12, 12};
inline constexpr tPicture SecondOutputConnectorPicture{1034, 12, 12};
inline constexpr tPicture ArrowPictureSet[4] = {{1029, 5, 5}, {1030, 5, 5}, {1031, 5, 5}, {1032, 5, 5}};

using tElementCreator = std::unique_ptr<tFileElement> (*)(TtxMain* owner);

// The designer's build number in the version line of the project files it writes. The
// service reads escapes from 314 on and the current format from 318 on.
inline constexpr int DesignerBuildNumber = 338;

// ---- Message boxes ---------------------------------------------------------------------------
enum class tPromptIcon { Information, Warning, Question };
enum class tPromptAnswer { OK, Cancel, Yes, No };
enum class tPromptButtons { OK, OKCancel, YesNo };
// Shows a message box; the widgets implement it, tests answer it.
class PromptProvider {
public:
    virtual ~PromptProvider() = default;
    // An OK button, and a Cancel button when WithCancel.
    virtual tPromptAnswer Show(const std::string& Text, const std::string& Caption, tPromptIcon Icon,
                               bool WithCancel) = 0;
    // Any set of buttons; answers Yes or No for YesNo. A provider that shows only OK and
    // Cancel boxes takes OK for Yes.
    virtual tPromptAnswer Ask(const std::string& Text, const std::string& Caption, tPromptIcon Icon,
                              tPromptButtons Buttons) {
        const tPromptAnswer a = Show(Text, Caption, Icon, Buttons != tPromptButtons::OK);
        if (Buttons != tPromptButtons::YesNo) return a;
        return a == tPromptAnswer::OK || a == tPromptAnswer::Yes ? tPromptAnswer::Yes : tPromptAnswer::No;
    }
};

// ---- Files of a project (native paths) -------------------------------------------------------
class tOutFile {
public:
    virtual ~tOutFile() = default;
    virtual bool Write(std::string_view data) = 0;  // false when not every byte was written
    virtual bool Close() = 0;                        // false when the data may not have been kept
};
// The file operations of the project and view files; tests replace single operations.
class ProjectFileSystem {
public:
    virtual ~ProjectFileSystem() = default;
    // The whole file; 0 or the errno of the failed open or read.
    virtual int ReadAll(const std::string& path, std::string& content);
    virtual bool Exists(const std::string& path);
    virtual bool Remove(const std::string& path);  // true when the file is gone
    virtual bool Rename(const std::string& from, const std::string& to);
    virtual std::unique_ptr<tOutFile> Create(const std::string& path);  // nullptr on failure
};

class TtxMain {
public:
    TtxMain();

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

    runtime::TAnyLanguage anyLanguageDLG1;
    tSDKKonfig Config;
    int CurrentElementType = 0;
    DialogProvider* Dialogs = nullptr;
    UndoRecorder* Undo = nullptr;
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

    std::string DataFolder;  // stored, with a trailing backslash
    const platform::PathMapper* Paths = nullptr;
    PromptProvider* Prompts = nullptr;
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
    bool NativePath(const std::string& stored, std::string& native) const;
    tPromptAnswer Prompt(int text, const std::string& extra, int caption, tPromptIcon icon, bool withCancel);
    std::string ProjectText(tProjectModel& project);
    ProjectFileSystem realFiles_;

    std::array<tElementCreator, ElementTypeCount + 1> creators_{};
};

// Registers every element class built so far.
void RegisterElementClasses(TtxMain& main);

}  // namespace tavrix::designer
