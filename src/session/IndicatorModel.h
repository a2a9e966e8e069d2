#pragma once

// The observable live state of the floating indicator, the rules that decide what it shows, and the
// callbacks through which its views reach the coaching controller and the shell.
//
// C++ reads and writes the fields with their native types. QML sees every published field as a
// property of its own (enumerations as their texts, records as maps, absent values as undefined),
// the display rules as read-only properties that follow `changed()`, and fires the callbacks
// through the invokable operations. Main thread only.

#include "audio/AudioProcesses.h"
#include "foundation/LiveMessages.h"
#include "session/CoachFeedback.h"
#include "session/IndicatorNotice.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace lumaret {

class IndicatorModel : public QObject {
    Q_OBJECT

    // Published fields.
    Q_PROPERTY(QString connection READ connectionText NOTIFY connectionChanged)
    Q_PROPERTY(QString color READ colorText NOTIFY colorChanged)
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY unavailableChanged)
    Q_PROPERTY(QString indicatorReason READ indicatorReason NOTIFY indicatorReasonChanged)
    Q_PROPERTY(QString indicatorNudge READ indicatorNudge NOTIFY indicatorNudgeChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(bool stopping READ stopping NOTIFY stoppingChanged)
    Q_PROPERTY(QVariant suggestion READ suggestionForView NOTIFY suggestionChanged)
    Q_PROPERTY(QVariantMap captureProblems READ captureProblemsForView NOTIFY captureProblemsChanged)
    Q_PROPERTY(QVariant audioOffer READ audioOfferForView NOTIFY audioOfferChanged)
    Q_PROPERTY(QVariant degradedDetail READ degradedDetailForView NOTIFY degradedDetailChanged)
    Q_PROPERTY(bool notHearing READ notHearing NOTIFY notHearingChanged)
    Q_PROPERTY(bool isHovering READ isHovering WRITE setIsHovering NOTIFY isHoveringChanged)
    Q_PROPERTY(QStringList activeChannels READ activeChannelsForView NOTIFY activeChannelsChanged)
    Q_PROPERTY(QString lastHeardCustomer READ lastHeardCustomer NOTIFY lastHeardCustomerChanged)
    Q_PROPERTY(QVariantList history READ historyForView NOTIFY historyChanged)
    Q_PROPERTY(QString callPurpose READ callPurpose NOTIFY callPurposeChanged)
    Q_PROPERTY(bool purposeKnown READ purposeKnown NOTIFY purposeKnownChanged)
    // "with", "purpose", or "" when no field is open; the call-details fields write it.
    Q_PROPERTY(QString editing READ editingText WRITE setEditingText NOTIFY editingChanged)
    Q_PROPERTY(QString customerName READ customerName NOTIFY customerNameChanged)
    Q_PROPERTY(QStringList speaking READ speakingForView NOTIFY speakingChanged)
    Q_PROPERTY(QString lastSpeaker READ lastSpeakerText NOTIFY lastSpeakerChanged)
    Q_PROPERTY(QVariant startedAt READ startedAtForView NOTIFY startedAtChanged)
    Q_PROPERTY(QVariant onTrackSince READ onTrackSinceForView NOTIFY onTrackSinceChanged)
    Q_PROPERTY(QVariant notice READ noticeForView NOTIFY noticeChanged)
    Q_PROPERTY(bool canResume READ canResume NOTIFY canResumeChanged)
    Q_PROPERTY(bool resuming READ resuming NOTIFY resumingChanged)
    Q_PROPERTY(QVariant resumeError READ resumeErrorForView NOTIFY resumeErrorChanged)
    Q_PROPERTY(bool signedOut READ signedOut NOTIFY signedOutChanged)
    Q_PROPERTY(QVariant feedback READ feedbackForView NOTIFY feedbackChanged)
    Q_PROPERTY(bool feedbackTyping READ feedbackTyping WRITE setFeedbackTyping NOTIFY feedbackTypingChanged)

    // Unpublished, but read by the question rows; re-read with every published change.
    Q_PROPERTY(bool questionControls READ questionControlsForView NOTIFY changed)

    // Display rules, recomputed on every read.
    Q_PROPERTY(QVariant visibleSuggestion READ visibleSuggestionForView NOTIFY changed)
    Q_PROPERTY(QVariant upNext READ upNextForView NOTIFY changed)
    Q_PROPERTY(QVariant shownNudge READ shownNudgeForView NOTIFY changed)
    Q_PROPERTY(QVariant nudge READ nudgeForView NOTIFY changed)
    Q_PROPERTY(double nudgeHeading READ nudgeHeading NOTIFY changed)
    Q_PROPERTY(QString customerNamesShown READ customerNamesShown NOTIFY changed)
    Q_PROPERTY(QVariant waitingBehindPin READ waitingBehindPinForView NOTIFY changed)
    Q_PROPERTY(QVariantList openPins READ openPinsForView NOTIFY changed)
    Q_PROPERTY(QVariant savedCallURL READ savedCallURLForView NOTIFY changed)
    Q_PROPERTY(bool showsSavedCallList READ showsSavedCallList NOTIFY changed)
    Q_PROPERTY(QVariant shownFeedback READ shownFeedbackForView NOTIFY changed)
    Q_PROPERTY(QStringList talking READ talkingForView NOTIFY changed)
    Q_PROPERTY(QVariant yourTalkShare READ yourTalkShareForView NOTIFY changed)

public:
    // The nested names the rest of the program uses.
    using Connection = lumaret::Connection;
    using CallField = lumaret::CallField;
    using Notice = lumaret::Notice;
    using NoNote = lumaret::NoNote;

    explicit IndicatorModel(QObject* parent = nullptr);
    ~IndicatorModel() override;

    // ---- published fields ----
    Connection connection() const { return connection_; }
    void setConnection(Connection value);
    IndicatorColor color() const { return color_; }
    void setColor(IndicatorColor value);
    bool unavailable() const { return unavailable_; }
    void setUnavailable(bool value);
    QString indicatorReason() const { return indicatorReason_; }
    void setIndicatorReason(const QString& value);
    QString indicatorNudge() const { return indicatorNudge_; }
    void setIndicatorNudge(const QString& value);
    bool paused() const { return paused_; }
    void setPaused(bool value);
    bool stopping() const { return stopping_; }
    void setStopping(bool value);
    const std::optional<Suggestion>& suggestion() const { return suggestion_; }
    void setSuggestion(const std::optional<Suggestion>& value);
    const std::map<AudioChannel, QString>& captureProblems() const { return captureProblems_; }
    void setCaptureProblems(const std::map<AudioChannel, QString>& value);
    const std::optional<AudioSource>& audioOffer() const { return audioOffer_; }
    void setAudioOffer(const std::optional<AudioSource>& value);
    const std::optional<QString>& degradedDetail() const { return degradedDetail_; }
    void setDegradedDetail(const std::optional<QString>& value);
    bool notHearing() const { return notHearing_; }
    void setNotHearing(bool value);
    bool isHovering() const { return isHovering_; }
    void setIsHovering(bool value);
    const std::set<AudioChannel>& activeChannels() const { return activeChannels_; }
    void setActiveChannels(const std::set<AudioChannel>& value);
    QString lastHeardCustomer() const { return lastHeardCustomer_; }
    void setLastHeardCustomer(const QString& value);
    const std::vector<HistoryItem>& history() const { return history_; }
    void setHistory(const std::vector<HistoryItem>& value);
    QString callPurpose() const { return callPurpose_; }
    void setCallPurpose(const QString& value);
    bool purposeKnown() const { return purposeKnown_; }
    void setPurposeKnown(bool value);
    std::optional<CallField> editing() const { return editing_; }
    void setEditing(std::optional<CallField> value);
    QString customerName() const { return customerName_; }
    void setCustomerName(const QString& value);
    const std::set<AudioChannel>& speaking() const { return speaking_; }
    void setSpeakingChannels(const std::set<AudioChannel>& value);
    AudioChannel lastSpeaker() const { return lastSpeaker_; }
    void setLastSpeaker(AudioChannel value);
    const std::optional<QDateTime>& startedAt() const { return startedAt_; }
    // Set as the call starts: the uptime read here times the call (its first minutes, its length).
    void setStartedAt(const std::optional<QDateTime>& value);
    // Clock::uptime() when the call started.
    std::optional<double> startedUptime() const { return startedUptime_; }
    const std::optional<QDateTime>& onTrackSince() const { return onTrackSince_; }
    void setOnTrackSince(const std::optional<QDateTime>& value);
    const std::optional<Notice>& notice() const { return notice_; }
    void setNotice(const std::optional<Notice>& value);
    bool canResume() const { return canResume_; }
    void setCanResume(bool value);
    bool resuming() const { return resuming_; }
    void setResuming(bool value);
    const std::optional<QString>& resumeError() const { return resumeError_; }
    void setResumeError(const std::optional<QString>& value);
    bool signedOut() const { return signedOut_; }
    void setSignedOut(bool value);
    const std::optional<CoachFeedback>& feedback() const { return feedback_; }
    void setFeedback(const std::optional<CoachFeedback>& value);
    bool feedbackTyping() const { return feedbackTyping_; }
    void setFeedbackTyping(bool value);

    // ---- unpublished fields ----
    bool speakingFromServer = false; // the service has sent a speaking report in this session
    std::map<AudioChannel, double> talkSeconds; // finished speaking time per channel
    std::map<AudioChannel, double> talkingSince; // uptime at the start of each channel's current turn
    bool questionControls = true; // pin and next controls on questions; the guided tour turns them off
    double thanksDuration = 2.5; // seconds a sent card shows its thanks before it is done
    std::optional<double> droppedAt; // uptime when the link dropped, until it is shown as offline

    // ---- callbacks; the views fire them through the operations below ----
    std::function<void(const Suggestion&)> onSkipSuggestion;
    std::function<void(const QString& questionId, bool pinned)> onPin;
    std::function<void()> onTogglePause;
    // Each nullopt when unchanged.
    std::function<void(const std::optional<QString>& participant, const std::optional<QString>& goal)> onUpdateCall;
    std::function<void(bool editing)> onEditingChanged;
    std::function<void()> onStop;
    std::function<void(const AudioSource&)> onSwitchAudio;
    std::function<void(const QUrl&)> onOpenURL;
    std::function<void()> onDismissNotice;
    std::function<void()> onResume;
    std::function<void()> onSignIn;
    std::function<void()> onUpdate;
    std::function<void(const CoachFeedback&)> onFeedback;

    // ---- operations ----
    // Back to idle. Keeps the hover and signed-out flags, the question controls, the thanks
    // duration and every callback; with `keepingFeedback` also the card and its typing state.
    void reset(bool keepingFeedback);
    // One speaking report of the service.
    void setSpeaking(AudioChannel channel, bool on);
    // Shows the on-track moment for that many seconds; a newer moment or a reset wins.
    void markOnTrack(double seconds);
    void connectionDropped(double uptime);
    void markOffline();
    void addTalk(AudioChannel channel, double seconds);
    static QString initials(const QString& name, const QString& fallback);

    // The card's operations, as its views use them. Each writes the card back as one change.
    Q_INVOKABLE void closeFeedback();
    void rateCoach(CoachFeedback::Rating rating);
    Q_INVOKABLE void rateCoach(const QString& rating); // "up" or "down"
    Q_INVOKABLE void sendFeedback();
    Q_INVOKABLE void toggleFeedbackReason(const QString& reason); // a raw value, "too_late"
    Q_INVOKABLE void setFeedbackText(const QString& text);

    // What the views fire; each does nothing while its callback is unset.
    Q_INVOKABLE void skipSuggestion(const QVariantMap& suggestion);
    Q_INVOKABLE void pin(const QString& questionId, bool pinned);
    Q_INVOKABLE void togglePause();
    // null or undefined for a detail left unchanged.
    Q_INVOKABLE void updateCall(const QVariant& participant, const QVariant& goal);
    Q_INVOKABLE void announceEditing(bool editing);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void switchAudio(const QVariantMap& source);
    Q_INVOKABLE void openURL(const QUrl& url);
    Q_INVOKABLE void dismissNotice();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void update();

    // ---- display rules ----
    std::optional<Suggestion> visibleSuggestion() const;
    std::optional<HistoryItem> upNext() const;
    std::optional<QString> shownNudge() const;
    std::optional<QString> nudge() const;
    double nudgeHeading() const;
    QString customerNamesShown() const;
    // As of `uptime` (Clock::uptime()).
    Q_INVOKABLE bool showsCallDetails(double uptime) const;
    Q_INVOKABLE bool isPinned(const QString& questionId) const;
    std::optional<HistoryItem> waitingBehindPin() const;
    std::vector<HistoryItem> openPins() const;
    std::optional<QUrl> savedCallURL() const;
    bool showsSavedCallList() const;
    std::optional<CoachFeedback> shownFeedback() const;
    std::set<AudioChannel> talking() const;
    std::optional<double> yourTalkShare() const;

    // ---- the forms QML reads ----
    QString connectionText() const;
    QString colorText() const;
    QVariant suggestionForView() const;
    QVariantMap captureProblemsForView() const;
    QVariant audioOfferForView() const;
    QVariant degradedDetailForView() const;
    QStringList activeChannelsForView() const;
    QVariantList historyForView() const;
    QString editingText() const;
    void setEditingText(const QString& field); // "" closes
    QStringList speakingForView() const;
    QString lastSpeakerText() const;
    QVariant startedAtForView() const;
    QVariant onTrackSinceForView() const;
    QVariant noticeForView() const;
    QVariant resumeErrorForView() const;
    QVariant feedbackForView() const;
    bool questionControlsForView() const { return questionControls; }
    QVariant visibleSuggestionForView() const;
    QVariant upNextForView() const;
    QVariant shownNudgeForView() const;
    QVariant nudgeForView() const;
    QVariant waitingBehindPinForView() const;
    QVariantList openPinsForView() const;
    QVariant savedCallURLForView() const;
    QVariant shownFeedbackForView() const;
    QStringList talkingForView() const;
    QVariant yourTalkShareForView() const;

    // The map forms of the records, as the properties above give them.
    static QVariantMap toView(const Suggestion& suggestion);
    static QVariantMap toView(const HistoryItem& item);
    static QVariantMap toView(const AudioSource& source);
    static QVariantMap toView(const Notice& notice);
    static QVariantMap toView(const CoachFeedback& card);

signals:
    void connectionChanged();
    void colorChanged();
    void unavailableChanged();
    void indicatorReasonChanged();
    void indicatorNudgeChanged();
    void pausedChanged();
    void stoppingChanged();
    void suggestionChanged();
    void captureProblemsChanged();
    void audioOfferChanged();
    void degradedDetailChanged();
    void notHearingChanged();
    void isHoveringChanged();
    void activeChannelsChanged();
    void lastHeardCustomerChanged();
    void historyChanged();
    void callPurposeChanged();
    void purposeKnownChanged();
    void editingChanged();
    void customerNameChanged();
    void speakingChanged();
    void lastSpeakerChanged();
    void startedAtChanged();
    void onTrackSinceChanged();
    void noticeChanged();
    void canResumeChanged();
    void resumingChanged();
    void resumeErrorChanged();
    void signedOutChanged();
    void feedbackChanged();
    void feedbackTypingChanged();
    // Once after any published change (an operation that changes several fields gives one);
    // the panel re-fits its size on it, and the display rules follow it.
    void changed();

private:
    // The published fields, in the order of their signals.
    enum class Field : int {
        connection,
        color,
        unavailable,
        indicatorReason,
        indicatorNudge,
        paused,
        stopping,
        suggestion,
        captureProblems,
        audioOffer,
        degradedDetail,
        notHearing,
        isHovering,
        activeChannels,
        lastHeardCustomer,
        history,
        callPurpose,
        purposeKnown,
        editing,
        customerName,
        speaking,
        lastSpeaker,
        startedAt,
        onTrackSince,
        notice,
        canResume,
        resuming,
        resumeError,
        signedOut,
        feedback,
        feedbackTyping,
        count,
    };

    // Holds the change signals back until the outermost operation is done, so observers never see
    // a half-applied operation and `changed()` comes once per operation.
    class Batch {
    public:
        explicit Batch(IndicatorModel& model);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        IndicatorModel& model_;
    };

    template <class T>
    void assign(T& member, const T& value, Field field)
    {
        if (member == value)
            return;
        member = value;
        touch(field);
    }
    void touch(Field field);
    // A change of an unpublished input of the display rules: `changed()` only.
    void touchRules();
    void flush();
    // Ends typing in the card; true when it was on.
    bool endFeedbackTyping();

    Connection connection_ = Connection::idle;
    IndicatorColor color_ = IndicatorColor::gray;
    bool unavailable_ = false;
    QString indicatorReason_;
    QString indicatorNudge_;
    bool paused_ = false;
    bool stopping_ = false;
    std::optional<Suggestion> suggestion_;
    std::map<AudioChannel, QString> captureProblems_;
    std::optional<AudioSource> audioOffer_;
    std::optional<QString> degradedDetail_;
    bool notHearing_ = false;
    bool isHovering_ = false;
    std::set<AudioChannel> activeChannels_;
    QString lastHeardCustomer_;
    std::vector<HistoryItem> history_;
    QString callPurpose_;
    bool purposeKnown_ = true;
    std::optional<CallField> editing_;
    QString customerName_;
    std::set<AudioChannel> speaking_;
    AudioChannel lastSpeaker_ = AudioChannel::you;
    std::optional<QDateTime> startedAt_;
    std::optional<double> startedUptime_;
    std::optional<QDateTime> onTrackSince_;
    std::optional<Notice> notice_;
    bool canResume_ = false;
    bool resuming_ = false;
    std::optional<QString> resumeError_;
    bool signedOut_ = false;
    std::optional<CoachFeedback> feedback_;
    bool feedbackTyping_ = false;

    int batchDepth_ = 0;
    quint64 dirtyFields_ = 0;
    bool dirtyRules_ = false;
};

} // namespace lumaret
