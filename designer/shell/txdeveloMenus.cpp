// The main window's menus, tool-bar bands and palette as skeleton: captions, shortcuts and
// enabled states; the commands behind them belong to the palette, file and diagram code.
#include <QtGui/QActionGroup>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

#include "DiagrammPictures.h"
#include "DialogRunner.h"
#include "TxMdi.h"
#include "txdeveloForm.h"

namespace tavrix::designer {

using gui::U8;

namespace {

constexpr int kHelpContents = 1000;
constexpr int kJumpPrefix = 78;

// One row describes an element type for both the palette and the Elemente menu. Tab must lie in 0
// to 6, as it indexes the tabs, the submenus and the tool-bar pages unchecked. Type is the key of
// ElementItems and PaletteButtons, so it must be unique; a duplicate would overwrite the earlier
// entry.
struct tPaletteItem {
    int Tab;
    int Type;
    // Becomes the button's object name by way of Latin-1, so it should stay plain ASCII. The
    // model's ReleaseButton callback finds buttons by it.
    const char* Button;
    // Hint goes to the palette button, Caption to the menu item; only the caption carries "&" for
    // the access key.
    const char* Hint;
    const char* Caption;
    // A row with false still gets its button and menu item, merely hidden, so lookups by type find
    // it.
    bool Visible;
};

// The index is the Tab value of the rows below. The submenu names that follow must keep the same
// order.
const char* const kTabs[7] = {"Projekt-Struktur", "Steuerung", "Ein-/Ausgabe", "Programmierung",
                              "System", "Ruf-Steuerung", "Kommunikation"};
const char* const kMenus[7] = {"Projektstruktur", "Steuerung", "Ein-/Ausgabe", "Programmierung",
                               "System", "Ruf-Steuerung", "Kommunikation"};

// Rows appear in this order within their tab and submenu; the type numbers have no influence on
// it. For example, type 8 is the first row with Tab 3 and so leads both the "Programmierung" tab
// and the "Programmierung" submenu.
const tPaletteItem kPalette[] = {
    {0, 6, "StuetzButton", "Unterstützungspunkt für Linien ", "Unterstützungs&punkt für Linien ", true},
    {0, 26, "ProjektButton", "Projekt - Aufruf", "Projekt - Aufruf", true},
    {0, 27, "RuecksprungButton", "Projekt - Rücksprung", "Projekt - Rücksprung", true},
    {0, 16, "GruppeButton", "Gruppe anlegen", "&Gruppe anlegen", true},
    {0, 32, "ExtEventButton", "Auf Ereignis reagieren", "Auf Ereignis reagieren", true},
    {0, 35, "EreignisButton", "Ereignis auslösen", "Ereignis auslösen", true},
    {0, 44, "KommentarButton", "Kommentar eingeben", "Kommentar eingeben", true},
    {1, 3, "DTMFButton", "DTMF - Verzweigung", "&DTMF - Verzweigung", true},
    {1, 7, "KetteButton", "Zeichenkette eingeben", "&Zeichenkette eingeben", true},
    {1, 20, "WortButton", "Spracherkennung - Wort speichern", "Spracherkennung - Wort speichern", true},
    {1, 21, "Wort2Button", "Spracherkennung - Verzweigung", "Spracherkennung - Verzweigung", true},
    {2, 1, "PlayButton", "Ansage abspielen", "&Ansage abspielen", true},
    {2, 2, "RecButton", "Ansage aufnehmen", "A&nsage aufnehmen", true},
    {2, 11, "FaxButton", "Fax-Modul", "&Fax-Modul", true},
    {2, 23, "PagingButton", "Paging", "&Paging", true},
    {2, 13, "VorleseButton", "Ausdruck vorlesen", "Ausdruck vor&lesen ", true},
    {2, 30, "TTSSpeedButton", "Sprachgenerierung ", "Sprachgenerierung", true},
    {2, 31, "HintergrundButton", "Hintergrund-Musik", "Hintergrund-&Musik", false},
    {3, 8, "AssignButton", "Zuweisungen/Dateioperation", "Zuw&eisungen/Dateioperation", true},
    {3, 9, "CompareButton", "Verzweigung", "&Verzweigung", true},
    {3, 15, "TextButton", "Text in Datei schreiben", "Te&xt in Datei schreiben ", true},
    {3, 12, "DBButton", "Datenbank-Zugriff", "Da&tenbank-Zugriff", true},
    {3, 43, "DBSQLButton", "SQL-Zugriff", "SQL-Zugriff", true},
    {4, 29, "GemischtButton", "Diverses", "Diverses", true},
    {4, 22, "DLLButton", "DLL-Funktion ausführen", "&DLL-Funktion ausführen", true},
    {4, 14, "ExecButton", "Befehlszeile ausführen", "&Befehlszeile ausführen ", true},
    {4, 34, "DateiButton", "Dateioperationen", "Dateioperationen", true},
    {4, 47, "SystemDateiSpeedButton", "Systemdateien", "Systemdateien", true},
    {5, 19, "VermittelnButton", "Vermitteln", "Verm&itteln", true},
    {5, 10, "RufButton", "Rufnummer anwählen", "R&ufnummer anwählen", true},
    {5, 5, "RufBeendenButton", "Ruf beenden", "&Ruf beenden ", true},
    {5, 28, "AnnehmenButton", "Ruf annehmen / ablehnen / weiterleiten", "Ruf annehmen", true},
    {5, 25, "ParkenButton", "Dienstmerkmale", "Dienstmerkmale", true},
    {5, 33, "KonferenzButton", "Konferenz", "Konferenz", true},
    {5, 46, "ACDSpeedButton", "ACD", "ACD", false},
    {6, 42, "HTTPButton", "HTTP etc.", "HTTP etc.", true},
    {6, 36, "SMTPButton", "SMTP (Emails senden)", "SMTP", true},
    {6, 37, "POP3Button", "POP3 (Emails abholen)", "POP3", true},
    {6, 38, "FTPButton", "FTP (Dateiübertragung)", "FTP", true},
    {6, 39, "N4HButton", "Net4Home (Heimautomation)", "Net4Home", true},
    {6, 45, "ScreenPopupSpeedButton", "Screen-Popups", "Screen-Popup", true},
    {6, 40, "ExchangeButton", "MS-Exchange", "MS-Exchange", false},
    {6, 41, "NotesButton", "Lotus-Notes", "Lotus-Notes", false},
};

constexpr int kCommentType = 44;
// Width in pixels below which FitPalette doesn't shrink the palette, even if the window has less
// room.
constexpr int kPaletteMinimum = 430;

enum class tDrawnIcon { Copy, Paste, Comment };

// Pictures no style offers: two pages for copying, a clipboard with a page for pasting, a note
// with lines for a comment.
QIcon DrawnIcon(tDrawnIcon kind) {
    QPixmap pm(32, 32);
    // A new pixmap has undefined contents, so it must be cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen outline(QColor(40, 40, 40), 1.5);
    // Draws a filled sheet with text lines, setting pen and brush itself and leaving the thin line
    // pen behind. Lines start 5 below the top edge and follow every 4 until 2 above the bottom: a
    // sheet from 3.5 to 23.5 gets them at 8.5, 12.5, 16.5 and 20.5.
    auto page = [&](const QRectF& r, const QColor& fill) {
        p.setPen(outline);
        p.setBrush(fill);
        p.drawRect(r);
        p.setPen(QPen(QColor(90, 90, 160), 1.2));
        for (double y = r.top() + 5; y < r.bottom() - 2; y += 4) p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
    };
    switch (kind) {
    case tDrawnIcon::Copy:
        page(QRectF(3.5, 3.5, 16, 20), Qt::white);
        // The opaque fill covers part of the first sheet, so the order of the two calls decides
        // which one lies in front.
        page(QRectF(12.5, 8.5, 16, 20), Qt::white);
        break;
    case tDrawnIcon::Paste:
        p.setPen(outline);
        p.setBrush(QColor(176, 124, 64));
        p.drawRoundedRect(QRectF(4.5, 4.5, 20, 25), 2, 2);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(10.5, 2.5, 8, 5));
        // Comes last so that the sheet lies over the board, and because page() changes the pen.
        page(QRectF(13.5, 11.5, 15, 18), Qt::white);
        break;
    case tDrawnIcon::Comment:
        p.setPen(outline);
        p.setBrush(QColor(255, 240, 140));
        p.drawPolygon(QPolygonF({QPointF(4.5, 4.5), QPointF(27.5, 4.5), QPointF(27.5, 21.5), QPointF(21.5, 27.5),
                                 QPointF(4.5, 27.5)}));
        p.drawLine(QPointF(21.5, 27.5), QPointF(21.5, 21.5));
        p.drawLine(QPointF(21.5, 21.5), QPointF(27.5, 21.5));
        p.setPen(QPen(QColor(90, 90, 90), 1.2));
        // Gives lines at 10, 14 and 18; the last one ends at x = 18 instead of 24.
        for (double y = 10; y < 22; y += 4) p.drawLine(QPointF(8, y), QPointF(y < 18 ? 24 : 18, y));
        break;
    }
    // Painting must be finished before the pixmap is copied into the icon; the painter would
    // otherwise still be active on it, since its destructor runs only after the return value is
    // made.
    p.end();
    return QIcon(pm);
}

// The menu owns the new action. An empty key leaves the action without a shortcut.
QAction* Item(QMenu* menu, const char* caption, const QKeySequence& key = {}, bool enabled = true) {
    QAction* a = menu->addAction(U8(caption));
    if (!key.isEmpty()) a->setShortcut(key);
    a->setEnabled(enabled);
    return a;
}

}  // namespace

