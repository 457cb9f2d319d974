#pragma once
// A project file of any size for paint tests and the designer benchmark: elements of the
// usual kinds on a grid 160 units apart, every one reached and every output linked. Besides
// the next element, outputs lead one row down, one row up (routed around the target) and
// diagonally onwards, and each row's last element links to the next row's first, so lines
// cross everywhere.
#include <algorithm>
#include <cmath>
#include <string>

namespace tavrix::designer::test {

inline constexpr int GeneratedPitch = 160;

// Columns of the grid: about 4 : 3 unless given.
inline int GeneratedColumns(int Count) {
    return std::max(2, static_cast<int>(std::lround(std::sqrt(Count * 4.0 / 3.0))));
}

// Windows-1252 text of project Name with Count elements (at least 4): element 1 the start,
// element 2 the hang-up entry, the last one "Ruf beenden", the others cycling through play,
// DTMF menu, digit string, comparison, assignment, read-out, recording, support point and
// dialling.
inline std::string GeneratedProject(const std::string& Name, int Count, int Columns = 0) {
    Count = std::max(Count, 4);
    const int cols = Columns > 0 ? Columns : GeneratedColumns(Count);
    const int rows = (Count + cols - 1) / cols;
    const auto link = [Count](int i) { return std::to_string(std::clamp(i, 1, Count)); };
    std::string s = "voice_version='III/338'\r\nproject '" + Name + "'\r\n\r\n";
    s += "width=" + std::to_string(cols * GeneratedPitch + 200) + "\r\n";
    s += "height=" + std::to_string(rows * GeneratedPitch + 200) + "\r\n";
    static const char* const kinds[] = {"waveout_type", "dtmf_type",   "string_type",
                                        "compare_type", "assignment_type", "read_type",
                                        "wavein_type",  "hold_type",   "connect_type"};
    for (int i = 1; i <= Count; ++i) {
        const int n = i - 1;
        const int kind = (i - 3) % 9;
        const char* type = i == 1   ? "start_type"
                           : i == 2 ? "disconn_type"
                           : i == Count ? "disconnect_type"
                                        : kinds[kind];
        s += "\r\nelement " + std::to_string(i) + " of " + type + "\r\n";
        if (std::string(type) != "hold_type") s += "  name='Element " + std::to_string(i) + "'\r\n";
        s += "  xpos=" + std::to_string(40 + n % cols * GeneratedPitch) + "\r\n";
        s += "  ypos=" + std::to_string(40 + n / cols * GeneratedPitch) + "\r\n";
        if (i == Count) {
            s += "end\r\n";
            continue;
        }
        s += "  goto " + link(i == 1 ? 3 : i == 2 ? Count : i + 1) + "\r\n";
        if (i > 2) switch (kind) {
                case 0:
                    s += "  errorgoto " + link(i + cols + 1) + "\r\n  speech='hallo' 0\r\n";
                    break;
                case 1:
                    s += "  speech='menu' 0\r\n  on 1 goto " + link(i + 2) + "\r\n  on 2 goto " + link(i + cols) +
                         "\r\n  on # goto " + link(i - cols >= 3 ? i - cols : Count) + "\r\n  end_out\r\n";
                    break;
                case 2:
                    s += "  speech='pin' 0\r\n";
                    break;
                case 3:
                    s += "  expression='PIN = 1234'\r\n  if expression then " + link(i - cols >= 2 ? i - cols + 1 : Count) + "\r\n";
                    break;
                default:
                    break;
            }
        s += "end\r\n";
    }
    s += "\r\nend_project\r\n\r\n";
    return s;
}

}  // namespace tavrix::designer::test
