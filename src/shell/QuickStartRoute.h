#pragma once

// What the call router asks of the quick-start panel's owner: open it for a meeting (or none),
// start a meeting without it when nothing needs asking, and tell whether a start is under way.

#include "calendar/CustomerCall.h"
#include "shell/StartSessionModel.h"

#include <QRect>

#include <functional>
#include <memory>
#include <optional>

namespace lumaret {

class QuickStartRoute {
public:
    virtual ~QuickStartRoute() = default;

    virtual void show(const std::optional<CustomerCall>& call, bool autoStart, bool activate) = 0;
    // `byPointer`: asked with a click (on the call prompt); the panel it may open then shows the
    // meeting's names instead of starting the keys on its who field.
    virtual void startQuietly(const CustomerCall& call, bool byPointer) = 0;
    // A start without the panel is under way, or the open panel's model is busy.
    virtual bool isStarting() const = 0;
    // The panel is open.
    virtual bool holdsPanel() const = 0;
    // Moves the open panel clear of a call prompt that showed after it.
    virtual void keepClear() = 0;

    // Makes the owner; `onStarted` receives every started session, `anchor` answers where the
    // status item is on the screen (when the desktop tells).
    using Factory = std::function<std::unique_ptr<QuickStartRoute>(StartSessionModel::Started onStarted,
                                                                   std::function<std::optional<QRect>()> anchor)>;
    // The quick-start panel itself.
    static Factory panel();
};

} // namespace lumaret
