/*
 * Accepts event batches with a fixed success answer and decodes them only when a test asks.
 * batches() rebuilds its list from the requests recorded by the base class on each call, so it
 * keeps no state of its own, and clearing those requests empties it too.
 */
#include "peers/PostHogPeer.h"

namespace lumaret::testing {

QStringList PostHogBatch::uuids() const
{
    QStringList out;
    for (const PostHogEvent& e : events)
        out << e.uuid;
    return out;
}

QStringList PostHogBatch::names() const
{
    QStringList out;
    for (const PostHogEvent& e : events)
        out << e.event;
    return out;
}

PostHogPeer::PostHogPeer(QObject* parent)
    : HttpPeer(parent)
{
    route("POST", kPath, PeerAnswer::json(200, QByteArray(R"({"status":1})")));
}

QList<PostHogBatch> PostHogPeer::batches() const
{
    QList<PostHogBatch> out;
    for (const PeerRequest& request : requests("POST", kPath)) {
        PostHogBatch batch;
        batch.body = request.body;
        // Parsing is lenient: a missing or wrongly typed field becomes an empty string, object or
        // array, so a malformed event still takes its place in the list.
        const QJsonObject body = request.json().object();
        batch.apiKey = body.value(QStringLiteral("api_key")).toString();
        for (const QJsonValue& v : body.value(QStringLiteral("batch")).toArray()) {
            const QJsonObject o = v.toObject();
            batch.events.append(PostHogEvent{
                o.value(QStringLiteral("event")).toString(),
                o.value(QStringLiteral("distinct_id")).toString(),
                o.value(QStringLiteral("properties")).toObject(),
                o.value(QStringLiteral("timestamp")).toString(),
                o.value(QStringLiteral("uuid")).toString(),
            });
        }
        out.append(batch);
    }
    return out;
}

} // namespace lumaret::testing
