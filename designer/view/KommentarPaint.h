#pragma once
// How a comment looks on the screen and on paper: its font and colours derived from the record
// the project file keeps, the measuring of its text and the picture it shows while dragged.
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <string>

#include "Diagramm.h"
#include "txelemenKommentar.h"

namespace tavrix::designer {

// The font of a record at a size in points: face name, size and the style bits.
QFont CommentFont(const tFontrecord& Rec, int PointSize);
// A colour value: 0x00BBGGRR, or (top bit set) one of the system colours of the table.
QColor WindowsColor(int32_t Value);
// What the comment dialog's font chooser gives back, into the record: name, size and style;
// the other fields of the record stay.
void QFontToFontRecord(const QFont& Font, tFontrecord& Rec);
// The text's size in pixels in the record's font at its stored size, wrapped at WrapWidth.
tPoint MeasureCommentText(const tFontrecord& Rec, const std::string& Text, int WrapWidth);
// The picture PreparePicture chose the size of: the text on its background with a 2-pixel
// margin, or the 10 x 10 white stand-in. A null image when the comment has no drag picture.
QImage CommentDragPicture(const tKommentarElement& Comment);

}  // namespace tavrix::designer
