/*
 * Store signals, the timer, a fresh record and most user steps end in rebuild(), which reads the
 * stores again and pushes the values into the page state. User input goes the other way, through
 * the closures the constructor puts on the page, into the setters here and on to the stores. mine_
 * mirrors what MeetingNotes holds for the meeting, and its being empty means the notes are not yet
 * the user's own. Work that waits on the contexts runs in tasks that check the screen still exists
 * before they touch it.
 */
#include "mainwindow/MeetingScreen.h"

#include "calendar/CallClassifier.h"
#include "calendar/MeetingNotes.h"
#include "foundation/NorvaneClient.h"
#include "mainwindow/CustomerSwitch.h"
#include "mainwindow/MainWindowServices.h"
#include "meetings/MeetingContexts.h"
#include "platform/Clock.h"

#include <QPointer>

namespace lumaret {

MeetingScreen::MeetingScreen(const CustomerCall& call, Flags flags, MeetingStores stores, Actions actions, QObject* parent)
    : QObject(parent)
    , call_(call)
    , flags_(flags)
    , stores_(std::move(stores))
    , actions_(std::move(actions))
    , page_(new MeetingPageState(this))
    , goal_(call.goal.value_or(QString()))
    , mine_(storedNotes(call.key))
{
    notes_ = mine_.value_or(QString());
    MeetingPageState::Bindings& b = page_->bindings;
    b.goal = [this] { return goal_; };
    b.setGoal = [this](const QString& goal) { setGoal(goal); };
    b.notes = [this] { return notes_; };
    b.setNotes = [this](const QString& notes) { setNotes(notes); };

    MeetingPageState::Actions& a = page_->actions;
    a.onBack = [this] {
        if (actions_.onBack)
            actions_.onBack();
    };
    // The main view hands the model the meeting's record looked up again: it must carry the goal.
    a.onStart = [this] {
        storeGoal();
        if (actions_.onStart)
            actions_.onStart();
    };
    a.onSwitch = [this] {
        // Stored without the comparison setGoal() makes, so the goal shown is written even when it
        // equals the record's.
        storeGoal();
        if (actions_.onSwitch)
            actions_.onSwitch();
    };
    a.onStop = [this] {
        if (actions_.onStop)
            actions_.onStop();
    };
    a.onRename = [this](const CustomerCall::Guest& guest, const QString& name) { stores_.classifier->rename(guest, name); };
    a.onCompany = [this](const QString& name) { stores_.classifier->setCompany(name, call_); };
    a.role = [this](const CustomerCall::Guest& guest) { return stores_.classifier->role(guest, call_.isCustomer); };
    a.onRole = [this](const CustomerCall::Guest& guest, PersonRole role) {
        stores_.classifier->setRole(guest, role, call_);
        // None of the signals connected below reports a role change, so the page is rebuilt by
        // hand.
        rebuild();
    };
    a.onEditNotes = [this] { edit(); };
    a.onResetNotes = [this] { reset(); };
    a.onRefreshNotes = [this] { refresh(); };
    a.onExpandNotes = [this](bool open) { stores_.contexts->expand(call_.key, open); };

    MeetingContexts* contexts = stores_.contexts;
    // The signals are not filtered by meeting: a change to another meeting's entry also rebuilds
    // this page, which then reads its own key again.
    for (auto signal : {&MeetingContexts::entriesChanged, &MeetingContexts::refreshedChanged, &MeetingContexts::waitUntilChanged,
                        &MeetingContexts::refusedChanged, &MeetingContexts::expandedChanged})
        connect(contexts, signal, this, &MeetingScreen::rebuild);
    rebuild();
    startShown();
}

MeetingScreen::~MeetingScreen()
{
    // The pending callback holds a bare this, so it must not outlive the screen; 0 means no timer
    // is set.
    if (turn_)
        Scheduler::shared().cancel(turn_);
}

std::optional<QString> MeetingScreen::storedNotes(const QString& meetingKey)
{
    const QVariant entry = MeetingNotes::notes().value(meetingKey);
    // An entry that is missing or not text counts as none, while a stored empty text is returned,
    // so emptied notes stay distinct from notes never written.
    if (entry.typeId() != QMetaType::QString)
        return std::nullopt;
    return entry.toString();
}

NotesSection MeetingScreen::section() const
{
    const MeetingContexts& c = *stores_.contexts;
    const QString& key = call_.key;
    const auto entry = c.entries().find(key);
    const auto refreshed = c.refreshed().find(key);
    const auto waitUntil = c.waitUntil().find(key);
    return NotesSection(mine_, entry == c.entries().end() ? std::nullopt : std::optional(entry->second),
                        refreshed == c.refreshed().end() ? std::nullopt : std::optional(refreshed->second),
                        waitUntil == c.waitUntil().end() ? std::nullopt : std::optional(waitUntil->second),
                        c.refused().contains(key), flags_.coached, c.expanded().contains(key), Clock::shared().now());
}

// The page again with the values of now.
void MeetingScreen::rebuild()
{
    const CustomerSwitch customer = customerSwitch(*stores_.classifier, call_);
    // Holds the answer of this rebuild, unlike the goal binding, which reads its member at each
    // call.
    page_->bindings.isCustomer = [value = customer.value] { return value; };
    page_->bindings.setCustomer = customer.set;
    page_->setCall(call_);
    page_->setFlags(flags_.live, flags_.coached, flags_.coachingOther);
    // The note belongs to the record's goal: with "Renew" on record, typing "Renew now" hides it
    // and typing back to "Renew" shows it again.
    page_->setGoalSource(goal_ == call_.goal.value_or(QString()) ? call_.goalNote : std::nullopt);
    page_->setNow(Clock::shared().now());
    page_->setNotesSection(section());
    scheduleTurns();
}

// The coach button's rule flips at 600 s before the start and at the end: a page left open
// shows it then without a rebuild from elsewhere.
void MeetingScreen::scheduleTurns()
{
    if (turn_)
        Scheduler::shared().cancel(turn_);
    turn_ = 0;
    const QDateTime now = Clock::shared().now();
    std::optional<qint64> next;
    for (const QDateTime& at : {call_.start.addSecs(-MeetingPageState::kCoachLead), call_.end}) {
        if (!at.isValid())
            continue;
        const qint64 ms = now.msecsTo(at);
        // The nearest instant still ahead wins. For a call from 10:00 to 10:30, at 9:45 the timer
        // is set for 300 s; at 9:50 that instant gives 0 ms and drops out, leaving the end, 2400 s
        // away. After the end no timer is set.
        if (ms > 0 && (!next || ms < *next))
            next = ms;
    }
    if (next)
        turn_ = Scheduler::shared().after(*next / 1000.0, [this] {
            // Cleared first, as rebuild() reaches scheduleTurns(), which would otherwise cancel a
            // timer that has already fired.
            turn_ = 0;
            rebuild();
        });
}

void MeetingScreen::startShown()
{
    // The key alone is not enough: going from meeting A to B and back to A leaves two tasks with
    // A's key, and only the one with the latest number rebuilds.
    const quint64 generation = ++shownGeneration_;
    QPointer<MeetingScreen> self(this);
    // The values are passed as parameters because those are copied into the coroutine's frame;
    // captures would go with the temporary lambda once the task suspends.
    launchTask(
        [](QPointer<MeetingScreen> self, MeetingContexts* contexts, CustomerCall call, quint64 generation) -> QCoro::Task<> {
            co_await contexts->opened(call);
            // The answer reaches the page through the store's signals; a screen gone or showing
            // another meeting has nothing more to do.
            if (!self || self->shownGeneration_ != generation || self->call_.key != call.key)
                co_return;
            self->rebuild();
        }(self, stores_.contexts, call_, generation),
        "meeting page shown");
}

void MeetingScreen::setCall(const CustomerCall& call)
{
    // Both the key and the goal are compared with the old record, so this has to come before call_
    // is replaced.
    const bool otherKey = call.key != call_.key;
    // A goal the user has not touched follows the meeting's record.
    if (goal_ == call_.goal.value_or(QString()))
        goal_ = call.goal.value_or(QString());
    call_ = call;
    rebuild();
    if (otherKey)
        startShown();
}

void MeetingScreen::setFlags(Flags flags)
{
    flags_ = flags;
    rebuild();
}

void MeetingScreen::storeGoal()
{
    if (stores_.setGoal)
        stores_.setGoal(goal_, call_.key);
}

void MeetingScreen::setGoal(const QString& goal)
{
    goal_ = goal;
    // A missing goal on record counts as empty, so leaving the field empty then stores nothing.
    if (goal_ != call_.goal.value_or(QString()))
        storeGoal();
    rebuild();
}

void MeetingScreen::setNotes(const QString& notes)
{
    notes_ = notes;
    if (!mine_) {
        // Not before the user has opened the editor and changed what it opened on.
        const NotesSection shown = section();
        if (!opened_ || notes == shown.text) {
            // Nothing is saved, but notes_ has changed, so the page is still told to read its
            // bindings.
            page_->bindingsChanged();
            return;
        }
        // The store keeps no empty text for a meeting it does not know: the shown notes make it
        // known first, so notes emptied now stay the user's.
        stores_.contexts->copied(call_.key);
        MeetingNotes::set(shown.text, call_.key);
    }
    MeetingNotes::set(notes, call_.key);
    // Read back rather than set to the typed text, so mine_ holds what the store kept.
    mine_ = storedNotes(call_.key);
    rebuild();
}

void MeetingScreen::edit()
{
    opened_ = true;
    // The text passed is the one shown, so setNotes() only fills notes_ with it and saves nothing
    // yet.
    if (!mine_)
        setNotes(section().text);
}

void MeetingScreen::reset()
{
    stores_.contexts->reset(call_.key);
    // A signal during the reset may have rebuilt the page with the old mine_, so it is read again
    // before the rebuild below.
    mine_ = storedNotes(call_.key);
    rebuild();
}

void MeetingScreen::refresh()
{
    const NotesSection shown = section();
    if (shown.asksFirst) {
        replacing_ = true;
        emit replacingChanged();
        return;
    }
    launchTask(pull(shown.replaces), "meeting notes pull");
}

void MeetingScreen::replace()
{
    // Used here only to close the question; the notes themselves are written by the pull.
    keepMine();
    launchTask(pull(true), "meeting notes pull");
}

void MeetingScreen::keepMine()
{
    if (!replacing_)
        return;
    replacing_ = false;
    emit replacingChanged();
}

QCoro::Task<> MeetingScreen::pull(bool replace)
{
    // Only the user's own refresh and replace pull.
    NorvaneClient::userNeedsSignIn();
    // The screen can be deleted while the refresh is awaited, so self is tested before any member
    // is used again.
    QPointer<MeetingScreen> self(this);
    const QString key = call_.key;
    const bool accepted = co_await stores_.contexts->refresh(key, replace);
    if (!self || !accepted)
        co_return;
    mine_ = storedNotes(key);
    rebuild();
}

void MeetingScreen::leave()
{
    page_->leave();
}

} // namespace lumaret
