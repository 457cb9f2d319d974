// Every element dialog of this library with a new element's values, and the sub-dialogs, for
// people to look at (--screenshots DIR writes them; without it the play dialog is shown).
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>

#include <cstdio>
#include <functional>
#include <memory>

#include "AssignDlg.h"
#include "DTMFDlg.h"
#include "txdatei.h"
#include "txereignis.h"
#include "ExtEventDlg.h"
#include "txftp.h"
#include "GemischtDlg.h"
#include "HttpDlg.h"
#include "KommentarDlg.h"
#include "MailDlg.h"
#include "txn4h.h"
#include "PopupDlg.h"
#include "RufannahmeDlg.h"
#include "Txdll.h"
#include "Txfax.h"
#include "Txpaging.h"
#include "VermittelnDlg.h"
#include "MessageSink.h"
#include "RecDlg.h"
#include "RufDlg.h"
#include "SQLDlg.h"
#include "Screenshots.h"
#include "ExecDlg.h"
#include "SmallDlgs.h"
#include "TextDlg.h"
#include "StartDlg.h"
#include "txsysfile.h"
#include "TxMdiModel.h"
#include "asrparamdlg.h"
#include "tts.h"
#include "Txbetrag.h"
#include "Txcontex.h"
#include "txdictbrowse.h"
#include "txhintergrunddlg.h"
#include "Txlesen.h"
#include "Txleszah.h"
#include "Txleszif.h"
#include "Txplay.h"
#include "txttsdlg.h"
#include "Txword.h"
#include "txword2.h"
#include "Txzifbea.h"
#include "txdevelo.h"

using namespace tavrix::designer;
using namespace tavrix::designer::dialogs;

