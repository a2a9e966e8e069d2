/*
 * Gives the main window model a factory that returns each tour as a plain QObject pointer, and the
 * resource addresses of the two QML files that show it.
 */
#include "onboarding/TourHooks.h"

#include "mainwindow/MainWindowModel.h"
#include "onboarding/TourModel.h"

#include <QUrl>

namespace lumaret {

TourModel* TourHooks::make(const QString& from)
{
    return new TourModel(from);
}

void TourHooks::install(MainWindowModel& model)
{
    model.makeTour = [](const QString& from) -> QObject* { return make(from); };
    model.tourViewSource = QUrl(QStringLiteral("qrc:/qt-project.org/imports/Lumaret/Onboarding/TourView.qml"));
    model.tourCornerSource = QUrl(QStringLiteral("qrc:/qt-project.org/imports/Lumaret/Onboarding/TourCorner.qml"));
}

} // namespace lumaret
