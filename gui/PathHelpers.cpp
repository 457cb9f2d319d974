/*
 * Converts paths between the stored Windows form and native names, and finds folder entries
 * ignoring case. PathFromOutside works in steps: decode the bytes, resolve the folders, then
 * encode the result as Windows-1252. The listing functions take native names from the platform
 * layer and turn each into a QString before comparing or sorting.
 */
#include "PathHelpers.h"

#include <sys/stat.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>

#include "Codec.h"
#include "TxparseVars.h"

namespace tavrix::gui {

// native is written only on success and error only on failure; the other one keeps its old value.
bool StoredToNative(const platform::PathMapper& mapper, std::string_view stored, QString& native,
                    std::string& error) {
    std::string out;
    const platform::Status s = mapper.toNative(stored, out);
    if (!s) {
        error = s.message();
        return false;
    }
    native = QString::fromStdString(out);
    return true;
}

namespace {

// The bytes as a reader can tell them: printable ASCII as is, every other byte as \xNN.
QString Escaped(const std::string& bytes) {
    QString out;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) out += QLatin1Char(static_cast<char>(c));
        else out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Only the first three characters count: "D:\a" is in stored form, "D:/a" and "D:" are not.
bool IsStoredForm(const QString& path) {
    return path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':') &&
           path.at(2) == QLatin1Char('\\');
}

}  // namespace

// In /home/u, with docs a link to /srv/d, "docs/x.trx" gives native "/srv/d/x.trx" and stored
// "\srv\d\x.trx". Empty input gives empty fields and no error.
OutsidePath PathFromOutside(const std::string& bytes) {
    OutsidePath p;
    if (bytes.empty()) return p;
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(QByteArray::fromStdString(bytes));
    if (utf8.hasError()) {
        p.error = QStringLiteral("Der Pfad \u201e%1\u201c ist kein g\u00fcltiges UTF-8 und kann nicht "
                                 "ge\u00f6ffnet werden.")
                      .arg(Escaped(bytes));
        return p;
    }
    if (IsStoredForm(text)) {
        p.native = text;
    } else {
        // The folders as the file system resolves them (a link, "..": the kernel's meaning, not a
        // lexical one); the last name as given, so that messages name what the user named.
        const QFileInfo info(QDir::current().absoluteFilePath(text));
        const QString name = info.fileName();
        const QString folder = QDir(info.absolutePath()).canonicalPath();
        // Without a usable last name, or when the folder does not exist, the whole path is
        // resolved; if that fails too, it is only cleaned lexically.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || folder.isEmpty())
            p.native = info.canonicalFilePath().isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : info.canonicalFilePath();
        else
            p.native = folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
    }
    // native is already set here and stays set when the encoding fails, while stored stays empty.
    const Cp1252Text stored = FromQString(p.native);
    if (!stored.ok()) {
        p.error = QStringLiteral("Der Pfad \u201e%1\u201c enth\u00e4lt Zeichen, die Windows-1252 nicht kennt, "
                                 "und kann nicht ge\u00f6ffnet werden.")
                      .arg(text);
        return p;
    }
    p.stored = stored.bytes;
    // Windows-1252 has one byte per character, so replacing single bytes cannot damage another
    // character.
    if (!IsStoredForm(text))
        for (char& c : p.stored)
            if (c == '/') c = '\\';
    return p;
}

QStringList FindFilesNoCase(const QString& folder, const QString& mask) {
    const QRegularExpression re(
        QRegularExpression::wildcardToRegularExpression(mask, QRegularExpression::UnanchoredWildcardConversion),
        QRegularExpression::CaseInsensitiveOption);
    // The anchoring makes the mask cover the whole name: "*.trx" matches "A.TRX" but not
    // "a.trx.bak".
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()), re.patternOptions());
    QStringList found;
    for (const std::string& native : platform::ListFolder(PathFromQString(folder), platform::WalkKind::File)) {
        const QString name = PathToQString(native);
        if (anchored.match(name).hasMatch()) found << name;
    }
    return found;
}

std::string GlobalVarFilePath(const QString& folder, const std::string& name, bool forReading) {
    const std::string file = runtime::GlobalVarFileName(name);
    // No separator is added here between folder and file name.
    const std::string path = PathFromQString(folder) + file;
    struct stat st {};
    // Writing takes the exact name without looking. lstat does not follow links, so a dangling
    // link counts as present.
    if (!forReading || ::lstat(path.c_str(), &st) == 0) return path;
    // Any kind of entry: one that cannot be read must be found to be said, not taken as missing.
    const QString wanted = PathToQString(file);
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden))
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0) return PathFromQString(folder) + PathFromQString(entry);
    // With no match the exact name is returned, so the caller's attempt to open it fails on the
    // expected path.
    return path;
}

}  // namespace tavrix::gui

namespace tavrix::gui {

QStringList FolderEntries(const QString& folder, platform::WalkKind kind, const platform::WalkRefused& refused) {
    QStringList names;
    for (const std::string& native : platform::ListFolder(PathFromQString(folder), kind, refused))
        names << PathToQString(native);
    names.sort(Qt::CaseInsensitive);
    return names;
}

}  // namespace tavrix::gui
