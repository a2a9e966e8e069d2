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

// The process this one stays behind for.
volatile pid_t gChild = 0;

// Signals that would end the test program from outside are passed down; each process that
// stays behind follows once the one below it has ended.
void forward(int signal)
{
    if (gChild > 0)
        ::kill(gChild, signal);
}

// The keeper's parent, the test program's first process, has died (killed, so it could not
// pass anything down): the test process goes at once, and the keeper ends what it leaves.
void supervisorGone(int)
{
    if (gChild > 0)
        ::kill(gChild, SIGKILL);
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

namespace {

// Waits for `child`, ends whatever is left below this process, and ends as the child did.
[[noreturn]] void stayBehind(pid_t child)
{
    gChild = child;
    struct sigaction action {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(signal, &action, nullptr);

    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR) {
            status = 1 << 8;
            break;
        }
    }
    gChild = 0;
    endChildren();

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
        ::kill(::getpid(), signal);
    }
    ::_exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

} // namespace

void superviseTestProcess()
{
    if (traced())
        return;
    // Three processes: the supervisor (the one ctest started and may kill), below it the keeper,
    // below that the test process. Each of the two that stay behind adopts the orphans below it
    // (services that fork into the background, the children of a service whose parent ended)
    // and ends them once the process below it has ended. A killed supervisor cannot do that,
    // so the keeper does: it hears of it, and ends the test process and all it started. A
    // killed keeper leaves all to the supervisor.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return;
    const pid_t supervisor = ::getpid();
    const pid_t keeper = ::fork();
    if (keeper < 0) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        return;
    }
    if (keeper > 0)
        stayBehind(keeper);

    // The keeper. Adopting orphans is a process's own setting, not inherited.
    const pid_t self = ::getpid();
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        ::_exit(1);
    const pid_t worker = ::fork();
    if (worker < 0)
        ::_exit(1);
    if (worker == 0) {
        // The test process ends with its keeper, also when the keeper is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self)
            ::_exit(1);
        return;
    }
    gChild = worker;
    struct sigaction gone {};
    gone.sa_handler = supervisorGone;
    sigemptyset(&gone.sa_mask);
    ::sigaction(SIGUSR1, &gone, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
    if (::getppid() != supervisor)
        supervisorGone(SIGUSR1);
    stayBehind(worker);
}

} // namespace lumaret::testing
