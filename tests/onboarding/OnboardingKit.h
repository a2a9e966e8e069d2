#pragma once

// Onboarding's test bench: the main window's (fake time, in-memory defaults, recording analytics,
// microphone and accessibility answers chosen by the test) with scripted sign-in, Google account
// and calendar answers whose changes are announced like the real objects announce them.

#include "../mainwindow/MainWindowKit.h"
#include "foundation/AuthError.h"
#include "onboarding/OnboardingModel.h"
#include "support/FocusedControl.h"
#include "support/HeardEvents.h"
#include "support/ItemTree.h"

#include <QCoreApplication>
#include <QObject>

namespace lumaret::testing {

// Announces changes under the signal names of the sign-in session, the Google calendar and the
// calendar watcher.
class ServiceSignals final : public QObject {
    Q_OBJECT
signals:
    void stateChanged();
    void accountChanged();
    void connectingChanged();
    void errorChanged();
    void fetchedAtChanged();
    void accessChanged();
    void calendarCountChanged();
    void listsChanged();
};

struct ScriptedOnboarding {
    AuthSession::State auth = AuthSession::State::signedOut;
    std::optional<QString> signInFailure;   // the text of an AuthError::server, else success
    bool signInCancelled = false;
    int signIns = 0;
    int signInCancels = 0;
    bool googleAvailable = true;
    std::optional<QString> googleAccount;
    bool googleConnecting = false;
    std::optional<QString> googleError;
    bool googleFetched = false;
    int googleConnects = 0;
    int googleCancels = 0;
    CalendarWatcher::Access access = CalendarWatcher::Access::notAsked;
    bool grantedNow = false;               // the store's answer read afresh
    CalendarWatcher::Access answer = CalendarWatcher::Access::granted; // to a request
    int calendarCount = 1;
    std::vector<CustomerCall> upcoming;
    int calendarStarts = 0;
    std::vector<std::pair<QString, bool>> marks;
    ServiceSignals signals_;

    bool connected() const { return access == CalendarWatcher::Access::granted || googleAccount.has_value(); }

    OnboardingServices services()
    {
        OnboardingServices s;
        s.authState = [this] { return auth; };
        s.signIn = [this]() -> QCoro::Task<> {
            ++signIns;
            if (signInCancelled)
                throw AuthError::cancelled();
            if (signInFailure)
                throw AuthError::server(*signInFailure);
            co_return;
        };
        s.cancelSignIn = [this] { ++signInCancels; };
        s.googleAvailable = [this] { return googleAvailable; };
        s.googleAccount = [this] { return googleAccount; };
        s.googleConnecting = [this] { return googleConnecting; };
        s.googleError = [this] { return googleError; };
        s.googleFetched = [this] { return googleFetched; };
        s.connectGoogle = [this] { ++googleConnects; };
        s.cancelGoogle = [this] { ++googleCancels; };
        s.calendarAccess = [this] { return access; };
        s.calendarGrantedNow = [this] { return grantedNow; };
        s.calendarCount = [this] { return calendarCount; };
        s.calendarConnected = [this] { return connected(); };
        s.upcoming = [this] { return upcoming; };
        s.requestCalendarAccess = [this]() -> QCoro::Task<> {
            access = answer;
            co_return;
        };
        s.startCalendar = [this] { ++calendarStarts; };
        s.markCustomer = [this](const CustomerCall& call, bool customer) {
            marks.emplace_back(call.key, customer);
            for (CustomerCall& c : upcoming)
                if (c.key == call.key)
                    c.isCustomer = customer;
            emit signals_.listsChanged();
        };
        s.auth = &signals_;
        s.google = &signals_;
        s.calendar = &signals_;
        return s;
    }
};

inline CustomerCall meeting(const QString& key, bool customer, const QString& title = QStringLiteral("Pricing"),
                            int minutes = 60)
{
    CustomerCall c;
    c.key = key;
    c.title = title;
    c.participant = QStringLiteral("Ana Lee");
    c.start = QDateTime(QDate(2026, 3, 3), QTime(14, 5)).addSecs(minutes * 60);
    c.end = c.start.addSecs(1800);
    c.isCustomer = customer;
    c.guests = {CustomerCall::Guest{QStringLiteral("ana@acme.com"), QStringLiteral("Ana Lee"), true}};
    return c;
}

class OnboardingTest : public MainWindowTest {
protected:
    // Lets queued work (the next turn of the main queue) run.
    static void turn()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    std::unique_ptr<OnboardingModel> make(OnboardingFlow::Step step, bool endsOnTour = true)
    {
        auto model = std::make_unique<OnboardingModel>(step, endsOnTour, script.services());
        model->onBringToFront = [this] { ++fronts; };
        return model;
    }
    QStringList steps() const
    {
        QStringList out;
        for (const QJsonObject& e : events(QStringLiteral("norvane_onboarding_step")))
            out << e.value(QStringLiteral("step")).toString();
        return out;
    }

    // "microphone true", ... for each permission event, oldest first.
    QStringList permissions() const
    {
        QStringList out;
        for (const QJsonObject& e : events(QStringLiteral("norvane_permission")))
            out << e.value(QStringLiteral("permission")).toString() + (e.value(QStringLiteral("granted")).toBool() ? " true" : " false");
        return out;
    }

    ScriptedOnboarding script;
    int fronts = 0;
};

// A step's or a window's first stop as it opens: the named button holding the keys, heard once,
// ringed only where the keys led there.
inline void expectButtonHeardOnce(QQuickWindow& window, QQuickItem* control, const HeardEvents& heard, bool ringed)
{
    ASSERT_TRUE(control);
    EXPECT_EQ(window.activeFocusItem(), control);
    EXPECT_TRUE(heard.focusMovedOnceTo(control)) << "heard " << heard.focusTold().toStdString();
    const FocusedControl focused = focusedControl(window);
    EXPECT_EQ(focused.role, QAccessible::Button);
    EXPECT_FALSE(focused.name.isEmpty());
    EXPECT_TRUE(focused.focusable && focused.focused);
    QQuickItem* ring = findItem(control, QStringLiteral("focusRing"));
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->isVisible(), ringed);
}

} // namespace lumaret::testing
