#pragma once

#include <QString>

namespace lumaret {

// The system log. Each line is passed as an argument of the fixed format "Lumaret: %s", never
// as a format of its own.
class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual void write(const QString& text) = 0;

    static SystemLog& shared();
    static SystemLog* setShared(SystemLog* log);
};

class Syslog final : public SystemLog {
public:
    void write(const QString& text) override;
};

} // namespace lumaret
