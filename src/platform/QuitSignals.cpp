/*
 * Carries SIGTERM and SIGINT out of the signal handler into the event loop through a non-blocking
 * pipe. The handler writes the signal's number as one byte; the notifier then wakes readPipe(),
 * which records the number and calls the request. The pipe's ends are file-wide because a handler
 * is given no object, and writeEnd also tells a second instance that one is installed.
 */
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// Read and written by the handler; only an int and fds, as a handler may touch nothing else.
int writeEnd = -1;
int readEnd = -1;
struct sigaction previous[std::size(kSignals)];

extern "C" void onSignal(int signal)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a pending request; dropping this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
    , request_([](int) { QCoreApplication::quit(); })
{
    if (writeEnd >= 0)
        return; // another instance already handles them
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Both ends are set before the handlers go in, as a signal may arrive right after sigaction().
    readEnd = fds[0];
    writeEnd = fds[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &previous[i]);
    notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
}

QuitSignals::~QuitSignals()
{
    if (!notifier_)
        return;
    // The old handlers go back before the pipe closes, so later signals don't write to a closed
    // descriptor.
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
    delete notifier_;
    ::close(readEnd);
    ::close(writeEnd);
    readEnd = writeEnd = -1;
}

void QuitSignals::setQuitRequest(std::function<void(int)> request)
{
    request_ = std::move(request);
}

void QuitSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t n;
    // Reads until the pipe is empty. With bytes 15 and 2 waiting, the request runs twice and
    // received_ ends at 2.
    while ((n = ::read(readEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            received_ = bytes[i];
            if (request_)
                request_(received_);
        }
    }
}

QString QuitSignals::name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QString::number(signal);
    }
}

} // namespace lumaret
