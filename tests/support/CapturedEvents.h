#pragma once

// The analytics events of a name that a program captured, whether the PostHog stand-in already
// received them or they still wait in the queue. Header-only.

#include "peers/PostHogPeer.h"
#include "support/AnalyticsProbe.h"

#include <QJsonObject>

#include <vector>

namespace lumaret::testing {

// Their properties, sent ones first, each part oldest first.
inline std::vector<QJsonObject> capturedEvents(const PostHogPeer& posthog, const Analytics& analytics, const QString& name)
{
    std::vector<QJsonObject> found;
    for (const PostHogBatch& batch : posthog.batches())
        for (const PostHogEvent& e : batch.events)
            if (e.event == name)
                found.push_back(e.properties);
    for (const AnalyticsEvent& e : AnalyticsProbe::queue(analytics))
        if (e.event == name)
            found.push_back(e.properties.toObject());
    return found;
}

} // namespace lumaret::testing
