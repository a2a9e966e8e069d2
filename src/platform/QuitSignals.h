#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace lumaret {

// Turns SIGTERM and SIGINT into an ordinary quit request on the main thread, so that the event
// loop returns and everything that runs after it (the settings and analytics flushes, the last
// log line) still runs. The signal handler only writes the signal's number to a pipe; the
// request itself runs from the event loop. One instance at a time; it restores the previous
// handlers when destroyed.
class QuitSignals final : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // What a signal asks for, given its number; QCoreApplication::quit unless set. A later
    // owner of quitting (one that defers it until work is done) routes the signals here.
    void setQuitRequest(std::function<void(int signal)> request);
    // The last signal received, 0 while none was.
    int received() const { return received_; }
    bool installed() const { return notifier_ != nullptr; }

    // "SIGTERM", "SIGINT", or the number.
    static QString name(int signal);

private:
    void readPipe();

    std::function<void(int)> request_;
    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

} // namespace lumaret
