#pragma once
// How a dialog is run: modally in the programs; tests hand in a runner that drives the shown
// dialog with QTest and returns its result, so no test enters a modal loop.
#include <QtWidgets/QDialog>

#include <functional>

namespace tavrix::gui {

using DialogRunner = std::function<int(QDialog&)>;

inline DialogRunner ModalRunner() {
    return [](QDialog& dialog) { return dialog.exec(); };
}

// A literal text of the kit's own forms (UTF-8 source) as QString.
inline QString U8(const char* text) { return QString::fromUtf8(text); }

}  // namespace tavrix::gui
