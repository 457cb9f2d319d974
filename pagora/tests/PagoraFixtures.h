#pragma once
// SFF fixtures for the viewer's tests, written with the tests' own coder.
#include <string>
#include <vector>

#include "sff_test_builder.h"

namespace tavrix::pagora::test {

using sfftest::Row;

// A page of the given rows (true = white).
inline sfftest::Page PageOf(const std::vector<Row>& rows, uint8_t vres = 1) {
    sfftest::Page p;
    p.vres = vres;
    p.width = static_cast<uint16_t>(rows.empty() ? 1728 : rows.front().size());
    for (const Row& r : rows) p.records.push_back(sfftest::Coded(sfftest::Code(r)));
    return p;
}

// rows x 1728 white, with a black block of 8 x 4 pixels in the top-left corner.
inline std::vector<Row> MarkedRows(int rows) {
    std::vector<Row> out(static_cast<size_t>(rows), Row(1728, true));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) out[static_cast<size_t>(y)][static_cast<size_t>(x)] = false;
    return out;
}

inline std::string WriteSff(const std::string& path, const std::vector<sfftest::Page>& pages, bool end = true) {
    sfftest::Write(path, sfftest::Document(pages, end));
    return path;
}

}  // namespace tavrix::pagora::test
