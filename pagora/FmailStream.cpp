/*
 * Strings texts and files together into one stream of bytes whose total size is known before the
 * first read. AddText and AddFile append pieces and add to size_; Read then walks the pieces, and
 * Fill loads and encodes the next chunk of a file whenever the buffer is used up. Pieces are meant
 * to be added before reading starts, and Rewind resets the position without reopening files.
 */
#include "FmailStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "SystemErrors.h"
#include "tavrix/platform/FileGate.h"

namespace tavrix::pagora {

namespace {

// 57 bytes make one line of 76 characters; a chunk of whole lines keeps padding to the end.
constexpr size_t kLineBytes = 57;
// 58368 bytes, which encode to 1024 lines or 79872 bytes with their line ends.
constexpr size_t kChunk = kLineBytes * 1024;

}  // namespace

// Rounds up to groups of 3 bytes, then to lines: 58 bytes give 80 characters on 2 lines, so 84 in
// all. Zero bytes give 0.
uint64_t Base64LinesSize(uint64_t bytes) {
    const uint64_t chars = (bytes + 2) / 3 * 4;
    return chars + (chars + 75) / 76 * 2;
}

UploadStream::~UploadStream() {
    for (Piece& p : pieces_)
        if (p.fd >= 0) ::close(p.fd);
}

void UploadStream::AddText(std::string text) {
    Piece p;
    // Taken before the move, which leaves text without its content.
    p.size = text.size();
    p.text = std::move(text);
    size_ += p.size;
    pieces_.push_back(std::move(p));
}

bool UploadStream::AddFile(const std::string& path, bool base64) {
    const int fd = platform::openRegular(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, which the caller reads for the reason.
        const int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    Piece p;
    p.fd = fd;
    p.fileSize = static_cast<uint64_t>(st.st_size);
    p.base64 = base64;
    p.size = base64 ? Base64LinesSize(p.fileSize) : p.fileSize;
    size_ += p.size;
    pieces_.push_back(std::move(p));
    return true;
}

bool UploadStream::Fill(Piece& p) {
    buffer_.clear();
    bufferPos_ = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, p.fileSize - fileRead_));
    std::string raw(want, '\0');
    size_t have = 0;
    while (have < want) {
        // pread takes its offset from fileRead_ and ignores the descriptor's own position, so
        // Rewind needs to reset only counters.
        const ssize_t r = ::pread(p.fd, raw.data() + have, want - have, static_cast<off_t>(fileRead_ + have));
        if (r < 0 && errno == EINTR) continue;
        // Zero means the file now ends before the size taken in AddFile. That size is already part
        // of Size(), so the read fails instead of coming up short.
        if (r <= 0) {
            reason_ = r < 0 ? gui::GermanSystemErrorUtf8(errno) : "Datei wurde beim Senden gekürzt";
            return false;
        }
        have += static_cast<size_t>(r);
    }
    fileRead_ += want;
    if (!p.base64) {
        buffer_ = std::move(raw);
        return true;
    }
    const QByteArray b = QByteArray::fromRawData(raw.data(), static_cast<qsizetype>(raw.size())).toBase64();
    // Two bytes per 76 characters is one in 38, plus 2 for a last short line: 80 characters
    // reserve 84.
    buffer_.reserve(static_cast<size_t>(b.size()) + static_cast<size_t>(b.size()) / 38 + 2);
    for (qsizetype i = 0; i < b.size(); i += 76) {
        buffer_.append(b.constData() + i, static_cast<size_t>(std::min<qsizetype>(76, b.size() - i)));
        buffer_ += "\r\n";
    }
    return true;
}

bool UploadStream::Read(char* buf, size_t n, size_t& got) {
    got = 0;
    while (got < n && piece_ < pieces_.size()) {
        Piece& p = pieces_[piece_];
        // Also steps over empty pieces, so an empty file never reaches Fill.
        if (inPiece_ == p.size) {
            ++piece_;
            inPiece_ = fileRead_ = 0;
            buffer_.clear();
            bufferPos_ = 0;
            continue;
        }
        if (p.fd < 0) {
            const size_t len = static_cast<size_t>(std::min<uint64_t>(n - got, p.size - inPiece_));
            std::memcpy(buf + got, p.text.data() + inPiece_, len);
            got += len;
            inPiece_ += len;
            continue;
        }
        // Bytes of this piece are still due here, so a drained buffer means the file has more to
        // load.
        if (bufferPos_ == buffer_.size() && !Fill(p)) return false;
        const size_t len = std::min(n - got, buffer_.size() - bufferPos_);
        std::memcpy(buf + got, buffer_.data() + bufferPos_, len);
        got += len;
        bufferPos_ += len;
        inPiece_ += len;
    }
    return true;
}

void UploadStream::Rewind() {
    piece_ = 0;
    inPiece_ = fileRead_ = 0;
    buffer_.clear();
    bufferPos_ = 0;
    reason_.clear();
}

bool UploadStream::ReadAll(std::string& out) {
    // Starts over even after a partial read; afterwards the stream stands at its end.
    Rewind();
    out.clear();
    out.reserve(static_cast<size_t>(size_));
    char buf[16384];
    for (size_t got = 0;;) {
        if (!Read(buf, sizeof buf, got)) return false;
        if (got == 0) return true;
        out.append(buf, got);
    }
}

size_t UploadStream::CurlRead(char* buf, size_t size, size_t n, void* user) {
    auto* s = static_cast<UploadStream*>(user);
    size_t got = 0;
    // The abort code makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // SendFaxSMTP looks for.
    return s->Read(buf, size * n, got) ? got : CURL_READFUNC_ABORT;
}

int UploadStream::CurlSeek(void* user, curl_off_t offset, int origin) {
    auto* s = static_cast<UploadStream*>(user);
    if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
    s->Rewind();
    return CURL_SEEKFUNC_OK;
}

}  // namespace tavrix::pagora
