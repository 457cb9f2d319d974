/*
 * Shows the dialogs that the element dialogs call for: number types, the project chooser and the
 * file browsers. The constructor enters this object in the dialog context as the provider of these
 * services, and every dialog then runs through the context's Runner. Each method copies the
 * caller's value into a dialog, runs it and writes the value back only when the dialog was
 * accepted, so Cancel leaves the caller's data untouched.
 */
#include "txdeveloDialogs.h"

#include "Codec.h"
#include "HelpLauncher.h"
#include "Txladen.h"
#include "numtypedlg.h"
#include "tavrix/platform/PathMap.h"
#include "txBrowsers.h"
#include "txdeveloForm.h"

namespace tavrix::designer {

namespace {
constexpr int kCaptionWarning = 73;
constexpr int kCaptionAttention = 74;
}  // namespace

tShellDialogs::tShellDialogs(TtxMainForm& form, gui::MessageSink& sink, gui::FileChooser* files,
                             gui::DialogRunner run)
    : form_(form), sink_(sink), ctx_(form.Model, sink), provider_(ctx_) {
    // The runner is moved away here, so later code has to call ctx_.Runner. The context also keeps
    // pointers to this object and to the form; both must stay in place as long as it is used.
    ctx_.Runner = std::move(run);
    ctx_.Files = files;
    ctx_.Browsers = this;
    ctx_.Help = form.Help();
    ctx_.NumberTypes = this;
    ctx_.Projects = this;
    ctx_.Owner = &form;
}

bool tShellDialogs::Edit(int32_t& numberType) {
    gui::HelpLauncher* help = form_.Help();
    // The help launcher may be null; the callback then does nothing.
    gui::TNumTypeForm dlg(sink_, form_.Text(kCaptionWarning), [help](int id) {
        if (help) help->ShowContext(id);
    }, &form_);
    dlg.Load(numberType);
    if (ctx_.Runner(dlg) != QDialog::Accepted) return false;
    numberType = dlg.NumberType;
    return true;
}

// The chooser works on native folders; the model hands the data folder in stored form and
// wants the chosen project relative to it.
tDialogResult tShellDialogs::Execute(TLadenDlg& d) {
    std::string native;
    const platform::PathMapper* paths = form_.Model.Paths;
    // Without a mapper, or when the mapping fails, the folder is used as the model gave it.
    if (!paths || !paths->toNative(d.DataFolder, native).ok()) native = d.DataFolder;
    gui::TLadenDlg dlg(sink_, form_.Text(kCaptionWarning), form_.Text(kCaptionAttention), &form_);
    dlg.Folder = gui::PathToQString(native);
    dlg.ProjectFile = d.FileName;
    if (ctx_.Runner(dlg) != QDialog::Accepted) return tDialogResult::Cancel;
    d.FileName = dlg.ProjectFile;
    d.NameEdit = dlg.ProjectName;
    return tDialogResult::OK;
}

bool tShellDialogs::Browse(Kind kind, runtime::tFileRef& ref, const std::vector<std::string>& folders) {
    // Without browsers, or without the one asked for, the answer is the same as for Cancel.
    if (!browsers_) return false;
    TFileBrowserBase* dlg = nullptr;
    switch (kind) {
    case Kind::Wave: dlg = browsers_->WaveFileBrowserDlg.get(); break;
    case Kind::Fax:
    case Kind::FaxText:
        if (tFaxBrowserDlg* fax = browsers_->FaxBrowserDlg.get()) {
            // An element dialog decides between fax and text files; the browser shows no choice.
            fax->FaxMode = kind == Kind::Fax;
            fax->ShowModeButtons(false);
            dlg = fax;
        }
        break;
    case Kind::Text: dlg = browsers_->TextBrowserDlg.get(); break;
    }
    if (!dlg) return false;
    // The browser dialogs are kept and reused, so the reference and folders are set before each
    // run.
    dlg->FileRef = ref;
    dlg->Folders = &folders;
    const bool ok = ctx_.Runner(*dlg) == QDialog::Accepted;
    dlg->Folders = nullptr;  // the list belongs to the caller
    if (ok) ref = dlg->FileRef;
    return ok;
}

bool tShellDialogs::BrowseGlobalVars(std::string& fileName) {
    tGlobaleVarsBrowserDlg* dlg = browsers_ ? browsers_->GlobaleVarsBrowserDlg.get() : nullptr;
    if (!dlg) return false;
    dlg->FileName = fileName;
    if (ctx_.Runner(*dlg) != QDialog::Accepted) return false;
    fileName = dlg->FileName;
    return true;
}

}  // namespace tavrix::designer
