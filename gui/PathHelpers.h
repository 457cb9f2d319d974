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

// Names of the files in folder that match mask ("*.trx", "SPNR?.log") ignoring case, sorted.
// Only what lies inside the folder: a link out of it (or into a loop) is left out.
QStringList FindFilesNoCase(const QString& folder, const QString& mask);

// Names of the entries of a kind (files or folders) in folder, sorted ignoring case; what a
// link leads to out of the folder is left out and, when refused is given, reported.
QStringList FolderEntries(const QString& folder, platform::WalkKind kind,
                          const platform::WalkRefused& refused = {});

}  // namespace tavrix::gui
