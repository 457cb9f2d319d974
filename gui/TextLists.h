#pragma once
// Text lists compiled into the programs as Qt resources (CP1252 "<index>=<text>" lines) and
// looked up by number through a TAnyLanguage.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>

#include "COLanguage.h"

namespace tavrix::gui {

// Loads the resource (":/..." or a file) into out; false with the reason in error.
bool LoadTextList(const QString& resource, runtime::TAnyLanguage& out, std::string& error);
// The same for lists a program cannot run without: a broken list is a build fault, so it throws
// std::runtime_error naming the resource.
runtime::TAnyLanguage RequireTextList(const QString& resource);

// Every "*.txt" resource compiled into the program that does not load, as "<name>: <reason>".
// The programs' tests assert it is empty, so a broken list never reaches a user.
QStringList BrokenTextLists();

// The kit's own texts (":/tavrix/gui/text/kit.txt").
enum KitTextId {
    kNoIntegerValue = 0,    // "'%s' ist kein gültiger Integerwert"
    kTraceNotesLost = 1,    // the notes could not be appended to the trace file
    kWarningCaption = 2,    // "Warnung"
    kNoTip = 3,             // shown by an empty tip list
    kLaunchFailed = 4,      // a program could not be started
    kNoItemValue = 5,       // a typed text that names no item of a list ("%s": the field)
};
const runtime::TAnyLanguage& KitTexts();
std::string KitText(KitTextId index);

}  // namespace tavrix::gui
