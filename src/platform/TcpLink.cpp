#include "platform/TcpLink.h"

#include "platform/Shared.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
// The kernel's own tcp_info: the C library's lacks the acknowledged bytes.
#include <linux/sockios.h>
#include <linux/tcp.h>

#include <algorithm>
#include <climits>
#include <cstddef>

namespace lumaret {

std::optional<TcpLink::State> LinuxTcpLink::state(qintptr descriptor)
{
    if (descriptor < 0)
        return std::nullopt;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes)
        return std::nullopt;
    int held = 0;
    int unsent = 0;
    if (::ioctl(int(descriptor), SIOCOUTQ, &held) != 0 || ::ioctl(int(descriptor), SIOCOUTQNSD, &unsent) != 0)
        return std::nullopt;
    State state;
    state.roundTrip = double(info.tcpi_rtt) / 1e6;
    // Segments acknowledged selectively (behind a lost one) reached the other end too: counted
    // only once the lost one came again, a link with the odd loss reads a round trip's stall,
    // then a lump.
    state.acked = qint64(info.tcpi_bytes_acked) + qint64(info.tcpi_sacked) * qint64(info.tcpi_snd_mss);
    state.held = held;
    state.unsent = unsent;
    state.window = qint64(info.tcpi_snd_cwnd) * qint64(info.tcpi_snd_mss);
    // A congestion control that keeps no threshold (BBR) leaves it unset for good: the window's
    // growth tells its start from the rest (the socket reads that).
    state.startingUp = info.tcpi_ca_state == TCP_CA_Open && info.tcpi_snd_cwnd < info.tcpi_snd_ssthresh;
    return state;
}

bool LinuxTcpLink::limitUnsent(qintptr descriptor, std::optional<int> bytes)
{
    // The system's own default is no bound at all.
    const int value = bytes ? std::max(*bytes, 1) : INT_MAX;
    return descriptor >= 0 && ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value) == 0;
}

TcpLink& TcpLink::shared()
{
    if (auto* l = SharedSlot<TcpLink>::get())
        return *l;
    static LinuxTcpLink system;
    return system;
}

TcpLink* TcpLink::setShared(TcpLink* link)
{
    return SharedSlot<TcpLink>::set(link);
}

} // namespace lumaret
