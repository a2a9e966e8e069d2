/*
 * Registers two handlers that build their JSON answers from the request body, with one entry for
 * each event or meeting, in request order and under its own id. The classify handler reads the
 * peer's public fields when a request arrives, so a test may change them between requests; the
 * goals handler keeps no state.
 */
#include "peers/CoachServicePeer.h"

namespace lumaret::testing {

CoachServicePeer::CoachServicePeer(QObject* parent)
    : HttpPeer(parent)
{
    route("POST", "/v1/calendar/classify", [this](const PeerRequest& r) {
        QJsonArray events;
        for (const QJsonValue& event : r.json().object().value("events").toArray()) {
            QJsonObject verdict{{"id", event.toObject().value("id")}};
            // Without a value the key is left out, not sent as null.
            if (customerP)
                verdict.insert("customer_p", *customerP);
            events.append(verdict);
        }
        QJsonArray names;
        for (const auto& [email, name] : knownNames)
            names.append(QJsonObject{{"email", email}, {"name", name}});
        return PeerAnswer::json(200, QJsonObject{{"events", events}, {"names", names}});
    });

    route("POST", "/v1/calendar/goals", [](const PeerRequest& r) {
        QJsonArray goals;
        for (const QJsonValue& meeting : r.json().object().value("meetings").toArray()) {
            const QJsonObject m = meeting.toObject();
            goals.append(QJsonObject{{"id", m.value("id")},
                                     {"goal", "Find out what " + m.value("title").toString() + " needs"}});
        }
        return PeerAnswer::json(200, QJsonObject{{"goals", goals}});
    });
}

} // namespace lumaret::testing
