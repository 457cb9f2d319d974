/*
 * Keeps the places of tool-bar bands in the machine-wide registry and applies them to a main
 * window. RestoreToolBars has to run first: it remembers the bands, floats some and docks the
 * others in rows. SaveToolBars stores places only after such a restore, and only once for each. A
 * band is known by its index in the list alone, so the order of the list must stay the same from
 * run to run.
 */
#include "ControlBarPos.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <algorithm>
#include <string>

#include "tavrix/platform/Registry.h"
#include "txReg.h"

namespace tavrix::designer {

using platform::RegRoot;
using runtime::TRegExt;

namespace {

constexpr const char* kBase = "SOFTWARE\\Morvane\\TavrixSDK\\";
// Dividing a stored top by this gives the row: 0 to 26 is row 0, 27 to 53 is row 1.
constexpr int kRowSize = 27;  // height of one row of bands

std::string BandKey(int n) { return "ControlBarPos\\" + std::to_string(n); }

// A missing value reads as 0, and only the low 16 bits of a stored number are kept.
uint16_t U16(const TRegExt& reg, const std::string& key, const char* name) {
    return static_cast<uint16_t>(reg.ReadInt(key, name, 0));
}

// Stored positions are unsigned; a band that floated left of or above the screen comes back
// as a large number. Read it as the signed value it was, then keep the band on a screen.
QRect OnScreen(const tBandPos& pos) {
    // For example, 65532 becomes -4. Width and height are at least 1, so a band without a stored
    // size still gives a valid rectangle.
    QRect r(static_cast<int16_t>(pos.Left), static_cast<int16_t>(pos.Top), std::max<int>(pos.Width, 1),
            std::max<int>(pos.Height, 1));
    // The top left corner picks the screen. If it lies on none, the primary screen is used, and
    // without any screen the rectangle stays as it is.
    const QScreen* screen = QGuiApplication::screenAt(r.topLeft());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return r;
    const QRect avail = screen->availableGeometry();
    // The size is limited before the position: with a band wider than the screen, the upper bound
    // of the clamp below would fall under the lower one, which std::clamp does not allow.
    r.setWidth(std::min(r.width(), avail.width()));
    r.setHeight(std::min(r.height(), avail.height()));
    // QRect::right() is left + width - 1, hence the + 1. On a screen from 0 to 1919, a band 120
    // wide gets at most 1800 and ends at 1919.
    r.moveLeft(std::clamp(r.left(), avail.left(), avail.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), avail.top(), avail.bottom() - r.height() + 1));
    return r;
}

}  // namespace

bool BandPositionsStored() {
    return platform::Registry::instance().keyExists(RegRoot::LocalMachine, std::string(kBase) + "ControlBarPos");
}

tBandPos ReadBandPos(int n) {
    const TRegExt reg(RegRoot::LocalMachine, kBase);
    const std::string key = BandKey(n);
    tBandPos p;
    p.Left = U16(reg, key, "left");
    p.Top = U16(reg, key, "top");
    p.Width = U16(reg, key, "width");
    p.Height = U16(reg, key, "height");
    p.Floating = reg.ReadBool(key, "floating", false);
    p.Visible = reg.ReadBool(key, "visible", true);
    return p;
}

bool WriteBandPos(int n, const tBandPos& p) {
    const TRegExt reg(RegRoot::LocalMachine, kBase);
    const std::string key = BandKey(n);
    // Stops at the first value refused; those written before it stay in the store.
    return reg.WriteInt(key, "left", p.Left) && reg.WriteInt(key, "top", p.Top) && reg.WriteInt(key, "width", p.Width) &&
           reg.WriteInt(key, "height", p.Height) && reg.WriteBool(key, "floating", p.Floating) &&
           reg.WriteBool(key, "visible", p.Visible);
}

void tControlBar::Float(QToolBar& band, const tBandPos& pos) {
    // What the tool bar does itself when dragged off the main window.
    band.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    // Changing the window flags hides a widget, so visibility is set last.
    band.setGeometry(OnScreen(pos));
    band.setVisible(pos.Visible);
}

void tControlBar::Dock(const std::vector<std::pair<QToolBar*, tBandPos>>& docked) {
    // Rows from the stored tops, bands within a row from left to right.
    auto ordered = docked;
    // Sorting by row number lets tops of 3 and 25 share row 0, where only the left edge counts.
    // Bands equal in both keep their list order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        const int ra = a.second.Top / kRowSize, rb = b.second.Top / kRowSize;
        return ra != rb ? ra < rb : a.second.Left < b.second.Left;
    });
    int row = -1;
    // All bands leave the window before the first is added again, so the order of adding alone
    // decides the layout. Removal hides a band, which is why each is shown or hidden anew below.
    for (const auto& [band, pos] : ordered) window_.removeToolBar(band);
    for (const auto& [band, pos] : ordered) {
        const int r = pos.Top / kRowSize;
        // No break goes before the first band. Empty rows vanish: bands in rows 0 and 3 end up in
        // adjacent rows.
        if (row >= 0 && r != row) window_.addToolBarBreak(Qt::TopToolBarArea);
        row = r;
        window_.addToolBar(Qt::TopToolBarArea, band);
        band->setVisible(pos.Visible);
    }
}

void tControlBar::RestoreToolBars() {
    // Set even when nothing is stored yet, so that the first run can save its places.
    remembered_ = bands_;
    restored_ = true;
    if (bands_.empty() || !BandPositionsStored()) return;
    std::vector<std::pair<QToolBar*, tBandPos>> docked;
    for (size_t n = 0; n < bands_.size(); ++n) {
        const tBandPos pos = ReadBandPos(static_cast<int>(n));
        if (pos.Floating)
            Float(*bands_[n], pos);
        else
            docked.emplace_back(bands_[n], pos);
    }
    Dock(docked);
}

bool tControlBar::SaveToolBars() {
    if (!restored_ || remembered_.empty()) return true;
    bool ok = true;
    for (size_t n = 0; n < remembered_.size() && ok; ++n) {
        const QToolBar& band = *remembered_[n];
        tBandPos p;
        p.Floating = band.isFloating();
        const QRect g = band.geometry();
        QPoint at = g.topLeft();
        // Docked bands: their place in the bar below the menu.
        if (!p.Floating) at -= QPoint(0, window_.menuBar()->height());
        // A negative coordinate wraps, -4 to 65532, and OnScreen turns it back.
        p.Left = static_cast<uint16_t>(at.x());
        p.Top = static_cast<uint16_t>(at.y());
        p.Width = static_cast<uint16_t>(g.width());
        p.Height = static_cast<uint16_t>(g.height());
        // A docked band is not visible while its main window is hidden, so for it only the band's
        // own hidden state counts.
        p.Visible = p.Floating ? band.isVisible() : !band.isHidden();
        ok = WriteBandPos(static_cast<int>(n), p);
    }
    // Forgotten even after a failed write: another save does nothing until the places are restored
    // again.
    remembered_.clear();
    restored_ = false;
    return ok;
}

}  // namespace tavrix::designer