// MDIArea must exist, because two of the window commands connect straight to it. The tool bars and
// combo boxes may still be missing: the handlers read those members when they are clicked, not
// when they are connected.
void TtxMainForm::CreateMenus() {
    QMenuBar* bar = menuBar();
    QMenu* projekt = bar->addMenu(U8("&Projekt"));
    connect(Item(projekt, "&Neu"), &QAction::triggered, this, [this] { Neu1Click(); });
    connect(Item(projekt, "&Öffnen...", QKeySequence(Qt::CTRL | Qt::Key_O)), &QAction::triggered, this,
            [this] { Oeffnen1Click(); });
    connect(Item(projekt, "&Speichern", QKeySequence(Qt::CTRL | Qt::Key_S)), &QAction::triggered, this,
            [this] { Speichern1Click(); });
    connect(Item(projekt, "Speichern &als..."), &QAction::triggered, this, [this] { Speichernals1Click(); });
    connect(Item(projekt, "&Alle speichern"), &QAction::triggered, this, [this] { Allespeichern1Click(); });
    projekt->addSeparator();
    connect(Item(projekt, "&Drucken"), &QAction::triggered, this, [this] { Drucken1Click(); });
    connect(Item(projekt, "&Drucker &einrichten..."), &QAction::triggered, this, [this] { DruckerEinrichten1Click(); });
    projekt->addSeparator();
    connect(Item(projekt, "&Exportieren..."), &QAction::triggered, this, [this] { Exportieren1Click(); });
    projekt->addSeparator();
    Beenden1 = Item(projekt, "&Beenden", QKeySequence(Qt::ALT | Qt::Key_X));
    // Goes through close(), so leaving by the menu takes the same path as closing the window by
    // its frame.
    connect(Beenden1, &QAction::triggered, this, &QWidget::close);
    projekt->addSeparator();
    // Reserves hidden, empty places for the recent files, so the menu's order is fixed from the
    // start. The number i is captured by value, so each entry reports its own position to
    // HisClick.
    for (size_t i = 0; i < His.size(); ++i) {
        His[i] = projekt->addAction(QString());
        His[i]->setObjectName(QStringLiteral("His%1").arg(i));
        His[i]->setVisible(false);
        connect(His[i], &QAction::triggered, this, [this, i] { HisClick(static_cast<int>(i)); });
    }

    QMenu* bearbeiten = bar->addMenu(U8("&Bearbeiten"));
    // Starts disabled; the UpdateUndoMenu callback set in FormCreate later supplies the caption
    // and state, together with those of SpeedButton5.
    UndoMenu = Item(bearbeiten, "Rückgängig: nicht möglich", QKeySequence(Qt::CTRL | Qt::Key_Z), false);
    connect(UndoMenu, &QAction::triggered, this, [this] { UndoMenuClick(); });
    bearbeiten->addSeparator();
    // Delete and Insert are used here without a modifier. A disabled action doesn't take its
    // shortcut, so the enabled state also decides whether these keys trigger a command.
    Ausschneiden1 = Item(bearbeiten, "&Ausschneiden", QKeySequence(Qt::Key_Delete), false);
    Kopieren1 = Item(bearbeiten, "&Kopieren", QKeySequence(Qt::CTRL | Qt::Key_Insert), false);
    Einfuegen1 = Item(bearbeiten, "&Einfügen", QKeySequence(Qt::Key_Insert), false);
    connect(Ausschneiden1, &QAction::triggered, this, [this] { CutClick(); });
    connect(Kopieren1, &QAction::triggered, this, [this] { CopyClick(); });
    connect(Einfuegen1, &QAction::triggered, this, [this] { PasteClick(false); });
    bearbeiten->addSeparator();
    connect(Item(bearbeiten, "&Suchen", QKeySequence(Qt::CTRL | Qt::Key_F)), &QAction::triggered, this,
            [this] { Suchen2Click(); });
    Weitersuchen1 = Item(bearbeiten, "&Weitersuchen", QKeySequence(Qt::Key_F3));
    connect(Weitersuchen1, &QAction::triggered, this, [this] { Weitersuchen1Click(); });

    QMenu* elemente = bar->addMenu(U8("Elemente"));
    std::array<QMenu*, 7> tabs{};
    for (int t = 0; t < 7; ++t) tabs[t] = elemente->addMenu(U8(kMenus[t]));
    // Uses the same table as CreatePalette, so a new row appears in both places.
    for (const tPaletteItem& p : kPalette) {
        QAction* a = tabs[p.Tab]->addAction(U8(p.Caption));
        a->setVisible(p.Visible);
        ElementItems[p.Type] = a;
        // The actions of types 16, 40 and 41 are also kept under their own names; FormCreate
        // disables and hides the last two.
        if (p.Type == 16) Gruppeanlegen1 = a;
        connect(a, &QAction::triggered, this, [this, t = p.Type] { ElementMenuClick(t); });
        if (p.Type == 40) MSExchangeAnbindung1 = a;
        if (p.Type == 41) LotusNotesAnbindung1 = a;
    }

    QMenu* tools = bar->addMenu(U8("&Tools"));
    Ansagen1 = Item(tools, "&Ansagen...", {}, false);
    Datenbanken1 = Item(tools, "&Datenbanken...", {}, false);
    Faxe1 = Item(tools, "&Faxe...", {}, false);
    connect(Ansagen1, &QAction::triggered, this, [this] { AnsageBrowser1Click(); });
    connect(Datenbanken1, &QAction::triggered, this, [this] { Daten1Click(); });
    connect(Faxe1, &QAction::triggered, this, [this] { Faxe1Click(); });
    connect(Item(tools, "&globale Variablen..."), &QAction::triggered, this, [this] { GlobaleVariablen1Click(); });
    tools->addSeparator();
    Wortschtze1 = Item(tools, "&Wortschätze...");
    connect(Wortschtze1, &QAction::triggered, this, [this] { Wortschtze1Click(); });

    QMenu* ansicht = bar->addMenu(U8("&Ansicht"));
    QMenu* zoom = ansicht->addMenu(U8("&Zoom"));
    // Counts the entries as they are made: item++ is evaluated when each lambda is created, so
    // "&25 %" holds 0 and "&100 %" holds 3. These numbers must match the rows of ZoomComboBox,
    // whose fifth row, "200%", has no menu item.
    int item = 0;
    for (const char* z : {"&25 %", "&50 %", "&75 %", "&100 %"})
        connect(Item(zoom, z), &QAction::triggered, this, [this, i = item++] {
            ZoomComboBox->setCurrentIndex(i);
            // Needed besides setting the index, because a change from code doesn't emit activated
            // and the zoom would not be applied.
            ZoomComboBoxChange(i);
        });
    ansicht->addSeparator();
    QMenu* raster = ansicht->addMenu(U8("&Raster "));
    // Restarts the count for the grid entries, which run parallel to RasterComboBox: "1&5 Punkte"
    // gets 2, the row "Raster 15".
    item = 0;
    for (const char* r : {"kein Raster", "1&0 Punkte", "1&5 Punkte", "2&0 Punkte "})
        connect(Item(raster, r), &QAction::triggered, this, [this, i = item++] {
            RasterComboBox->setCurrentIndex(i);
            RasterComboBoxChange(i);
        });
    SichtbarItem = Item(ansicht, "Raster &sichtbar");
    SichtbarItem->setCheckable(true);
    // The check box holds the state and the menu item follows it. The click has already toggled
    // the item, but SichtbarCheckBoxClick sets it again from the box. setChecked doesn't emit
    // clicked, so the handler runs once.
    connect(SichtbarItem, &QAction::triggered, this, [this] {
        SichtbarCheckBox->setChecked(!SichtbarCheckBox->isChecked());
        SichtbarCheckBoxClick();
    });
    QMenu* leisten = ansicht->addMenu(U8("Symbo&lleisten"));
    // The second copy of the band menu, which CreateToolBars opens on a right click on a band.
    Leisten_menu = new QMenu(this);
    // Both menus get their own actions but the same handlers; UpdateLeistenItems keeps their ticks
    // alike.
    for (QMenu* m : {leisten, Leisten_menu}) {
        QAction* alle = Item(m, "Alle");
        m->addSeparator();
        const char* names[3] = {"&Datei", "&Ansicht", "&Elemente"};
        // The index stands for Toolbar2, ToolBar3 and Toolbar4 in that order, here and in
        // UpdateLeistenItems. Changing the order in one place would make ticks and bands disagree.
        for (int i = 0; i < 3; ++i) {
            QAction* a = Item(m, names[i]);
            a->setCheckable(true);
            (m == leisten ? LeistenItems : LeistenPopupItems)[i] = a;
            // For a checkable action, triggered carries the new state, so it can be used directly
            // as the visibility.
            connect(a, &QAction::triggered, this, [this, i](bool on) {
                QToolBar* bands[3] = {Toolbar2, ToolBar3, Toolbar4};
                bands[i]->setVisible(on);
                UpdateLeistenItems();
            });
        }
        connect(alle, &QAction::triggered, this, [this] {
            for (QToolBar* b : {Toolbar2, ToolBar3, Toolbar4}) b->setVisible(true);
            UpdateLeistenItems();
        });
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateLeistenItems(); });
    }

    QMenu* einstellungen = bar->addMenu(U8("&Einstellungen"));
    connect(Item(einstellungen, "&Allgemeine Einstellungen..."), &QAction::triggered, this,
            [this] { AllgemeineEinstellungen1Click(); });

    FensterMenu = bar->addMenu(U8("&Fenster"));
    // Exactly three fixed items may stand in this menu: UpdateWindowMenu removes everything from
    // index 3 on. A fourth fixed item needs that number raised.
    connect(Item(FensterMenu, "&Überlappend"), &QAction::triggered, MDIArea, &QMdiArea::cascadeSubWindows);
    connect(Item(FensterMenu, "&Nebeneinander"), &QAction::triggered, MDIArea, &QMdiArea::tileSubWindows);
    connect(Item(FensterMenu, "&Symbole anordnen"), &QAction::triggered, this, [this] { SymboleAnordnenClick(); });
    connect(FensterMenu, &QMenu::aboutToShow, this, [this] { UpdateWindowMenu(); });

    QMenu* hilfe = bar->addMenu(U8("&?"));
    connect(Item(hilfe, "&Inhalt", QKeySequence(Qt::Key_F1)), &QAction::triggered, this, [this] {
        // help_ is created in FormCreate; until then the help commands do nothing.
        if (help_) help_->ShowContext(kHelpContents);
    });
    connect(Item(hilfe, "&Suchen"), &QAction::triggered, this, [this] {
        if (help_) help_->ShowIndex();
    });
    connect(Item(hilfe, "&Tips und Tricks..."), &QAction::triggered, this, [this] { TipsundTricks1Click(); });
    hilfe->addSeparator();
    connect(Item(hilfe, "&Über Tavrix..."), &QAction::triggered, this, [this] { Info1Click(); });
    // Clicking a heading refreshes the tool-bar ticks.
    for (QMenu* m : {projekt, bearbeiten, elemente, tools, ansicht, einstellungen, FensterMenu, hilfe})
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateLeistenItems(); });
    CreateEditMenus();
}

