#pragma once

#include "platform/atspi/AtSpiBus.h"
#include "platform/atspi/MeetNode.h"

#include <optional>

namespace lumaret {

// A browser's top-level windows on the accessibility bus. The browser is found through the
// running apps that the audio inventory knows (the process with this bundle identifier) and
// matched to its accessible application by process.
class AXMeetBrowser final : public MeetBrowser {
public:
    explicit AXMeetBrowser(QString bundleID);

    std::optional<std::vector<MeetNodeRef>> windows() override;
    const QString& bundleID() const { return bundleID_; }

private:
    // The application root of the first running app with the bundle identifier.
    static std::optional<AtSpiElement> app(const QString& bundleID);

    QString bundleID_;
    std::optional<AtSpiElement> element_;
};

} // namespace lumaret
