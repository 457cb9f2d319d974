// Every element dialog of this library with a new element's values, and the sub-dialogs, for
// people to look at (--screenshots DIR writes them; without it the play dialog is shown).
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>

#include <cstdio>
#include <functional>
#include <memory>

#include "AssignDlg.h"
#include "DTMFDlg.h"
#include "GemischtDlg.h"
#include "RufannahmeDlg.h"
#include "Txdll.h"
#include "Txfax.h"
#include "Txpaging.h"
#include "VermittelnDlg.h"
#include "MessageSink.h"
#include "RecDlg.h"
#include "RufDlg.h"
#include "Screenshots.h"
#include "SmallDlgs.h"
#include "StartDlg.h"
#include "TxMdiModel.h"
#include "Txplay.h"
#include "txdevelo.h"

using namespace tavrix::designer;
using namespace tavrix::designer::dialogs;

namespace {

// Fills the real dialog from a new element and keeps it instead of showing it.
class Keeper : public DialogProvider {
public:
    // The context is kept by reference and used to build every widget, so it has to outlive this
    // object.
    explicit Keeper(DialogContext& ctx) : ctx_(ctx) {}
// Builds one Execute overload per record type. W names both the record and its widget, and with
// both namespaces opened above the bare name would be ambiguous, so each is written out in full.
// The answer is Cancel because no one has confirmed anything; the record is not written back.
#define TX_KEEP(W)                                                                              \
    tDialogResult Execute(tavrix::designer::W& d) override {                                            \
        auto w = std::make_unique<tavrix::designer::dialogs::W>(ctx_);                                            \
        w->load(d);                                                                             \
        kept = std::move(w);                                                                    \
        return tDialogResult::Cancel;                                                           \
    }
    TX_KEEP(TPlayDlg)
    TX_KEEP(TRufBeendenDlg)
    TX_KEEP(TStartDlg)
    TX_KEEP(TDTMFDlg)
    TX_KEEP(TRecDlg)
    TX_KEEP(TKetteDlg)
    TX_KEEP(TAssignDlg)
    TX_KEEP(TCompareDlg)
    TX_KEEP(TRufDlg)
    TX_KEEP(TExecDlg)
    TX_KEEP(TTextDlg)
    TX_KEEP(TProjektAufrufDlg)
    TX_KEEP(TRufannahmeDlg)
    TX_KEEP(TParkenDlg)
    TX_KEEP(TVermittelnDlg)
    TX_KEEP(TKonferenzDlg)
    TX_KEEP(TFaxSendenDlg)
    TX_KEEP(TPagingDlg)
    TX_KEEP(TGemischtDlg)
    TX_KEEP(TDLLDlg)
#undef TX_KEEP
    tDialogResult Execute(tavrix::designer::TexchangeDlg&) override { return tDialogResult::Cancel; }
    tDialogResult Execute(tavrix::designer::TnotesDlg&) override { return tDialogResult::Cancel; }
    tDialogResult Execute(tavrix::designer::TACDDlg&) override { return tDialogResult::Cancel; }
    // Holds the widget of the latest Execute. Dialog() moves it out, which leaves this null, so a
    // widget from an earlier element is not taken for a new one.
    std::unique_ptr<TElementDlg> kept;

private:
    DialogContext& ctx_;
};

struct Designer {
    Designer() {
        std::string error;
        // A missing message file is reported but does not stop the program.
        if (!main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) std::fprintf(stderr, "%s\n", error.c_str());
        main.Dialogs = &keeper;
        // Fixed sample paths, so the folders shown in the dialogs do not depend on the machine.
        project.BuildFolderLists("D:\\Demo\\", "D:\\");
        project.ProjectFile = "D:\\Demo\\Demo.trx";
    }
    // The dialog of a new element of type, on page.
    std::unique_ptr<QWidget> Dialog(int type, int page = 0) {
        // Edit is called at a point just inside the new element and leads to the keeper's Execute,
        // which fills kept; that is why kept is tested after it. If any step fails, an empty
        // widget is returned, so the caller never gets null.
        tFileElement* e = main.CreateElement(type, false, &list, &project);
        if (!e || !e->Edit(e->XPos + 1, e->YPos + 1) || !keeper.kept) return std::make_unique<QWidget>();
        keeper.kept->PageControl1->setCurrentIndex(page);
        // kept is a member and not a local variable, so it is not moved by itself on return.
        return std::move(keeper.kept);
    }
    // The dialog of a new element of type with action (or kind) item chosen in combo.
    std::unique_ptr<QWidget> Action(int type, const char* combo, int item) {
        // Both lookups go by object name. An empty widget from a failed Dialog() has no such
        // children and passes through unchanged.
        std::unique_ptr<QWidget> w = Dialog(type);
        if (auto* c = w->findChild<QComboBox*>(QString::fromLatin1(combo))) c->setCurrentIndex(item);
        // The page is turned here as well, so it matches the chosen item even in a dialog that
        // turns pages just on a user's own choice.
        if (auto* n = w->findChild<QStackedWidget*>(QStringLiteral("Notebook1"))) n->setCurrentIndex(item);
        return w;
    }
    // The order matters: ctx refers to main and sink, and keeper refers to ctx, so each is built
    // after what it refers to and destroyed before it.
    TtxMain main;
    tavrix::gui::QtMessageSink sink;
    DialogContext ctx{main, sink};
    Keeper keeper{ctx};
    tProjectModel project;
    tElementList list;
};

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget is created.
    QApplication app(argc, argv);
    Designer d;
    // Returns a function that builds the dialog when called, not the dialog itself. Type and page
    // are copied, because the returned function outlives this call; d is taken by reference and
    // lives until main ends.
    auto dialog = [&d](int type, int page = 0) { return [&d, type, page] { return d.Dialog(type, page); }; };
    std::vector<tavrix::gui::ScreenshotWindow> windows = {
        {QStringLiteral("start"), dialog(4)},
        {QStringLiteral("start-beschreibung"), dialog(4, 1)},
        {QStringLiteral("start-dlls"), dialog(4, 2)},
        {QStringLiteral("start-datenbanken"), dialog(4, 3)},
        {QStringLiteral("start-erweitert"), dialog(4, 4)},
        {QStringLiteral("play"), dialog(1)},
        {QStringLiteral("rec"), dialog(2)},
        {QStringLiteral("rec-erweitert"), dialog(2, 1)},
        {QStringLiteral("rufbeenden"), dialog(5)},
        {QStringLiteral("dtmf"), dialog(3)},
        {QStringLiteral("dtmf-erweitert"), dialog(3, 1)},
        {QStringLiteral("kette"), dialog(7)},
        {QStringLiteral("kette-erweitert"), dialog(7, 1)},
        {QStringLiteral("bestaetigen"),
         [&d] { return std::make_unique<TBestaetigenDlg>(d.ctx, d.main.Config.Confirmations, d.project.WaveFolders); }},
        {QStringLiteral("dtmfasr"), [] { return std::make_unique<TDTMFasrDlg>(); }},
        {QStringLiteral("assign"), dialog(8)},
        {QStringLiteral("compare"), dialog(9)},
        {QStringLiteral("ruf"), dialog(10)},
        {QStringLiteral("ruf-erweitert"), dialog(10, 1)},
        {QStringLiteral("exec"), dialog(14)},
        {QStringLiteral("text"), dialog(15)},
        {QStringLiteral("projektaufruf"), dialog(26)},
        {QStringLiteral("gruppe"), [&d] {
             // Built by hand, since the keeper has no Execute for the group record.
             auto g = std::make_unique<tavrix::designer::dialogs::TGruppeDlg>(d.ctx);
             g->load(tavrix::designer::TGruppeDlg{d.main.anyLanguageDLG1.Text(21) + " (1)"});
             return g;
         }},
    };
    // Action dialogs once per action page; the interconnect flags in both modes.
    auto actions = [&](const char* name, int type, const char* combo, int count) {
        // A count of 5 for "rufannahme" adds the windows rufannahme-0 to rufannahme-4. The loop
        // counter is copied into each function, so every window keeps its own item.
        for (int i = 0; i < count; ++i)
            windows.push_back({QStringLiteral("%1-%2").arg(QString::fromLatin1(name)).arg(i),
                               [&d, type, combo, i] { return d.Action(type, combo, i); }});
    };
    actions("rufannahme", 28, "AktionComboBox", 5);
    actions("parken", 25, "AktionComboBox", 11);
    actions("konferenz", 33, "AktionComboBox", 8);
    actions("gemischt", 29, "AktionComboBox", 14);
    actions("paging", 23, "ArtComboBox", 5);
    windows.push_back({QStringLiteral("paging-erweitert"), dialog(23, 1)});
    windows.push_back({QStringLiteral("vermitteln"), dialog(19)});
    windows.push_back({QStringLiteral("vermitteln-erweitert"), dialog(19, 1)});
    windows.push_back({QStringLiteral("fax"), dialog(11)});
    windows.push_back({QStringLiteral("fax-erweitert"), dialog(11, 1)});
    windows.push_back({QStringLiteral("dll"), dialog(22)});
    for (const bool transfer : {true, false})
        windows.push_back({transfer ? QStringLiteral("confparam-vermitteln") : QStringLiteral("confparam-konferenz"), [&d, transfer] {
                               // Mode and flags are set before FormShow is called, so it finds
                               // them in place. The value 3 sets the two lowest flag bits.
                               auto f = std::make_unique<TConfParamForm>(d.ctx);
                               f->TransferMode = transfer;
                               f->PartyFlags = 3;
                               f->FormShow();
                               return f;
                           }});
    const QString dir = tavrix::gui::ScreenshotDir(app.arguments());
    if (!dir.isEmpty()) return tavrix::gui::RunScreenshots(QStringLiteral("tavrix-designer-dialogs"), dir, windows);
    // Picks the play dialog by its position in the list, so an entry added before it changes which
    // dialog is shown.
    auto shown = windows[5].make();
    shown->show();
    return app.exec();
}
