#pragma once
// The font of a comment as the project file stores it, every value kept as read so that a file
// writes back unchanged, and the three plain functions that keep the record and the font used
// for drawing alike. Without Qt the drawing font is a record too; the view derives its QFont
// from Name, Size and Style.
#include <cstdint>
#include <string>

namespace tavrix::designer {

// Colours are Windows colour values: 0x00BBGGRR, or a system colour with the top bit set,
// which the file holds as a negative number.
struct tFontrecord {
    int32_t PixelsPerInch = 96;
    int32_t Charset = 1;
    int32_t Color = -2147483640;  // the system's window-text colour
    int32_t Height = -11;
    std::string Name = "Arial";
    int32_t Pitch = 0;  // 0 default, 1 variable, 2 fixed
    int32_t Size = 8;
    int32_t Style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    bool operator==(const tFontrecord&) const = default;
};

// The font a new comment gets.
inline const tFontrecord DefaultCommentFont{};

inline void FontToFontRecord(const tFontrecord& Font, tFontrecord& Rec) { Rec = Font; }
inline void FontRecordToFont(const tFontrecord& Rec, tFontrecord& Font) { Font = Rec; }
inline bool FontRecordsEqual(const tFontrecord& A, const tFontrecord& B) { return A == B; }

}  // namespace tavrix::designer
