/*
 * Pairs a meeting's customer mark with a setter that keeps its own copy of the call and does
 * nothing once the classifier is destroyed.
 */
#include "mainwindow/CustomerSwitch.h"

#include "calendar/CallClassifier.h"

#include <QPointer>

namespace lumaret {

CustomerSwitch customerSwitch(CallClassifier& classifier, const CustomerCall& call)
{
    CustomerSwitch binding;
    binding.value = call.isCustomer;
    binding.set = [classifier = QPointer<CallClassifier>(&classifier), call](bool customer) {
        if (classifier && customer != call.isCustomer)
            classifier->set(call, customer);
    };
    return binding;
}

} // namespace lumaret
