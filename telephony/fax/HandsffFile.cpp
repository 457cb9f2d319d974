// SFF documents: headers, the bounded reader, the page census and the stream parsers of the
// fax sender and receiver.
#include "fax/HandsffFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "media/HandwaveFileIo.h"
#include "core/MiscFileOpen.h"

namespace zelo32::sff {

using wave_io::Le16;

bool ParseDocumentHeader(const std::uint8_t* p, std::size_t n, DocumentHeader* out) {
    if (n < kDocumentHeaderSize || std::memcmp(p, "Sfff", 4) != 0) return false;
    const std::uint16_t first = Le16(p + 10);
    // An offset below 20 would point into the header itself, and OpenDocument relies on this test
    // when it subtracts the header size.
    if (first < kDocumentHeaderSize) return false;
    out->pages = Le16(p + 8);
    out->firstPage = first;
    return true;
}

// ---------------------------------------------------------------- reader

bool Reader::fill() {
    // A read error is final: later calls fail at once. The plain end of the file does not set
    // failed_, which lets a caller tell the two apart.
    if (failed_) return false;
    ssize_t got;
    do {
        got = ::read(fd_, buf_, sizeof buf_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (got < 0) failed_ = true;
        return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
}

int Reader::byte() {
    if (pos_ == end_ && !fill()) return -1;
    return buf_[pos_++];
}

void Reader::unget() {
    // byte() has just moved pos_ to at least 1, even when it had to refill the buffer, so the byte
    // to give back is still there.
    if (pos_ > 0) --pos_;
}

std::size_t Reader::read(std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (pos_ == end_ && !fill()) break;
        // Copies what the buffer holds, then refills: with 10 bytes left, a request for 18 takes
        // 10 and then 8.
        const std::size_t k = std::min(n - done, end_ - pos_);
        std::memcpy(out + done, buf_ + pos_, k);
        pos_ += k;
        done += k;
    }
    return done;
}

bool Reader::skip(std::uint64_t n) {
    while (n > 0) {
        if (pos_ == end_ && !fill()) return false;
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos_));
        pos_ += k;
        n -= k;
    }
    return true;
}

std::uint32_t OpenDocument(Reader& in, DocumentHeader* header) {
    std::uint8_t h[kDocumentHeaderSize];
    if (in.read(h, sizeof h) != sizeof h || !ParseDocumentHeader(h, sizeof h, header)) return code::kNotSff;
    if (!in.skip(header->firstPage - kDocumentHeaderSize)) return code::kNotSff;
    return 0;
}

PageStart ReadPageHeader(Reader& in, PageHeader* page) {
    std::uint8_t h[kPageHeaderSize];
    const std::size_t n = in.read(h, sizeof h);
    // Two bytes are enough to go on, because an end marker may be all that is left; the full 18
    // are demanded only after it is ruled out.
    if (n < 2 || h[0] != kPageRecord) return PageStart::Bad;
    // The end marker may be the file's last two bytes or be followed by padding.
    if (h[1] == 0) return PageStart::End;
    if (n < sizeof h || h[1] < kMinHeaderLength) return PageStart::Bad;
    page->length = h[1];
    page->vertical = h[2];
    page->horizontal = h[3];
    page->coding = h[4];
    page->lineLength = Le16(h + 6);
    page->pageLength = Le16(h + 8);
    // A header length of 16 skips nothing, one of 20 skips 4 bytes.
    if (!in.skip(page->length - kMinHeaderLength)) return PageStart::Bad;
    return PageStart::Page;
}

// Steps from record to record by their lengths, so a 254 inside line data is not mistaken for a
// page header. White-line records, 217 to 253, have no data and match no branch.
bool SkipPageRecords(Reader& in) {
    for (;;) {
        const int b = in.byte();
        if (b < 0) return false;
        if (b == kPageRecord) {
            in.unget();
            return true;
        }
        if (b >= 1 && b < kFirstWhiteRecord) {
            if (!in.skip(static_cast<std::uint64_t>(b))) return false;
        } else if (b == 0) {
            std::uint8_t len[2];
            if (in.read(len, 2) != 2 || !in.skip(Le16(len))) return false;
        } else if (b == kEscapeRecord) {
            const int n = in.byte();
            if (n < 0 || !in.skip(static_cast<std::uint64_t>(n))) return false;
        }
    }
}

std::uint32_t ReadSffInfo(const char* path, std::int32_t* pages, std::uint32_t* fineMask, int* sysError) {
    wave_io::Fd fd(OpenRegularFile(path, O_RDONLY));
    if (!fd.ok()) {
        *sysError = errno;
        return code::kCannotOpen;
    }
    Reader in(fd.get());
    DocumentHeader doc;
    if (OpenDocument(in, &doc) != 0) return code::kNotSff;
    std::uint32_t count = 0, mask = 0;
    PageHeader page;
    // An end marker, a bad header or a file that ends early all stop the census; the pages counted
    // so far are still reported with 0. A page cut off in its records has been counted already.
    while (ReadPageHeader(in, &page) == PageStart::Page) {
        if (page.vertical > 1 || page.horizontal != 0) break;
        const std::uint32_t bit = 1u << (count % 32);  // later pages share the bits of the first 32
        if (page.fine()) mask |= bit;
        else mask &= ~bit;
        ++count;
        if (!SkipPageRecords(in)) break;
    }
    if (pages) *pages = static_cast<std::int32_t>(count);
    if (fineMask) *fineMask = mask;
    return 0;
}

