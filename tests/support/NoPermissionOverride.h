#pragma once
// File modes that hold for root too, for tests: while a NoPermissionOverride lives, the calling
// thread has no capability to pass over a file's modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
// CAP_FOWNER), so a file of mode 0 is refused to it as to any other account. Capabilities
// belong to a thread: the code under test must open its files on this thread. For an account
// that is not root nothing changes.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrix::test {

class NoPermissionOverride {
public:
    NoPermissionOverride() {
        if (!Get(saved_)) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        active_ = Set(lowered);
        EXPECT_TRUE(active_) << "the thread keeps its file capabilities";
    }
    ~NoPermissionOverride() {
        if (active_) {
            EXPECT_TRUE(Set(saved_));
        }
    }
    NoPermissionOverride(const NoPermissionOverride&) = delete;
    NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;

private:
    static bool Get(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool Set(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }
    __user_cap_data_struct saved_[2] = {};
    bool active_ = false;
};

}  // namespace tavrix::test
