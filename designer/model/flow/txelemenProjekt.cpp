/*
 * Implements the element that calls a sub-project and the one that returns from it. The call
 * element keeps its parameters in a field table, edits them through a dialog and opens the project
 * file through a hook that its owner supplies, which Enter triggers. The return element has no
 * table; it narrows the inherited output handling to the error output and replaces its name after
 * each name line read.
 */
#include "txelemenProjekt.h"

#include "ElementDialogsFlow.h"
#include "ElementHost.h"

namespace tavrix::designer {

// ---- Sub-project call ----------------------------------------------------------------------

tProjektElement::tProjektElement(tElementHost* owner) : tFieldElement(owner) {
    InitFields();
    // The hook holds the bare owner pointer, so it must not be called after the owner is gone.
    // Without an owner it stays empty, which is why KeyDown tests it.
    if (owner) OnOpenProject = [owner](const std::string& file, bool full) { owner->OpenSubProject(file, full); };
}

std::span<const tField<tProjektElement>> tProjektElement::Fields() {
    using E = tProjektElement;
    using F = tLineForm;
    using W = tWriteRule;
    // SearchOrder is independent of the row order: intparam (2) is searched before strparam (3),
    // although its row comes later.
    static const tField<E> fields[] = {
        {.Key = "projectfile", .Form = F::Quoted, .Value = &E::ProjectFile, .Written = W::UnlessEmptyText,
         .SearchOrder = 0},
        {.Key = "projectname", .Form = F::Quoted, .Value = &E::ProjectName, .Written = W::UnlessEmptyText,
         .SearchOrder = 1},
        {.Key = "strparam", .Form = F::QuotedBlank, .Value = &E::StrParam, .Written = W::UnlessEmptyExpression,
         .TextDefault = EmptyExpression, .SearchOrder = 3},
        {.Key = "intparam", .Form = F::QuotedBlank, .Value = &E::IntParam, .Written = W::UnlessDefault,
         .TextDefault = "0", .SearchOrder = 2},
    };
    return fields;
}

void tProjektElement::Assign(const tElement* Source, bool WithProject) {
    tFieldElement::Assign(Source, WithProject);
    // The hook has no row in the table, so it is copied by hand. The class test makes the cast
    // valid. Afterwards the copy opens projects through the source's owner.
    if (SameClass(Source)) OnOpenProject = static_cast<const tProjektElement&>(*Source).OnOpenProject;
}

bool tProjektElement::KeyDown(int Key) {
    if (Key != EnterKey) return false;
    if (OnOpenProject) OnOpenProject(ProjectFile, false);
    // Enter counts as handled even when no hook is set; other keys are left to the caller.
    return true;
}

bool tProjektElement::Edit(int X, int Y) {
    TProjektAufrufDlg dlg;
    return EditWith<TProjektAufrufDlg>(
        X, Y, dlg,
        [this](TProjektAufrufDlg& d) {
            // Input for the dialog only; the second lambda does not read it back.
            if (Owner) d.DataFolder = Owner->DataFolder;
            d.BezeichnerEdit = Name;
            d.ProjectFile = ProjectFile;
            d.ProjektLabel = ProjectName;
            d.OnDiscCheckBox = StopOnDisconnect;
            d.paramstredit = StrParam;
            d.paramintedit = IntParam;
        },
        [this](const TProjektAufrufDlg& d) {
            IntParam = d.paramintedit;
            StrParam = d.paramstredit;
            StopOnDisconnect = d.OnDiscCheckBox;
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            // File and name are taken over together, so that the name shown keeps belonging to the
            // file.
            ProjectFile = d.ProjectFile;
            ProjectName = d.ProjektLabel;
            return true;
        });
}

// ---- Return --------------------------------------------------------------------------------

void tRuecksprungElement::PaintOutputs(tPaintCanvas& Canvas, bool Printing) { PaintErrorOutput(Canvas, Printing); }

int tRuecksprungElement::HitTestOutput(int X, int Y, bool Unlink) {
    // Cleared before the test, so that a hit from an earlier click cannot remain when this one
    // misses.
    ErrorOutputHit = false;
    return HitTestErrorOutput(X, Y, Unlink);
}

bool tRuecksprungElement::HintTargetAt(int X, int Y, bool) {
    // Outside the box HintTarget keeps its old value, so it counts only after a result of true.
    if (!InErrorOutputBox(X, Y)) return false;
    HintTarget = ErrorElement;
    return true;
}

bool tRuecksprungElement::ParseParam(const tTokens& t) {
    // The base class has to run first: it may store the name from the file, which is then
    // overwritten below. In the other order the file's name would win.
    const bool common = tFileElement::ParseParam(t);
    // Whatever name the file holds, the element is always shown with its own.
    if (t.size() == 3 && t[1] == "=" && runtime::LowerAscii(t[0]) == "name") {
        // A line such as name='Back' arrives as three tokens, and "Back" is dropped for the
        // owner's message text. Without an owner the name becomes empty.
        Name = Cut(Owner ? Owner->anyLanguageDLG1.Text(NameMessage) : std::string(), MaxElementNameLength);
        return true;
    }
    return common;
}

}  // namespace tavrix::designer