// The diagram's element menu and its jump menu, shared by every window.
void TtxMainForm::CreateEditMenus() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupAusschneiden = Item(PopupMenu1, "Ausschneiden", {}, false);
    PopupKopieren = Item(PopupMenu1, "Kopieren", {}, false);
    PopupEinfuegen = Item(PopupMenu1, "Einfügen", {}, false);
    PopupMenu1->addSeparator();
    Eigenschaften1 = Item(PopupMenu1, "Eigenschaften", {}, false);
    connect(PopupAusschneiden, &QAction::triggered, this, [this] { CutClick(); });
    connect(PopupKopieren, &QAction::triggered, this, [this] { CopyClick(); });
    // Passes true, where the main menu and the tool bar pass false, so PasteClick can tell the
    // context menu from the others.
    connect(PopupEinfuegen, &QAction::triggered, this, [this] { PasteClick(true); });
    connect(Eigenschaften1, &QAction::triggered, this, [this] { Eigenschaften1Click(); });
    // Runs just before the menu opens, because its entries start disabled and depend on the
    // selection at that moment.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { SelectionChange(); });
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Springezu1 = PopupMenu2->addAction(gui::ToQString(Text(kJumpPrefix)));
    connect(Springezu1, &QAction::triggered, this, [this] { Springezu1Click(); });
    // The target is the output's final element the hint showed when the menu opened.
    connect(PopupMenu2, &QMenu::aboutToShow, this, [this] {
        TMDIChild* c = ActiveChild();
        // Stored at opening because the hint element may change before the entry is clicked.
        // Without an active window the target is cleared.
        jumpTarget_ = c ? c->Diagramm().HintElement : nullptr;
    });
}

