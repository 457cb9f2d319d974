#pragma once
// The lines of a library trace file without their stamp ("(ticks)[handle]:") and line end.
#include <fstream>
#include <string>
#include <vector>

namespace zelo32test {

inline std::vector<std::string> TraceLines(const std::string& file) {
    std::ifstream f(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        const auto colon = l.find("]:");
        lines.push_back(colon == std::string::npos ? l : l.substr(colon + 2));
    }
    return lines;
}

}  // namespace zelo32test
