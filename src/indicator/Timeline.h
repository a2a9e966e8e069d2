#pragma once

#include "platform/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// A clock for views that move: while running it publishes t, the shared clock's time in seconds
// since 2001-01-01, at most 30 times a second, or less often for slow motion; stopped, it costs
// nothing. Views compute their frame from t alone, so a frame at a given time is always the same.
class Timeline : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double t READ t NOTIFY tChanged)
    // Ticks ten times a second instead of thirty, for motion of a few pixels a second.
    Q_PROPERTY(bool slow READ slow WRITE setSlow NOTIFY slowChanged)
public:
    static constexpr double interval = 1.0 / 30.0;
    // Enough for motion of a few pixels a second.
    static constexpr double slowInterval = 1.0 / 10.0;

    explicit Timeline(QObject* parent = nullptr);
    ~Timeline() override;

    bool running() const { return timer_ != 0; }
    void setRunning(bool running);
    double tick() const { return tick_; }
    // Seconds between ticks; a running clock goes on at the new pace.
    void setTick(double seconds);
    bool slow() const { return tick_ == slowInterval; }
    void setSlow(bool slow);
    double t() const { return t_; }

    // Seconds since 2001-01-01 00:00 UTC of the shared clock's now.
    static double now();
    static double referenceSeconds(const QDateTime& date);

    // Reads the clock now (also while stopped).
    Q_INVOKABLE void update();

signals:
    void runningChanged();
    void tChanged();
    void slowChanged();

private:
    TimerId timer_ = 0;
    double t_ = 0.0;
    double tick_ = interval;
};

} // namespace lumaret
