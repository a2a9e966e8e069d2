/*
 * Turns the model's current page into the objects the view shows: a call, settings or meeting
 * screen is made, kept or dropped whenever the page, the coached call or the calendar's lists
 * change. Screens call back into the model through guarded pointers, so they may briefly outlive
 * this object's interest in them. Transcript lines go out to the shared drawer state and come back
 * through its signal, which fills the local copy. Deletes run as a question, then a task that
 * reports its outcome when the backend answers. Permission reads feed both the settings page and
 * the speaker-names hint.
 */
#include "mainwindow/MainViewState.h"

#include "foundation/Analytics.h"
#include "foundation/AppSettings.h"
#include "foundation/AuthSession.h"
#include "foundation/BackendError.h"
#include "mainwindow/RowHeightKey.h"
#include "platform/Accessibility.h"
#include "platform/Defaults.h"

#include <QPointer>

#include <algorithm>

namespace lumaret {

// The model is held by reference and must outlive this object; `auth` is a guarded pointer and may
// be null or go first. A goal-tip flag that was never stored counts as not seen.
MainViewState::MainViewState(MainWindowModel& model, AuthSession* auth, bool scrolls, QObject* parent)
    : QObject(parent)
    , model_(model)
    , auth_(auth)
    , scrolls_(scrolls)
    , transcriptState_(new TranscriptPreference(this))
    , goalTipSeen_(Defaults::shared().boolean(kGoalTipSeenKey).value_or(false))
{
    // Must come before updateSettingsPage below, which hands `speakers_` to a settings page that
    // is already open.
    readPermissions();
    connect(transcriptState_, &TranscriptPreference::linesChanged, this, &MainViewState::syncFromPreference);
    connect(transcriptState_, &TranscriptPreference::openChanged, this, &MainViewState::showsTranscriptChanged);
    connect(transcriptState_, &TranscriptPreference::focusChanged, this, &MainViewState::transcriptFocusChanged);
    connect(&model_, &MainWindowModel::pageChanged, this, [this] {
        // The drawer closes on every change of page, and an alert asked on the page it left is
        // answered "Cancel": its "Delete" would name a call no longer shown.
        cancelDelete();
        dismissDeleteError();
        setShowsTranscript(false);
        updateCallScreen();
        updateSettingsPage();
        emit routedChanged();
    });
    // Starting or ending a coached call changes whether resuming is offered, so the call screen is
    // checked again before the view rereads its routing.
    connect(&model_, &MainWindowModel::coachedCallChanged, this, [this] {
        updateCallScreen();
        emit routedChanged();
        refreshHistory();
    });
    if (CallHistory* history = model_.services().history) {
        connect(history, &CallHistory::recentChanged, this, [this] {
            if (callScreen_)
                callScreen_->setListed(listed(callScreen_->callId()));
        });
    }
    updateCallScreen();
    updateSettingsPage();
    // The settings page receives the speaker state once, when it is made; this passes on each
    // later reading while the page stays open.
    connect(this, &MainViewState::permissionsChanged, this, [this] {
        if (settingsPage_)
            settingsPage_->coaching().setSpeakers(speakers_);
    });
    connect(&model_, &MainWindowModel::coachedKeyChanged, this, &MainViewState::routedChanged);
    // Each of these can change which meeting is found or its live and coached flags, so the
    // meeting screen is worked out again on all four.
    for (auto signal : {&MainWindowModel::pageChanged, &MainWindowModel::coachedCallChanged,
                        &MainWindowModel::coachedKeyChanged, &MainWindowModel::liveCallChanged})
        connect(&model_, signal, this, &MainViewState::updateMeetingScreen);
    updateMeetingScreen();
    // A meeting page follows the calendar's lists whether or not its meeting is listed yet: one
    // opened first (restored after an update restart, or while the meetings still load) shows
    // the meeting once it appears, and the meeting's record stays fresh while it is shown.
    if (model_.services().watchCalendar)
        model_.services().watchCalendar(this, [this] {
            if (model_.page().kind != MainWindowPage::Kind::meeting)
                return;
            // The screen is made or dropped before the signal, so a view that turns to the meeting
            // page on `routedChanged` finds it ready.
            updateMeetingScreen();
            emit routedChanged();
        });
    if (auth)
        connect(auth, &AuthSession::accountLabelChanged, this, &MainViewState::accountLabelChanged);
}

MainViewState::~MainViewState()
{
    // The drawer state outlives this part of the object while its children go.
    disconnect(transcriptState_, nullptr, this, nullptr);
    // Uses the same pointer that setTranscriptLines publishes under.
    transcriptState_->withdraw(this);
    callScreen_.reset();
    settingsPage_.reset();
    meetingScreen_.reset();
}

void MainViewState::updateSettingsPage()
{
    // Compares whether the page should exist with whether it does, so repeated calls change
    // nothing and emit nothing.
    const bool shown = model_.page().kind == MainWindowPage::Kind::settings;
    if (shown == bool(settingsPage_))
        return;
    if (!shown) {
        // Releasing first makes settingsPage() return null by the time the signal is handled,
        // while deleteLater keeps the object alive until the event loop runs, in case one of its
        // own handlers caused the page change.
        settingsPage_.release()->deleteLater();
        emit settingsPageChanged();
        return;
    }
    // The callbacks below can still be held by a page awaiting deletion after this object is gone,
    // hence the guarded pointer.
    QPointer<MainViewState> self(this);
    SettingsPage::Parts parts;
    parts.calendar = model_.services().calendar;
    parts.google = model_.services().google;
    parts.speakers = speakers_;
    parts.openSpeakers = [self] {
        if (self && self->model_.onSetup)
            self->model_.onSetup(OnboardingFlow::Step::speakers());
    };
    // The new reading comes back to the page through `permissionsChanged`, not as a return value.
    parts.speakersChanged = [self] {
        if (self)
            self->readPermissions();
    };
    parts.auth = auth_.data();
    parts.isCoaching = [self] { return self && self->model_.isCoaching && self->model_.isCoaching(); };
    settingsPage_ = std::make_unique<SettingsPage>(std::move(parts));
    emit settingsPageChanged();
}

void MainViewState::updateCallScreen()
{
    const MainWindowPage& page = model_.page();
    CallHistory* history = model_.services().history;
    // Without a history store there is nothing to build a call screen from, so the page has none,
    // just as on other kinds of page.
    if (page.kind != MainWindowPage::Kind::call || !history) {
        if (callScreen_) {
            callScreen_.release()->deleteLater();
            emit callScreenChanged();
        }
        return;
    }
    // The same call keeps its screen unless resuming became possible or impossible.
    const bool resumes = resumeOffered();
    // For example, when coaching starts while call "a" is shown, resumeOffered() goes from true to
    // false, and the screen for "a" is rebuilt without its resume action.
    if (callScreen_ && callScreen_->callId() == page.id && callScreenResumes_ == resumes)
        return;
    if (callScreen_)
        callScreen_.release()->deleteLater();
    // Copied because the delete callback runs long after this function, when the model may be on
    // another page.
    const QString id = page.id;
    QPointer<MainViewState> self(this);
    CallScreen::ResumeAction resume;
    if (resumes)
        resume = model_.onResume;
    callScreen_ = std::make_unique<CallScreen>(
        *history, id, listed(id),
        [self] {
            if (self)
                self->model_.setPage(MainWindowPage::home());
        },
        [self, id] {
            if (self)
                self->askDelete(id);
        },
        std::move(resume));
    // Kept for the comparison above at the next update.
    callScreenResumes_ = resumes;
    emit callScreenChanged();
}

void MainViewState::updateMeetingScreen()
{
    const MainWindowPage& page = model_.page();
    const auto found = page.kind == MainWindowPage::Kind::meeting ? meeting(page.id) : std::nullopt;
    // The signal goes out only if there was a screen, and by then meetingScreen() already returns
    // null.
    const auto drop = [this] {
        if (!meetingScreen_)
            return;
        // Leaving the page stores a company still being typed.
        meetingScreen_->leave();
        meetingScreen_.release()->deleteLater();
        emit meetingScreenChanged();
    };
    if (!found || !model_.services().meetingStores) {
        drop();
        return;
    }
    const MeetingScreen::Flags flags = meetingFlags(page.id);
    // The same meeting keeps its screen, so a calendar update does not throw away what is being
    // typed; only a changed record and the flags are passed on.
    if (meetingScreen_ && meetingScreen_->call().key == page.id) {
        if (!(meetingScreen_->call() == *found))
            meetingScreen_->setCall(*found);
        meetingScreen_->setFlags(flags);
        return;
    }
    // The old meeting's screen goes before the stores are checked, so a failure there leaves no
    // screen rather than the wrong meeting's.
    drop();
    MeetingStores stores = model_.services().meetingStores();
    if (!stores.contexts || !stores.classifier)
        return;
    QPointer<MainViewState> self(this);
    const QString key = page.id;
    // Looks the meeting up again at the moment of the click, so the start uses the record listed
    // then, or the one on screen if it is no longer listed.
    const auto target = [self, key](const CustomerCall& shown) {
        return self ? self->startTarget(key, shown) : shown;
    };
    MeetingScreen::Actions actions;
    actions.onBack = [self] {
        if (self)
            self->model_.setPage(MainWindowPage::home());
    };
    // Reads the call from the current screen, since setCall may have replaced the record the
    // screen was made with.
    actions.onStart = [self, target] {
        if (self && self->meetingScreen_ && self->model_.onStart)
            self->model_.onStart(target(self->meetingScreen_->call()));
    };
    actions.onSwitch = [self, target] {
        if (self && self->meetingScreen_ && self->model_.onSwitch)
            self->model_.onSwitch(target(self->meetingScreen_->call()));
    };
    actions.onStop = [self] {
        if (self && self->model_.onStopCoaching)
            self->model_.onStopCoaching();
    };
    meetingScreen_ = std::make_unique<MeetingScreen>(*found, flags, std::move(stores), std::move(actions));
    emit meetingScreenChanged();
}

void MainViewState::syncFromPreference()
{
    // Fields absent from a map take Qt's defaults: one with only id 3 and text "Hi" becomes a line
    // with an empty speaker and a time of 0.
    std::vector<CallPageLine> converted;
    for (const QVariant& v : transcriptState_->lines()) {
        const QVariantMap m = v.toMap();
        converted.push_back({m.value("id").toInt(), m.value("who").toString(), m.value("at").toDouble(), m.value("text").toString()});
    }
    // Publishing equal lines again stops here, so neither the transcript nor the hint is announced
    // twice.
    if (converted == transcript_)
        return;
    transcript_ = std::move(converted);
    emit transcriptChanged();
    emit namesHintChanged();
}

std::optional<double> MainViewState::transcriptFocus() const
{
    // Only an invalid or null value means no focus; 0.0 is a real position at the start of the
    // call.
    const QVariant focus = transcriptState_->focus();
    if (!focus.isValid() || focus.isNull())
        return std::nullopt;
    return focus.toDouble();
}

// ---- routing ----

std::optional<CustomerCall> MainViewState::meeting(const QString& key) const
{
    const MainWindowServices& s = model_.services();
    const auto find = [&](const std::vector<CustomerCall>& calls) -> std::optional<CustomerCall> {
        const auto it = std::find_if(calls.begin(), calls.end(), [&](const CustomerCall& c) { return c.key == key; });
        // Returns a copy, because the list searched may be a temporary that ends with the caller's
        // expression.
        return it == calls.end() ? std::nullopt : std::optional(*it);
    };
    if (s.upcoming)
        if (auto found = find(s.upcoming()))
            return found;
    // The ended list is consulted only for the key being coached, so a meeting that has left the
    // upcoming list keeps its page until coaching stops.
    if (model_.coachedCall() && model_.coachedKey() == key && s.ended)
        return find(s.ended());
    return std::nullopt;
}

MeetingScreen::Flags MainViewState::meetingFlags(const QString& key) const
{
    MeetingScreen::Flags flags;
    // A coached call outranks the detected live one. While "a" is coached, page "a" is live and
    // coached, and page "b" gets only `coachingOther`, even if the model's live call is "b".
    if (model_.coachedCall()) {
        flags.live = model_.coachedKey() == key;
        flags.coached = flags.live;
        flags.coachingOther = model_.coachedKey() != key;
    } else {
        flags.live = model_.liveCall() && model_.liveCall()->key == key;
    }
    return flags;
}

CustomerCall MainViewState::startTarget(const QString& key, const CustomerCall& shown) const
{
    if (model_.services().upcoming) {
        const auto upcoming = model_.services().upcoming();
        const auto it = std::find_if(upcoming.begin(), upcoming.end(), [&](const CustomerCall& c) { return c.key == key; });
        if (it != upcoming.end())
            return *it;
    }
    return shown;
}

QString MainViewState::routed() const
{
    const MainWindowPage& page = model_.page();
    // The model's page stays as it is, so the meeting page comes back by itself once the calendar
    // lists the meeting.
    if (page.kind == MainWindowPage::Kind::meeting && !meeting(page.id))
        return QStringLiteral("home");
    return page.caseName();
}

bool MainViewState::homeOn() const
{
    // Tests the raw page kind, which agrees with routed(): a missing meeting falls back to home,
    // and that counts as home too.
    const auto kind = model_.page().kind;
    return kind == MainWindowPage::Kind::home || kind == MainWindowPage::Kind::meeting || kind == MainWindowPage::Kind::call;
}

std::optional<CallList::Call> MainViewState::listed(const QString& callId) const
{
    // An empty result means the call is not in the recent list, not that it does not exist;
    // callers go on with the id alone.
    if (!model_.services().recent)
        return std::nullopt;
    const auto& recent = model_.services().recent();
    const auto it = std::find_if(recent.begin(), recent.end(), [&](const CallList::Call& c) { return c.callId == callId; });
    return it == recent.end() ? std::nullopt : std::optional(*it);
}

void MainViewState::tourDone()
{
    model_.setTour(nullptr);
    model_.setPage(MainWindowPage::home());
}

QString MainViewState::accountLabel() const
{
    // The session may be gone already; the label is then empty.
    return auth_ ? auth_->accountLabelText() : QString();
}

// ---- deleting ----

void MainViewState::askDelete(const QString& callId)
{
    if (auto row = listed(callId)) {
        askDelete(*row);
        return;
    }
    CallList::Call bare;
    bare.callId = callId;
    askDelete(bare);
}

void MainViewState::askDelete(const CallList::Call& call)
{
    // The question is not opened a second time for a call in `removing_`, so one call cannot have
    // two deletes running from here.
    if (removing_.contains(call.callId)) {
        emit deleteUnderWay();
        return;
    }
    deleting_ = call;
    emit deletingChanged();
}

void MainViewState::cancelDelete()
{
    // Runs on every page change, so it stays silent when no question is open.
    if (!deleting_)
        return;
    deleting_.reset();
    emit deletingChanged();
}

void MainViewState::confirmDelete()
{
    if (!deleting_)
        return;
    // Copied out first, since cancelDelete() clears `deleting_`.
    CallList::Call call = *deleting_;
    // The question closes first, giving the keys back where they were; then the delete starts.
    cancelDelete();
    launchTask(remove(std::move(call)), "delete");
}

QCoro::Task<> MainViewState::remove(CallList::Call call)
{
    if (!model_.services().deleteCall)
        co_return;
    // The window can close while the backend answers, so the object may be gone after the wait.
    QPointer<MainViewState> self(this);
    const QString id = call.callId;
    // Marked before the wait, so a repeated request meanwhile is turned away by askDelete.
    removing_.insert(id);
    emit removingChanged();
    emit deleteUnderWay();
    std::optional<QString> failure;
    try {
        co_await model_.services().deleteCall(id);
    } catch (const BackendError& error) {
        failure = error.kind() == BackendError::Kind::signInRequired ? kSignedOutText : error.text();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // No member may be touched after the wait until this check has passed.
    if (!self)
        co_return;
    // Cleared on failure as well as success, so a failed delete can be tried again.
    removing_.remove(id);
    emit removingChanged();
    if (failure) {
        setDeleteError(failure);
        co_return;
    }
    // The page is read after the wait because the user may have moved on: if "a" was deleted while
    // "b" is open, "b" stays.
    const MainWindowPage& page = model_.page();
    if (page.kind == MainWindowPage::Kind::call && page.id == id)
        model_.setPage(MainWindowPage::home());
}

void MainViewState::setDeleteError(std::optional<QString> text)
{
    if (deleteError_ == text)
        return;
    deleteError_ = std::move(text);
    emit deleteErrorChanged();
}

void MainViewState::dismissDeleteError()
{
    setDeleteError(std::nullopt);
}

// ---- the transcript drawer ----

void MainViewState::setTranscript(std::vector<CallPageLine> lines)
{
    // `transcript_` is not set here; it follows when the shared state announces its lines and
    // syncFromPreference converts them back.
    QVariantList published;
    for (const CallPageLine& line : lines)
        published.push_back(QVariantMap{{"id", line.id}, {"who", line.who}, {"at", line.at}, {"text", line.text}});
    setTranscriptLines(published);
}

void MainViewState::setTranscriptLines(const QVariantList& lines)
{
    transcriptState_->publish(this, lines);
}

void MainViewState::setShowsTranscript(bool open)
{
    transcriptState_->setOpen(open);
}

void MainViewState::openTranscript(double seconds)
{
    transcriptState_->openAt(seconds);
}

void MainViewState::clearTranscriptFocus()
{
    // An invalid value is what transcriptFocus() reads as no focus.
    transcriptState_->setFocus(QVariant());
}

bool MainViewState::namesHint() const
{
    return SpeakerNames::hint(transcript_, speakers_);
}

void MainViewState::namesHintChosen()
{
    // The choice is reported even when no setup handler is installed to act on it.
    Analytics::shared().capture(QStringLiteral("norvane_speakers_offer"),
                                {{"surface", QStringLiteral("transcript")}, {"action", QStringLiteral("turn_on")}});
    if (model_.onSetup)
        model_.onSetup(OnboardingFlow::Step::speakers());
}

// ---- permissions ----

void MainViewState::readPermissions()
{
    microphone_ = AudioPermission::microphone();
    callAudio_ = AudioPermission::callAudio();
    const bool namesOn = AppSettings::speakerNames();
    const bool trusted = Accessibility::shared().isTrusted();
    asksSpeakers_ = AudioPermission::asksSpeakerNames();
    // The setting decides first: switched off gives `off` whatever the system allows; switched on
    // without accessibility access gives `notAllowedYet`.
    speakers_ = !namesOn ? SpeakerNames::State::off : trusted ? SpeakerNames::State::on : SpeakerNames::State::notAllowedYet;
    emit permissionsChanged();
    // The hint depends on `speakers_` as well as on the transcript, so it is announced here too.
    emit namesHintChanged();
}

QString MainViewState::statusName(Status status)
{
    switch (status) {
    case Status::granted: return QStringLiteral("granted");
    case Status::denied: return QStringLiteral("denied");
    case Status::notAsked: return QStringLiteral("notAsked");
    }
    return {};
}

void MainViewState::setGoalTipSeen(bool seen)
{
    if (goalTipSeen_ == seen)
        return;
    goalTipSeen_ = seen;
    emit goalTipSeenChanged();
}

void MainViewState::reportRowHeight(double height)
{
    // Starting from 0, rows reporting 40, 52 and 44 give 40, then 52, and the last changes nothing
    // and emits nothing.
    const double combined = RowHeightKey::reduce(tipRowHeight_, height);
    if (combined == tipRowHeight_)
        return;
    tipRowHeight_ = combined;
    emit tipRowHeightChanged();
}

// ---- refreshes ----

void MainViewState::refreshHistory()
{
    // A null refresh service is allowed and means there is nothing to load.
    if (!model_.loadsRecent || !model_.services().refreshHistory)
        return;
    launchTask(model_.services().refreshHistory(), "call history refresh");
}

void MainViewState::viewShown()
{
    refreshHistory();
}

void MainViewState::applicationBecameActive()
{
    if (model_.services().startCalendar)
        model_.services().startCalendar();
    // Access may have been granted or withdrawn in the system's settings while another application
    // was in front.
    readPermissions();
    refreshHistory();
}

void MainViewState::windowBecameKey()
{
    readPermissions();
}

void MainViewState::dayChanged()
{
    if (model_.services().startCalendar)
        model_.services().startCalendar();
    if (callScreen_)
        callScreen_->setListed(listed(callScreen_->callId()));
    updateMeetingScreen();
    // Sent last, once the open screens have been given their current records.
    emit dayTurned();
}

} // namespace lumaret
