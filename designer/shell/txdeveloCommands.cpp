// The palette and "Elemente" menu, the edit commands, undo, search and jump, and printing:
// what the main window does to the diagram of its active project or group window.
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <iterator>

#include "Codec.h"
#include "DiagrammPrinter.h"
#include "DiagrammWidget.h"
#include "FindDlg.h"
#include "GroupElements.h"
#include "MessageSink.h"
#include "TxMdi.h"
#include "TxMdiHandlers.h"
#include "txdeveloForm.h"
#include "txdeveloUndo.h"

namespace tavrix::designer {

namespace {

// Numbers of texts fetched through Text(): the first for a new search without a match, the second
// for a continued one, the third as the caption of both.
constexpr int kCmdNothingFound = 57;
constexpr int kCmdNothingMore = 81;
constexpr int kCmdWarning = 73;

// Index of the zoom in ZoomComboBox. 100 % and any zoom not listed give entry 3.
int ZoomItem(int zoom) {
    switch (zoom) {
        case 25: return 0;
        case 50: return 1;
        case 75: return 2;
        case 200: return 4;
        default: return 3;
    }
}

// Index of the grid step in RasterComboBox; a step missing from GridSteps falls back to the first
// entry.
int GridItem(int grid) {
    const auto at = std::ranges::find(GridSteps, grid);
    return at == std::end(GridSteps) ? 0 : static_cast<int>(at - std::begin(GridSteps));
}

}  // namespace

// ---- Palette ---------------------------------------------------------------------------------

void TtxMainForm::PaletteButtonClick(int type, bool down) {
    TMDIChild* c = ActiveChild();
    if (!c) return;
    // Pressing a button arms Mode 2 for its element type, releasing it goes back to Mode 1. The
    // type last chosen stays in the model.
    if (down) {
        c->Diagramm().Mode = 2;
        Model.CurrentElementType = type;
    } else {
        c->Diagramm().Mode = 1;
    }
}

void TtxMainForm::ElementMenuClick(int type) {
    TMDIChild* c = ActiveChild();
    if (!c) return;
    // A menu item has no released state, so each click arms Mode 2.
    c->Diagramm().Mode = 2;
    Model.CurrentElementType = type;
}

// ---- Window activation and the edit controls --------------------------------------------------

void TtxMainForm::ChildActivate(TMDIChild& child) {
    TVoiceDiagramm& d = child.Diagramm();
    // Until this is reset at the end, Current() answers this window whatever ActiveChild() says,
    // and DiagramChange below relies on that. An early return in between would leave later updates
    // tied to this window.
    activating_ = &child;
    ZoomComboBox->setCurrentIndex(ZoomItem(d.Zoom()));
    RasterComboBox->setCurrentIndex(GridItem(d.Grid()));
    SichtbarCheckBox->setChecked(d.GridVisible());
    SichtbarItem->setChecked(d.GridVisible());
    DiagramChange();
    const bool project = child.IsProjectWindow();
    PaletteButtons[tGruppeElement::Type]->setEnabled(project);
    Gruppeanlegen1->setEnabled(project);
    // The search state lives in the project window's diagram, so a group window asks its project
    // whether a search can go on.
    Weitersuchen1->setEnabled(!child.ProjectWindow()->Diagramm().SearchText.empty());
    child.FormResize();
    d.Mode = 1;
    activating_ = nullptr;
}

TMDIChild* TtxMainForm::Current() const { return activating_ ? activating_ : ActiveChild(); }

void TtxMainForm::SelectionChange() {
    TMDIChild* c = Current();
    if (!c) return;
    TVoiceDiagramm& d = c->Diagramm();
    bool selected = false;
    for (const tFileElement& e : d.Elements()) selected = selected || e.Selected;
    for (QAction* a : {Ausschneiden1, AusschneidenButton, PopupAusschneiden, Kopieren1, KopierenButton, PopupKopieren})
        a->setEnabled(selected);
    const bool paste = !clipboard_->Empty();
    for (QAction* a : {Einfuegen1, EinfuegenButton, PopupEinfuegen}) a->setEnabled(paste);
    // A coordinate of -1 in either direction means that there is no popup point.
    Eigenschaften1->setEnabled(d.PopupPoint.X != -1 && d.PopupPoint.Y != -1);
}

void TtxMainForm::DiagramChange() {
    TMDIChild* c = Current();
    commands_->DiagramChange(c ? &c->Diagramm() : nullptr);
}

void TtxMainForm::CutClick() {
    if (TMDIChild* c = ActiveChild()) c->Diagramm().CutSelection();
    SelectionChange();
}

void TtxMainForm::CopyClick() {
    if (TMDIChild* c = ActiveChild()) c->Diagramm().CopySelection();
    SelectionChange();
}

void TtxMainForm::PasteClick(bool atPopupPoint) {
    if (TMDIChild* c = ActiveChild()) c->Diagramm().Paste(atPopupPoint);
    SelectionChange();
}

void TtxMainForm::Eigenschaften1Click() {
    TMDIChild* c = ActiveChild();
    if (!c) return;
    TVoiceDiagramm& d = c->Diagramm();
    // A group element is handled as if Enter had been pressed on it and needs no popup point.
    // Other elements are opened by a simulated double click at the point; with no popup element
    // the cast gives null and that path is taken too.
    if (auto* g = dynamic_cast<tGruppeElement*>(d.PopupElement)) {
        if (d.ElementKeyDown(*g, KeyEnter)) c->Canvas->update();
        return;
    }
    if (d.PopupPoint.X == -1 || d.PopupPoint.Y == -1) return;
    // The point is kept in pixels; the mouse handling takes diagram units.
    const int z = d.Zoom();
    // At 50 % zoom a pixel position of 60 becomes 60 * 100 / 50 = 120 diagram units.
    d.MouseDown(tMouseButton::Left, ssLeft | ssDouble, d.PopupPoint.X * 100 / z, d.PopupPoint.Y * 100 / z);
}

void TtxMainForm::UndoMenuClick() {
    TMDIChild* c = ActiveChild();
    commands_->UndoMenuClick(c ? &c->Diagramm() : nullptr);
    if (c) c->Canvas->update();
}

bool TtxMainForm::OpenGroupWindow(int group, int select) { return windows_->OpenGroupWindow(group, select); }

// ---- Search ----------------------------------------------------------------------------------

int TtxMainForm::SelectMatchingElement(tElementList& elements, int start, const std::string& text) {
    const int n = elements.Count();
    int result = -1;
    // The loop runs to the end even after a match, because it also clears old selections; at most
    // one element stays selected. With start 2 and matches at 1 and 4, element 1 is deselected and
    // 4 is the result. Without a match the result is -1 and nothing is selected.
    for (int i = 0; i < n; ++i) {
        tFileElement& e = elements[i];
        if (i < start || result >= 0) {
            e.Selected = false;
            continue;
        }
        e.Selected = e.Search(text);
        if (e.Selected) result = i;
    }
    return result;
}

// The search both commands run on project window P: its own elements with ownText (the
// dialog's text), then the groups with SearchText; SearchGroup names where the match lies.
int TtxMainForm::SearchProject(TMDIChild& P, const std::string& ownText) {
    TVoiceDiagramm& d = P.Diagramm();
    tProjectModel& m = P.Model();
    int r = -1;
    // -1 stands for the project's own elements. They are searched from SearchPosition on, and only
    // if nothing is found there do the groups follow, each from its first element.
    if (d.SearchGroup == -1) {
        r = SelectMatchingElement(m.Elements(), d.SearchPosition, ownText);
        for (int g = 0; r < 0 && g < m.Groups.Count(); ++g) {
            d.SearchPosition = 0;
            r = SelectMatchingElement(tProjectModel::GroupElements(m.Groups[g]), 0, d.SearchText);
            if (r >= 0) d.SearchGroup = g;
        }
        return r;
    }
    // Goes on inside the group of the last match. After a match at element 3 of group 1 the search
    // resumes at element 4 of group 1, then takes group 2 from element 0. It does not return to
    // the project's own elements.
    for (int g = d.SearchGroup; g < m.Groups.Count(); ++g) {
        r = SelectMatchingElement(tProjectModel::GroupElements(m.Groups[g]), d.SearchPosition, d.SearchText);
        if (r >= 0) {
            d.SearchGroup = g;
            break;
        }
        // A search begun in a group window ends with that group.
        if (d.SearchInGroup) break;
        d.SearchPosition = 0;
    }
    return r;
}

void TtxMainForm::ShowMatch(TMDIChild& P, int result, int noMatchText) {
    TVoiceDiagramm& d = P.Diagramm();
    // The next search starts behind the match: result 3 gives 4, and a miss (-1) gives 0.
    d.SearchPosition = result + 1;
    if (result < 0) {
        // ChildActivate enables the menu item by this text, so clearing it keeps the item disabled
        // after a change of window as well.
        d.SearchText.clear();
        Weitersuchen1->setEnabled(false);
        env_.sink->Show(Text(noMatchText), Text(kCmdWarning), gui::MsgIcon::Information);
        return;
    }
    // The window with the match has to be active first, since the repaint and ScrollToSelection
    // below work on ActiveChild().
    if (d.SearchGroup == -1)
        MDIArea->setActiveSubWindow(&P);
    else
        OpenGroupWindow(d.SearchGroup, result);
    if (TMDIChild* c = ActiveChild()) c->Canvas->update();
    ScrollToSelection();
    Weitersuchen1->setEnabled(true);
}

void TtxMainForm::Suchen2Click() {
    TMDIChild* c = ActiveChild();
    if (!c || env_.run(*FindDlg) != QDialog::Accepted) return;
    QComboBox* box = FindDlg->SearchComboBox;
    const QString typed = box->currentText();
    if (!typed.isEmpty()) Weitersuchen1->setEnabled(true);
    // A text typed rather than picked goes to the top of the list, even when it is there.
    if (box->currentIndex() < 0 || box->itemText(box->currentIndex()) != typed) {
        box->insertItem(0, typed);
        box->setCurrentIndex(0);
    }
    TMDIChild& P = *c->ProjectWindow();
    TVoiceDiagramm& d = P.Diagramm();
    // From a group window only the group shown is searched; from the project window the search
    // starts with its own elements (-1) and may run through the groups. All four values are set
    // anew so that nothing of an earlier search carries over.
    d.SearchInGroup = !c->IsProjectWindow();
    d.SearchGroup = d.SearchInGroup ? c->Model().ShownGroup : -1;
    d.SearchPosition = 0;
    d.SearchText = gui::FromQString(typed).bytes;
    ShowMatch(P, SearchProject(P, d.SearchText), kCmdNothingFound);
}

void TtxMainForm::Weitersuchen1Click() {
    TMDIChild* c = ActiveChild();
    if (!c) return;
    // Continuing works from a group window too, because position and group are kept at the
    // project.
    TMDIChild& P = *c->ProjectWindow();
    const int r = SearchProject(P, gui::FromQString(FindDlg->SearchComboBox->currentText()).bytes);
    ShowMatch(P, r, kCmdNothingMore);
}

void TtxMainForm::ScrollToSelection() {
    TMDIChild* c = ActiveChild();
    if (!c) return;
    TVoiceDiagramm& d = c->Diagramm();
    // Only the first selected element counts. Near the left or top edge the computed value can be
    // negative; setValue limits it to the bar's range.
    for (const tFileElement& e : d.Elements()) {
        if (!e.Selected) continue;
        const QWidget* box = c->ScrollBox1->viewport();
        c->ScrollBox1->horizontalScrollBar()->setValue(e.XPos - box->width() / 2 * 100 / d.Zoom());
        c->ScrollBox1->verticalScrollBar()->setValue(e.YPos - box->height() / 2 * 100 / d.Zoom());
        return;
    }
}

void TtxMainForm::Springezu1Click() {
    TMDIChild* c = ActiveChild();
    if (!c) return;
    bool found = false;
    // The target is only compared by address and never dereferenced here, as the element may be
    // gone by now.
    for (tFileElement& e : c->Diagramm().Elements()) found = found || &e == jumpTarget_;
    if (!found) return;  // the target left the diagram since the menu opened
    // The target must be the sole selection before scrolling, which goes to the first selected
    // element.
    for (tFileElement& e : c->Diagramm().Elements()) e.Selected = &e == jumpTarget_;
    ScrollToSelection();
    c->Canvas->update();
    SelectionChange();
}

// ---- Printing ----------------------------------------------------------------------------------

void TtxMainForm::Drucken1Click() {
    TMDIChild* c = ActiveChild();
    if (!c) return;
    const QString title = QStringLiteral("Tavrix ") + gui::ToQString(c->Model().Project().ProjectName);
    QPagedPaintDevice* device = nullptr;
    // A device supplied by the environment is used as it is, without a dialog. Otherwise one
    // QPrinter is kept between prints, and with it the settings chosen.
    if (env_.printer) {
        device = env_.printer();
    } else {
        if (!printer_) printer_ = std::make_unique<QPrinter>();
        // A printer without destination (no printer installed: Qt starts on a PDF file without
        // a name) gets the set-up first; it also offers a PDF file.
        if (printer_->printerName().isEmpty() && printer_->outputFileName().isEmpty()) {
            QPrintDialog dlg(printer_.get(), this);
            if (env_.run(dlg) != QDialog::Accepted) return;
        }
        device = printer_.get();
    }
    // No device ends the command silently; a true result of PrintDiagram means success. Only a
    // failed print reaches the message.
    if (!device || PrintDiagram(c->Diagramm(), title, *device, c->Canvas->Pictures())) return;
    // A printer that failed to begin stays unusable; the next print starts on a fresh one.
    if (device == printer_.get()) printer_.reset();
    // The literal is split because "f" is a hex digit: unsplit, the escape \xf6 would swallow the
    // letters after it.
    env_.sink->Show("Drucker konnte nicht ge\xf6" "ffnet werden.", Text(kCmdWarning), gui::MsgIcon::Warning);
}

void TtxMainForm::DruckerEinrichten1Click() {
    // This is the same printer object that Drucken1Click uses, so a choice made here holds for the
    // next print.
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    QPrintDialog dlg(printer_.get(), this);
    env_.run(dlg);
}

}  // namespace tavrix::designer
