#pragma once

#include "indicator/DampedSpring.h"
#include "indicator/Norvane.h"
#include "indicator/Timeline.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// One dial's frame: the needle's angle (its motion plus the spring's swing), colours, halo and
// ring, recomputed from the shared clock. Runs only while something on the dial moves and the
// dial can be seen: 30 times a second for turns, swings and the ring's fade, 10 for the ripples
// and 4 for the sway alone; the sway and the ripples stand still when the desktop asks for less
// motion. A dial at rest never updates.
class NorvaneTimeline : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Norvane::State as a number, as the dial view passes it.
    Q_PROPERTY(int state READ state WRITE setState NOTIFY inputsChanged)
    Q_PROPERTY(double heading READ heading WRITE setHeading NOTIFY inputsChanged)
    Q_PROPERTY(bool speaking READ speaking WRITE setSpeaking NOTIFY inputsChanged)
    // When the call went on track; invalid when not known.
    Q_PROPERTY(QDateTime since READ since WRITE setSince NOTIFY inputsChanged)
    // False while the dial or its window is hidden or minimised: nobody sees it move.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY inputsChanged)

    Q_PROPERTY(bool running READ running NOTIFY frameChanged)
    Q_PROPERTY(double angle READ angle NOTIFY frameChanged)
    Q_PROPERTY(QColor face READ face NOTIFY frameChanged)
    Q_PROPERTY(QColor tip READ tip NOTIFY frameChanged)
    Q_PROPERTY(QColor tail READ tail NOTIFY frameChanged)
    Q_PROPERTY(bool ripples READ ripples NOTIFY frameChanged)
    Q_PROPERTY(bool ring READ ring NOTIFY frameChanged)
    Q_PROPERTY(QColor haloColor READ haloColor NOTIFY frameChanged)
    Q_PROPERTY(double ringOpacity READ ringOpacity NOTIFY frameChanged)
    Q_PROPERTY(double ripple0Scale READ ripple0Scale NOTIFY frameChanged)
    Q_PROPERTY(double ripple0Opacity READ ripple0Opacity NOTIFY frameChanged)
    Q_PROPERTY(double ripple1Scale READ ripple1Scale NOTIFY frameChanged)
    Q_PROPERTY(double ripple1Opacity READ ripple1Opacity NOTIFY frameChanged)
public:
    // The sway's tip moves under 2 pixels a second on the largest dial (52 pt): four steps a
    // second keep each under half a pixel.
    static constexpr double swayInterval = 1.0 / 4.0;

    explicit NorvaneTimeline(QObject* parent = nullptr);

    int state() const { return int(state_); }
    void setState(int state);
    double heading() const { return heading_; }
    void setHeading(double heading);
    bool speaking() const { return speaking_; }
    void setSpeaking(bool speaking);
    QDateTime since() const { return since_; }
    void setSince(const QDateTime& since);
    bool shown() const { return shown_; }
    void setShown(bool shown);

    bool running() const { return clock_.running(); }
    // Seconds between frames while running.
    double tick() const { return clock_.tick(); }
    double angle() const { return angle_; }
    QColor face() const { return Norvane::face(state_); }
    QColor tip() const { return Norvane::needleTip(state_); }
    QColor tail() const { return Norvane::needleTail(state_); }
    bool ripples() const { return Norvane::halo(state_, speaking_) == Norvane::Halo::ripples; }
    bool ring() const { return Norvane::halo(state_, speaking_) == Norvane::Halo::ring; }
    QColor haloColor() const { return Norvane::haloColor(state_); }
    double ringOpacity() const { return ringOpacity_; }
    double ripple0Scale() const { return ripple0_.scale; }
    double ripple0Opacity() const { return ripple0_.opacity; }
    double ripple1Scale() const { return ripple1_.scale; }
    double ripple1Opacity() const { return ripple1_.opacity; }

    // A dial first shown takes its state and heading at once; only later changes swing.
    void classBegin() override;
    void componentComplete() override;

signals:
    void inputsChanged();
    void frameChanged();

private:
    // Swings the needle from where the old inputs put it to where the new ones do.
    void change(Norvane::State state, double heading);
    void recompute();

    Norvane::State state_ = Norvane::State::idle;
    double heading_ = 0.0;
    bool speaking_ = false;
    QDateTime since_;
    bool shown_ = true;
    const bool reduceMotion_;

    bool building_ = false;
    Timeline clock_;
    DampedSpring spring_;
    double angle_ = 0.0;
    double ringOpacity_ = 0.85;
    Norvane::Ripple ripple0_{1.0, 0.4};
    Norvane::Ripple ripple1_{1.25, 0.2};
};

} // namespace lumaret
