#pragma once

// A probe program's commands from the test that drives it: one a line on its standard input; the
// end of the input quits the probe. Header-only.

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <functional>
#include <unistd.h>

namespace lumaret::testing {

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
