#pragma once

#include "foundation/AppSettings.h"

#include "calendar/CalendarWatcher.h"
#include "calendar/CustomerCall.h"
#include "foundation/AuthSession.h"
#include "onboarding/MicLevel.h"
#include "onboarding/OnboardingFlow.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace lumaret {

class Defaults;

// What onboarding reads and drives of the sign-in, the Google account and the calendar watcher.
// program() binds the program's shared ones; tests script them.
struct OnboardingServices {
    std::function<AuthSession::State()> authState = [] { return AuthSession::State::signedOut; };
    std::function<QCoro::Task<>()> signIn;
    // Cancels the pending sign-in redirect, if any.
    std::function<void()> cancelSignIn = [] { };

    std::function<bool()> googleAvailable = [] { return false; }; // a Google client id is built in
    std::function<std::optional<QString>()> googleAccount = [] { return std::optional<QString>(); };
    std::function<bool()> googleConnecting = [] { return false; };
    std::function<std::optional<QString>()> googleError = [] { return std::optional<QString>(); };
    std::function<bool()> googleFetched = [] { return false; };
    std::function<void()> connectGoogle = [] { };
    std::function<void()> cancelGoogle = [] { };

    // The watcher's access to this computer's calendars and the store's current answer.
    std::function<CalendarWatcher::Access()> calendarAccess = [] { return CalendarWatcher::Access::notAsked; };
    std::function<bool()> calendarGrantedNow = [] { return false; };
    std::function<int()> calendarCount = [] { return 0; };
    std::function<bool()> calendarConnected = [] { return false; };
    std::function<std::vector<CustomerCall>()> upcoming = [] { return std::vector<CustomerCall>(); };
    std::function<QCoro::Task<>()> requestCalendarAccess;
    std::function<void()> startCalendar = [] { };
    // The user's answer whether a meeting is a customer call.
    std::function<void(const CustomerCall&, bool)> markCustomer = [](const CustomerCall&, bool) { };

    // The objects whose signals tell that the answers above changed; any may be absent.
    QPointer<QObject> auth;
    QPointer<QObject> google;
    QPointer<QObject> calendar;

    static OnboardingServices program();
};

// The onboarding window's model: owns the flow, reads and asks for the permissions, starts the
// sign-in and the calendar connections, polls for the first calendar read, picks the meetings to
// mark and reports every step. The screens' display rules are here too. Main thread only.
class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding window")
    Q_PROPERTY(QString step READ stepName NOTIFY flowChanged)
    Q_PROPERTY(int dot READ dot NOTIFY flowChanged)
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY flowChanged)
    Q_PROPERTY(QString signInError READ signInErrorText NOTIFY signInErrorChanged)
    Q_PROPERTY(bool calendarRefused READ calendarRefused NOTIFY calendarRefusedChanged)
    Q_PROPERTY(MicLevel* mic READ mic CONSTANT)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY servicesChanged)
    Q_PROPERTY(bool googleAvailable READ googleAvailable NOTIFY servicesChanged)
    Q_PROPERTY(bool googleConnecting READ googleConnecting NOTIFY servicesChanged)
    Q_PROPERTY(QString googleError READ googleError NOTIFY servicesChanged)
    Q_PROPERTY(QString foundBody READ foundBody NOTIFY foundChanged)
    Q_PROPERTY(QString foundHeading READ foundHeading NOTIFY foundChanged)
    Q_PROPERTY(QVariantList nextCalls READ nextCalls NOTIFY foundChanged)
    Q_PROPERTY(QVariantList markRows READ markRows NOTIFY foundChanged)
    Q_PROPERTY(QString settingsLine READ settingsLine NOTIFY settingsLineChanged)

