#pragma once
// SFF fax documents (the structured fax file of CAPI 2.0) as the fax path reads them: the
// document and page headers, a bounded sequential reader, the page census of a file, the
// sender's page-header recogniser and the receiver's filter that drops the first lines of
// every page. Nothing here knows instances or CAPI.
//
// Layout: a 20-byte document header ("Sfff", version, pages @8, first page @10), then per page
// the byte 254, a header length (16 or more), vertical resolution (0 standard, 1 fine),
// horizontal resolution 0, coding 0, reserved, line length @6, page length @8, offsets; then
// records: 1..216 a coded line of that many bytes, 0 + 16-bit length + line, 217..253 white
// lines, 254 the next page header (length 0: end of document), 255 + n escape. Line data is
// MH coded, LSB first (FaxLineCodec reads it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelo32::sff {

inline constexpr std::uint8_t kPageRecord = 254;
inline constexpr std::uint8_t kEscapeRecord = 255;
inline constexpr std::uint8_t kFirstWhiteRecord = 217;
inline constexpr std::size_t kDocumentHeaderSize = 20;
inline constexpr std::size_t kPageHeaderSize = 18;  // 254, length and the 16 standard bytes
inline constexpr std::uint8_t kMinHeaderLength = 16;

namespace code {
inline constexpr std::uint32_t kCannotOpen = 28;
inline constexpr std::uint32_t kWriteError = 33;
inline constexpr std::uint32_t kNotSff = 34;  // not an SFF file, or a damaged page
}  // namespace code

struct DocumentHeader {
    std::uint16_t pages = 0;
    std::uint16_t firstPage = 0;  // offset of the first page header, at least 20
};

// False unless p starts an SFF document header; never reads beyond the n bytes given.
bool ParseDocumentHeader(const std::uint8_t* p, std::size_t n, DocumentHeader* out);

struct PageHeader {
    std::uint8_t length = 0;  // of the header after its first two bytes
    std::uint8_t vertical = 0;
    std::uint8_t horizontal = 0;
    std::uint8_t coding = 0;
    std::uint16_t lineLength = 0;
    std::uint16_t pageLength = 0;
    bool fine() const { return vertical != 0; }
};

// Sequential reads of an open file through a small buffer; every read is bounded by what the
// file holds.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    // The next byte, or -1 at the end of the file (or on a read error).
    int byte();
    // Gives the last byte back (once, right after byte()).
    void unget();
    // Up to n bytes; the count read.
    std::size_t read(std::uint8_t* out, std::size_t n);
    // Skips n bytes; false when the file ended first.
    bool skip(std::uint64_t n);
    bool failed() const { return failed_; }

private:
    bool fill();
    int fd_;
    std::uint8_t buf_[4096];
    std::size_t pos_ = 0, end_ = 0;
    bool failed_ = false;
};

// Opens the document at the reader: its header is checked and the reader moved to the first
// page. 0 or kNotSff.
std::uint32_t OpenDocument(Reader& in, DocumentHeader* header);

enum class PageStart { Page, End, Bad };
// Reads a page header at the reader (the byte 254 first) and skips header bytes beyond the 16
// standard ones. A header of length 0 is the end of the document.
PageStart ReadPageHeader(Reader& in, PageHeader* page);

// Skips the records of a page up to the next page header, which is left for the next read.
// False when the file ends first.
bool SkipPageRecords(Reader& in);

// Pages of an SFF file and the fine-resolution mask (bit n mod 32 for page n). 0, kCannotOpen
// (*sysError = errno) or kNotSff.
std::uint32_t ReadSffInfo(const char* path, std::int32_t* pages, std::uint32_t* fineMask, int* sysError);

// The sender's recogniser of page headers in the stream it sends: counts pages and notices
// the end-of-document header.
class SendParser {
public:
    enum class Step { Go, GiveBack, End };
    void reset() { state_ = 0; }
    // One byte of the block; last = the byte ends the block, fileEnd = it is the file's last
    // byte. GiveBack: a 254 at the block's end that the next block starts with instead.
    Step step(std::uint8_t b, bool last, bool fileEnd);
    std::uint32_t pages() const { return pages_; }
    void resetPages() { pages_ = 0; }
    std::uint16_t state() const { return state_; }

private:
    std::uint16_t state_ = 0;
    std::uint32_t pages_ = 0;
};

// The receiver's filter: passes the stream on, counts page headers and drops the first
// `skip` lines of each standard page (twice as many of a fine page).
class ReceiveFilter {
public:
    void start(std::uint32_t skipLines);
    // Appends the bytes to keep to out.
    void feed(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out);
    std::uint32_t pages() const { return pages_; }
    std::uint16_t state() const { return state_; }

private:
    void headerByte(std::uint8_t b, std::vector<std::uint8_t>& out);
    void skipByte(std::uint8_t b, std::vector<std::uint8_t>& out);
    void lineDropped();

    std::uint32_t skip_ = 0;
    std::uint16_t state_ = 0;
    std::uint32_t pages_ = 0;
    std::uint32_t lines_ = 0;       // still to drop on this page
    std::uint32_t headerLeft_ = 0;  // header bytes after the four that are checked
    std::uint32_t bytesLeft_ = 0;   // of the dropped line or escape data
    std::uint16_t lineLength_ = 0;
};

}  // namespace zelo32::sff
