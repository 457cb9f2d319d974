/*
 * Builds a multipart/form-data body in memory and supplies the streams it is assembled from. The
 * body object is itself a memory stream: its constructor fixes the boundary, the part methods
 * append text and file content at the current position, and the finishing call writes the closing
 * delimiter and rewinds for sending. File streams get their descriptor from OpenProjectFile, so
 * that gate's refusals show up as a stream that is not open.
 */
#include "MsMultiPartFormData.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>

#include "ProjectFiles.h"
#include "txRecDef.h"

namespace tavrix::runtime {

int64_t TStream::Size() {
    // The size is found by seeking to the end, so the old position is saved first and put back for
    // the caller.
    const int64_t pos = Position();
    const int64_t size = Seek(0, SeekOrigin::End);
    SetPosition(pos);
    return size;
}

void TStream::CopyAllFrom(TStream& source) {
    // Only the source is rewound; the bytes land at this stream's current position. A read of 0
    // ends the loop, and the source is left where its reading stopped.
    source.SetPosition(0);
    char buf[8192];
    for (size_t n; (n = source.Read(buf, sizeof buf)) > 0;) Write(buf, n);
}

// ---- TMyMemoryStream ---------------------------------------------------------------------

size_t TMyMemoryStream::Read(void* buffer, size_t count) {
    if (pos_ >= data_.size()) return 0;
    const size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

size_t TMyMemoryStream::Write(const void* buffer, size_t count) {
    // A seek may have left the position past the end. The gap is filled with zero bytes first,
    // otherwise the subtraction below would wrap and replace would throw.
    if (pos_ > data_.size()) data_.resize(pos_, '\0');
    // Overwrites what lies under the position and grows for the rest: with 10 bytes held, position
    // 8 and count 5, two bytes are replaced by five and the size becomes 13.
    data_.replace(pos_, std::min(count, data_.size() - pos_), static_cast<const char*>(buffer), count);
    pos_ += count;
    return count;
}

int64_t TMyMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    const int64_t base = origin == SeekOrigin::Begin ? 0
                         : origin == SeekOrigin::Current ? static_cast<int64_t>(pos_)
                                                         : static_cast<int64_t>(data_.size());
    // A target before the start is refused and the position stays as it was; one past the end is
    // accepted.
    if (base + offset < 0) return -1;
    pos_ = static_cast<size_t>(base + offset);
    return static_cast<int64_t>(pos_);
}

// ---- TMyFileStream -----------------------------------------------------------------------

namespace {

// A file read for a project is looked at once open: the secrets store is never read.
std::FILE* OpenStream(const std::string& fileName, const char* mode) {
    const std::string_view m(mode);
    const bool update = m.find('+') != std::string_view::npos;
    // These flags mirror what fopen derives from the mode, since fdopen neither creates nor
    // truncates: "r+b" gives O_RDWR, "wb" gives O_WRONLY with O_CREAT and O_TRUNC.
    int flags = update ? O_RDWR : O_RDONLY;
    if (!m.empty() && m[0] == 'w') flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    if (!m.empty() && m[0] == 'a') flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    const int fd = OpenProjectFile(fileName, flags, 0640);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    // fdopen takes over the descriptor only when it succeeds, so on failure it is closed here.
    if (!f) ::close(fd);
    return f;
}

}  // namespace

TMyFileStream::TMyFileStream(const std::string& fileName, const char* mode) : f_(OpenStream(fileName, mode)) {}

TMyFileStream::~TMyFileStream() {
    if (f_) std::fclose(f_);
}

size_t TMyFileStream::Read(void* buffer, size_t count) {
    return f_ ? std::fread(buffer, 1, count, f_) : 0;
}

size_t TMyFileStream::Write(const void* buffer, size_t count) {
    return f_ ? std::fwrite(buffer, 1, count, f_) : 0;
}

int64_t TMyFileStream::Seek(int64_t offset, SeekOrigin origin) {
    if (!f_) return -1;
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    if (std::fseek(f_, offset, whence) != 0) return -1;
    return std::ftell(f_);
}

// ---- TMsMultiPartFormDataStream ------------------------------------------------------------

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream(const platform::Clock& clock) {
    const auto utc = clock.utcNow();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(utc.time_since_epoch()).count();
    // The double modulo keeps the milliseconds in 0 to 999 even before the epoch: -1 % 1000 is -1,
    // which becomes 999.
    boundary_ = std::string(27, '-') +
                FormatDateTime("mmddyyhhnnsszzz", platform::toLocalTm(utc), static_cast<int>((ms % 1000 + 1000) % 1000));
    contentType_ = "multipart/form-data; boundary=" + boundary_;
}

void TMsMultiPartFormDataStream::AddFile(std::string_view fieldName, std::string_view fileName,
                                         TStream& stream, std::string_view contentType) {
    std::string head;
    // File content ends without a line break, so the next file part supplies the CR LF that must
    // precede its delimiter.
    if (parts_++ > 0) head += "\r\n";
    head += "--" + boundary_ + "\r\n";
    head += "Content-Disposition: form-data; name=\"" + std::string(fieldName) + "\"; filename=\"" +
            std::string(fileName) + "\"\r\n";
    head += "Content-Type: " + std::string(contentType) + "\r\n\r\n";
    WriteText(head);
    CopyAllFrom(stream);
}

void TMsMultiPartFormDataStream::AddFormField(std::string_view fieldName, std::string_view value) {
    WriteText("--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + std::string(fieldName) +
              "\"\r\n\r\n" + std::string(value) + "\r\n");
}

void TMsMultiPartFormDataStream::Finish() {
    WriteText("\r\n--" + boundary_ + "--\r\n");
    SetPosition(0);
}

}  // namespace tavrix::runtime
