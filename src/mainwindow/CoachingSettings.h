#pragma once

#include "foundation/AppSettings.h"

#include "audio/CallSpeakers.h"

#include <QObject>
#include <QString>

#include <functional>

namespace lumaret {

// The coaching section of the settings page: which calls to coach, the language of calls, the
// offer when a call starts and speaker names. Each choice of the user is stored at once and
// reported; the first values are read when the section is made and change only by the user.
// Main thread only.
class CoachingSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool speakersOn READ speakersOn NOTIFY speakersStateChanged)
    Q_PROPERTY(bool notAllowedYet READ notAllowedYet NOTIFY speakersStateChanged)
    Q_PROPERTY(bool allCalls READ allCalls NOTIFY allCallsChanged)
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(bool offers READ offers NOTIFY offersChanged)

public:
    // The values other parts of the program read ("coachAllCalls", "callLanguage" and
    // "speakerNames" are named where they are read).
    static inline const QString& kCallOffersOffKey = AppSettings::kCallOffersOffKey;
    static inline const QString kChangedEvent = QStringLiteral("norvane_setting_changed");

    // `openSpeakers` opens onboarding at its speaker-names step; `speakersChanged` is called after
    // the speaker-names setting changed (the main view then reads the permissions again).
    CoachingSettings(SpeakerNames::State speakers, std::function<void()> openSpeakers,
                     std::function<void()> speakersChanged, QObject* parent = nullptr);

    SpeakerNames::State speakers() const { return speakers_; }
    void setSpeakers(SpeakerNames::State speakers);
    // The switch shows on while the setting is on, allowed or not.
    bool speakersOn() const { return speakers_ != SpeakerNames::State::off; }
    bool notAllowedYet() const { return speakers_ == SpeakerNames::State::notAllowedYet; }
    bool allCalls() const { return allCalls_; }
    // "en" for English, "" for Detect.
    QString language() const { return language_; }
    bool offers() const { return offers_; }

    // The user's changes of the controls.
    Q_INVOKABLE void chooseAllCalls(bool all);
    Q_INVOKABLE void chooseLanguage(const QString& language);
    Q_INVOKABLE void chooseOffers(bool on);
    Q_INVOKABLE void switchSpeakers(bool on);
    // "Allow": leads the user to the speaker-names step; changes no setting.
    Q_INVOKABLE void allowSpeakers();

signals:
    void speakersStateChanged();
    void allCallsChanged();
    void languageChanged();
    void offersChanged();

private:
    SpeakerNames::State speakers_;
    std::function<void()> openSpeakers_;
    std::function<void()> speakersChanged_;
    bool allCalls_;
    QString language_;
    bool offers_;
};

} // namespace lumaret