// ---------------------------------------------------------------- sender

SendParser::Step SendParser::step(std::uint8_t b, bool last, bool fileEnd) {
    switch (state_) {
    case 0:
        if (b != kPageRecord) return Step::Go;
        // The next block then starts with the 254, which keeps a two-byte end marker from being
        // split between blocks. At the end of the file there is no next block, so the byte passes.
        if (last && !fileEnd) return Step::GiveBack;
        state_ = 1;
        return Step::Go;
    case 1:
        // A length of 0 ends the document only as the file's last byte; elsewhere it falls below
        // 16 and the search starts over.
        if (b == 0 && fileEnd) {
            state_ = 5;
            return Step::End;
        }
        state_ = b < kMinHeaderLength ? 0 : 2;
        return Step::Go;
    case 2: state_ = b <= 1 ? 3 : 0; return Step::Go;
    case 3: state_ = b == 0 ? 4 : 0; return Step::Go;
    case 4:
        // Counted only after 254, a length of at least 16, a resolution of 0 or 1 and two zero
        // bytes, which sorts out most chance 254s in line data.
        if (b == 0) ++pages_;
        state_ = 0;
        return Step::Go;
    default: return Step::End;
    }
}

// ---------------------------------------------------------------- receiver

void ReceiveFilter::start(std::uint32_t skipLines) {
    skip_ = skipLines;
    state_ = 0;
    pages_ = 0;
    lines_ = headerLeft_ = bytesLeft_ = 0;
}

void ReceiveFilter::feed(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) {
    // Works byte by byte with all progress in members, so headers and lines may be split anywhere
    // between calls. States 0 to 6 pass bytes on, 7 to 12 drop lines.
    for (std::size_t i = 0; i < n; ++i) {
        if (state_ >= 7) skipByte(in[i], out);
        else headerByte(in[i], out);
    }
}

void ReceiveFilter::headerByte(std::uint8_t b, std::vector<std::uint8_t>& out) {
    out.push_back(b);
    switch (state_) {
    case 0:
        if (b == kPageRecord) state_ = 1;
        break;
    case 1:
        if (b < kMinHeaderLength) {
            state_ = 0;
        } else {
            // Four header bytes are checked one by one in states 2 to 5, which leaves 12 of a
            // 16-byte header.
            headerLeft_ = b - 4u;
            state_ = 2;
        }
        break;
    case 2:
        if (b > 1) {
            state_ = 0;
        } else {
            // Fine pages have twice the lines for the same height: a skip of 3 drops 6 lines
            // there.
            lines_ = b == 0 ? skip_ : 2 * skip_;
            state_ = 3;
        }
        break;
    case 3: state_ = b == 0 ? 4 : 0; break;
    case 4: state_ = b == 0 ? 5 : 0; break;
    case 5:
        if (b != 0) {
            state_ = 0;
            break;
        }
        ++pages_;
        state_ = 6;
        break;
    case 6:
        // The rest of the header always passes whole, so none of its bytes is taken for a
        // record.
        if (--headerLeft_ == 0) state_ = lines_ != 0 ? 7 : 0;
        break;
    default: state_ = 0; break;
    }
}

void ReceiveFilter::lineDropped() {
    // lines_ is at least 1 in every dropping state, so this cannot wrap below zero.
    if (--lines_ == 0) state_ = 0;
    else state_ = 7;
}

void ReceiveFilter::skipByte(std::uint8_t b, std::vector<std::uint8_t>& out) {
    switch (state_) {
    case 7:
        if (b == 0) {
            state_ = 8;
        } else if (b < kFirstWhiteRecord) {
            bytesLeft_ = b;
            state_ = 10;
        } else if (b < kPageRecord) {
            // 217 means one white line. With 3 lines to drop, a 220 (4 lines) is replaced by 217,
            // which keeps the one left over.
            const std::uint32_t white = b - 216u;
            if (white > lines_) {
                out.push_back(static_cast<std::uint8_t>(b - lines_));
                lines_ = 0;
                state_ = 0;
            } else {
                lines_ -= white;
                if (lines_ == 0) state_ = 0;
            }
        } else if (b == kPageRecord) {
            // A short page: the next header must be kept and parsed.
            lines_ = 0;
            state_ = 0;
            headerByte(b, out);
        } else {
            state_ = 11;
        }
        break;
    case 8:
        lineLength_ = b;
        state_ = 9;
        break;
    case 9:
        lineLength_ = static_cast<std::uint16_t>(lineLength_ | (b << 8));
        bytesLeft_ = lineLength_;
        // A line of length 0 has no data to wait for but still counts as a dropped line.
        if (bytesLeft_ == 0) lineDropped();
        else state_ = 10;
        break;
    case 10:
        if (--bytesLeft_ == 0) lineDropped();
        break;
    case 11:
        // Escape: 0 stands for a line that cannot be decoded, else n bytes of user data.
        if (b == 0) {
            lineDropped();
        } else {
            // User data are dropped without counting as a line, so state 12 returns to 7 and
            // leaves lines_ alone.
            bytesLeft_ = b;
            state_ = 12;
        }
        break;
    case 12:
        if (--bytesLeft_ == 0) state_ = 7;
        break;
    default: state_ = 0; break;
    }
}

}  // namespace zelo32::sff
