#pragma once
// The main window's tool-bar bands keep their place across runs: position, size, floating and
// visible flags per band under HKEY_LOCAL_MACHINE "SOFTWARE\Morvane\TavrixSDK\ControlBarPos\<n>".
#include <cstdint>
#include <vector>

class QMainWindow;
class QToolBar;

namespace tavrix::designer {

// One band as stored; positions are unsigned 16-bit numbers.
struct tBandPos {
    uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool Floating = false;
    bool Visible = true;
};
bool BandPositionsStored();          // the key "ControlBarPos" exists
tBandPos ReadBandPos(int n);         // missing values give the defaults
bool WriteBandPos(int n, const tBandPos& pos);  // false when the key could not be written

// The bands of one main window, numbered in the order given.
class tControlBar {
public:
    tControlBar(QMainWindow& window, std::vector<QToolBar*> bands) : window_(window), bands_(std::move(bands)) {}
    // Applies the stored places; marks the bands as restored.
    void RestoreToolBars();
    // Stores the places when they were restored; false when the store refused them.
    bool SaveToolBars();
    bool Restored() const { return restored_; }

private:
    void Float(QToolBar& band, const tBandPos& pos);
    void Dock(const std::vector<std::pair<QToolBar*, tBandPos>>& docked);
    QMainWindow& window_;
    std::vector<QToolBar*> bands_;
    std::vector<QToolBar*> remembered_;
    bool restored_ = false;
};

}  // namespace tavrix::designer
