#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumaret::testing {

// Tests run as root, whom no folder's permissions stop. While this lives, the calling thread (and
// every thread it starts meanwhile, which keep it) is held to them as any other user is: a folder
// it may not enter or read stops it. Ownership is untouched, so the test can still give its
// folders back. Does nothing for other users, whom permissions hold already.
class HeldToPermissions {
public:
    HeldToPermissions()
    {
        if (::geteuid() != 0)
            return;
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, saved_) != 0)
            return;
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            held[capability / 32].effective &= ~(1u << (capability % 32));
        dropped_ = ::syscall(SYS_capset, &header, held) == 0;
    }
    ~HeldToPermissions()
    {
        if (!dropped_)
            return;
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        ::syscall(SYS_capset, &header, saved_);
    }
    HeldToPermissions(const HeldToPermissions&) = delete;
    HeldToPermissions& operator=(const HeldToPermissions&) = delete;

    // Whether permissions hold now (always for other users).
    bool holds() const { return ::geteuid() != 0 || dropped_; }

private:
    __user_cap_data_struct saved_[2] {};
    bool dropped_ = false;
};

} // namespace lumaret::testing
