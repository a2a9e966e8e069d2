#pragma once

#include "platform/Scheduler.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// A part that fades in and out: while `shown` flips, `opacity` eases between 0 and 1 over
// `duration` seconds of the shared clock along `curve`, and `present` stays true until a fade out
// is done.
// The state a view is made with takes no fade, nor does any change when the desktop asks for
// less motion.
class Fade : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(Curve curve READ curve WRITE setCurve NOTIFY curveChanged)
    Q_PROPERTY(double opacity READ opacity NOTIFY opacityChanged)
    Q_PROPERTY(bool present READ present NOTIFY presentChanged)
public:
    enum Curve { EaseInOut, EaseOut };
    Q_ENUM(Curve)

    explicit Fade(QObject* parent = nullptr);
    ~Fade() override;

    bool shown() const { return shown_; }
    void setShown(bool shown);
    double duration() const { return duration_; }
    void setDuration(double seconds);
    Curve curve() const { return curve_; }
    void setCurve(Curve curve);
    double opacity() const { return opacity_; }
    bool present() const { return opacity_ > 0.0 || shown_; }

    // Shows the part again from nothing, as when what it shows was replaced: a shown part eases
    // back in over `duration`. Before the view is made, or with less motion, nothing moves.
    Q_INVOKABLE void replay();

    // Ease-in-out of a progress in [0, 1].
    static double easeInOut(double progress);

    void classBegin() override { }
    void componentComplete() override;

signals:
    void shownChanged();
    void durationChanged();
    void curveChanged();
    void opacityChanged();
    void presentChanged();

private:
    void step();
    void start();
    void setOpacity(double opacity);
    void stopTimer();

    bool shown_ = false;
    double duration_ = 0.2;
    Curve curve_ = EaseInOut;
    double opacity_ = 0.0;
    bool complete_ = false;
    // The running fade: where it started, from which opacity, at which uptime.
    double from_ = 0.0;
    double startedAt_ = 0.0;
    TimerId timer_ = 0;
};

} // namespace lumaret
