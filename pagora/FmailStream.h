#pragma once
// What a forwarding sends, read piece by piece as libcurl asks for it: texts built beforehand
// and files read from the disk (as they are, or base64 in lines of 76 characters), so a fax of
// any size is never held in memory whole.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrix::pagora {

class UploadStream {
public:
    UploadStream() = default;
    UploadStream(const UploadStream&) = delete;
    UploadStream& operator=(const UploadStream&) = delete;
    ~UploadStream();

    void AddText(std::string text);
    // The file from its start; false with errno set when it cannot be opened. Its size is taken
    // now: a file that changes while it is sent fails the reading.
    bool AddFile(const std::string& path, bool base64);

    // The number of bytes Read gives in all.
    uint64_t Size() const { return size_; }
    // Up to n bytes; 0 at the end; false on a read failure (Reason() says why).
    bool Read(char* buf, size_t n, size_t& got);
    // Back to the start (a redirect that sends the body again).
    void Rewind();
    const std::string& Reason() const { return reason_; }
    // Everything at once (for small messages and tests).
    bool ReadAll(std::string& out);

    // libcurl's read and seek callbacks, with the stream as their data.
    static size_t CurlRead(char* buf, size_t size, size_t n, void* user);
    static int CurlSeek(void* user, curl_off_t offset, int origin);

private:
    struct Piece {
        std::string text;
        int fd = -1;
        uint64_t fileSize = 0;
        bool base64 = false;
        uint64_t size = 0;  // bytes this piece gives
    };
    bool Fill(Piece& p);

    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
    size_t piece_ = 0;
    uint64_t inPiece_ = 0;   // bytes of the current piece given
    uint64_t fileRead_ = 0;  // bytes of the current file piece read
    std::string buffer_;     // encoded (or read) bytes of the current file piece not yet given
    size_t bufferPos_ = 0;
    std::string reason_;
};

// The size of bytes in base64 lines of 76 characters, each ended by CR LF.
uint64_t Base64LinesSize(uint64_t bytes);

}  // namespace tavrix::pagora
