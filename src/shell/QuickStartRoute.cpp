/*
 * Puts the quick-start panel's controller behind the abstract route, so that callers depend only
 * on the interface. The factory takes the start callback and the anchor function and builds a
 * route that owns one controller. Calls then go straight to that controller, which lives exactly
 * as long as the route.
 */
#include "shell/QuickStartRoute.h"

#include "shell/QuickStartController.h"
#include "shell/QuickStartPanel.h"

namespace lumaret {

namespace {

class PanelRoute final : public QuickStartRoute {
public:
    PanelRoute(StartSessionModel::Started onStarted, std::function<std::optional<QRect>()> anchor)
        : controller_(std::move(onStarted))
    {
        // The anchor is a member of the controller rather than a constructor argument; setting it
        // here means it is in place before any call on the route.
        controller_.anchor = std::move(anchor);
    }
    void show(const std::optional<CustomerCall>& call, bool autoStart, bool activate) override
    {
        controller_.show(call, autoStart, activate);
    }
    void startQuietly(const CustomerCall& call, bool byPointer) override { controller_.startQuietly(call, byPointer); }
    bool isStarting() const override { return controller_.isStarting(); }
    bool holdsPanel() const override { return controller_.holdsPanel(); }
    void keepClear() override { controller_.keepClear(); }

private:
    QuickStartController controller_;
};

} // namespace

QuickStartRoute::Factory QuickStartRoute::panel()
{
    return [](StartSessionModel::Started onStarted, std::function<std::optional<QRect>()> anchor) {
        return std::unique_ptr<QuickStartRoute>(std::make_unique<PanelRoute>(std::move(onStarted), std::move(anchor)));
    };
}

} // namespace lumaret
