#pragma once

// A probe program's commands from the test that drives it: one a line on its standard input; the
// end of the input quits the probe. Header-only.

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace lumaret::testing {

// One line of the probe's answers, on its standard output at once.
inline void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class ProbeCommands {
public:
    explicit ProbeCommands(std::function<void(const QByteArray&)> handle)
        : input_(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&input_, &QSocketNotifier::activated, [handle = std::move(handle)] {
            char buffer[64];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                QCoreApplication::quit();
                return;
            }
            for (const QByteArray& command : QByteArray(buffer, int(n)).split('\n'))
                handle(command);
        });
    }

private:
    QSocketNotifier input_;
};

} // namespace lumaret::testing
