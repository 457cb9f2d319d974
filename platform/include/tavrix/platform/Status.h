#pragma once
// Errors as values: every fallible platform call returns a Status the caller must look at.
#include <string>
#include <utility>

namespace tavrix::platform {

class [[nodiscard]] Status {
public:
    Status() = default;  // success
    static Status Ok() { return Status(); }
    static Status Error(int code, std::string message) { return Status(code, std::move(message)); }

    bool ok() const { return code_ == 0; }
    explicit operator bool() const { return ok(); }
    int code() const { return code_; }  // errno-style or a documented module code; 0 = success
    const std::string& message() const { return message_; }

private:
    Status(int code, std::string message) : code_(code ? code : -1), message_(std::move(message)) {}
    int code_ = 0;
    std::string message_;
};

}  // namespace tavrix::platform
