// The "&Tools" forms that live in other parts of the designer: the table browser, the
// recognition contexts and the export wizard, and the database element's dialog. Each is
// shown through the window's dialog runner, as every other dialog of the designer.
#include "Txcontex.h"
#include "Txdb.h"
#include "Txdbbrow.h"
#include "Txprjexp.h"
#include "txdeveloDialogs.h"
#include "txdeveloForm.h"

namespace tavrix::designer {

namespace {
constexpr int kToolsWarning = 73;
constexpr int kToolsInformation = 77;
}  // namespace

void TtxMainForm::InstallTools(tBrowserEnv browserEnv) {
    browserEnv.runner = env_.run;
    if (!env_.databaseBrowser)
        env_.databaseBrowser = [this, browserEnv](const std::vector<std::string>& folders) {
            db::ShowDatabaseBrowser(browserEnv, &folders, this);
        };
    if (!env_.vocabularies)
        env_.vocabularies = [this] {
            dialogs::DialogContext& ctx = dialogs_->Context();
            ctx.AsrDatabase = AsrDatabaseHandle;
            dialogs::TWortschaetzeDlg dlg(ctx);
            ctx.Runner(dlg);
        };
    if (!env_.exportWizard)
        env_.exportWizard = [this, browserEnv] {
            tExportEnv e;
            e.dataFolder = browserEnv.dataFolder;
            e.asrDatabase = AsrDatabaseHandle;
            e.sink = env_.sink;
            e.chooser = env_.chooser;
            e.help = Help();
            e.warningCaption = Text(kToolsWarning);
            e.informationCaption = Text(kToolsInformation);
            // The wizard itself, shown by the window's runner rather than its own modal loop.
            TExportForm wizard(std::move(e), this);
            env_.run(wizard);
        };
    db::InstallDatabaseDialog(dialogs_->Provider(), dialogs_->Context(), std::move(browserEnv));
}

}  // namespace tavrix::designer
