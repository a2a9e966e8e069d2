#include "peers/EmulatedLink.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lumaret::testing {

namespace {

constexpr const char* kNearAddress = "127.77.0.1"; // the program's side
constexpr const char* kFarAddress = "127.77.0.2"; // the relay's side

using Steady = std::chrono::steady_clock;

// Times in here are seconds on the steady clock, so a change of the wall clock does not move a
// deadline or a packet.
double seconds(Steady::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

std::optional<std::string> ipProgram()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(path, X_OK) == 0)
            return std::string(path);
    return std::nullopt;
}

// Runs `ip` in the calling thread's network namespace (a child inherits the thread's).
bool ip(std::vector<std::string> args)
{
    // posix_spawn() does not search PATH, hence the full path, looked up once per process.
    static const std::string program = ipProgram().value_or("ip");
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must not change until the child is
    // spawned.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Some calls are expected to fail, such as deleting a route that is already gone, so the error
    // output is dropped and only the exit status counts.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // A signal may interrupt the wait; the child still has to be reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writeSetting(const std::string& path, const char* value)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        qFatal("EmulatedLink: cannot open %s: %s", path.c_str(), std::strerror(errno));
    if (::write(fd, value, std::strlen(value)) < 0)
        qFatal("EmulatedLink: cannot write %s: %s", path.c_str(), std::strerror(errno));
    ::close(fd);
}

// Makes a tun device in the calling thread's network namespace. It is not persistent, so it
// disappears when the descriptor is closed. The descriptor is non-blocking, which lets the packet
// thread read until nothing is left.
int makeTun(const std::string& name)
{
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        qFatal("EmulatedLink: cannot open /dev/net/tun: %s", std::strerror(errno));
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    // Without the packet information header, what is read from one device can be written to the
    // other unchanged.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    if (::ioctl(fd, TUNSETIFF, &request) != 0)
        qFatal("EmulatedLink: cannot make %s: %s", name.c_str(), std::strerror(errno));
    return fd;
}

