#pragma once

// CoachServicePeer: the Norvane coach service's REST endpoints (its live stream is a peer of its
// own, CoachStreamPeer):
//
//   POST /v1/calendar/classify   {"events":[{"id":..,"customer_p":..}], "names":[]}: every event
//                                gets `customerP` (0.8 by default); `names` lists `knownNames`
//   POST /v1/calendar/goals      {"goals":[{"id":..,"goal":"Find out what <title> needs"}]}
//
// Requests are recorded and every answer can be scripted through HttpPeer.
//
//   CoachServicePeer coach;
//   Defaults::shared().setString("norvaneServiceURL", coach.url().toString());
//   coach.customerP = std::nullopt;  // no verdict for any event

#include "peers/HttpPeer.h"

#include <map>
#include <optional>

namespace lumaret::testing {

class CoachServicePeer : public HttpPeer {
    Q_OBJECT
public:
    explicit CoachServicePeer(QObject* parent = nullptr);

    std::optional<double> customerP = 0.8;
    std::map<QString, QString> knownNames; // email -> name
};

} // namespace lumaret::testing
