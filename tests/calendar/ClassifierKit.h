#pragma once

// Meetings, guests and a sign-in for the classifier's tests.

#include "calendar/CallClassifier.h"
#include "foundation/AuthSession.h"
#include "foundation/OAuth.h"
#include "foundation/SignOutHooks.h"
#include "support/SignIn.h"
#include "support/TestEnvironment.h"

#include <QDateTime>

#include <memory>
#include <vector>

namespace lumaret::testing {

inline const QDateTime kNine(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// An outside guest with a proper name unless told otherwise.
inline CustomerCall::Guest guest(const QString& email, bool outside = true, bool named = true, const QString& name = {})
{
    return CustomerCall::Guest{email, name.isEmpty() ? email.section(QLatin1Char('@'), 0, 0) : name, named, outside};
}

inline CustomerCall::Guest colleague(const QString& email)
{
    return guest(email, false);
}

inline const CustomerCall::Guest ann = guest(QStringLiteral("ann@client.io"), true, true, QStringLiteral("Ann Lee"));
inline const CustomerCall::Guest bob = colleague(QStringLiteral("bob@acme.com"));
inline const CustomerCall::Guest gus = guest(QStringLiteral("gus@gmail.com"), true, true, QStringLiteral("Gus"));

// A calendar meeting as the reader builds it: a customer call by the rule when a guest is outside.
inline CustomerCall meeting(const QString& series, const QString& title, std::vector<CustomerCall::Guest> guests,
                            const QDateTime& start = kNine)
{
    CustomerCall call;
    call.key = series + QStringLiteral("|") + QString::number(start.toSecsSinceEpoch());
    call.title = title;
    call.start = start;
    call.end = start.addSecs(1800);
    call.guests = std::move(guests);
    call.participant = CustomerCall::who(call.guests);
    call.isCustomer = std::any_of(call.guests.begin(), call.guests.end(), [](const auto& g) { return g.outside; });
    call.series = series;
    call.customerSource = QStringLiteral("rule");
    call.calendar = QStringLiteral("mac");
    call.ownCompany = QStringLiteral("Acme");
    return call;
}

// A fresh classifier over emptied user defaults, signed in, the clock at a fixed time.
class ClassifierFixture {
public:
    ClassifierFixture()
    {
        resetDefaults();
        systemLog().clear();
        signInAs(QStringLiteral("me@acme.com"));
        restart();
    }
    ~ClassifierFixture()
    {
        classifier.reset();
        SignOutHooks::shared() = SignOutHooks{};
        signInAs(std::nullopt);
    }

    // Drops the classifier and makes a new one from what is stored, as a program restart does.
    CallClassifier& restart()
    {
        classifier.reset();
        classifier = std::make_unique<CallClassifier>();
        classifier->onChange = [this] { ++changes; };
        return *classifier;
    }

    ScopedFakeTime time;
    std::unique_ptr<CallClassifier> classifier;
    int changes = 0;
};

} // namespace lumaret::testing
