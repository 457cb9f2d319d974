#pragma once
// Hand-built SFF documents for the fax tests: pages from bitmaps (one byte per pixel, 0 white),
// coded as SFF line records, white-line records for blank rows, with the document and page
// headers filled in. What is built is checked by independent readers (libtiff, sfftobmp).
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "capi/FaxLineCodec.h"

namespace sfftest {

using Bitmap = std::vector<std::vector<uint8_t>>;  // rows of pixels

struct Page {
    uint16_t width = 1728;
    bool fine = false;
    Bitmap rows;
};

inline uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}

// A page whose rows show bars that move from row to row, with blank bands between them.
inline Page patternPage(uint16_t width, bool fine, int rows, int seed) {
    Page p{width, fine, {}};
    for (int y = 0; y < rows; ++y) {
        std::vector<uint8_t> row(width, 0);
        if ((y / 4 + seed) % 3 != 0) {
            for (int x = (y * 13 + seed * 7) % 97; x < width; x += 97 + seed)
                for (int k = 0; k < 20 + (y % 9) && x + k < width; ++k) row[size_t(x + k)] = 1;
        }
        p.rows.push_back(std::move(row));
    }
    return p;
}

// Bytes of one coded line in SFF bit order.
inline std::vector<uint8_t> codedLine(const std::vector<uint8_t>& row) {
    std::vector<uint8_t> out(4096);
    const int n = zelo32::EncodeFaxLine(row, out);
    out.resize(size_t(n > 0 ? n : 0));
    for (auto& b : out) b = reversed(b);
    return out;
}

inline void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline void pageHeader(std::vector<uint8_t>& b, const Page& p) {
    b.push_back(254);
    b.push_back(16);
    b.push_back(p.fine ? 1 : 0);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    put16(b, p.width);
    put16(b, uint16_t(p.rows.size()));
    put32(b, 0);
    put32(b, 0);
}

inline void lineRecord(std::vector<uint8_t>& b, const std::vector<uint8_t>& coded) {
    if (coded.size() <= 216) {
        b.push_back(uint8_t(coded.size()));
    } else {
        b.push_back(0);
        put16(b, uint16_t(coded.size()));
    }
    b.insert(b.end(), coded.begin(), coded.end());
}

inline void pageRecords(std::vector<uint8_t>& b, const Page& p) {
    size_t white = 0;
    auto flush = [&] {
        while (white > 0) {
            const size_t n = std::min<size_t>(white, 37);
            b.push_back(uint8_t(216 + n));
            white -= n;
        }
    };
    for (const auto& row : p.rows) {
        bool blank = true;
        for (uint8_t px : row) blank = blank && px == 0;
        if (blank) {
            ++white;
            continue;
        }
        flush();
        lineRecord(b, codedLine(row));
    }
    flush();
}

inline std::vector<uint8_t> documentHeader(uint16_t pages) {
    std::vector<uint8_t> b = {'S', 'f', 'f', 'f', 1, 0, 0, 0};
    put16(b, pages);
    put16(b, 20);
    put32(b, 0);
    put32(b, 0);
    return b;
}

inline std::vector<uint8_t> buildSff(const std::vector<Page>& pages, bool endMarker = true) {
    std::vector<uint8_t> b = documentHeader(uint16_t(pages.size()));
    for (const Page& p : pages) {
        pageHeader(b, p);
        pageRecords(b, p);
    }
    if (endMarker) {
        b.push_back(254);
        b.push_back(0);
    }
    return b;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PBM file (P4, as sfftobmp writes it) as rows of pixels; empty when it is not one.
inline Bitmap readPbm(const std::string& path) {
    std::vector<uint8_t> f = readFile(path);
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < f.size()) {
            if (f[pos] == '#') {
                while (pos < f.size() && f[pos] != '\n') ++pos;
            } else if (std::isspace(f[pos])) {
                if (!t.empty()) break;
                ++pos;
            } else {
                t += char(f[pos++]);
            }
        }
        return t;
    };
    if (token() != "P4") return {};
    const int w = std::stoi(token()), h = std::stoi(token());
    ++pos;  // one whitespace byte
    const size_t stride = size_t((w + 7) / 8);
    Bitmap bm;
    for (int y = 0; y < h && pos + stride <= f.size(); ++y, pos += stride) {
        std::vector<uint8_t> row(static_cast<size_t>(w), 0);
        for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = (f[pos + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
        bm.push_back(std::move(row));
    }
    return bm;
}

}  // namespace sfftest