namespace {

// Fills the real dialog from a new element and keeps it instead of showing it.
class Keeper : public DialogProvider {
public:
    // The context is kept by reference and handed to each widget built, so it must outlive the
    // keeper and the kept dialogs.
    explicit Keeper(DialogContext& ctx) : ctx_(ctx) {}
// One override per record type: W names the record in designer and the widget in
// designer::dialogs, so both must carry the same name. A newer dialog replaces the kept one.
// Cancel is returned since nobody has confirmed anything, and store is never called.
#define TX_KEEP(W)                                                                              \
    tDialogResult Execute(tavrix::designer::W& d) override {                                            \
        auto w = std::make_unique<tavrix::designer::dialogs::W>(ctx_);                                            \
        w->load(d);                                                                             \
        kept = std::move(w);                                                                    \
        return tDialogResult::Cancel;                                                           \
    }
    // A record type without a line here falls back to the base class and leaves kept untouched.
    // The group dialog is such a case, which is why main builds it by hand.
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
    TX_KEEP(TTTSDlg)
    TX_KEEP(THintergrundDlg)
    TX_KEEP(TVorleseDlg)
    TX_KEEP(TExtEventDlg)
    TX_KEEP(TKommentarDlg)
    TX_KEEP(TexchangeDlg)
    TX_KEEP(TnotesDlg)
    TX_KEEP(TACDDlg)
    TX_KEEP(TDateiDlg)
    TX_KEEP(TEreignisDlg)
    TX_KEEP(TSMTPDlg)
    TX_KEEP(TPOP3Dlg)
    TX_KEEP(TFTPDlg)
    TX_KEEP(ThttpDlg)
    TX_KEEP(TN4HDlg)
    TX_KEEP(TSQLDlg)
    TX_KEEP(TSysFileDlg)
    TX_KEEP(TPopupDlg)
    TX_KEEP(TWortDlg)
    TX_KEEP(TWortVerzweigungDlg)
    TX_KEEP(TRufannahmeDlg)
    TX_KEEP(TParkenDlg)
    TX_KEEP(TVermittelnDlg)
    TX_KEEP(TKonferenzDlg)
    TX_KEEP(TFaxSendenDlg)
    TX_KEEP(TPagingDlg)
    TX_KEEP(TGemischtDlg)
    TX_KEEP(TDLLDlg)
#undef TX_KEEP
    std::unique_ptr<TElementDlg> kept;

private:
    DialogContext& ctx_;
};

// A small designer session without a main window: model, project, element list and the keeper as
// dialog provider. Dialog and Action go the normal way through an element's Edit, so the pictures
// show the values a new element really has. The model holds a pointer to the keeper inside this
// object, so it must stay where it was built.
struct Designer {
    Designer() {
        std::string error;
        // A failed load is only reported on stderr; the run goes on with whatever texts the model
        // then has.
        if (!main.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) std::fprintf(stderr, "%s\n", error.c_str());
        // Must be set before the first Edit, since that is how the element's record reaches the
        // keeper.
        main.Dialogs = &keeper;
        // Done before a window is made, because several sub-dialogs take the project's WaveFolders
        // or MiscFolders directly.
        project.BuildFolderLists("D:\\Demo\\", "D:\\");
        project.ProjectFile = "D:\\Demo\\Demo.trx";
    }
    // The dialog of a new element of type, on page.
    std::unique_ptr<QWidget> Dialog(int type, int page = 0) {
        tFileElement* e = main.CreateElement(type, false, &list, &project);
        // The point lies one unit beyond the element's position in both directions, so an element
        // at 10, 20 is edited at 11, 21. If creation or Edit fails, or no dialog was kept, an
        // empty widget stands in: callers get a valid pointer and the remaining windows are still
        // made.
        if (!e || !e->Edit(e->XPos + 1, e->YPos + 1) || !keeper.kept) return std::make_unique<QWidget>();
        keeper.kept->PageControl1->setCurrentIndex(page);
        // The move hands over ownership and leaves kept null. Without that, a later Edit that
        // opens no dialog would pass the test above with the previous element's widget.
        return std::move(keeper.kept);
    }
    // The dialog of a new element of type with action (or kind) item chosen in combo.
    std::unique_ptr<QWidget> Action(int type, const char* combo, int item) {
        std::unique_ptr<QWidget> w = Dialog(type);
        // Looked up by object name and type, so renaming the combo in its dialog makes this step
        // do nothing, without an error. The same holds for the empty widget Dialog may return.
        if (auto* c = w->findChild<QComboBox*>(QString::fromLatin1(combo))) c->setCurrentIndex(item);
        // Set after the combo and directly, so the visible page is item whatever a change handler
        // of the combo did. This relies on page and combo item having the same index.
        if (auto* n = w->findChild<QStackedWidget*>(QStringLiteral("Notebook1"))) n->setCurrentIndex(item);
        return w;
    }
    // The order of these members matters: ctx refers to main and sink, and keeper refers to ctx.
    // Members are built in declaration order and destroyed in reverse, so each one finds what it
    // refers to.
    TtxMain main;
    tavrix::gui::QtMessageSink sink;
    DialogContext ctx{main, sink};
    Keeper keeper{ctx};
    tProjectModel project;
    tElementList list;
    // Phrase tables of a new read-out element, for its editors.
    std::array<std::vector<tReadCharEntry>, 6> readChars{{{{'1', {"eins", 2}}, {'2', {"zwei", 2}}, {'*', {"stern", 2}}}}};
    std::vector<tavrix::runtime::tZahlen> numbers = Tables<tavrix::runtime::tZahlen>();
    std::vector<tavrix::runtime::tCurrencies> currencies = Tables<tavrix::runtime::tCurrencies>();
    // Six tables, built from the indexes 0 to 5, to match the six lists in readChars.
    template <class T>
    static std::vector<T> Tables() {
        std::vector<T> t;
        for (int l = 0; l < 6; ++l) t.emplace_back(l);
        return t;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget is created, so it comes before
    // everything that can build a dialog.
    QApplication app(argc, argv);
#ifdef TAVRIX_TTS_ADAPTER
    // The speech dialog offers what the service's engine speaks.
    tavrix::runtime::LoadTtsEngine(TAVRIX_TTS_ADAPTER);
#endif
    // Declared after app and before windows: the makers in windows hold a reference to d, and d
    // may own a widget that has to go before the application does.
    Designer d;
    // Returns a maker, not a dialog: type and page are copied into it and the element is created
    // only when the maker is called. So dialog(4, 1) later runs d.Dialog(4, 1), the start element
    // with its second tab in front.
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
        {QStringLiteral("tts"), dialog(30)},
        {QStringLiteral("tts-erweitert"), dialog(30, 1)},
        {QStringLiteral("tts-woerterbuch"), dialog(30, 2)},
        {QStringLiteral("dictbrowse"), [&d] {
             // Built directly, as it belongs to no element record. Open has to run before the
             // widget is handed over, and needs at least two entries in MiscFolders.
             auto b = std::make_unique<tDictBrowserDlg>(d.ctx);
             b->Open({"", 0}, {d.project.MiscFolders[0], d.project.MiscFolders[1]});
             return b;
         }},
        {QStringLiteral("hintergrund"), dialog(31)},
        {QStringLiteral("vorlesen"), dialog(13)},
        {QStringLiteral("ziffern"), [&d] {
             return std::make_unique<TZiffernDlg>(d.ctx, d.readChars, d.project.WaveFolders);
         }},
        {QStringLiteral("ziffer-bearbeiten"), [&d] {
             // Takes the entry for '1' from the first list. Only that list has entries; front() on
             // one of the other five would be undefined.
             return std::make_unique<TZifferBearbeitenDlg>(d.ctx, d.readChars[0].front(), d.project.WaveFolders);
         }},
        {QStringLiteral("zahl"), [&d] { return std::make_unique<TZahlDlg>(d.ctx, d.numbers, d.project.WaveFolders); }},
        {QStringLiteral("betrag"), [&d] {
             return std::make_unique<TBetragDlg>(d.ctx, d.currencies, d.project.WaveFolders);
         }},
        {QStringLiteral("extevent"), dialog(32)},
        {QStringLiteral("kommentar"), [&d] {
             // The full name is needed because both namespaces are opened above and each has a
             // TKommentarDlg. The widget is loaded by hand here, so that the memo shows message
             // text 102 instead of a new element's content.
             auto k = std::make_unique<tavrix::designer::dialogs::TKommentarDlg>(d.ctx);
             tavrix::designer::TKommentarDlg data;
             data.Text_memo = {d.main.anyLanguageDLG1.Text(102)};
             k->load(data);
             return k;
         }},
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
             // Set by hand, since no caller is there to choose a vocabulary.
             w->ContextName = "Bestellung";
             return w;
         }},
        {QStringLiteral("neueswort"), [&d] { return std::make_unique<TWortBearbeitenDlg>(d.ctx, 0); }},
        {QStringLiteral("gruppe"), [&d] {
             auto g = std::make_unique<tavrix::designer::dialogs::TGruppeDlg>(d.ctx);
             // The record is made in place from message text 21 plus a number; if that text were
             // "Group", the dialog would show "Group (1)".
             g->load(tavrix::designer::TGruppeDlg{d.main.anyLanguageDLG1.Text(21) + " (1)"});
             return g;
         }},
    };
    // Action dialogs once per action page; the interconnect flags in both modes.
    auto actions = [&](const char* name, int type, const char* combo, int count) {
        // Each maker copies its own i, as it runs long after the loop has ended. combo is copied
        // only as a pointer, so callers must pass a string literal or something that lives equally
        // long. With "rufannahme" and 5 the windows are rufannahme-0 to rufannahme-4.
        for (int i = 0; i < count; ++i)
            windows.push_back({QStringLiteral("%1-%2").arg(QString::fromLatin1(name)).arg(i),
                               [&d, type, combo, i] { return d.Action(type, combo, i); }});
    };
    // These counts are kept by hand and must follow the number of items in each combo: a new
    // action gets no picture until its count is raised.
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
                               // FormShow is called by hand and after the two fields, so that it
                               // finds the mode and flags already set.
                               auto f = std::make_unique<TConfParamForm>(d.ctx);
                               f->TransferMode = transfer;
                               f->PartyFlags = 3;
                               f->FormShow();
                               return f;
                           }});
    // The action dialogs, once per action page, and the proxy sub-dialog.
    const std::pair<const char*, int> actionDialogs[] = {
        {"datei", 34}, {"ereignis", 35}, {"smtp", 36}, {"pop3", 37}, {"ftp", 38}, {"n4h", 39},
        {"exchange", 40}, {"notes", 41}, {"http", 42}, {"sql", 43}, {"popup", 45}, {"acd", 46}, {"sysfile", 47}};
    // Here the number of pages is read from the dialog itself, so a new action gets its picture
    // without a change to this table.
    for (const auto& [name, type] : actionDialogs) {
        // Builds the dialog once just to count its actions, and destroys it when the lambda
        // returns. This happens at every start, also without --screenshots. The capture is written
        // type = type because C++17 lambdas cannot capture a structured binding directly.
        const int pages = [&d, type = type] {
            auto w = d.Dialog(type);
            auto* a = dynamic_cast<TActionDlg*>(w.get());
            return a ? a->AktionComboBox->count() : 1;
        }();
        for (int action = 0; action < pages; ++action)
            windows.push_back({QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(action),
                               [&d, type = type, action] { return d.Action(type, "AktionComboBox", action); }});
    }
    windows.push_back({QStringLiteral("proxyconf"), [&d] {
                           auto f = std::make_unique<TProxyConfForm>(d.ctx);
                           f->portnumedit->setText(QStringLiteral("80"));
                           // The edit shows two quote characters, an empty string literal, rather
                           // than being blank.
                           f->proxyserveredit->setText(QStringLiteral("\"\""));
                           f->usernameedit->setText(QStringLiteral("\"\""));
                           f->passwordedit->setText(QStringLiteral("\"\""));
                           return f;
                       }});
    const QString dir = tavrix::gui::ScreenshotDir(app.arguments());
    // With a directory given, the process ends with the result of RunScreenshots and never enters
    // the event loop below.
    if (!dir.isEmpty()) return tavrix::gui::RunScreenshots(QStringLiteral("tavrix-designer-dialogs"), dir, windows);
    // Index 5 is the play entry, after the five start pages at 0 to 4; inserting a window before
    // it changes what is shown. The pointer must stay in scope until exec returns, as it owns the
    // widget.
    auto shown = windows[5].make();
    shown->show();
    return app.exec();
}
