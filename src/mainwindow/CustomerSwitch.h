#pragma once

#include "calendar/CustomerCall.h"

#include <functional>

namespace lumaret {

class CallClassifier;

// The meeting page's customer switch over the classifier: reads the meeting's isCustomer as it
// was when made; a write reaches the classifier only when it differs from that.
struct CustomerSwitch {
    bool value = false;
    std::function<void(bool)> set;
};

CustomerSwitch customerSwitch(CallClassifier& classifier, const CustomerCall& call);

} // namespace lumaret
