#pragma once

#include <QByteArray>

#include <ctime>

namespace lumaret::testing {

// The process's local time zone while it lives (TZ, as the C library and Qt read it); the zone
// before comes back after. Tests that depend on local days set the zone they need themselves.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : saved_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (saved_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved_);
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray saved_;
};

} // namespace lumaret::testing