void TtxMainForm::CreateToolBars() {
    Toolbar2 = new QToolBar(U8("Datei"), this);
    Toolbar2->setObjectName(QStringLiteral("Toolbar2"));
    // Adds to Toolbar2 only, at the end, so the order of the calls is the order of the buttons.
    auto button = [this](QStyle::StandardPixmap icon, const char* hint) {
        QAction* a = Toolbar2->addAction(style()->standardIcon(icon), U8(hint));
        a->setToolTip(U8(hint));
        return a;
    };
    connect(button(QStyle::SP_FileIcon, "neues Projekt"), &QAction::triggered, this, [this] { Neu1Click(); });
    connect(button(QStyle::SP_DialogOpenButton, "Projekt öffnen"), &QAction::triggered, this, [this] { Oeffnen1Click(); });
    connect(button(QStyle::SP_DialogSaveButton, "Projekt speichern"), &QAction::triggered, this,
            [this] { Speichern1Click(); });
    connect(button(QStyle::SP_DriveFDIcon, "alle Projekte speichern"), &QAction::triggered, this,
            [this] { Allespeichern1Click(); });
    SpeedButton5 = button(QStyle::SP_ArrowBack, "Rückgängig");
    SpeedButton5->setEnabled(false);
    connect(SpeedButton5, &QAction::triggered, this, [this] { UndoMenuClick(); });
    KopierenButton = Toolbar2->addAction(DrawnIcon(tDrawnIcon::Copy), U8("Kopieren"));
    EinfuegenButton = Toolbar2->addAction(DrawnIcon(tDrawnIcon::Paste), U8("Einfügen"));
    // These two are added without the helper, as it takes style icons only, so their hints are set
    // here.
    for (QAction* a : {KopierenButton, EinfuegenButton}) a->setToolTip(a->text());
    AusschneidenButton = button(QStyle::SP_DialogDiscardButton, "Ausschneiden");
    for (QAction* a : {KopierenButton, EinfuegenButton, AusschneidenButton}) a->setEnabled(false);
    connect(KopierenButton, &QAction::triggered, this, [this] { CopyClick(); });
    connect(EinfuegenButton, &QAction::triggered, this, [this] { PasteClick(false); });
    connect(AusschneidenButton, &QAction::triggered, this, [this] { CutClick(); });

    Toolbar4 = new QToolBar(U8("Elemente"), this);
    Toolbar4->setObjectName(QStringLiteral("Toolbar4"));
    // Toolbar4 must exist already, as the palette is created as its child.
    CreatePalette();

    ToolBar3 = new QToolBar(U8("Ansicht"), this);
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    ToolBar3->setFloatable(false);
    Debug1Image = new QLabel(ToolBar3);
    Debug1Image->setText(QStringLiteral("\u25CF"));
    Debug1Image->setStyleSheet(QStringLiteral("color: red"));
    Debug1Image->setToolTip(U8("Trace läuft"));
    // The action is kept because a widget in a QToolBar is shown and hidden through its action,
    // not through the widget; ShowDebugImage relies on this.
    Debug1Action = ToolBar3->addWidget(Debug1Image);
    ZoomComboBox = new QComboBox(ToolBar3);
    // The row number is used as index into ZoomLevels, so both must keep the same order. The grid
    // rows below stand in the same relation to GridSteps.
    ZoomComboBox->addItems({U8("25%"), U8("50%"), U8("75%"), U8("100%"), U8("200%")});
    RasterComboBox = new QComboBox(ToolBar3);
    RasterComboBox->addItems({U8("Raster aus"), U8("Raster 10 "), U8("Raster 15"), U8("Raster 20")});
    SichtbarCheckBox = new QCheckBox(U8("Raster sichtbar"), ToolBar3);
    ToolBar3->addWidget(ZoomComboBox);
    ToolBar3->addWidget(RasterComboBox);
    ToolBar3->addWidget(SichtbarCheckBox);
    // activated fires only for a choice by the user. Setting the index in FormCreate or from the
    // Ansicht menu therefore doesn't end up here a second time.
    connect(ZoomComboBox, &QComboBox::activated, this, [this](int i) { ZoomComboBoxChange(i); });
    connect(RasterComboBox, &QComboBox::activated, this, [this](int i) { RasterComboBoxChange(i); });
    connect(SichtbarCheckBox, &QCheckBox::clicked, this, [this] { SichtbarCheckBoxClick(); });

    // The order places the palette between the file and the view band. The custom policy replaces
    // the main window's own band menu with Leisten_menu.
    for (QToolBar* b : {Toolbar2, Toolbar4, ToolBar3}) {
        b->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(b, &QWidget::customContextMenuRequested, this,
                [this, b](const QPoint& at) { Leisten_menu->popup(b->mapToGlobal(at)); });
        addToolBar(Qt::TopToolBarArea, b);
    }
    // A band hidden or shown again changes the room the palette has beside it.
    for (QToolBar* b : {Toolbar2, ToolBar3}) connect(b, &QToolBar::visibilityChanged, this, [this] { FitPalette(); });
    // Called only now because FitPalette returns without effect until all three bands exist.
    FitPalette();
}

