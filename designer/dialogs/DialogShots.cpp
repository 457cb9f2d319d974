// Every element dialog of this library with a new element's values, and the sub-dialogs, for
// people to look at (--screenshots DIR writes them; without it the play dialog is shown).
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabWidget>

#include <cstdio>
#include <functional>
#include <memory>

#include "AssignDlg.h"
#include "DTMFDlg.h"
#include "MessageSink.h"
#include "RecDlg.h"
#include "RufDlg.h"
#include "Screenshots.h"
#include "SmallDlgs.h"
#include "StartDlg.h"
#include "TxMdiModel.h"
#include "Txcontex.h"
#include "Txplay.h"
#include "Txword.h"
#include "Txword2.h"
#include "asrparamdlg.h"
#include "txdevelo.h"

using namespace tavrix::designer;
using namespace tavrix::designer::dialogs;

namespace {

// Fills the real dialog from a new element and keeps it instead of showing it.
class Keeper : public DialogProvider {
public:
    explicit Keeper(DialogContext& ctx) : ctx_(ctx) {}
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
    TX_KEEP(TWortDlg)
    TX_KEEP(TWortVerzweigungDlg)
#undef TX_KEEP
    tDialogResult Execute(tavrix::designer::TexchangeDlg&) override { return tDialogResult::Cancel; }
    tDialogResult Execute(tavrix::designer::TnotesDlg&) override { return tDialogResult::Cancel; }
    tDialogResult Execute(tavrix::designer::TACDDlg&) override { return tDialogResult::Cancel; }
    std::unique_ptr<TElementDlg> kept;

private:
    DialogContext& ctx_;
};

struct Designer {
    Designer() {
        std::string error;
        if (!main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) std::fprintf(stderr, "%s\n", error.c_str());
        main.Dialogs = &keeper;
        project.BuildFolderLists("D:\\Demo\\", "D:\\");
        project.ProjectFile = "D:\\Demo\\Demo.trx";
    }
    // The dialog of a new element of type, on page.
    std::unique_ptr<QWidget> Dialog(int type, int page = 0) {
        tFileElement* e = main.CreateElement(type, false, &list, &project);
        if (!e || !e->Edit(e->XPos + 1, e->YPos + 1) || !keeper.kept) return std::make_unique<QWidget>();
        keeper.kept->PageControl1->setCurrentIndex(page);
        return std::move(keeper.kept);
    }
    TtxMain main;
    tavrix::gui::QtMessageSink sink;
    DialogContext ctx{main, sink};
    Keeper keeper{ctx};
    tProjectModel project;
    tElementList list;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Designer d;
    auto dialog = [&d](int type, int page = 0) { return [&d, type, page] { return d.Dialog(type, page); }; };
    const std::vector<tavrix::gui::ScreenshotWindow> windows = {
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
        {QStringLiteral("wort"), dialog(20)},
        {QStringLiteral("wort-woerter"), dialog(20, 1)},
        {QStringLiteral("wort-erweitert"), dialog(20, 2)},
        {QStringLiteral("wortverzweigung"), dialog(21)},
        {QStringLiteral("wortverzweigung-woerter"), dialog(21, 1)},
        {QStringLiteral("wortverzweigung-erweitert"), dialog(21, 2)},
        {QStringLiteral("asrparam"), [&d] { return std::make_unique<TASRParamForm>(d.ctx); }},
        {QStringLiteral("wortschaetze"), [&d] { return std::make_unique<TWortschaetzeDlg>(d.ctx); }},
        {QStringLiteral("ctxneu"), [&d] { return std::make_unique<tCtxNeuDlg>(d.ctx); }},
        {QStringLiteral("ctximport"), [&d] {
             return std::make_unique<tctximportDlg>(d.ctx, std::vector<std::string>{});
         }},
        {QStringLiteral("wortschatz"), [&d] {
             auto w = std::make_unique<TWortschatzDlg>(d.ctx);
             w->ContextName = "Bestellung";
             return w;
         }},
        {QStringLiteral("neueswort"), [&d] { return std::make_unique<TWortBearbeitenDlg>(d.ctx, 0); }},
        {QStringLiteral("gruppe"), [&d] {
             auto g = std::make_unique<tavrix::designer::dialogs::TGruppeDlg>(d.ctx);
             g->load(tavrix::designer::TGruppeDlg{d.main.anyLanguageDLG1.Text(21) + " (1)"});
             return g;
         }},
    };
    const QString dir = tavrix::gui::ScreenshotDir(app.arguments());
    if (!dir.isEmpty()) return tavrix::gui::RunScreenshots(QStringLiteral("tavrix-designer-dialogs"), dir, windows);
    auto shown = windows[5].make();
    shown->show();
    return app.exec();
}
