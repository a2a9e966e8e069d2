#pragma once

// BackendPeer: the Veltrana backend's REST interface under "/v1/norvane/", with a valid answer on
// every endpoint the backend client uses, kept in a small in-memory state a test can read and
// change:
//
//   GET    /v1/norvane/me                       account (the `account` object)
//   GET    /v1/norvane/calls?limit=&before=     `calls`, newest first, rows with started_at < before
//   POST   /v1/norvane/calls                    a new call "call-new-<n>" with a write grant
//   GET    /v1/norvane/calls/<id>               detail of a known call; 404 unknown, 410 deleted
//   DELETE /v1/norvane/calls/<id>               204 (the call counts as deleted afterwards)
//   PUT    /v1/norvane/calls/<id>/type          detail with the answered type question
//   PUT    /v1/norvane/calls/<id>/visibility    detail with the body's visibility
//   PATCH  /v1/norvane/calls/<id>/note          detail with the edited note fields
//   POST   /v1/norvane/calls/<id>/grant         a fresh write grant
//   POST   /v1/norvane/calls/<id>/reopen        the call, active again, part 2
//   POST   /v1/norvane/calls/<id>/share         {"share_url": "https://app.veltrana.test/share/<id>"}
//   PUT    /v1/norvane/calls/<id>/feedback      200 {}
//   POST   /v1/norvane/full-access-request      {"access":"limited","full_access_requested_at":...}
//   POST   /v1/norvane/meetings/context/refresh 202 {}
//   POST   /v1/norvane/meetings/context         a "none" context per requested key (or `contexts`)
//   PUT    /v1/norvane/meetings                 {"saved": n}; records kept in `meetings`; 422 when
//                                                one of them has a key in `refusedMeetings`
//   POST   /v1/norvane/meetings/delete          204; keys kept in `deletedMeetingKeys`
//   DELETE /v1/norvane/meetings?source=         204; sources kept in `deletedSources`
//
// Ids in paths arrive percent-encoded as the client sent them; the state is keyed by the decoded
// id. Anything else a test needs it scripts through HttpPeer (route(), script(), failFirst());
// the sign-in routes come from BackendOAuthRoutes on the same peer. With `acceptToken` set, the
// routes above answer 401 to a bearer token it refuses.
//
//   BackendPeer backend;
//   Defaults::shared().setString("backendBaseURL", backend.url().toString());
//   backend.calls = {BackendPeer::call("c1", "2026-03-01T10:00:00Z")};
//   backend.script("GET", "/v1/norvane/calls/*", {PeerAnswer::json(410, QByteArray("{}"))});

#include "peers/HttpPeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <map>

namespace lumaret::testing {

class BackendPeer : public HttpPeer {
    Q_OBJECT
public:
    explicit BackendPeer(QObject* parent = nullptr);

    // A call row of the list, complete, started at `startedAt` (left out when empty).
    static QJsonObject call(const QString& id, const QString& startedAt = {});
    // `count` rows "call-<i>" whose started_at falls a minute apart, newest first.
    static QJsonArray manyCalls(int count);

    QJsonObject account;
    QJsonArray calls;
    std::map<QString, QJsonObject> details; // by call id; made from the row when absent
    QSet<QString> deletedCalls;
    std::optional<QJsonArray> contexts; // the answer's contexts; absent: one per requested key
    QJsonArray meetings; // every record saved, in order
    QSet<QString> refusedMeetings; // meeting keys whose records the backend refuses (422)
    QStringList deletedMeetingKeys; // every meeting key asked to be deleted, in order
    QStringList deletedSources; // every calendar whose records were deleted, as sent
    std::function<bool(const QString& token)> acceptToken;

    // The detail the peer would answer for a call (null object for an unknown call).
    QJsonObject detailOf(const QString& callId) const;

private:
    void serve(const QByteArray& method, const QByteArray& pattern, PeerHandler handler);
    PeerAnswer detailAnswer(const QString& callId, const std::function<void(QJsonObject& call)>& change = {});
    int created_ = 0;
};

} // namespace lumaret::testing
