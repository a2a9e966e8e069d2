#include "support/Supervisor.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <vector>

namespace lumaret::testing {

namespace {

pid_t gWorker = 0;

// Signals that would end the test program from outside end its test process; the supervisor
// follows once that has ended.
void forward(int signal)
{
    if (gWorker > 0)
        ::kill(gWorker, signal);
}

// Whether a debugger traces this process: the program then stays one process, so that the
// debugger sees the tests run.
bool traced()
{
    const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[4096];
    const ssize_t size = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (size <= 0)
        return false;
    text[size] = '\0';
    const char* line = std::strstr(text, "TracerPid:");
    return line && std::atol(line + std::strlen("TracerPid:")) != 0;
}

// The processes of the system with their parents, read from /proc; `visit(pid, parent, state)`
// for each. Async-signal-safe enough for the supervisor: no allocation beyond the directory.
template <class Visit>
void eachProcess(Visit visit)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int file = ::open(path, O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue;
        char stat[512];
        const ssize_t size = ::read(file, stat, sizeof stat - 1);
        ::close(file);
        if (size <= 0)
            continue;
        stat[size] = '\0';
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const char* close = std::strrchr(stat, ')');
        char state = 0;
        long parent = 0;
        if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2)
            visit(pid_t(pid), pid_t(parent), state);
    }
    ::closedir(proc);
}

// Sends `signal` to every child of this process (its own and those it adopted).
void signalChildren(int signal)
{
    const pid_t self = ::getpid();
    eachProcess([&](pid_t pid, pid_t parent, char) {
        if (parent == self)
            ::kill(pid, signal);
    });
}

double now()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Reaps what has ended; false once no child is left.
bool reap()
{
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid > 0)
            continue;
        if (pid < 0 && errno == EINTR)
            continue;
        return !(pid < 0 && errno == ECHILD);
    }
}

// Ends whatever the test process left: asked to end (stopped ones woken to hear it), then
// killed. A service's own children come here as their parent ends, and are ended in turn.
void endChildren()
{
    const timespec pause {0, 20 * 1000 * 1000};
    const double gentle = now() + 3;
    while (reap() && now() < gentle) {
        signalChildren(SIGTERM);
        signalChildren(SIGCONT);
        ::nanosleep(&pause, nullptr);
    }
    // What does not die of SIGKILL sits in the kernel; the program does not wait for it forever.
    const double hard = now() + 10;
    while (reap() && now() < hard) {
        signalChildren(SIGKILL);
        ::nanosleep(&pause, nullptr);
    }
}

} // namespace

void endProcessTree(pid_t root, int graceMilliseconds)
{
    if (root <= 0)
        return;
    // Gathered again at every turn: a process whose parent ended is adopted elsewhere, and one
    // that was seen stays in the tree.
    std::set<pid_t> tree{root};
    const auto gather = [&tree] {
        std::map<pid_t, std::vector<pid_t>> children;
        std::set<pid_t> running;
        eachProcess([&](pid_t pid, pid_t parent, char state) {
            children[parent].push_back(pid);
            if (state != 'Z')
                running.insert(pid);
        });
        for (std::vector<pid_t> open(tree.begin(), tree.end()); !open.empty();) {
            const pid_t parent = open.back();
            open.pop_back();
            for (pid_t child : children[parent])
                if (tree.insert(child).second)
                    open.push_back(child);
        }
        std::erase_if(tree, [&running](pid_t pid) { return !running.count(pid); });
        return !tree.empty();
    };
    const timespec pause {0, 20 * 1000 * 1000};
    const double gentle = now() + graceMilliseconds / 1000.0;
    for (bool asked = false; gather() && now() < gentle; asked = true) {
        if (!asked)
            for (pid_t pid : tree) {
                ::kill(pid, SIGTERM);
                ::kill(pid, SIGCONT);
            }
        ::nanosleep(&pause, nullptr);
    }
    const double hard = now() + 10;
    while (gather() && now() < hard) {
        for (pid_t pid : tree)
            ::kill(pid, SIGKILL);
        ::nanosleep(&pause, nullptr);
    }
}

void superviseTestProcess()
{
    if (traced())
        return;
    // Orphans below this process (services that fork into the background, the children of a
    // service whose parent ended) become its children instead of init's.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return;
    const pid_t supervisor = ::getpid();
    const pid_t worker = ::fork();
    if (worker < 0) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        return;
    }
    if (worker == 0) {
        // The test process ends with its supervisor, also when the supervisor is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != supervisor)
            ::_exit(1);
        return;
    }

    gWorker = worker;
    struct sigaction action {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(signal, &action, nullptr);

    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == worker)
            break;
        if (ended < 0 && errno != EINTR) {
            status = 1 << 8;
            break;
        }
    }
    endChildren();

    // The test program ends as its test process did.
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::kill(supervisor, signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace lumaret::testing
