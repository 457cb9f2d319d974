#pragma once
// The element types' table: per type number its keyword in the project file, class name,
// default name, picture, palette button and where the factory places a new one; and the
// connector and arrow pictures every element draws with.
#include <string_view>

#include "Diagramm.h"

namespace tavrix::designer {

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

}  // namespace tavrix::designer
