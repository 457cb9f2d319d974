/*
 * Turns a row of one-byte pixels into alternating white and black run codes and back, keeping
 * nothing between lines. Encoding cuts the row into runs, WriteRun picks the codes for each and
 * BitWriter packs them into the caller's buffer. Decoding looks at 13 bits at a time, finds the
 * code's index in the table of the current colour and takes its length from the lists the encoder
 * also uses, so a change to a list alters both directions. The decoding tables are the shared
 * state: they are filled once, before the first lookup, and only read after that.
 */
#include "capi/FaxLineCodec.h"

#include <climits>
#include <mutex>
#include <string_view>

namespace zelo32 {
namespace {

// Codes are written as their bit strings, as the ITU-T T.4 tables print them.
constexpr FaxCode C(std::string_view bits) {
    // Leading zeros vanish from the value, so the length must travel with it: "0111" gives code 7
    // with 4 bits, while "00000111" would give 7 with 8 bits.
    std::uint16_t v = 0;
    for (char b : bits) v = static_cast<std::uint16_t>((v << 1) | (b == '1'));
    return {v, static_cast<std::uint8_t>(bits.size())};
}

constexpr FaxCode kExtendedMakeUp[13] = {
    C("00000001000"),  C("00000001100"),  C("00000001101"),  C("000000010010"),
    C("000000010011"), C("000000010100"), C("000000010101"), C("000000010110"),
    C("000000010111"), C("000000011100"), C("000000011101"), C("000000011110"),
    C("000000011111")};

// Joins a colour's own 91 codes (64 terminating, 27 make-up) with the shared ones. Position is
// meaning here: a code moved in a list stands for another run length. A list that is one entry
// short still compiles and leaves a code of length 0, which Fill would spread over the whole
// table.
constexpr std::array<FaxCode, kFaxCodes> WithExtended(std::array<FaxCode, 91> own) {
    std::array<FaxCode, kFaxCodes> all{};
    for (std::size_t i = 0; i < own.size(); ++i) all[i] = own[i];
    for (std::size_t i = 0; i < 13; ++i) all[91 + i] = kExtendedMakeUp[i];
    return all;
}

}  // namespace

const std::array<FaxCode, kFaxCodes> kFaxWhiteCodes = WithExtended({
    // Terminating 0..63.
    C("00110101"), C("000111"), C("0111"), C("1000"), C("1011"), C("1100"), C("1110"),
    C("1111"), C("10011"), C("10100"), C("00111"), C("01000"), C("001000"), C("000011"),
    C("110100"), C("110101"), C("101010"), C("101011"), C("0100111"), C("0001100"),
    C("0001000"), C("0010111"), C("0000011"), C("0000100"), C("0101000"), C("0101011"),
    C("0010011"), C("0100100"), C("0011000"), C("00000010"), C("00000011"), C("00011010"),
    C("00011011"), C("00010010"), C("00010011"), C("00010100"), C("00010101"), C("00010110"),
    C("00010111"), C("00101000"), C("00101001"), C("00101010"), C("00101011"), C("00101100"),
    C("00101101"), C("00000100"), C("00000101"), C("00001010"), C("00001011"), C("01010010"),
    C("01010011"), C("01010100"), C("01010101"), C("00100100"), C("00100101"), C("01011000"),
    C("01011001"), C("01011010"), C("01011011"), C("01001010"), C("01001011"), C("00110010"),
    C("00110011"), C("00110100"),
    // Make-up 64..1728.
    C("11011"), C("10010"), C("010111"), C("0110111"), C("00110110"), C("00110111"),
    C("01100100"), C("01100101"), C("01101000"), C("01100111"), C("011001100"), C("011001101"),
    C("011010010"), C("011010011"), C("011010100"), C("011010101"), C("011010110"),
    C("011010111"), C("011011000"), C("011011001"), C("011011010"), C("011011011"),
    C("010011000"), C("010011001"), C("010011010"), C("011000"), C("010011011"),
});

const std::array<FaxCode, kFaxCodes> kFaxBlackCodes = WithExtended({
    // Terminating 0..63.
    C("0000110111"), C("010"), C("11"), C("10"), C("011"), C("0011"), C("0010"), C("00011"),
    C("000101"), C("000100"), C("0000100"), C("0000101"), C("0000111"), C("00000100"),
    C("00000111"), C("000011000"), C("0000010111"), C("0000011000"), C("0000001000"),
    C("00001100111"), C("00001101000"), C("00001101100"), C("00000110111"), C("00000101000"),
    C("00000010111"), C("00000011000"), C("000011001010"), C("000011001011"), C("000011001100"),
    C("000011001101"), C("000001101000"), C("000001101001"), C("000001101010"),
    C("000001101011"), C("000011010010"), C("000011010011"), C("000011010100"),
    C("000011010101"), C("000011010110"), C("000011010111"), C("000001101100"),
    C("000001101101"), C("000011011010"), C("000011011011"), C("000001010100"),
    C("000001010101"), C("000001010110"), C("000001010111"), C("000001100100"),
    C("000001100101"), C("000001010010"), C("000001010011"), C("000000100100"),
    C("000000110111"), C("000000111000"), C("000000100111"), C("000000101000"),
    C("000001011000"), C("000001011001"), C("000000101011"), C("000000101100"),
    C("000001011010"), C("000001100110"), C("000001100111"),
    // Make-up 64..1728.
    C("0000001111"), C("000011001000"), C("000011001001"), C("000001011011"), C("000000110011"),
    C("000000110100"), C("000000110101"), C("0000001101100"), C("0000001101101"),
    C("0000001001010"), C("0000001001011"), C("0000001001100"), C("0000001001101"),
    C("0000001110010"), C("0000001110011"), C("0000001110100"), C("0000001110101"),
    C("0000001110110"), C("0000001110111"), C("0000001010010"), C("0000001010011"),
    C("0000001010100"), C("0000001010101"), C("0000001011010"), C("0000001011011"),
    C("0000001100100"), C("0000001100101"),
});

namespace {

FaxDecodeTables g_tables;
// Concurrent first callers wait here until both tables are filled, so no decoder sees a half-built
// one.
std::once_flag g_tablesOnce;

void Fill(std::array<std::uint8_t, kFaxDecodeEntries>& table,
          const std::array<FaxCode, kFaxCodes>& codes) {
    // Indices end at 103, so 255 cannot be mistaken for a code.
    table.fill(255);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Each code owns every 13-bit window that begins with it. White run 2 is "0111", so shift
        // is 9 and entries 3584 to 4095 all get index 2. No code is the start of another in its
        // colour, so these ranges do not overlap.
        const unsigned shift = 13 - codes[i].bits;
        const unsigned first = static_cast<unsigned>(codes[i].code) << shift;
        for (unsigned k = 0; k < (1u << shift); ++k) table[first + k] = static_cast<std::uint8_t>(i);
    }
}

// MSB-first bit writer into a bounded buffer; whole bytes are stored as they fill, the last
// partial byte by finish().
class BitWriter {
public:
    explicit BitWriter(std::span<std::uint8_t> out) : out_(out) {}
    bool put(FaxCode c) {
        // The room is checked before anything changes, so a refused code leaves no partial bits
        // behind.
        if (bits_ + c.bits > out_.size() * 8) return false;
        // At most 7 bits are pending and a code adds at most 13, so the accumulator holds no more
        // than 20 of its 32 bits.
        acc_ = (acc_ << c.bits) | c.code;
        pending_ += c.bits;
        bits_ += c.bits;
        while (pending_ >= 8) {
            pending_ -= 8;
            out_[byte_++] = static_cast<std::uint8_t>(acc_ >> pending_);
        }
        acc_ &= (1u << pending_) - 1;
        return true;
    }
    std::size_t finish() {
        // Left-aligns the remaining bits: white 8 ("10011") and black 3 ("10") leave 1001110,
        // stored as 0x9C. The byte is within the buffer because put() already counted these bits
        // against its size.
        if (pending_) out_[byte_] = static_cast<std::uint8_t>(acc_ << (8 - pending_));
        return (bits_ + 7) / 8;
    }

private:
    std::span<std::uint8_t> out_;
    std::size_t bits_ = 0;
    std::size_t byte_ = 0;
    std::uint32_t acc_ = 0;
    unsigned pending_ = 0;
};

const std::array<FaxCode, kFaxCodes>& Codes(bool black) {
    return black ? kFaxBlackCodes : kFaxWhiteCodes;
}

bool WriteRun(BitWriter& w, std::size_t run, bool black) {
    const auto& codes = Codes(black);
    if (run < 64) return w.put(codes[run]);
    // A make-up code needs a terminating code after it, even for a remainder of 0. Run 200 uses
    // index 66 (192) and then index 8; run 1728 uses index 90 and then index 0.
    if (run < 2560) return w.put(codes[63 + run / 64]) && w.put(codes[run % 64]);
    if (!w.put(codes[103])) return false;  // make-up 2560
    const std::size_t rest = run - 2560;
    if (rest < 64) return w.put(codes[rest]);
    // A second make-up may not follow: end this run with 63, insert an empty run of the other
    // colour and code the remainder as a run of its own.
    return w.put(codes[63]) && w.put(Codes(!black)[0]) && WriteRun(w, rest - 63, black);
}

// The next 13 bits from bit position pos, zeros beyond the end.
unsigned Window(std::span<const std::uint8_t> in, std::size_t pos) {
    unsigned v = 0;
    const std::size_t byte = pos >> 3;
    // Three bytes are enough: the window starts at most 7 bits into the first one and ends by bit
    // 20 of 24.
    for (std::size_t i = 0; i < 3; ++i) v = (v << 8) | (byte + i < in.size() ? in[byte + i] : 0u);
    return (v >> (11 - (pos & 7))) & 0x1FFF;
}

unsigned BitLength(unsigned v) {
    unsigned n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

}  // namespace

void BuildFaxDecodeTables() {
    std::call_once(g_tablesOnce, [] {
        Fill(g_tables.white, kFaxWhiteCodes);
        Fill(g_tables.black, kFaxBlackCodes);
    });
}

const FaxDecodeTables& FaxTables() {
    BuildFaxDecodeTables();
    return g_tables;
}

int EncodeFaxLine(std::span<const std::uint8_t> pixels, std::span<std::uint8_t> out) {
    BitWriter w(out);
    bool black = false;
    std::size_t pos = 0;
    while (pos < pixels.size()) {
        // The first run is white by rule, so a line that starts black opens with a white run of 0.
        // Later runs have at least one pixel, because the one at pos ended the run before it.
        std::size_t end = pos;
        while (end < pixels.size() && (pixels[end] != 0) == black) ++end;
        // On failure the codes that did fit are already in the output.
        if (!WriteRun(w, end - pos, black)) return -1;
        black = !black;
        pos = end;
    }
    return static_cast<int>(w.finish());
}

int DecodeFaxLine(std::span<const std::uint8_t> coded, std::uint8_t* pixels,
                  std::size_t pixelSize) {
    const FaxDecodeTables& t = FaxTables();
    bool black = false;
    bool afterMakeUp = false;
    std::size_t bit = 0;
    std::size_t count = 0;
    for (;;) {
        const unsigned window = Window(coded, bit);
        // Thirteen zeros are the padding or the end of the data, as no run code starts with that
        // many. A make-up code still waiting for its terminating code makes the line broken.
        if (window == 0) return afterMakeUp ? -1 : static_cast<int>(count);
        if (window <= 3) {
            // End of line: the colour returns to white; a line for a buffer is broken.
            if (pixels) return -2;
            black = false;
            afterMakeUp = false;
            // Skips the zeros and the 1 that closes them: window 1 advances 13 bits, windows 2 and
            // 3 advance 12, leaving their last bit for the next code.
            bit += 13 - BitLength(window) + 1;
            continue;
        }
        const std::uint8_t entry = black ? t.black[window] : t.white[window];
        // Bits that match no code end the line with the count so far, not with an error, so a
        // caller that needs a full line must compare the count with its width.
        if (entry == 255) return static_cast<int>(count);
        const bool makeUp = entry >= 64;
        if (makeUp && afterMakeUp) return -1;
        // Index 66 gives 192 and index 103 gives 2560; below 64 the index is the run itself.
        const std::size_t run = makeUp ? (entry - 63u) * 64u : entry;
        // The count is returned as an int, and when only counting it can add up over several
        // lines.
        if (count + run > static_cast<std::size_t>(INT_MAX)) return -1;
        if (pixels) {
            if (count + run > pixelSize) return -1;
            for (std::size_t i = 0; i < run; ++i) pixels[count + i] = black ? 0xFF : 0x00;
        }
        count += run;
        bit += Codes(black)[entry].bits;
        afterMakeUp = makeUp;
        // A make-up code and its terminating code form one run, so the colour changes only after
        // the latter.
        if (!makeUp) black = !black;
    }
}

}  // namespace zelo32
