#pragma once

#include <QDateTime>

namespace lumaret {

// Wall time and monotonic uptime. Everything that asks "what time is it" goes through here,
// so tests can drive minutes of behaviour without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Current wall-clock time, UTC.
    virtual QDateTime now() const = 0;
    // Monotonic seconds since some fixed point; never jumps.
    virtual double uptime() const = 0;

    // The installed clock (the system clock unless a test installed another).
    static Clock& shared();
    // Installs `clock` (not owned); nullptr returns to the system clock. Returns the previous one.
    static Clock* setShared(Clock* clock);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    double uptime() const override;
};

} // namespace lumaret