// The calling thread's namespace: the program takes a plain ws:// stream only to a loopback
// address, so `near` <-> `far` are loopback addresses routed over the tun device. The rest of
// 127.0.0.0/8 leaves the local table (127.0.0.1 stays), and loopback addresses may leave on the tun.
void routeOverTun(const std::string& device, const char* near, const char* far)
{
    ip({"route", "del", "local", "127.0.0.0/8", "dev", "lo", "table", "local"}); // gone already on a second link
    // The kernel applies the larger of the "all" and the device's rp_filter, so both must be 0.
    // The device's directory exists only once the device does, so makeTun() has to come first.
    for (const std::string& which : {std::string("all"), std::string("default"), device}) {
        writeSetting("/proc/sys/net/ipv4/conf/" + which + "/route_localnet", "1");
        writeSetting("/proc/sys/net/ipv4/conf/" + which + "/rp_filter", "0");
    }
    if (!ip({"addr", "add", near, "peer", far, "dev", device}) || !ip({"link", "set", device, "up", "mtu", "1500"}))
        qFatal("EmulatedLink: cannot set up %s", device.c_str());
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

// What the two threads work on. The descriptors are set before the thread that uses them starts
// or, for `far` and `listener`, by the relay thread before it reports its port.
struct EmulatedLink::Mover {
    struct Packet {
        double at;
        quint64 order;
        int out;
        std::vector<char> bytes;
        // With std::greater this puts the earliest packet on top of the queue; packets due at the
        // same time keep the order they were read in.
        bool operator>(const Packet& other) const { return at != other.at ? at > other.at : order > other.order; }
    };
    struct Direction {
        Way way;
        double leaves = 0; // when the last packet queued leaves the router
        double arrives = 0; // when it arrives
        long drops = 0;
    };
    // One direction of a relayed connection.
    struct Pipe {
        int from = -1;
        int to = -1;
        std::string buffer;
        bool ended = false; // `from` has no more
        bool shut = false; // and `to` was told
    };

    int near = -1; // tun on the program's side
    int far = -1; // tun in the link's own namespace
    int listener = -1; // the relay's, in the link's namespace
    int wake = -1;
    double deadline = 0;
    std::atomic<bool> stopping{false};
    // Guards `up` and `down`, which set() and drops() reach from other threads.
    mutable std::mutex mutex;
    Direction up; // near -> far
    Direction down;
    std::thread packets;
    std::thread relay;

    ~Mover()
    {
        // The flag is set before the wake-up, so a woken thread sees it. Nobody reads the eventfd,
        // so it stays readable and wakes both threads. The descriptors are closed only after the
        // joins, because the threads use them until then.
        stopping = true;
        const quint64 one = 1;
        if (::write(wake, &one, sizeof one) < 0) {
        }
        if (packets.joinable())
            packets.join();
        if (relay.joinable())
            relay.join();
        for (int fd : {near, far, listener, wake})
            if (fd >= 0)
                ::close(fd);
    }

    double now() const { return seconds(Steady::now()); }

    void movePackets()
    {
        std::priority_queue<Packet, std::vector<Packet>, std::greater<>> due;
        quint64 order = 0;
        std::vector<char> buffer(65536);
        while (!stopping && now() < deadline) {
            double wait = 0.1;
            // Sleeps until the next packet is due, but at most 0.1 s, so that the deadline is
            // noticed. A packet due in 3 ms gives 0.003, and one already overdue gives 0.
            if (!due.empty())
                wait = std::clamp(due.top().at - now(), 0.0, wait);
            pollfd fds[] = {{near, POLLIN, 0}, {far, POLLIN, 0}, {wake, POLLIN, 0}};
            // ppoll() takes nanoseconds where poll() would round to whole milliseconds: a wait of
            // 0.0625 becomes 0 s and 62,500,000 ns.
            const timespec timeout{time_t(wait), long((wait - double(time_t(wait))) * 1e9)};
            if (::ppoll(fds, 3, &timeout, nullptr) < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                // The limit per turn keeps a busy direction from holding up the other one and the
                // packets that are due.
                for (int n = 0; n < 256; ++n) {
                    const ssize_t size = ::read(fds[i].fd, buffer.data(), buffer.size());
                    if (size <= 0)
                        break;
                    const double t = now();
                    std::lock_guard lock(mutex);
                    Direction& d = i == 0 ? up : down;
                    // A packet starts once the one before it has left, and takes size / rate
                    // seconds; a rate of 0 or less means no limit. At 125000 bytes per second,
                    // 1500 bytes take 0.012 s, so two such packets read together on an idle link
                    // leave after 0.012 and 0.024 s.
                    const double leaves = std::max(t, d.leaves) + (d.way.rate > 0 ? double(size) / d.way.rate : 0.0);
                    // The limit is in seconds and includes the packet's own sending time: with
                    // 0.02, the second packet of that example is dropped. A dropped packet leaves
                    // `leaves` alone and so takes up no link time.
                    if (leaves - t > d.way.queue) {
                        ++d.drops;
                        continue;
                    }
                    d.leaves = leaves;
                    // A delay lowered meanwhile must not let packets overtake: if the last one
                    // arrives at 10.5, one that would arrive at 10.2 is moved to 10.5 too.
                    d.arrives = std::max(leaves + d.way.delay, d.arrives);
                    due.push({d.arrives, order++, i == 0 ? far : near, std::vector<char>(buffer.begin(), buffer.begin() + size)});
                }
            }
            for (const double t = now(); !due.empty() && due.top().at <= t; due.pop())
                if (::write(due.top().out, due.top().bytes.data(), due.top().bytes.size()) < 0) {
                    // a device that takes no more drops the packet, as a network does
                }
        }
    }

    void relayConnections(quint16 standInPort)
    {
        std::vector<std::pair<Pipe, Pipe>> connections;
        // The two pipes share the same two descriptors, so closing those of the first closes both
        // ends once. The -1 marks the connection for removal after the loop.
        const auto end = [](std::pair<Pipe, Pipe>& c) {
            ::close(c.first.from);
            ::close(c.first.to);
            c.first.from = -1;
        };
        while (!stopping && now() < deadline) {
            std::vector<pollfd> fds{{wake, POLLIN, 0}, {listener, POLLIN, 0}};
            for (auto& c : connections) {
                for (Pipe* p : {&c.first, &c.second}) {
                    // Input is not asked for while 65536 bytes or more are waiting, so a slow
                    // receiver holds back the sender.
                    fds.push_back({p->from, short(!p->ended && p->buffer.size() < 65536 ? POLLIN : 0), 0});
                    fds.push_back({p->to, short(p->buffer.empty() ? 0 : POLLOUT), 0});
                }
            }
            if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR)
                break;
            char chunk[65536];
            // Entries 0 and 1 are the eventfd and the listener; each connection then has four, in
            // the order pushed above. The second connection thus starts at 2 + 4 = 6.
            size_t at = 2;
            for (auto& c : connections) {
                bool broken = false;
                for (Pipe* p : {&c.first, &c.second}) {
                    const short in = fds[at++].revents;
                    const short out = fds[at++].revents;
                    // poll() reports hang-ups and errors without being asked; the read then tells
                    // whether data is left or the stream has ended.
                    if (in & (POLLIN | POLLHUP | POLLERR)) {
                        const ssize_t size = ::read(p->from, chunk, sizeof chunk);
                        if (size > 0)
                            p->buffer.append(chunk, size_t(size));
                        else if (size == 0 || (errno != EAGAIN && errno != EINTR))
                            p->ended = true;
                    }
                    // Bytes just read are sent at once without waiting for another poll; a full
                    // socket only answers EAGAIN and they stay buffered.
                    if ((out & POLLOUT) || !p->buffer.empty()) {
                        // Without MSG_NOSIGNAL, a receiver that has closed would raise SIGPIPE and
                        // could end the test program.
                        const ssize_t size = ::send(p->to, p->buffer.data(), p->buffer.size(), MSG_NOSIGNAL);
                        if (size > 0)
                            p->buffer.erase(0, size_t(size));
                        else if (size < 0 && errno != EAGAIN && errno != EINTR)
                            broken = true;
                    }
                    if (out & (POLLERR | POLLHUP))
                        broken = true;
                    // The end of the stream is passed on only when the buffered bytes are out. The
                    // other direction may go on, and the connection ends once both are shut.
                    if (p->ended && p->buffer.empty() && !p->shut) {
                        ::shutdown(p->to, SHUT_WR);
                        p->shut = true;
                    }
                }
                if (broken || (c.first.shut && c.second.shut))
                    end(c);
            }
            std::erase_if(connections, [](const auto& c) { return c.first.from < 0; });
            // Last: the connections above are those polled.
            if (fds[1].revents & POLLIN) {
                const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted >= 0) {
                    const int onward = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_in to{};
                    to.sin_family = AF_INET;
                    to.sin_port = htons(standInPort);
                    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    if (onward >= 0 && ::connect(onward, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                        // Nagle's algorithm would add delays of its own to those the link
                        // emulates.
                        const int yes = 1;
                        ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                        ::setsockopt(onward, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                        setNonBlocking(accepted);
                        setNonBlocking(onward);
                        Pipe toStandIn{accepted, onward, {}, false, false};
                        Pipe back{onward, accepted, {}, false, false};
                        connections.emplace_back(toStandIn, back);
                    } else {
                        ::close(accepted);
                        if (onward >= 0)
                            ::close(onward);
                    }
                }
            }
        }
        for (auto& c : connections)
            end(c);
    }
};

// Gives the first reason why a link cannot be made here, or nothing when it can; the constructor
// aborts on that same reason.
std::optional<QString> EmulatedLink::unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("the emulated link needs root (tun devices, network namespaces)");
    if (::access("/dev/net/tun", R_OK | W_OK) != 0)
        return QStringLiteral("the emulated link needs /dev/net/tun");
    if (!ipProgram())
        return QStringLiteral("the emulated link needs `ip` (iproute2; scripts/setup --tests)");
    // Its routes are rewritten: never the machine's own namespace's.
    if (const auto why = notPrivate("/proc/thread-self/ns/net", "/proc/1/ns/net", qEnvironmentVariable("LUMARET_PRIVATE_NETWORK_MADE")))
        return QStringLiteral("the test program is not in a private network namespace (%1; %2)")
            .arg(*why, qEnvironmentVariableIsSet("LUMARET_PRIVATE_NETWORK_REFUSED")
                     ? qEnvironmentVariable("LUMARET_PRIVATE_NETWORK_REFUSED")
                     : QStringLiteral("LUMARET_PRIVATE_NETWORK=1 is not set for it"));
    return std::nullopt;
}

