#pragma once

#include <QString>

namespace lumaret {

// The system log. Each line is passed as an argument of the fixed format "Lumaret: %s", never
// as a format of its own.
// Text from outside the program made safe for one log line: line breaks and other control
// characters are written as escapes, so no outside text can start a line of its own.
QString escapedForLog(const QString& text);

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
