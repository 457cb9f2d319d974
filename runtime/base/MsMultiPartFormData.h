#pragma once
// multipart/form-data request body, and the plain memory and file streams it is built from.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tavrix/platform/Clock.h"

namespace tavrix::runtime {

enum class SeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;  // new position, -1 on error
    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t p) { Seek(p, SeekOrigin::Begin); }
    int64_t Size();
    // Appends the whole content of source, from its beginning.
    void CopyAllFrom(TStream& source);
};

class TMyMemoryStream : public TStream {
public:
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    const std::string& Data() const { return data_; }
    void WriteText(std::string_view s) { Write(s.data(), s.size()); }

private:
    std::string data_;
    size_t pos_ = 0;
};

class TMyFileStream : public TStream {
public:
    // mode as fopen's ("rb", "wb", "r+b", "ab"). IsOpen() tells whether it opened.
    TMyFileStream(const std::string& fileName, const char* mode);
    ~TMyFileStream() override;
    TMyFileStream(const TMyFileStream&) = delete;
    TMyFileStream& operator=(const TMyFileStream&) = delete;
    bool IsOpen() const { return f_ != nullptr; }
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;

private:
    std::FILE* f_;
};

class TMsMultiPartFormDataStream : public TMyMemoryStream {
public:
    // Boundary: 27 "-" + the local time as "mmddyyhhnnsszzz".
    explicit TMsMultiPartFormDataStream(const platform::Clock& clock = platform::Clock::real());
    const std::string& Boundary() const { return boundary_; }
    const std::string& RequestContentType() const { return contentType_; }
    // One part: delimiter, Content-Disposition and Content-Type headers, empty line, the whole
    // content of stream. A further part is preceded by the CR LF its delimiter needs.
    void AddFile(std::string_view fieldName, std::string_view fileName, TStream& stream,
                 std::string_view contentType);
    // A plain form field: delimiter, Content-Disposition, empty line, value, CR LF. It is no file
    // part: the CR LF that AddFile puts before a later part follows only an earlier file part.
    void AddFormField(std::string_view fieldName, std::string_view value);
    // Closing delimiter; position 0, ready to be sent.
    void Finish();

private:
    std::string boundary_;
    std::string contentType_;
    int parts_ = 0;  // file parts written
};

}  // namespace tavrix::runtime
