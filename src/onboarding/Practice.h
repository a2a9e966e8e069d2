#pragma once

// What the practice views draw, decided outside the views so it is checked without rendering:
// the reply's word fade, the thinking dots' pulse, the persona badge's colour and the notes'
// lines. Pure functions; QML reaches them through the `Practice` singleton.

#include "foundation/CallCreation.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace lumaret {

class Practice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // A word's opacity `now` (seconds), due at `at`: it fades in over 0.35 s, easing in and out.
    Q_INVOKABLE static double wordOpacity(double at, double now);
    // Dot `i` (0 to 2) of the thinking dots at t seconds: a 1.2 s pulse between 25 % and 100 %,
    // each dot a fifth of a period behind the one before; 60 % with reduced motion.
    Q_INVOKABLE static double dotOpacity(double t, int i, bool reduceMotion);

    // The badge fills, as 24-bit RGB values.
    static constexpr std::array<quint32, 3> fills{0x3B4A7A, 0x3D5A55, 0x4A4060};
    // Which fill a persona's id picks: its Unicode scalar values summed with wrapping, modulo 3.
    static int fillIndex(const QString& personaId);
    Q_INVOKABLE static QColor personaFill(const QString& personaId);

    // The notes' call line: "Today", the minutes and the goal joined with " · ", empty parts left out.
    Q_INVOKABLE static QString callLine(const QString& goal, int minutes);
    // The notes' titled sections that have a text, in order, each {title, text}.
    static QVariantList sections(const PracticeNote& note);
    // "Ask next time" shows only with a question.
    static bool asksNext(const PracticeNote& note);
    // The first four findings as the call page's insight rows take them: no id, minute or time,
    // each a key finding.
    static QVariantList findings(const PracticeNote& note);
    // The same, from the note as QML holds it (the plain JSON form).
    Q_INVOKABLE static QVariantList sections(const QVariantMap& note);
    Q_INVOKABLE static bool asksNext(const QVariantMap& note);
    Q_INVOKABLE static QVariantList findings(const QVariantMap& note);
    static constexpr int maxFindings = 4;
};

} // namespace lumaret
