#pragma once

#include "foundation/AppSettings.h"

#include "audio/AudioPermission.h"
#include "audio/CallSpeakers.h"
#include "foundation/CallPageLine.h"
#include "foundation/CallRecords.h"
#include "history/CallScreen.h"
#include "history/TranscriptPreference.h"
#include "foundation/AuthSession.h"
#include "mainwindow/MainWindowModel.h"
#include "mainwindow/SettingsPage.h"
#include "mainwindow/MeetingScreen.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace lumaret {



// The main view's own state and rules: the routed page, the sidebar's selection, the delete
// alerts, the transcript drawer, the permission states the home and settings pages show, and
// what refreshes the calendar and the call history. The view (MainView.qml) only shows it.
// Main thread only.
class MainViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with the main window")
    Q_PROPERTY(lumaret::MainWindowModel* model READ model CONSTANT)
    Q_PROPERTY(bool scrolls READ scrolls CONSTANT)
    Q_PROPERTY(QString routed READ routed NOTIFY routedChanged)
    Q_PROPERTY(bool homeOn READ homeOn NOTIFY routedChanged)
    Q_PROPERTY(bool practiceOn READ practiceOn NOTIFY routedChanged)
    Q_PROPERTY(bool settingsOn READ settingsOn NOTIFY routedChanged)
    Q_PROPERTY(bool resumeOffered READ resumeOffered NOTIFY routedChanged)
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY accountLabelChanged)
    Q_PROPERTY(bool deleting READ isDeleting NOTIFY deletingChanged)
    Q_PROPERTY(bool removing READ isRemoving NOTIFY removingChanged)
    Q_PROPERTY(QString deleteError READ deleteErrorText NOTIFY deleteErrorChanged)
    Q_PROPERTY(bool hasDeleteError READ hasDeleteError NOTIFY deleteErrorChanged)
    Q_PROPERTY(bool showsTranscript READ showsTranscript WRITE setShowsTranscript NOTIFY showsTranscriptChanged)
    Q_PROPERTY(QVariant transcriptFocus READ transcriptFocusValue NOTIFY transcriptFocusChanged)
    Q_PROPERTY(bool namesHint READ namesHint NOTIFY namesHintChanged)
    Q_PROPERTY(lumaret::TranscriptPreference* transcript READ transcriptState CONSTANT)
    Q_PROPERTY(QObject* callScreen READ callScreenObject NOTIFY callScreenChanged)
    Q_PROPERTY(QObject* settingsPage READ settingsPageObject NOTIFY settingsPageChanged)
    Q_PROPERTY(lumaret::MeetingScreen* meetingScreen READ meetingScreen NOTIFY meetingScreenChanged)
    Q_PROPERTY(bool goalTipSeen READ goalTipSeen WRITE setGoalTipSeen NOTIFY goalTipSeenChanged)
    Q_PROPERTY(double tipRowHeight READ tipRowHeight NOTIFY tipRowHeightChanged)