void TtxMainForm::CreatePalette() {
    PageControl1 = new QTabWidget(Toolbar4);
    std::array<QToolBar*, 7> pages{};
    // Tabs are added in index order, so a row's Tab value is both its page and its tab position.
    for (int t = 0; t < 7; ++t) {
        pages[t] = new QToolBar(PageControl1);
        pages[t]->setIconSize(QSize(24, 24));
        PageControl1->addTab(pages[t], U8(kTabs[t]));
        // The full name as hint remains readable when FitPalette has shortened the caption.
        PageControl1->setTabToolTip(t, U8(kTabs[t]));
    }
    PageControl1->tabBar()->setUsesScrollButtons(false);
    const tPictureSet& pictures = tPictureSet::Resources();
    // At most one button down, and all may be up.
    PaletteGroup = new QActionGroup(this);
    PaletteGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const tPaletteItem& p : kPalette) {
        // May be null for a type without an entry, hence the check before its picture is used. A
        // picture number of 0 means the type has none.
        const tElementTypeInfo* info = ElementTypeInfo(p.Type);
        QAction* a = pages[p.Tab]->addAction(U8(p.Hint));
        a->setToolTip(U8(p.Hint));
        a->setObjectName(QString::fromLatin1(p.Button));
        a->setCheckable(true);
        if (info && info->Picture.Resource != 0)
            a->setIcon(QIcon(QPixmap::fromImage(pictures.Picture(info->Picture.Resource))));
        else if (p.Type == kCommentType)
            a->setIcon(DrawnIcon(tDrawnIcon::Comment));  // a comment has no element picture
        a->setVisible(p.Visible);
        PaletteGroup->addAction(a);
        PaletteButtons[p.Type] = a;
        // Since all buttons may be up, a click on the pressed one releases it and arrives here
        // with down = false.
        connect(a, &QAction::triggered, this, [this, t = p.Type](bool down) { PaletteButtonClick(t, down); });
        if (p.Type == 40) ExchangeButton = a;
        if (p.Type == 41) NotesButton = a;
    }
    Toolbar4->addWidget(PageControl1);
}