public:
    static inline const QString& kDeclinedKey = AppSettings::kSpeakerNamesDeclinedKey;
    static constexpr double kFindingTick = 0.2;
    static constexpr double kFindingAtLeast = 1.2;
    static constexpr double kFindingAtMost = 5;

    OnboardingModel(OnboardingFlow::Step step, bool endsOnTour, OnboardingServices services = OnboardingServices::program(),
                    QObject* parent = nullptr);
    ~OnboardingModel() override;

    const OnboardingFlow& flow() const { return flow_; }
    // Runs the step-change handling when the step differs.
    void setFlow(const OnboardingFlow& flow);
    // Applies a screen's event to the flow.
    void apply(const OnboardingFlow::Event& event);

    void restart(OnboardingFlow::Step step);
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void connectGoogle();
    Q_INVOKABLE void connectMac();
    // The calendar picker's quiet button: "Cancel" while connecting, else "Not now".
    Q_INVOKABLE void notNow();
    Q_INVOKABLE void allowMicrophone();
    Q_INVOKABLE void allowCallAudio();
    Q_INVOKABLE void allowSpeakers();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void recheck();
    // The program became active: re-check, then (re)start the calendar watcher.
    void activated();
    Q_INVOKABLE void continueOn();
    Q_INVOKABLE void startTour();
    Q_INVOKABLE void openSettings(const QString& pane);
    Q_INVOKABLE void mark(const QString& key, bool customer);

    std::function<void()> onFinish;
    std::function<void()> onTour;
    std::function<void()> onBringToFront;

    QString stepName() const { return flow_.step.reported(); }
    // The lit progress dot: 0, 1 or 2; -1 shows no dots.
    int dot() const;
    bool microphoneGranted() const { return flow_.microphone == AudioPermission::Status::granted; }
    const std::optional<QString>& signInError() const { return signInError_; }
    QString signInErrorText() const { return signInError_.value_or(QString()); }
    bool calendarRefused() const { return calendarRefused_; }
    MicLevel* mic() { return &mic_; }
    const std::vector<CustomerCall>& meetingsToMark() const { return meetingsToMark_; }
    bool findingRuns() const { return finding_ != 0; }

    bool signingIn() const { return services_.authState() == AuthSession::State::signingIn; }
    bool signedIn() const { return services_.authState() == AuthSession::State::signedIn; }
    bool googleAvailable() const { return services_.googleAvailable(); }
    bool googleConnecting() const { return services_.googleConnecting(); }
    QString googleError() const { return services_.googleError().value_or(QString()); }
    // The calendar-found screen: "noCalendars", "mark", "calls" or "none", and its heading.
    QString foundBody() const;
    QString foundHeading() const;
    QVariantList nextCalls() const;
    QVariantList markRows() const;

    // What the welcome screen's quiet line says of the user's settings, the main window's
    // sidebar's words: why changes cannot be saved (the settings not read among them), else what
    // was set aside when they were read; empty when all is well. It follows the settings store.
    QString settingsLine() const;

    static QString callsFound(int n);
    // "ddd HH:mm" in the user's locale and time zone.
    static QString when(const QDateTime& start);

    // Readings made fresh at each use.
    static AudioPermission::Status callAudioStatus();

signals:
    void flowChanged();
    void signInErrorChanged();
    void calendarRefusedChanged();
    void servicesChanged();
    void foundChanged();
    void settingsLineChanged();

private Q_SLOTS:
    void skipPickerIfConnected();
    void authChanged();
    void accountChanged();

private:
    void stepChanged();
    void report(const OnboardingFlow::Step& step);
    void findCalls();
    void findingTick(double started);
    void stopFinding();
    void pickMeetingsToMark();
    void microphoneAnswer(bool granted);
    void callAudioAnswer(bool granted);
    void setCalendarRefused(bool refused);
    void setSignInError(const std::optional<QString>& error);
    void bringToFront();
    std::vector<CustomerCall> customerCalls() const;

    OnboardingServices services_;
    // The settings store whose state the quiet line says.
    Defaults& settings_;
    OnboardingFlow flow_;
    std::optional<QString> signInError_;
    bool calendarRefused_ = false;
    MicLevel mic_;
    std::vector<CustomerCall> meetingsToMark_;
    quint64 finding_ = 0;
    std::shared_ptr<OnboardingModel*> self_;
};

} // namespace lumaret
