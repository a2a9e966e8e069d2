#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// The small motions of the panel's controls as functions of time, and the desktop's wish for
// less motion.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
public:
    using QObject::QObject;

    // A pulsing symbol's strength at t (seconds since 2001): 0 → 1 → 0 every 1.4 s.
    Q_INVOKABLE static double pulse(double t);
    // The live dot's ring `elapsed` seconds after it came on screen: grows from the dot to 2.2
    // times its size while fading from 0.5 to nothing, easing out, every 2.4 s.
    Q_INVOKABLE static double liveRingScale(double elapsed);
    Q_INVOKABLE static double liveRingOpacity(double elapsed);
    // Ease-out (0, 0, 0.58, 1) of a progress in [0, 1].
    static double easeOut(double progress);

    // Read when the view is made.
    static bool reduceMotion();
};

} // namespace lumaret
