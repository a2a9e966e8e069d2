#pragma once

// LocalServerPeer: the local coach server of local development. By default it is up, has the
// prepared briefs in `briefs`, accepts the research objective, makes quick brief "quick-1" and
// creates session "s-1" whose live stream is at `streamUrl`. Tests script other answers through
// the base class and stop it to stand for a server that is not running:
//
//   LocalServerPeer server;
//   server.briefs = {LocalServerPeer::brief("b1", "Acme discovery")};
//   server.script("POST", "/v1/sessions", {PeerAnswer::json(409, R"({"error":"objective_required"})")});
//   server.stop();   // connections refused
//   server.resume(); // back, same address

#include "peers/HttpPeer.h"

#include <QJsonArray>
#include <QJsonObject>

namespace lumaret::testing {

class LocalServerPeer : public HttpPeer {
    Q_OBJECT
public:
    explicit LocalServerPeer(QObject* parent = nullptr);

    // A brief as the server lists it; `hasGoal` absent when not given.
    static QJsonObject brief(const QString& id, const QString& title, bool ready = true,
                             std::optional<bool> hasGoal = std::nullopt);

    QJsonArray briefs;
    QString streamUrl = QStringLiteral("ws://127.0.0.1:9/v1/stream");

    // The bodies of the requests to these paths, as JSON, in arrival order.
    QList<QJsonObject> bodies(const QByteArray& method, const QByteArray& path) const;
};

} // namespace lumaret::testing