// The palette as wide as its tabs need, so none hides behind the scroll arrows, as far as the
// window leaves room beside the other bands of its row.
void TtxMainForm::FitPalette() {
    // A resize can arrive before the tool bars are built, so missing parts simply end the call.
    if (!PageControl1 || !Toolbar2 || !ToolBar3 || !Toolbar4) return;
    QTabBar* tabs = PageControl1->tabBar();
    tabs->setElideMode(Qt::ElideNone);  // measure the full captions
    // Adds up the real tab widths with full captions; the elide mode must be reset first, or
    // captions shortened by an earlier call would be measured.
    int need = 0;
    for (int i = 0; i < tabs->count(); ++i) need += tabs->tabRect(i).width();
    need += PageControl1->style()->pixelMetric(QStyle::PM_TabBarBaseOverlap) + 8;
    // What the row leaves: the other bands as wide as they wish, the palette band's own handle
    // and margins, and a little space between bands.
    constexpr int kBandGap = 8;
    // The band's own part is its wish beside the palette as the band measures it: the palette's
    // wish held to the width it was fixed at. Not the band's width: the last band of a row
    // stretches to the row's end.
    const int inBand = std::clamp(PageControl1->sizeHint().width(), PageControl1->minimumWidth(),
                                  PageControl1->maximumWidth());
    // Example: the palette wishes 700 but was fixed at 500, and the band wishes 520. The clamp
    // gives 500, so the band's own part is 20; with the unclamped 700 it would come out as -180.
    // Before the first fixing the limits are wide open and the wish stays as it is.
    const int own = Toolbar4->sizeHint().width() - inBand;
    // Example: a window of 1200 with 20 for the band leaves 1200 - 20 - 8 = 1172. Neighbours
    // wishing 250 and 300 take 258 and 308 with their gaps, so 606 remain.
    int room = width() - own - kBandGap;
    for (QToolBar* b : {Toolbar2, ToolBar3})
        if (!b->isHidden() && !b->isFloating() && toolBarArea(b) == toolBarArea(Toolbar4))
            room -= b->sizeHint().width() + kBandGap;
    // With 606 of room, a need of 700 gives 606 and a need of 550 gives 550; with only 300 of room
    // the minimum of 430 wins. Fixing the width also sets minimumWidth, which the elide test below
    // reads back as the chosen width.
    PageControl1->setFixedWidth(std::max(kPaletteMinimum, std::min(need, room)));
    // Short of room every tab stays in sight, its caption shortened (the full one is its hint),
    // rather than some of them hiding behind scroll arrows.
    tabs->setElideMode(need > PageControl1->minimumWidth() ? Qt::ElideRight : Qt::ElideNone);
}

