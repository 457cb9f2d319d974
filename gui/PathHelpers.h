#pragma once
// Stored Windows paths meet the file system here, and file masks match names ignoring case,
// as they did on the original file system.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>
#include <string_view>

#include "tavrix/platform/FolderWalk.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::gui {

// The native path of a stored (CP1252, Windows form) path; false with the reason in error.
bool StoredToNative(const platform::PathMapper& mapper, std::string_view stored, QString& native,
                    std::string& error);

// A path handed to a program from outside (its command line, a second start's hand-over, the
// environment, the working folder): native, made absolute against the working folder, its
// folders canonical where they exist (the last name kept as given), and in the stored form the
// programs keep (Windows-1252, backslashes). A path already in stored form ("D:\\...") stays as
// it is. Refused, with the reason in German naming the path, when its bytes are no UTF-8 (no
// stored form could ever lead back to such a name) or it holds a character Windows-1252 lacks.
struct OutsidePath {
    QString native;      // empty only when the bytes are no UTF-8: a program that keeps no stored
                         // form (the fax viewer) may still open a name Windows-1252 cannot hold
    std::string stored;
    QString error;  // empty when the path was taken
    bool ok() const { return error.isEmpty(); }
};
OutsidePath PathFromOutside(const std::string& bytes);

// Names of the files in folder that match mask ("*.trx", "SPNR?.log") ignoring case, sorted.
// Only what lies inside the folder: a link out of it (or into a loop) is left out.
QStringList FindFilesNoCase(const QString& folder, const QString& mask);

// The native path of the global-variable file name (without extension) in folder: the one the
// service reads and writes ("NAME.GLO"). To read, when that one is not there, a file of the
// same name in another case (one an earlier editor wrote) is taken instead.
std::string GlobalVarFilePath(const QString& folder, const std::string& name, bool forReading);

// Names of the entries of a kind (files or folders) in folder, sorted ignoring case; what a
// link leads to out of the folder is left out and, when refused is given, reported.
QStringList FolderEntries(const QString& folder, platform::WalkKind kind,
                          const platform::WalkRefused& refused = {});

}  // namespace tavrix::gui
