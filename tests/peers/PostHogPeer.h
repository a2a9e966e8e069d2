#pragma once

// PostHogPeer: the analytics service's batch capture endpoint, POST "/batch/" with a JSON body
// {"api_key": ..., "batch": [event, ...]}. Answers 200 {"status":1} unless a test scripts other
// answers through the base class:
//
//   PostHogPeer posthog;
//   posthog.script("POST", "/batch/", {PeerAnswer::status(503), PeerAnswer::drop()});
//   ...
//   posthog.batches()[0].events[1].event == "$identify"

#include "peers/HttpPeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace lumaret::testing {

struct PostHogEvent {
    QString event;
    QString distinctId;
    QJsonObject properties;
    QString timestamp;
    QString uuid;
};

struct PostHogBatch {
    QString apiKey;
    QList<PostHogEvent> events;
    QByteArray body; // as sent
    QStringList uuids() const;
    QStringList names() const;
};

class PostHogPeer : public HttpPeer {
    Q_OBJECT
public:
    explicit PostHogPeer(QObject* parent = nullptr);

    static constexpr const char* kPath = "/batch/";

    // Every batch request received, in arrival order (also those answered with an error or
    // never answered); a body that is not a batch gives an empty one.
    QList<PostHogBatch> batches() const;
    int batchCount() const { return count("POST", kPath); }
};

} // namespace lumaret::testing