// Says why `own` is not known to be a private namespace, or nothing when it is. `made` names a
// namespace as "<device>:<inode>", for example "4:4026532345". If it matches `own`, that settles
// it without reading `machine`; a value left from another namespace does not match and falls
// through to the comparison.
std::optional<QString> EmulatedLink::notPrivate(const char* own, const char* machine, const QString& made)
{
    const auto unread = [](const char* path) {
        return QStringLiteral("%1 cannot be read: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
    };
    struct stat ownInfo{};
    if (::stat(own, &ownInfo) != 0)
        return unread(own);
    if (!made.isEmpty() && made == QStringLiteral("%1:%2").arg(ownInfo.st_dev).arg(ownInfo.st_ino))
        return std::nullopt;
    // Any other namespace must be told apart from the machine's: one that cannot be read may be it.
    struct stat machineInfo{};
    if (::stat(machine, &machineInfo) != 0)
        return unread(machine);
    if (ownInfo.st_dev == machineInfo.st_dev && ownInfo.st_ino == machineInfo.st_ino)
        return QStringLiteral("%1 is %2").arg(QString::fromLocal8Bit(own), QString::fromLocal8Bit(machine));
    return std::nullopt;
}

EmulatedLink::EmulatedLink(quint16 standInPort, double lifetime)
    : mover_(std::make_unique<Mover>())
{
    if (const auto reason = unavailable())
        qFatal("EmulatedLink: %s", qPrintable(*reason));
    // Numbers the links of this process so that device names differ: lka0 and lkb0, then lka1 and
    // lkb1.
    static std::atomic<int> made{0};
    const int number = made++;
    const std::string nearDevice = "lka" + std::to_string(number);
    const std::string farDevice = "lkb" + std::to_string(number);
    Mover& m = *mover_;
    m.deadline = m.now() + lifetime;
    m.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m.near = makeTun(nearDevice);
    routeOverTun(nearDevice, kNearAddress, kFarAddress);

    // The link's own namespace is made by a thread of its own, which then comes back to relay
    // each connection to the stand-in here.
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    std::promise<quint16> listening;
    std::future<quint16> port = listening.get_future();
    m.relay = std::thread([&m, home, farDevice, standInPort, &listening] {
        // Moves only this thread; the others stay in their namespace.
        if (::unshare(CLONE_NEWNET) != 0)
            qFatal("EmulatedLink: no namespace for the link: %s", std::strerror(errno));
        if (!ip({"link", "set", "lo", "up"}))
            qFatal("EmulatedLink: no loopback in the link's namespace");
        m.far = makeTun(farDevice);
        routeOverTun(farDevice, kFarAddress, kNearAddress);
        // A socket keeps the namespace it was made in, so the listener stays behind the far device
        // after setns() below.
        m.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int yes = 1;
        ::setsockopt(m.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, kFarAddress, &at.sin_addr);
        socklen_t size = sizeof at;
        // The port in `at` is 0, so the system picks one, and getsockname() writes it back into
        // `at`.
        if (::bind(m.listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(m.listener, 16) != 0
            || ::getsockname(m.listener, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            qFatal("EmulatedLink: the relay cannot listen on %s: %s", kFarAddress, std::strerror(errno));
        if (::setns(home, CLONE_NEWNET) != 0)
            qFatal("EmulatedLink: cannot come back from the link's namespace: %s", std::strerror(errno));
        ::close(home);
        listening.set_value(ntohs(at.sin_port));
        m.relayConnections(standInPort);
    });
    // Waits until the relay is listening, which also ensures that `far` is set before the packet
    // thread reads it.
    port_ = port.get();
    m.packets = std::thread([&m] { m.movePackets(); });
}

// Defined here, where Mover is complete, as its unique_ptr needs; ~Mover() stops the threads.
EmulatedLink::~EmulatedLink() = default;

QUrl EmulatedLink::url(const QString& path) const
{
    // The path is filled in last, so a "%1" inside it is not taken for a placeholder.
    return QUrl(QStringLiteral("ws://%1:%2%3").arg(QLatin1String(kFarAddress)).arg(port_).arg(path));
}

// Takes effect with the next packet read; those already queued keep their arrival times.
void EmulatedLink::set(Way up, Way down)
{
    std::lock_guard lock(mover_->mutex);
    mover_->up.way = up;
    mover_->down.way = down;
}

std::pair<long, long> EmulatedLink::drops() const
{
    std::lock_guard lock(mover_->mutex);
    return {mover_->up.drops, mover_->down.drops};
}

} // namespace lumaret::testing
