#pragma once

#include "foundation/AppSettings.h"

#include "audio/AudioProcesses.h"
#include "calendar/CustomerCall.h"
#include "foundation/CallCreation.h"
#include "session/SessionTarget.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace lumaret {

// The model behind both screens that start a coached call (the quick-start panel and the start
// window of local development): what the user says about the call, the apps whose audio can be
// captured and the one chosen, the meeting it was filled from. It decides whether a start may go
// ahead and start() creates the session and hands it over through onStarted.
//
// Main thread only. Lists and meetings reach QML as lists of maps; C++ reads the typed values.
class StartSessionModel final : public QObject {
    Q_OBJECT

    Q_PROPERTY(BriefSource briefSource READ briefSource WRITE setBriefSource NOTIFY briefSourceChanged)
    Q_PROPERTY(QVariantList briefs READ briefsForView NOTIFY briefsChanged)
    Q_PROPERTY(QString selectedBriefID READ selectedBriefIDText WRITE setSelectedBriefIDText NOTIFY selectedBriefIDChanged)
    Q_PROPERTY(bool loadingBriefs READ loadingBriefs NOTIFY loadingBriefsChanged)
    Q_PROPERTY(QString participant READ participant WRITE setParticipant NOTIFY participantChanged)
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY roleChanged)
    Q_PROPERTY(QString company READ company WRITE setCompany NOTIFY companyChanged)
    Q_PROPERTY(QString objective READ objective WRITE setObjective NOTIFY objectiveChanged)
    Q_PROPERTY(QString goal READ goal WRITE setGoal NOTIFY goalChanged)
    Q_PROPERTY(bool needsStandingObjective READ needsStandingObjective NOTIFY needsStandingObjectiveChanged)
    Q_PROPERTY(QString standingObjective READ standingObjective WRITE setStandingObjective NOTIFY standingObjectiveChanged)
    Q_PROPERTY(QString pilotObjective READ pilotObjective WRITE setPilotObjective NOTIFY pilotObjectiveChanged)
    Q_PROPERTY(QVariantList sources READ sourcesForView NOTIFY sourcesChanged)
    Q_PROPERTY(QString selectedSourceID READ selectedSourceIDText WRITE selectSource NOTIFY selectedSourceIDChanged)
    Q_PROPERTY(bool showAllApps READ showAllApps WRITE setShowAllApps NOTIFY showAllAppsChanged)
    Q_PROPERTY(bool colleaguePresent READ colleaguePresent WRITE setColleaguePresent NOTIFY colleaguePresentChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString who READ who WRITE setWho NOTIFY whoChanged)
    Q_PROPERTY(QVariantList meetings READ meetingsForView NOTIFY meetingsChanged)
    Q_PROPERTY(bool typingWho READ typingWho WRITE setTypingWho NOTIFY typingWhoChanged)
    Q_PROPERTY(QVariantMap calendarCall READ calendarCallForView NOTIFY calendarCallChanged)
    Q_PROPERTY(QVariant serverOnline READ serverOnlineForView NOTIFY serverOnlineChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

    // Derived, read-only.
    Q_PROPERTY(QVariantMap selectedSource READ selectedSourceForView NOTIFY selectedSourceChanged)
    Q_PROPERTY(QVariantList playingSources READ playingSourcesForView NOTIFY playingSourcesChanged)
    Q_PROPERTY(QVariantList browserSources READ browserSourcesForView NOTIFY browserSourcesChanged)
    Q_PROPERTY(QVariantList callAppSources READ callAppSourcesForView NOTIFY callAppSourcesChanged)
    Q_PROPERTY(QVariantList otherSources READ otherSourcesForView NOTIFY otherSourcesChanged)
    Q_PROPERTY(bool isCalendarCall READ isCalendarCall NOTIFY isCalendarCallChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY canStartChanged)
    Q_PROPERTY(bool canStartQuietly READ canStartQuietly NOTIFY canStartQuietlyChanged)
    Q_PROPERTY(bool selectedBriefNeedsGoal READ selectedBriefNeedsGoal NOTIFY selectedBriefNeedsGoalChanged)

public:
    // Which kind of brief a local session runs on; the texts are the start window's labels.
    enum class BriefSource { prepared, quick };
    Q_ENUM(BriefSource)
    static QString rawValue(BriefSource source);

    static inline const QString& kLocalDevelopmentKey = AppSettings::kLocalDevelopmentKey;
    static inline const QString kLastAudioSourceKey = QStringLiteral("lastAudioSourceBundleID");
    // How soon before its start a meeting counts as the call now being started.
    static constexpr qint64 kCalendarCallLead = 600;
    static constexpr int kParticipantLimit = 200; // user-perceived characters
    static constexpr int kNotesLimit = 8000;      // user-perceived characters
    static constexpr int kPersonNameLimit = 200;  // Unicode scalars
    static constexpr int kMaxPeople = 30;
    static constexpr qsizetype kMaxMeetingKeyBytes = 1024;

    // Receives the created session, the audio source, the coaching mode, whether the user picked
    // the source, and the meeting key sent with a new backend call (none for others). The router
    // records that key in the meeting ledger once it accepted the call: a call it turns away is
    // deleted again and must not be kept there.
    using Started = std::function<void(const SessionTarget&, const AudioSource&, CoachMode, bool userPickedSource,
                                       const std::optional<QString>& sentMeetingKey)>;

    explicit StartSessionModel(QObject* parent = nullptr);

    // ---- unpublished fields ----
    const bool pilot; // calls are created on the backend; false in local development
    std::optional<QString> clientCallID;
    bool userPickedSource = false;
    std::optional<QString> noticedKey;
    Started onStarted;

    // ---- published fields ----
    BriefSource briefSource() const { return briefSource_; }
    void setBriefSource(BriefSource value);
    const std::vector<Brief>& briefs() const { return briefs_; }
    void setBriefs(std::vector<Brief> value);
    const std::optional<QString>& selectedBriefID() const { return selectedBriefID_; }
    void setSelectedBriefID(const std::optional<QString>& value);
    bool loadingBriefs() const { return loadingBriefs_; }
    void setLoadingBriefs(bool value);
    QString participant() const { return participant_; }
    void setParticipant(const QString& value);
    QString role() const { return role_; }
    void setRole(const QString& value);
    QString company() const { return company_; }
    void setCompany(const QString& value);
    QString objective() const { return objective_; }
    void setObjective(const QString& value);
    QString goal() const { return goal_; }
    void setGoal(const QString& value);
    bool needsStandingObjective() const { return needsStandingObjective_; }
    void setNeedsStandingObjective(bool value);
    QString standingObjective() const { return standingObjective_; }
    void setStandingObjective(const QString& value);
    QString pilotObjective() const { return pilotObjective_; }
    void setPilotObjective(const QString& value);
    const std::vector<AudioSource>& sources() const { return sources_; }
    const std::optional<QString>& selectedSourceID() const { return selectedSourceID_; }
    bool showAllApps() const { return showAllApps_; }
    void setShowAllApps(bool value);
    bool colleaguePresent() const { return colleaguePresent_; }
    void setColleaguePresent(bool value);
    QString language() const { return language_; }
    void setLanguage(const QString& value);
    QString who() const { return who_; }
    // Every assignment parses the text and looks up matching meetings.
    void setWho(const QString& value);
    const std::vector<CustomerCall>& meetings() const { return meetings_; }
    bool typingWho() const { return typingWho_; }
    void setTypingWho(bool value);
    const std::optional<CustomerCall>& calendarCall() const { return calendarCall_; }
    std::optional<bool> serverOnline() const { return serverOnline_; }
    void setServerOnline(std::optional<bool> value);
    bool busy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    // Also set from outside: a panel opened after a failed start shows why it failed.
    void setError(const std::optional<QString>& value);

    // ---- derived ----
    std::optional<AudioSource> selectedSource() const;
    std::vector<AudioSource> playingSources() const;
    std::vector<AudioSource> browserSources() const;
    std::vector<AudioSource> callAppSources() const;
    std::vector<AudioSource> otherSources() const;
    bool isCalendarCall() const;
    bool canStart() const;
    bool canStartQuietly() const;
    // The chosen prepared brief has no goal of its own ("has_goal" false), so one is asked for.
    bool selectedBriefNeedsGoal() const;
    CoachMode mode() const { return colleaguePresent_ ? CoachMode::questionsOnly : CoachMode::full; }
    // The meeting the call is named after: the one filled from, while who still shows its label
    // and unless it is a call noticed from a meeting app's microphone use.
    std::optional<CustomerCall> namedMeeting() const;

    // ---- operations ----
    // Fills the model from a meeting.
    void prefill(const CustomerCall& meeting);
    // Replaces the sources and re-applies the default choice unless the user's pick is listed.
    void refreshSources(std::vector<AudioSource> sources);
    // The user's choice of audio source.
    Q_INVOKABLE void selectSource(const QString& bundleID);
    // Signs in to the backend; a cancelled sign-in shows nothing.
    QCoro::Task<> signIn();
    // Starts the session when canStart allows it.
    QCoro::Task<> start();
    // The views' buttons: the same, started from the event loop with every failure logged.
    Q_INVOKABLE void requestSignIn();
    Q_INVOKABLE void requestStart();
    // The sources, and in local development the coach server's state and its prepared briefs.
    // A server whose sessions would stream unsafely (see plannedLocalSession) is not asked: the
    // window says why.
    QCoro::Task<> load();
    // Whether the local coach server is (still) up; a whole load() when it came back. Asks no
    // server that load() refuses.
    QCoro::Task<> recheckServer();
    // The view's "Refresh" button.
    Q_INVOKABLE void refreshSourcesNow();

    // What the new backend call is sent with, from the current fields; `clientCallId` as given.
    CreateCallRequest callRequest(const QString& clientCallId) const;
    // The note about the user's coworkers on the meeting's guests.
    static std::optional<QString> coworkerNote(const std::optional<CustomerCall>& meeting);
    // The people on a meeting for its brief.
    static std::vector<CallBrief::Person> people(const CustomerCall& meeting);
    // Where a goal (already trimmed) came from.
    static std::optional<QString> goalSource(const QString& goal, const std::optional<CustomerCall>& meeting);

signals:
    void briefSourceChanged();
    void briefsChanged();
    void selectedBriefIDChanged();
    void loadingBriefsChanged();
    void participantChanged();
    void roleChanged();
    void companyChanged();
    void objectiveChanged();
    void goalChanged();
    void needsStandingObjectiveChanged();
    void standingObjectiveChanged();
    void pilotObjectiveChanged();
    void sourcesChanged();
    void selectedSourceIDChanged();
    void showAllAppsChanged();
    void colleaguePresentChanged();
    void languageChanged();
    void whoChanged();
    void meetingsChanged();
    void typingWhoChanged();
    void calendarCallChanged();
    void serverOnlineChanged();
    void busyChanged();
    void errorChanged();
    void selectedSourceChanged();
    void playingSourcesChanged();
    void browserSourcesChanged();
    void callAppSourcesChanged();
    void otherSourcesChanged();
    void isCalendarCallChanged();
    void canStartChanged();
    void canStartQuietlyChanged();
    void selectedBriefNeedsGoalChanged();

private:
    struct Derived {
        std::optional<AudioSource> selectedSource;
        std::vector<AudioSource> playing, browsers, callApps, others;
        bool isCalendarCall = false;
        bool canStart = false;
        bool canStartQuietly = false;
        bool selectedBriefNeedsGoal = false;
    };
    Derived derive() const;
    // Tells the observers of each derived value that changed since the last time.
    void updateDerived();
    void whoAssigned();
    void setSelectedSourceID(const std::optional<QString>& value);
    void setCalendarCall(const std::optional<CustomerCall>& value);
    void setMeetings(std::vector<CustomerCall> value);
    void setBusy(bool value);
    bool signedIn() const;
    QCoro::Task<> startPilotCall(AudioSource source);
    // Ends the start as failed, saying why, when the session's stream address would be refused.
    bool refusesStream(const SessionTarget& target);
    // A session of the local coach server at its set address, as far as it is known before the
    // server is asked for anything: its sessions stream from its own host, over ws when it is
    // plain http.
    static SessionTarget plannedLocalSession();
    QCoro::Task<> startLocalSession(AudioSource source);
    // Creates a quick brief on the local coach server (the standing objective first when it is
    // asked for); the new brief's id.
    QCoro::Task<QString> createQuickBrief();

    QString selectedBriefIDText() const { return selectedBriefID_.value_or(QString()); }
    void setSelectedBriefIDText(const QString& value);
    QString selectedSourceIDText() const { return selectedSourceID_.value_or(QString()); }
    QString errorText() const { return error_.value_or(QString()); }
    QVariantList briefsForView() const;
    QVariantList sourcesForView() const;
    QVariantList meetingsForView() const;
    QVariantMap calendarCallForView() const;
    QVariant serverOnlineForView() const;
    QVariantMap selectedSourceForView() const;
    QVariantList playingSourcesForView() const;
    QVariantList browserSourcesForView() const;
    QVariantList callAppSourcesForView() const;
    QVariantList otherSourcesForView() const;

    BriefSource briefSource_;
    std::vector<Brief> briefs_;
    std::optional<QString> selectedBriefID_;
    bool loadingBriefs_ = false;
    QString participant_;
    QString role_;
    QString company_;
    QString objective_;
    QString goal_;
    bool needsStandingObjective_ = false;
    QString standingObjective_;
    QString pilotObjective_;
    std::vector<AudioSource> sources_;
    std::optional<QString> selectedSourceID_;
    bool showAllApps_ = false;
    bool colleaguePresent_ = false;
    QString language_;
    QString who_;
    std::vector<CustomerCall> meetings_;
    bool typingWho_ = false;
    std::optional<CustomerCall> calendarCall_;
    std::optional<bool> serverOnline_;
    bool busy_ = false;
    std::optional<QString> error_;

    Derived derived_;
};

} // namespace lumaret
