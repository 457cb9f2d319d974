#pragma once
// The program's title, the caption of the few message boxes that have none of their own. Not
// Qt's application display name: the desktop would append that to every window caption.
#include <QtCore/QCoreApplication>
#include <QtCore/QString>

namespace tavrix::gui {

inline QString& ProgramTitleStore() {
    static QString title;
    return title;
}
inline void SetProgramTitle(const QString& title) { ProgramTitleStore() = title; }
// The title set at start, else the application's name.
inline QString ProgramTitle() {
    return ProgramTitleStore().isEmpty() ? QCoreApplication::applicationName() : ProgramTitleStore();
}

}  // namespace tavrix::gui
