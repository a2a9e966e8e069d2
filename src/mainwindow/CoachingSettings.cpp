/*
 * Keeps the values behind the coaching controls, writes each choice to the stored defaults and
 * reports it to analytics. The choices of calls, language and offers follow one path: update the
 * member, signal, store, report. The speaker-names switch differs, as it stores the setting and
 * calls back, while the state it shows moves only when setSpeakers brings a new one.
 */
#include "mainwindow/CoachingSettings.h"

#include "calendar/CalendarWatcher.h"
#include "foundation/Analytics.h"
#include "foundation/AppSettings.h"
#include "mainwindow/MainViewState.h"
#include "platform/Accessibility.h"
#include "platform/Defaults.h"

#include <QJsonObject>

namespace lumaret {

namespace {

void report(const QString& setting, const QJsonValue& value)
{
    Analytics::shared().capture(CoachingSettings::kChangedEvent,
                                QJsonObject{{QStringLiteral("setting"), setting}, {QStringLiteral("value"), value}});
}

} // namespace

CoachingSettings::CoachingSettings(SpeakerNames::State speakers, std::function<void()> openSpeakers,
                                   std::function<void()> speakersChanged, QObject* parent)
    : QObject(parent)
    , speakers_(speakers)
    , openSpeakers_(std::move(openSpeakers))
    , speakersChanged_(std::move(speakersChanged))
    , allCalls_(Defaults::shared().boolean(CalendarWatcher::kCoachAllCallsKey).value_or(false))
    , language_(AppSettings::callLanguage().value_or(QString()))
    , offers_(!Defaults::shared().boolean(kCallOffersOffKey).value_or(false))
{
}

void CoachingSettings::setSpeakers(SpeakerNames::State speakers)
{
    // An unchanged state sends no signal, so the owner may pass the state in as often as it likes.
    if (speakers_ == speakers)
        return;
    speakers_ = speakers;
    emit speakersStateChanged();
}

void CoachingSettings::chooseAllCalls(bool all)
{
    allCalls_ = all;
    emit allCallsChanged();
    Defaults::shared().set(CalendarWatcher::kCoachAllCallsKey, all);
    report(QStringLiteral("calls_to_coach"), all ? QStringLiteral("all") : QStringLiteral("customer"));
}

void CoachingSettings::chooseLanguage(const QString& language)
{
    language_ = language;
    emit languageChanged();
    // Detect is stored as a word of its own, never as the empty text.
    const QString stored = language.isEmpty() ? QStringLiteral("detect") : language;
    Defaults::shared().set(AppSettings::kCallLanguageKey, stored);
    report(QStringLiteral("call_language"), stored);
}

void CoachingSettings::chooseOffers(bool on)
{
    offers_ = on;
    emit offersChanged();
    // The stored key has the opposite sense: turning offers on stores false, and a missing key
    // reads as on in the constructor.
    Defaults::shared().set(kCallOffersOffKey, !on);
    report(QStringLiteral("offers_coaching"), on);
}

void CoachingSettings::switchSpeakers(bool on)
{
    // Stored before speakersChanged_ runs, so that a callback which reads the settings again finds
    // the new value.
    Defaults::shared().set(AppSettings::kSpeakerNamesKey, on);
    // Turning the names on withdraws an earlier "not now"; turning them off leaves that answer as
    // it was.
    if (on)
        Defaults::shared().set(MainViewState::kSpeakerNamesDeclinedKey, false);
    report(QStringLiteral("speaker_names"), on);
    if (speakersChanged_)
        speakersChanged_();
    // Only switching on without the accessibility permission leads on to the speaker-names step.
    if (on && !Accessibility::shared().isTrusted())
        allowSpeakers();
}

void CoachingSettings::allowSpeakers()
{
    Analytics::shared().capture(QStringLiteral("norvane_speakers_offer"),
                                QJsonObject{{QStringLiteral("surface"), QStringLiteral("settings")},
                                            {QStringLiteral("action"), QStringLiteral("turn_on")}});
    if (openSpeakers_)
        openSpeakers_();
}

} // namespace lumaret
