#pragma once
// TtxMain: the widget-free part of the designer's main window that the elements and the
// factory use: the main message list, the pictures, the settings, the palette's current type,
// the dialog provider and the undo recorder, and the element factory with its type table.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "COLanguage.h"
#include "Diagramm.h"
#include "SDKKonfig.h"
#include "txelemen.h"

namespace tavrix::designer {

class DialogProvider;
class UndoRecorder;
class tProjectModel;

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

private:
    std::array<tElementCreator, ElementTypeCount + 1> creators_{};
};

// Registers every element class built so far.
void RegisterElementClasses(TtxMain& main);

}  // namespace tavrix::designer
