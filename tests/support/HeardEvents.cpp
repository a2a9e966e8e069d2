/*
 * Switches accessibility on or off through the platform's accessibility object and hands back the
 * earlier state, which the recorder's destructor puts back.
 */
#include "support/HeardEvents.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

namespace lumaret::testing {

bool HeardEvents::listening(bool on)
{
    const bool was = QAccessible::isActive();
    QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration();
    // With no platform integration or no accessibility object, only Qt's own flag is switched.
    if (QPlatformAccessibility* accessibility = platform ? platform->accessibility() : nullptr)
        accessibility->setActive(on);
    else
        QAccessible::setActive(on);
    return was;
}

} // namespace lumaret::testing
