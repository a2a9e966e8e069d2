#pragma once

#include "platform/Scheduler.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// A length that eases in and out to each new `target` over `duration` seconds of the shared
// clock, so a frame at a given time is always the same. The value a view is made with takes no
// glide, nor does any change when the desktop asks for less motion.
class Glide : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(double target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(double value READ value NOTIFY valueChanged)
public:
    explicit Glide(QObject* parent = nullptr);
    ~Glide() override;

    double target() const { return target_; }
    void setTarget(double target);
    double duration() const { return duration_; }
    void setDuration(double seconds);
    double value() const { return value_; }

    void classBegin() override { }
    void componentComplete() override;

signals:
    void targetChanged();
    void durationChanged();
    void valueChanged();

private:
    void step();
    void setValue(double value);
    void stopTimer();

    double target_ = 0.0;
    double duration_ = 0.8;
    double value_ = 0.0;
    bool complete_ = false;
    double from_ = 0.0;
    double startedAt_ = 0.0;
    TimerId timer_ = 0;
};

} // namespace lumaret
