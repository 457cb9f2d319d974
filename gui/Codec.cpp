/*
 * Converts text both ways through UTF-8, the form shared by the code page functions and QString.
 */
#include "Codec.h"

#include "tavrix/platform/CodePage.h"

namespace tavrix::gui {

QString ToQString(std::string_view cp1252) {
    const std::string utf8 = platform::toUtf8(cp1252, platform::CodePage::Windows1252);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

Cp1252Text FromQString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    auto encoded = platform::fromUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())),
                                      platform::CodePage::Windows1252);
    // The count goes along, since a '?' in the bytes may equally come from the text itself.
    return {std::move(encoded.bytes), encoded.unmapped};
}

}  // namespace tavrix::gui
