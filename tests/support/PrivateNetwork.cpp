/*
 * Moves the process into a new network namespace on request, raises the loopback there and leaves
 * the outcome in the environment, where child processes can read it as well.
 */
#include "support/PrivateNetwork.h"

#include <linux/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lumaret::testing {

void enterPrivateNetworkIfAsked()
{
    const char* asked = std::getenv("LUMARET_PRIVATE_NETWORK");
    // Only the exact value "1" asks for it: unset, "0" or "yes" changes nothing.
    if (!asked || std::strcmp(asked, "1") != 0)
        return;
    std::string refusal;
    if (::unshare(CLONE_NEWNET) != 0) {
        refusal = std::string("the system refused a network namespace of its own: ") + std::strerror(errno);
    } else {
        // No traffic goes through this socket; it is just the handle the interface requests need.
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &request) != 0) {
            refusal = "no loopback in the private network namespace";
        } else {
            // The loopback of a new namespace starts down. Adding IFF_UP to the flags just read
            // keeps the others as they were.
            request.ifr_flags = short(request.ifr_flags | IFF_UP);
            if (::ioctl(s, SIOCSIFFLAGS, &request) != 0)
                refusal = std::string("cannot bring the loopback up: ") + std::strerror(errno);
        }
        if (s >= 0)
            ::close(s);
    }
    if (!refusal.empty()) {
        ::setenv("LUMARET_PRIVATE_NETWORK_REFUSED", refusal.c_str(), 1);
        return;
    }
    // Which namespace it made, for a check that cannot read the machine's (in a container).
    struct stat made{};
    if (::stat("/proc/self/ns/net", &made) == 0)
        ::setenv("LUMARET_PRIVATE_NETWORK_MADE", (std::to_string(made.st_dev) + ":" + std::to_string(made.st_ino)).c_str(), 1);
}

} // namespace lumaret::testing
