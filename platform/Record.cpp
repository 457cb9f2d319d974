/*
 * Reads and writes records of fixed layout, field after field. Reader and writer each keep the
 * first error, so callers can handle all fields in a row and check once with finish. After an
 * error the reader returns empty values and stands still, while the writer goes on filling to keep
 * its layout.
 */
#include "tavrix/platform/Record.h"

#include <cerrno>

#include <fmt/format.h>

namespace tavrix::platform {

RecordReader::RecordReader(std::string_view bytes, std::string_view record)
    : data_(bytes), record_(record) {}

// Checks the whole size before any field is read.
RecordReader RecordReader::exact(std::string_view bytes, size_t size, std::string_view record) {
    RecordReader r(bytes, record);
    if (bytes.size() != size) {
        r.status_ = Status::Error(EINVAL, fmt::format("{}: record of {} bytes refused, it must have {}",
                                                      record, bytes.size(), size));
        // Moved to the end so that nothing remains to be read.
        r.pos_ = bytes.size();
    }
    return r;
}

bool RecordReader::take(size_t n, std::string_view field) {
    if (!ok()) return false;
    // Compares with what is left instead of adding n to pos_, so a huge n cannot overflow.
    if (remaining() < n) {
        fail(std::string(field), n);
        return false;
    }
    pos_ += n;
    return true;
}

void RecordReader::fail(const std::string& field, size_t needed) {
    if (!ok()) return;
    status_ = Status::Error(EINVAL, fmt::format("{}: field \"{}\" at offset {} needs {} bytes, {} left",
                                                record_, field, pos_, needed, remaining()));
}

std::string RecordReader::elementName(std::string_view field, size_t i) {
    return fmt::format("{}[{}]", field, i);
}

// The field takes 1 + n bytes whatever the text's length: with n 10 and length 3 it uses 11 bytes,
// returns three and ignores the other seven.
std::string RecordReader::str(size_t n, std::string_view field) {
    size_t start = pos_;
    if (!take(1 + n, field)) return {};
    auto len = static_cast<uint8_t>(data_[start]);
    if (len > n) {
        // Put back so the position stays at the start of the refused field.
        pos_ = start;
        status_ = Status::Error(EINVAL, fmt::format("{}: field \"{}\" at offset {} has length {} "
                                                    "above its size {}", record_, field, start, len, n));
        return {};
    }
    return std::string(data_.substr(start + 1, len));
}

std::string RecordReader::bytes(size_t n, std::string_view field) {
    size_t start = pos_;
    if (!take(n, field)) return {};
    return std::string(data_.substr(start, n));
}

void RecordReader::skip(size_t n, std::string_view field) { (void)take(n, field); }

// Leftover bytes are an error too, as they mean the fields read do not cover the record.
Status RecordReader::finish() const {
    if (!ok()) return status_;
    if (remaining() != 0) {
        return Status::Error(EINVAL, fmt::format("{}: {} bytes left after the last field at offset {}",
                                                 record_, remaining(), pos_));
    }
    return Status::Ok();
}

RecordWriter::RecordWriter(std::string_view record) : record_(record) {}

void RecordWriter::str(size_t n, std::string_view text, std::string_view field) {
    // The length is stored in one byte, so no field can hold more than 255.
    if (n > 255 || text.size() > n) {
        if (ok()) {
            status_ = Status::Error(EINVAL, fmt::format("{}: field \"{}\" holds at most {} bytes, not {}",
                                                        record_, field, n > 255 ? 255 : n, text.size()));
        }
        fill(1 + n);  // keep the layout so later fields stay at their offsets
        return;
    }
    u8(static_cast<uint8_t>(text.size()));
    data_.append(text);
    // For n 5 and "abc" this adds two bytes after the length and the text, six in total.
    fill(n - text.size());
}

void RecordWriter::bytes(size_t n, std::string_view data, std::string_view field) {
    if (data.size() > n) {
        if (ok()) {
            status_ = Status::Error(EINVAL, fmt::format("{}: field \"{}\" holds at most {} bytes, not {}",
                                                        record_, field, n, data.size()));
        }
        fill(n);
        return;
    }
    data_.append(data);
    fill(n - data.size());
}

// The first field error takes precedence over a wrong total size.
Status RecordWriter::finish(size_t size) const {
    if (!ok()) return status_;
    if (data_.size() != size) {
        return Status::Error(EINVAL, fmt::format("{}: written {} bytes, the record has {}", record_,
                                                 data_.size(), size));
    }
    return Status::Ok();
}

}  // namespace tavrix::platform
