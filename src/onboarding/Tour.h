#pragma once

// What the tour views lay out, decided outside the views: where a tip's arrow points, how far the
// progress bar is filled, and what the step header says. Pure functions; QML reaches them through
// the `Tour` singleton.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

class Tour : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The tour's sample customer, for views that show it outside the tour (the tour offer).
    Q_PROPERTY(QVariantMap samplePersona READ samplePersona CONSTANT)
public:
    using QObject::QObject;

    static constexpr double tipWidth = 290;
    static constexpr int stages = 4;

    // The arrow of a tip hung under an element `width` wide, flush with its trailing edge: under the
    // element's centre, but 24 pt or more from either end of the tip.
    Q_INVOKABLE static double tipArrowX(double width);
    // The progress fill of a bar `width` wide: completed / 4 of it, at least 3 pt once above 0.
    Q_INVOKABLE static double progressFill(int completed, double width);
    // "Step 2 of 4".
    Q_INVOKABLE static QString stepCounter(int number);
    // "2 of 4 steps done".
    Q_INVOKABLE static QString progressValue(int completed);
    // What a screen reader, and with it a keyboard user, hears of a tip with its button: its text,
    // but where the text speaks to the pointer only (the last step's note), what holds for the keys.
    Q_INVOKABLE static QString tipHeard(const QString& tip);

    static QVariantMap samplePersona();
};

} // namespace lumaret
