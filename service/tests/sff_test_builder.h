/*
 * Builds a fax file in memory in layers. Code or CodeRuns turns pixels or run lengths into a bit
 * stream through Bits, Coded frames that stream as a record, a Page collects records, and Document
 * joins the pages and links their headers by file offsets. WhiteLines, BadLine and UserInfo return
 * finished records without coded pixels, which go into a Page as they are. Nothing compares the
 * runs of a line with the page width, so the caller decides whether a line fits.
 */
#pragma once
// A small writer of SFF fax files for tests, with its own modified-Huffman code table typed
// from ITU-T T.4 (tables 2/T.4 and 3/T.4), so the decoder is checked against an independent
// coder. Rows are pixel vectors (true = white).
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace sfftest {

using Row = std::vector<bool>;

// Codes as bit strings, index = run for 0..63, then make-up 64..1728 (step 64).
inline const char* const kWhiteTerm[64] = {
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111", "10011", "10100",
    "00111", "01000", "001000", "000011", "110100", "110101", "101010", "101011", "0100111",
    "0001100", "0001000", "0010111", "0000011", "0000100", "0101000", "0101011", "0010011",
    "0100100", "0011000", "00000010", "00000011", "00011010", "00011011", "00010010",
    "00010011", "00010100", "00010101", "00010110", "00010111", "00101000", "00101001",
    "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101",
    "01011000", "01011001", "01011010", "01011011", "01001010", "01001011", "00110010",
    "00110011", "00110100"};
inline const char* const kWhiteMakeUp[27] = {
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101",
    "01101000", "01100111", "011001100", "011001101", "011010010", "011010011", "011010100",
    "011010101", "011010110", "011010111", "011011000", "011011001", "011011010", "011011011",
    "010011000", "010011001", "010011010", "011000", "010011011"};
inline const char* const kBlackTerm[64] = {
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011", "000101", "000100",
    "0000100", "0000101", "0000111", "00000100", "00000111", "000011000", "0000010111",
    "0000011000", "0000001000", "00001100111", "00001101000", "00001101100", "00000110111",
    "00000101000", "00000010111", "00000011000", "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010",
    "000001101011", "000011010010", "000011010011", "000011010100", "000011010101",
    "000011010110", "000011010111", "000001101100", "000001101101", "000011011010",
    "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100",
    "000000110111", "000000111000", "000000100111", "000000101000", "000001011000",
    "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};
inline const char* const kBlackMakeUp[27] = {
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011",
    "000000110100", "000000110101", "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};
// 1792..2560, shared by both colours.
inline const char* const kExtMakeUp[13] = {
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};
inline const char* const kEol = "000000000001";

// A bit stream, packed least significant bit first as SFF stores it.
struct Bits {
    // Holds (n + 7) / 8 bytes after each put; the unused high bits of the last byte stay 0.
    std::vector<uint8_t> bytes;
    size_t n = 0;
    // The first code bit lands in the lowest free bit, and codes follow each other without
    // padding: "0111" on an empty stream gives the byte 0x0E.
    void put(const char* code) {
        for (const char* c = code; *c; ++c) {
            if (n % 8 == 0) bytes.push_back(0);
            if (*c == '1') bytes.back() |= static_cast<uint8_t>(1u << (n % 8));
            ++n;
        }
    }
    // Splits a run into make-up codes for multiples of 64 and one terminating code for the rest; r
    // must not be negative. A run of 3000 is coded as 2560, then 384, then 56.
    void run(bool white, int r) {
        while (r >= 64) {
            const int m = r > 2560 ? 2560 : r - r % 64;
            // The shared table begins at 1792 = 28 * 64 and the colour tables at 64, hence the two
            // offsets: 2560 takes entry 12 of the shared one, 384 entry 5 of its colour's.
            put(m > 1728 ? kExtMakeUp[m / 64 - 28] : (white ? kWhiteMakeUp : kBlackMakeUp)[m / 64 - 1]);
            r -= m;
        }
        // Written even when nothing is left, because a make-up code does not finish a run: 64
        // white pixels become "11011" and then "00110101".
        put((white ? kWhiteTerm : kBlackTerm)[r]);
    }
};

// Codes a row (an optional end-of-line code first).
inline std::vector<uint8_t> Code(const Row& row, bool eol = false) {
    Bits b;
    // The twelve bits are not padded to a byte, so the first run starts in the middle of the
    // second byte.
    if (eol) b.put(kEol);
    // A coded line begins with white. If the first pixel is black, the first pass finds e == x and
    // writes a white run of 0; later passes start on a pixel of their own colour and so always
    // advance.
    bool white = true;
    size_t x = 0;
    while (x < row.size()) {
        size_t e = x;
        while (e < row.size() && row[e] == white) ++e;
        b.run(white, static_cast<int>(e - x));
        x = e;
        white = !white;
    }
    if (!row.empty() && !row.back()) {
        // the row ended in black: nothing more to code
    }
    return b.bytes;
}

// Codes raw runs (white first) without looking at a width: for lines that are wrong on purpose.
inline std::vector<uint8_t> CodeRuns(const std::vector<int>& runs) {
    Bits b;
    bool white = true;
    // To start in black the list needs a leading 0: {0, 5, 1723} is 5 black and 1723 white pixels,
    // 1728 in all.
    for (int r : runs) {
        b.run(white, r);
        white = !white;
    }
    return b.bytes;
}

// The resolution and width are only copied into the page header; they do not affect the records.
struct Page {
    uint8_t vres = 1;
    uint16_t width = 1728;
    std::vector<std::vector<uint8_t>> records;  // raw records, already framed
};

// Lengths 1 to 216 fit in the leading byte. Others get a 0 byte and a 16-bit length, low byte
// first: 300 bytes start with 0, 0x2C, 0x01. An empty line also takes this form, as a lone 0 would
// announce a long length.
inline std::vector<uint8_t> Coded(const std::vector<uint8_t>& line) {
    std::vector<uint8_t> r;
    if (!line.empty() && line.size() <= 216) {
        r.push_back(static_cast<uint8_t>(line.size()));
    } else {
        r = {0, static_cast<uint8_t>(line.size() & 0xFF), static_cast<uint8_t>(line.size() >> 8)};
    }
    r.insert(r.end(), line.begin(), line.end());
    return r;
}
// One byte stands for n blank lines. n must be 1 to 37, giving 217 to 253: 216 is still a length
// for Coded, and 254 opens a page header.
inline std::vector<uint8_t> WhiteLines(int n) { return {static_cast<uint8_t>(216 + n)}; }
inline std::vector<uint8_t> BadLine() { return {255, 0}; }
// The second byte is the count of filler bytes that follow. Pass at least 1, since n = 0 gives the
// same two bytes as BadLine.
inline std::vector<uint8_t> UserInfo(uint8_t n) {
    std::vector<uint8_t> r{255, n};
    r.resize(2 + n, 0xA5);
    return r;
}

// Stores the low byte first and overwrites in place, so f must already reach at + 2 bytes.
inline void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    Put16(f, at, v & 0xFFFF);
    Put16(f, at + 2, v >> 16);
}

// A whole document; finalHeader false leaves out the end-of-document header.
inline std::vector<uint8_t> Document(const std::vector<Page>& pages, bool finalHeader = true) {
    std::vector<uint8_t> f(20, 0);
    f[0] = 'S'; f[1] = 'f'; f[2] = 'f'; f[3] = 'f';
    f[4] = 1;
    Put16(f, 8, static_cast<uint32_t>(pages.size()));
    Put16(f, 10, 20);
    size_t prev = 0;
    std::vector<size_t> starts;
    for (const Page& p : pages) {
        const size_t at = f.size();
        starts.push_back(at);
        std::vector<uint8_t> h(18, 0);
        h[0] = 254;
        // Counts the bytes after this one: 2 + 16 make the 18 of the header.
        h[1] = 16;
        h[2] = p.vres;
        Put16(h, 6, p.width);
        Put16(h, 8, static_cast<uint32_t>(p.records.size()));
        // 0 means no page before this one; it cannot be a real offset, as the first page starts at
        // 20.
        Put32(h, 10, static_cast<uint32_t>(prev == 0 ? 0 : prev));
        // The next page's offset is not known yet. The 1 is replaced when another page follows and
        // remains in the last page.
        Put32(h, 14, 1);
        f.insert(f.end(), h.begin(), h.end());
        for (const auto& r : p.records) f.insert(f.end(), r.begin(), r.end());
        // With 100 bytes of records on page one, page two starts at 20 + 18 + 100 = 138, and that
        // number goes to offset 34.
        if (prev) Put32(f, prev + 14, static_cast<uint32_t>(at));
        prev = at;
    }
    if (!pages.empty()) Put32(f, 12, static_cast<uint32_t>(starts.back()));
    if (finalHeader) {
        f.push_back(254);
        f.push_back(0);
    }
    // Must come after the closing header, so that the stored size includes its two bytes.
    Put32(f, 16, static_cast<uint32_t>(f.size()));
    return f;
}

inline void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A row of the given width with deterministic black strokes depending on seed.
inline Row Pattern(int width, int seed) {
    Row r(static_cast<size_t>(width), true);
    for (int x = 0; x < width; ++x) {
        // Neighbouring columns differ by 7 modulo 97, so this part gives thin strokes that repeat
        // every 97 columns.
        const int k = (x * 7 + seed * 13) % 97;
        // The second test adds black bars 40 columns wide, one in every nine: seed 0 blackens
        // columns 0 to 39, so that row starts in black, and 360 to 399.
        if (k < 11 + seed % 5 || (x / 40 + seed) % 9 == 0) r[static_cast<size_t>(x)] = false;
    }
    return r;
}

}  // namespace sfftest
