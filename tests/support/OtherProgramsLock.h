#pragma once
// A lock on one byte of a file as another program holds it (its own open description, as every
// process has), held until released or at most a minute, so that code that waits on it cannot
// hang the test.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tavrix::testsupport {

// The byte the table layer locks while it appends a record or memo.
inline constexpr off_t kTableAppendLockByte = 0x7FFFFFE0;

class OtherProgramsLock {
public:
    OtherProgramsLock(const std::string& file, short type, off_t byte) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return;
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = byte;
        fl.l_len = 1;
        if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            ::close(fd);
            return;
        }
        held_ = true;
        // The holder lets go itself: code that waits on the lock on this very thread is freed by it.
        holder_ = std::thread([this, fd] {
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, std::chrono::minutes(1), [&] { return over_; });
            ::close(fd);
        });
    }
    ~OtherProgramsLock() { Release(); }
    OtherProgramsLock(const OtherProgramsLock&) = delete;
    OtherProgramsLock& operator=(const OtherProgramsLock&) = delete;
    bool Held() const { return held_; }
    void Release() {
        {
            std::lock_guard lock(mu_);
            over_ = true;
        }
        cv_.notify_one();
        if (holder_.joinable()) holder_.join();
    }

private:
    bool held_ = false;
    std::mutex mu_;
    std::condition_variable cv_;
    bool over_ = false;
    std::thread holder_;
};

}  // namespace tavrix::testsupport
