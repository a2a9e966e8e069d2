/*
 * Installs default routes for health, briefs, the objective, quick briefs and sessions, so a
 * client under test gets plausible answers without setup. Handlers that capture `this` read the
 * public fields when a request arrives, while the others answer from fixed values or the request
 * itself.
 */
#include "peers/LocalServerPeer.h"

namespace lumaret::testing {

LocalServerPeer::LocalServerPeer(QObject* parent)
    : HttpPeer(parent)
{
    route("GET", "/v1/health", PeerAnswer::json(200, QJsonObject{{"ok", true}}));
    // A test may change `briefs` after construction; the next request sees the new list.
    route("GET", "/v1/briefs", [this](const PeerRequest&) {
        return PeerAnswer::json(200, QJsonObject{{"briefs", briefs}});
    });
    route("PUT", "/v1/settings/objective", PeerAnswer::status(204));
    route("POST", "/v1/briefs/quick", [](const PeerRequest& request) {
        QJsonObject answer = brief(QStringLiteral("quick-1"), request.json().object().value("title").toString());
        // When the request has no "participant", value() is undefined and insert() leaves the key
        // out of the answer.
        answer.insert("participant", request.json().object().value("participant"));
        return PeerAnswer::json(200, answer);
    });
    route("POST", "/v1/sessions", [this](const PeerRequest&) {
        return PeerAnswer::json(200, QJsonObject{{"session_id", "s-1"}, {"ws_url", streamUrl}});
    });
}

QJsonObject LocalServerPeer::brief(const QString& id, const QString& title, bool ready, std::optional<bool> hasGoal)
{
    QJsonObject object{{"id", id}, {"title", title}, {"ready", ready}};
    // Keeps an absent "has_goal" distinct from an explicit false.
    if (hasGoal)
        object.insert("has_goal", *hasGoal);
    return object;
}

QList<QJsonObject> LocalServerPeer::bodies(const QByteArray& method, const QByteArray& path) const
{
    QList<QJsonObject> list;
    for (const PeerRequest& request : requests(method, path))
        list << request.json().object();
    return list;
}

} // namespace lumaret::testing
