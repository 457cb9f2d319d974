#pragma once
// The one crossing between the runtime's Windows-1252 bytes and the widgets' QString.
#include <QtCore/QString>

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrix::gui {

QString ToQString(std::string_view cp1252);

struct Cp1252Text {
    std::string bytes;
    size_t unmapped = 0;  // characters Windows-1252 lacks, stored as '?'; a caller refuses these
    bool ok() const { return unmapped == 0; }
};
Cp1252Text FromQString(const QString& text);

// Native paths are UTF-8 on this system; these keep them apart from the CP1252 texts.
inline QString PathToQString(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string PathFromQString(const QString& path) { return path.toStdString(); }

}  // namespace tavrix::gui