void TtxMainForm::resizeEvent(QResizeEvent* event) {
    // The base class goes first so that the main window has handled the new size before the
    // palette is fitted.
    QMainWindow::resizeEvent(event);
    FitPalette();
}

// Lines up the minimized windows from the lower left corner, row by row upwards, in the order they
// were created. With an area 500 wide and windows of 200 x 30, two fit side by side; the third
// would reach 600, so it starts a new row 30 higher.
void TtxMainForm::SymboleAnordnenClick() {
    const int areaWidth = MDIArea->viewport()->width();
    int x = 0, bottom = MDIArea->viewport()->height(), rowHeight = 0;
    for (QMdiSubWindow* w : MDIArea->subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized()) continue;
        const QSize size = w->size();
        // The test for x > 0 lets a window wider than the whole area stay in the row it begins,
        // instead of leaving an empty row below it.
        if (x > 0 && x + size.width() > areaWidth) {
            x = 0;
            bottom -= rowHeight;
            rowHeight = 0;
        }
        // Windows of different height stand on a common lower edge; the tallest one sets the
        // distance to the next row.
        w->move(x, bottom - size.height());
        x += size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
}

void TtxMainForm::ZoomComboBoxChange(int item) {
    // Without an active window, or with an index outside ZoomLevels such as the -1 of a combo box
    // without a selection, nothing happens.
    if (TMDIChild* c = ActiveChild(); c && item >= 0 && item < int(std::size(ZoomLevels))) ApplyZoom(*c, ZoomLevels[item]);
}

