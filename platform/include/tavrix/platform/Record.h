#pragma once
// Packed little-endian records (interface records, settings, the fax block, files): read and
// written field by field, never by casting a struct over bytes.
//
// The reader is bounded by its input: a read past the end sets an error that names the
// record, the field and the offset, and every later read returns zero/empty, so a decoder can
// read all fields and look at status() once. The first error is kept.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tavrix/platform/Status.h"

namespace tavrix::platform {

class RecordReader {
public:
    // The reader keeps a view of bytes: they must outlive it (a temporary string is refused).
    explicit RecordReader(std::string_view bytes, std::string_view record = "record");
    template <class S>
        requires std::is_same_v<S, std::string>
    RecordReader(S&&, std::string_view = {}) = delete;
    // A reader for a record that must be exactly size bytes: other sizes are refused at once.
    static RecordReader exact(std::string_view bytes, size_t size, std::string_view record);
    template <class S>
        requires std::is_same_v<S, std::string>
    static RecordReader exact(S&&, size_t, std::string_view) = delete;

    uint8_t u8(std::string_view field) { return fixed<uint8_t>(field); }
    int8_t i8(std::string_view field) { return fixed<int8_t>(field); }
    uint16_t u16(std::string_view field) { return fixed<uint16_t>(field); }
    int16_t i16(std::string_view field) { return fixed<int16_t>(field); }
    uint32_t u32(std::string_view field) { return fixed<uint32_t>(field); }
    int32_t i32(std::string_view field) { return fixed<int32_t>(field); }
    uint64_t u64(std::string_view field) { return fixed<uint64_t>(field); }
    int64_t i64(std::string_view field) { return fixed<int64_t>(field); }
    double f64(std::string_view field) { return fixed<double>(field); }
    bool boolean(std::string_view field) { return u8(field) != 0; }  // one byte, non-zero = true

    // str[n]: a length byte and n bytes on the wire (always 1 + n bytes); a length above n is
    // an error.
    std::string str(size_t n, std::string_view field);
    // A fixed array of n bytes.
    std::string bytes(size_t n, std::string_view field);
    void skip(size_t n, std::string_view field);

    // A fixed array of n numbers; an error names the element ("Pages[3]").
    template <class T>
    std::vector<T> array(size_t n, std::string_view field) {
        std::vector<T> out;
        out.reserve(ok() && n <= remaining() / sizeof(T) ? n : 0);
        for (size_t i = 0; i < n && ok(); ++i) {
            if (remaining() < sizeof(T)) {
                fail(elementName(field, i), sizeof(T));
                break;
            }
            out.push_back(fixed<T>(field));
        }
        return out;
    }

    bool ok() const { return status_.ok(); }
    const Status& status() const { return status_; }
    size_t offset() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    // status(), or an error when bytes are left unread (the layout does not fit the record).
    Status finish() const;

private:
    template <class T>
    T fixed(std::string_view field) {
        static_assert(std::is_arithmetic_v<T>);
        if (!take(sizeof(T), field)) return T{};
        using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                  std::conditional_t<sizeof(T) == 2, uint16_t,
                  std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        U v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            v = static_cast<U>(v | (static_cast<U>(static_cast<uint8_t>(data_[pos_ - sizeof(T) + i])) << (8 * i)));
        }
        return std::bit_cast<T>(v);
    }
    bool take(size_t n, std::string_view field);  // advances past n bytes or fails
    void fail(const std::string& field, size_t needed);
    static std::string elementName(std::string_view field, size_t i);

    std::string_view data_;
    std::string record_;
    size_t pos_ = 0;
    Status status_;
};

class RecordWriter {
public:
    explicit RecordWriter(std::string_view record = "record");

    void u8(uint8_t v) { fixed(v); }
    void i8(int8_t v) { fixed(v); }
    void u16(uint16_t v) { fixed(v); }
    void i16(int16_t v) { fixed(v); }
    void u32(uint32_t v) { fixed(v); }
    void i32(int32_t v) { fixed(v); }
    void u64(uint64_t v) { fixed(v); }
    void i64(int64_t v) { fixed(v); }
    void f64(double v) { fixed(v); }
    void boolean(bool v) { u8(v ? 1 : 0); }

    // str[n]: length byte, the text, zero padding to n. A text longer than n is an error
    // (nothing is cut silently); the caller shortens it first where the format allows.
    void str(size_t n, std::string_view text, std::string_view field);
    // A fixed array of n bytes: data padded with zeros; longer data is an error.
    void bytes(size_t n, std::string_view data, std::string_view field);
    void fill(size_t n, uint8_t byte = 0) { data_.append(n, static_cast<char>(byte)); }

    template <class T>
    void array(const std::vector<T>& values) {
        for (const T& v : values) fixed(v);
    }

    bool ok() const { return status_.ok(); }
    const Status& status() const { return status_; }
    size_t size() const { return data_.size(); }
    const std::string& data() const { return data_; }
    // status(), or an error when the record is not exactly size bytes.
    Status finish(size_t size) const;

private:
    template <class T>
    void fixed(T value) {
        static_assert(std::is_arithmetic_v<T>);
        using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                  std::conditional_t<sizeof(T) == 2, uint16_t,
                  std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        U v = std::bit_cast<U>(value);
        for (size_t i = 0; i < sizeof(T); ++i) data_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }

    std::string data_;
    std::string record_;
    Status status_;
};

}  // namespace tavrix::platform