public:
    using Status = AudioPermission::Status;

    static inline const QString kGoalTipSeenKey = QStringLiteral("homeGoalTipSeen");
    static inline const QString& kSpeakerNamesDeclinedKey = AppSettings::kSpeakerNamesDeclinedKey;
    static inline const QString kSignedOutText = QStringLiteral("You’re signed out of Veltrana. Sign in, then try again.");

    // `auth` (optional) gives the account label; the permissions are read now.
    MainViewState(MainWindowModel& model, AuthSession* auth, bool scrolls, QObject* parent = nullptr);
    ~MainViewState() override;

    MainWindowModel* model() const { return &model_; }
    AuthSession* auth() const { return auth_; }
    bool scrolls() const { return scrolls_; }

    // ---- routing ----
    // What the page area shows: "home", "settings", "practice", "meeting" or "call" (a meeting
    // page whose meeting is gone shows the home page).
    QString routed() const;
    bool homeOn() const;
    bool practiceOn() const { return model_.page().kind == MainWindowPage::Kind::practice; }
    bool settingsOn() const { return model_.page().kind == MainWindowPage::Kind::settings; }
    // The meeting of a key: upcoming first, else the ended one while it is being coached.
    std::optional<CustomerCall> meeting(const QString& key) const;
    MeetingScreen::Flags meetingFlags(const QString& key) const;
    // The meeting a meeting page starts or switches to: the listed upcoming one, else `shown`.
    CustomerCall startTarget(const QString& key, const CustomerCall& shown) const;
    // The call page offers resuming only while no backend call is coached.
    bool resumeOffered() const { return !model_.coachedCall() && bool(model_.onResume); }
    // The row of the recent list with that id.
    std::optional<CallList::Call> listed(const QString& callId) const;
    Q_INVOKABLE void tourDone();

    QString accountLabel() const;

    // ---- deleting a past call ----
    bool isDeleting() const { return deleting_.has_value(); }
    const std::optional<CallList::Call>& deleting() const { return deleting_; }
    // Asks about a call: the listed row, or one that carries only its id.
    Q_INVOKABLE void askDelete(const QString& callId);
    void askDelete(const CallList::Call& call);
    Q_INVOKABLE void cancelDelete();
    // Closes the question and starts the delete: the window stays in the user's hands while the
    // backend answers, and the delete under way says so (deleteUnderWay). A call asked about again
    // while it is being deleted is not asked about: it is said again that it is being deleted.
    Q_INVOKABLE void confirmDelete();
    // A delete is under way.
    bool isRemoving() const { return !removing_.isEmpty(); }
    bool isRemoving(const QString& callId) const { return removing_.contains(callId); }
    // The delete itself; the alert's "Delete" starts it.
    QCoro::Task<> remove(CallList::Call call);
    const std::optional<QString>& deleteError() const { return deleteError_; }
    QString deleteErrorText() const { return deleteError_.value_or(QString()); }
    bool hasDeleteError() const { return deleteError_.has_value(); }
    Q_INVOKABLE void dismissDeleteError();

    // ---- the page of one past call ----
    // The screen of the call page shown, made afresh for each call; none on other pages.
    CallScreen* callScreen() const { return callScreen_.get(); }
    QObject* callScreenObject() const { return callScreen_.get(); }

    // ---- the settings page ----
    // Its sections, made afresh each time the page is opened; none on other pages.
    SettingsPage* settingsPage() const { return settingsPage_.get(); }
    QObject* settingsPageObject() const { return settingsPage_.get(); }
    // ---- the page of one upcoming meeting ----
    // The screen of the meeting page shown, made afresh for each meeting; none on other pages.
    MeetingScreen* meetingScreen() const { return meetingScreen_.get(); }

    // ---- the transcript drawer ----
    TranscriptPreference* transcriptState() const { return transcriptState_; }
    const std::vector<CallPageLine>& transcript() const { return transcript_; }
    void setTranscript(std::vector<CallPageLine> lines);
    // From QML: a list of maps with "id", "who", "at" and "text".
    Q_INVOKABLE void setTranscriptLines(const QVariantList& lines);
    bool showsTranscript() const { return transcriptState_->open(); }
    void setShowsTranscript(bool open);
    std::optional<double> transcriptFocus() const;
    QVariant transcriptFocusValue() const { return transcriptState_->focus(); }
    Q_INVOKABLE void openTranscript(double seconds);
    Q_INVOKABLE void clearTranscriptFocus();
    bool namesHint() const;
    Q_INVOKABLE void namesHintChosen();

    // ---- permissions ----
    Q_INVOKABLE void readPermissions();
    Status microphone() const { return microphone_; }
    Status callAudio() const { return callAudio_; }
    bool asksSpeakers() const { return asksSpeakers_; }
    SpeakerNames::State speakers() const { return speakers_; }
    QString microphoneName() const { return statusName(microphone_); }
    static QString statusName(Status status);

    bool goalTipSeen() const { return goalTipSeen_; }
    void setGoalTipSeen(bool seen);
    double tipRowHeight() const { return tipRowHeight_; }
    // A row reports its height; the largest reported wins.
    Q_INVOKABLE void reportRowHeight(double height);

    // ---- what keeps the window fresh ----
    void viewShown();
    void applicationBecameActive();
    void windowBecameKey();
    // The date changed (at midnight, or found at a wake): the calendar is read again and every
    // page that names days ("Today", "Tomorrow") names them again, whether or not a list changed.
    void dayChanged();
    // A refresh of the call history, unless the model says not to.
    void refreshHistory();

signals:
    void routedChanged();
    void callScreenChanged();
    void settingsPageChanged();
    void meetingScreenChanged();
    void accountLabelChanged();
    void deletingChanged();
    void removingChanged();
    // A delete started, or a call being deleted was asked about again: the view says so.
    void deleteUnderWay();
    void deleteErrorChanged();
    void showsTranscriptChanged();
    void transcriptFocusChanged();
    void transcriptChanged();
    void namesHintChanged();
    void permissionsChanged();
    void goalTipSeenChanged();
    void tipRowHeightChanged();
    // Another day began: texts that name days are made again.
    void dayTurned();
    // The program (a shortcut, the tray's menu) showed another page in the open window: its
    // first stop takes the focus, wherever the focus was.
    void pageOpened();

private:
    void setDeleteError(std::optional<QString> text);
    void updateCallScreen();
    void updateSettingsPage();
    void updateMeetingScreen();
    void syncFromPreference();

    MainWindowModel& model_;
    QPointer<AuthSession> auth_;
    bool scrolls_;
    std::optional<CallList::Call> deleting_;
    // The calls whose delete is under way.
    QSet<QString> removing_;
    std::optional<QString> deleteError_;
    std::vector<CallPageLine> transcript_;
    TranscriptPreference* transcriptState_;
    std::unique_ptr<CallScreen> callScreen_;
    std::unique_ptr<SettingsPage> settingsPage_;
    bool callScreenResumes_ = false;
    std::unique_ptr<MeetingScreen> meetingScreen_;
    Status microphone_ = Status::notAsked;
    Status callAudio_ = Status::notAsked;
    bool asksSpeakers_ = false;
    SpeakerNames::State speakers_ = SpeakerNames::State::off;
    bool goalTipSeen_ = false;
    double tipRowHeight_ = 0;
};

} // namespace lumaret