void TtxMainForm::RasterComboBoxChange(int item) {
    if (TMDIChild* c = ActiveChild(); c && item >= 0 && item < static_cast<int>(std::size(GridSteps)))
        ApplyGrid(*c, GridSteps[item]);
}

void TtxMainForm::SichtbarCheckBoxClick() {
    // The menu tick follows the box even when no window is open; only the grid itself needs an
    // active one.
    SichtbarItem->setChecked(SichtbarCheckBox->isChecked());
    if (TMDIChild* c = ActiveChild()) {
        c->SetGridVisible(SichtbarCheckBox->isChecked());
        // Gives the keyboard back to the diagram window, as the click may have left it on the
        // check box.
        c->setFocus();
    }
}

// The fixed items, then one item per open window.
void TtxMainForm::UpdateWindowMenu() {
    // Works on a copy of the list, since removing actions changes the menu's own. Everything from
    // index 3 on stems from the previous opening, including the separator; it is taken out at once
    // and freed later by the event loop.
    const QList<QAction*> items = FensterMenu->actions();
    for (int i = 3; i < items.size(); ++i) {
        FensterMenu->removeAction(items[i]);
        items[i]->deleteLater();
    }
    const auto windows = MDIArea->subWindowList(QMdiArea::CreationOrder);
    if (!windows.isEmpty()) FensterMenu->addSeparator();
    int n = 0;
    for (QMdiSubWindow* w : windows) {
        // The number is filled in first and the title last, so a "%1" within a title is not
        // replaced. Windows count from 1, giving "&1", "&2" and so on; from the tenth on, the
        // access key is the first digit again.
        QAction* a = FensterMenu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == MDIArea->activeSubWindow());
        // The entry holds a plain pointer to its window. The rebuild at each opening drops the
        // entries of windows closed in the meantime.
        connect(a, &QAction::triggered, this, [this, w] { MDIArea->setActiveSubWindow(w); });
    }
}

// Switches the action returned by addWidget, so the tool bar also closes the gap when the mark is
// off.
void TtxMainForm::ShowDebugImage(bool on) { Debug1Action->setVisible(on); }

void TtxMainForm::UpdateLeistenItems() {
    QToolBar* bands[3] = {Toolbar2, ToolBar3, Toolbar4};
    // The actions may still be null while the menus are being built. isHidden is used because it
    // tells whether the band itself was switched off; isVisible would also be false while the main
    // window isn't shown. Setting the tick doesn't emit triggered, so no band is switched by this.
    for (int i = 0; i < 3; ++i)
        for (QAction* a : {LeistenItems[i], LeistenPopupItems[i]})
            if (a) a->setChecked(!bands[i]->isHidden());
}

}  // namespace tavrix::designer
