// Another user on the same machine, for the hand-over socket's tests (run as root): it becomes
// the user "nobody" and then either listens on a local socket, printing what each connection
// says, or connects to one and says something.
//   probe listen PATH        prints "listening", then "got: <bytes>" per connection, until its
//                            input ends
//   probe connect PATH TEXT  sends TEXT, prints "sent" once the other side has hung up, or
//                            "refused"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

bool becomeNobody()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

sockaddr_un address(const char* path)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    return a;
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

int listenOn(const char* path)
{
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un a = address(path);
    if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(server, 16) != 0) {
        std::printf("cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    ::chmod(path, 0777);
    std::printf("listening\n");
    std::fflush(stdout);
    pollfd fds[2] = {{server, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (::poll(fds, 2, -1) > 0) {
        if (fds[1].revents) {
            char c;
            if (::read(STDIN_FILENO, &c, 1) <= 0)
                return 0;
        }
        if (fds[0].revents & POLLIN) {
            const int connection = ::accept(server, nullptr, nullptr);
            if (connection < 0)
                continue;
            // Answers nothing and reads until the other side stops, at most a few seconds.
            timeval limit {3, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            std::printf("got: %s\n", readAll(connection).c_str());
            std::fflush(stdout);
            ::close(connection);
        }
    }
    return 0;
}

int connectTo(const char* path, const char* text)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un a = address(path);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        std::printf("refused\n");
        return 0;
    }
    [[maybe_unused]] const ssize_t written = ::write(fd, text, std::strlen(text));
    ::shutdown(fd, SHUT_WR);
    readAll(fd);
    std::printf("sent\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A connection the other side drops must not end the probe.
    std::signal(SIGPIPE, SIG_IGN);
    if (!becomeNobody()) {
        std::printf("cannot become nobody\n");
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "listen") == 0)
        return listenOn(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "connect") == 0)
        return connectTo(argv[2], argv[3]);
    return 2;
}
