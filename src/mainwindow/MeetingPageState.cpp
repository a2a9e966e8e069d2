/*
 * Holds the state of one meeting's page and works out from it what the view shows. Values come in
 * through setters and through bindings, which are asked afresh at each read, and touch() tells the
 * view to read again. Typed text waits here until it is committed: setFocus acts on the field
 * being left, and starting, switching, going back and leaving commit the company too. Results go
 * out through the actions, and an unset action is skipped. While the refresh control depends on a
 * time, a timer that renews itself moves the page's clock on.
 */
#include "mainwindow/MeetingPageState.h"

#include "meetings/NotesRuns.h"
#include "platform/Clock.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>
#include <climits>
#include <cmath>

namespace lumaret {

namespace {

// Marks a focus text as a guest's name field; setFocus cuts this prefix off to get the address it
// passes to rename.
const QString kNamePrefix = QStringLiteral("name:");

} // namespace

MeetingPageState::MeetingPageState(QObject* parent)
    : QObject(parent)
    , section_(std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, false, QDateTime())
{
}

MeetingPageState::~MeetingPageState()
{
    // The pending callback captures this, so it must not outlive the object.
    if (tick_)
        Scheduler::shared().cancel(tick_);
}

void MeetingPageState::touch()
{
    // The number rises before the signal, so a handler of changed already reads the new revision.
    ++revision_;
    emit changed();
}

// ---- what the page is given ----

void MeetingPageState::setCall(const CustomerCall& call)
{
    // Compared before call_ is overwritten, since afterwards there is nothing left to compare
    // with. Other differences raise only changed, which leaves the table's rows alone.
    const bool guests = call.guests != call_.guests || call.guestsLeftOut != call_.guestsLeftOut;
    call_ = call;
    touch();
    if (guests)
        emit guestsChanged();
}

void MeetingPageState::setFlags(bool live, bool coached, bool coachingOther)
{
    live_ = live;
    coached_ = coached;
    coachingOther_ = coachingOther;
    touch();
}

void MeetingPageState::setGoalSource(const std::optional<QString>& source)
{
    goalSource_ = source;
    touch();
}

void MeetingPageState::setNow(const QDateTime& now)
{
    now_ = now;
    touch();
}

void MeetingPageState::setNotesSection(const NotesSection& section)
{
    section_ = section;
    // Must be set before updateTicking, which measures the time left from ticked_ and not from the
    // clock.
    ticked_ = Clock::shared().now();
    updateTicking();
    touch();
}

void MeetingPageState::setPreview(const QString& field)
{
    preview_ = field;
    touch();
}

void MeetingPageState::setPreviewHovered(const std::optional<QString>& email)
{
    previewHovered_ = email;
    touch();
}

void MeetingPageState::setPreviewNotesOnly(bool on)
{
    previewNotesOnly_ = on;
    touch();
}

// The refresh control is looked at again once a second only while a time decides it, and at
// that time itself, so the button comes back the moment the wait ends.
void MeetingPageState::updateTicking()
{
    using Kind = NotesSection::Refresh::Kind;
    // At most one tick is pending: a new section replaces the old section's timer rather than
    // adding a second one.
    if (tick_)
        Scheduler::shared().cancel(tick_);
    tick_ = 0;
    const bool timed = section_.refresh.kind == Kind::resting || section_.refresh.kind == Kind::wait;
    if (!timed)
        return;
    const qint64 left = ticked_.msecsTo(section_.refresh.until);
    // Whole seconds until the last part, then exactly what is left: with 2500 ms to go the ticks
    // come after 1.0, 1.0 and 0.5 s. Once the time has passed, left is zero or less and the step
    // is one second again.
    const double next = left > 0 && left < 1000 ? left / 1000.0 : 1.0;
    tick_ = Scheduler::shared().after(next, [this] {
        // This timer has fired, so its id is dropped before updateTicking could cancel it. The
        // clock is read next because both the new step and the view's reads depend on ticked_.
        tick_ = 0;
        ticked_ = Clock::shared().now();
        updateTicking();
        touch();
    });
}

QDateTime MeetingPageState::tickNow() const
{
    // No tick time exists until the first notes section is set; until then the clock itself
    // answers.
    return ticked_.isValid() ? ticked_ : Clock::shared().now();
}

// ---- what the view reads ----

QString MeetingPageState::title() const
{
    return call_.title.isEmpty() ? call_.people() : call_.title;
}

bool MeetingPageState::isCustomer() const
{
    return bindings.isCustomer ? bindings.isCustomer() : call_.isCustomer;
}

QString MeetingPageState::goal() const
{
    return bindings.goal ? bindings.goal() : QString();
}

bool MeetingPageState::typingGoal() const
{
    return editingGoal_ || focus_ == QLatin1String("goal") || preview_ == QLatin1String("goal");
}

QString MeetingPageState::notes() const
{
    return bindings.notes ? bindings.notes() : QString();
}

bool MeetingPageState::typingNotes() const
{
    return editingNotes_ || focus_ == QLatin1String("notes") || preview_ == QLatin1String("notes");
}

QString MeetingPageState::sizingText() const
{
    const QString text = notes();
    return text.isEmpty() || text.endsWith(u'\n') ? text + u' ' : text;
}

QString MeetingPageState::notesShown() const
{
    // The short form is used only when there is one and the notes are folded, so the dereference
    // always has a value.
    if (section_.firstSection && !section_.expanded)
        return *section_.firstSection;
    return section_.text;
}

QString MeetingPageState::seeMoreText() const
{
    return section_.expanded ? QStringLiteral("See less") : QStringLiteral("See more");
}

QString MeetingPageState::refreshShown() const
{
    using Kind = NotesSection::Refresh::Kind;
    // A wait turns from count to button by itself once the tick time reaches until, with no new
    // section needed. A resting control shows the button throughout, and pullEnabled keeps it
    // disabled until its time. Both read tickNow(), so the look and the enabled state change on
    // the same tick.
    switch (section_.refresh.kind) {
    case Kind::hidden: return QStringLiteral("none");
    case Kind::locked: return QStringLiteral("locked");
    case Kind::wait: return tickNow() < section_.refresh.until ? QStringLiteral("count") : QStringLiteral("button");
    case Kind::available:
    case Kind::writing:
    case Kind::resting: return QStringLiteral("button");
    }
    return QStringLiteral("none");
}

bool MeetingPageState::pullEnabled() const
{
    using Kind = NotesSection::Refresh::Kind;
    switch (section_.refresh.kind) {
    case Kind::available: return true;
    case Kind::resting:
    case Kind::wait: return tickNow() >= section_.refresh.until;
    default: return false;
    }
}

QString MeetingPageState::waitText() const
{
    if (section_.refresh.kind != NotesSection::Refresh::Kind::wait)
        return {};
    return waitFor(section_.refresh.until, tickNow());
}

QString MeetingPageState::waitFor(const QDateTime& until, const QDateTime& now)
{
    const double left = now.msecsTo(until) / 1000.0;
    // Rounded up so the count never reads 0 while time is left: 2100 ms gives 3, and 200 ms gives
    // 1.
    return QStringLiteral("Try again in %1 s").arg(qint64(std::ceil(left)));
}

QString MeetingPageState::company() const
{
    // Typed text wins even when it is empty, so a cleared field stays empty instead of falling
    // back to the call's company.
    if (typedCompany_)
        return *typedCompany_;
    return call_.company.value_or(QString());
}

// The count is capped at INT_MAX because the property is an int and a larger size would not fit.
int MeetingPageState::guestsNotShown() const
{
    // The calendar readers keep the first guests and count those they leave out.
    return int(std::min<std::size_t>(call_.guestsLeftOut, std::size_t(INT_MAX)));
}

QString MeetingPageState::notShownText() const
{
    const int count = guestsNotShown();
    if (count == 0)
        return {};
    return count == 1 ? QStringLiteral("1 more guest not shown")
                      : QStringLiteral("%1 more guests not shown").arg(QLocale(QLocale::English).toString(count));
}

QVariantList MeetingPageState::guestList() const
{
    QVariantList rows;
    for (const CustomerCall::Guest& g : call_.guests)
        rows.push_back(QVariantMap{{"email", g.email}, {"name", g.name}});
    return rows;
}

bool MeetingPageState::coachShown() const
{
    if (coached_)
        return true;
    // For a 14:00 to 14:30 meeting and a lead of 600 seconds, this holds from 13:50 inclusive to
    // 14:30 exclusive. It reads the time given to setNow, not the clock or the tick, so the answer
    // moves only when a new time is set.
    return call_.start <= now_.addSecs(kCoachLead) && now_ < call_.end;
}

QString MeetingPageState::coachLabel() const
{
    if (coached_)
        return QStringLiteral("Stop coaching");
    if (coachingOther_)
        return QStringLiteral("Switch to this call");
    return QStringLiteral("Start coaching");
}

QString MeetingPageState::when(const CustomerCall& call)
{
    const QLocale locale;
    const QDateTime start = call.start.toLocalTime();
    const QDateTime end = call.end.toLocalTime();
    // Both dates are taken in local time, so a meeting is compared with the user's own day. Only
    // the start's day is named, even if the end falls after midnight.
    const QString day = start.date() == Clock::shared().now().toLocalTime().date()
        ? QStringLiteral("Today")
        : locale.toString(start, QStringLiteral("ddd d MMM"));
    return day + QStringLiteral(" · ") + locale.toString(start, QStringLiteral("HH:mm")) + QStringLiteral(" – ")
        + locale.toString(end, QStringLiteral("HH:mm"));
}

QString MeetingPageState::trimBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // The from < to checks stop both loops on text that is all blanks, which yields an empty
    // string. Line breaks are kept.
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

// ---- what the view reports ----

void MeetingPageState::setCustomer(bool customer)
{
    if (bindings.setCustomer)
        bindings.setCustomer(customer);
    touch();
}

void MeetingPageState::setGoal(const QString& goal)
{
    // Equal text ends here, so a field that writes back the text it was just given causes no
    // further change.
    if (goal == this->goal())
        return;
    if (bindings.setGoal)
        bindings.setGoal(goal);
    touch();
}

void MeetingPageState::setNotes(const QString& notes)
{
    if (notes == this->notes())
        return;
    if (bindings.setNotes)
        bindings.setNotes(notes);
    touch();
}

void MeetingPageState::setCompany(const QString& text)
{
    if (text == company())
        return;
    typedCompany_ = text;
    touch();
}

void MeetingPageState::commitCompany()
{
    if (!typedCompany_)
        return;
    // The trimmed copy is taken before the reset destroys the typed text. From the reset on,
    // company() reads the call's value again, and a second commit finds nothing to do, so the same
    // text is reported once.
    const QString trimmed = trimBlanks(*typedCompany_);
    typedCompany_.reset();
    touch();
    // An empty result is reported too if the call had a company, which is how one is removed.
    // Blanks typed around the same name report nothing.
    if (trimmed != call_.company.value_or(QString()) && actions.onCompany)
        actions.onCompany(trimmed);
}

void MeetingPageState::setFocus(const QString& field)
{
    // A copy, because focus_ is overwritten before the field that was left is dealt with. Setting
    // focus_ first also means a handler that sets the same focus again returns at once.
    const QString old = focus_;
    if (old == field)
        return;
    focus_ = field;
    if (old == QLatin1String("goal"))
        editingGoal_ = false;
    touch();
    if (old == QLatin1String("notes")) {
        editingNotes_ = false;
        touch();
    } else if (old == QLatin1String("company")) {
        commitCompany();
    } else if (old.startsWith(kNamePrefix)) {
        rename(old.mid(kNamePrefix.size()));
    }
}

void MeetingPageState::clickGoal()
{
    editingGoal_ = true;
    touch();
}

void MeetingPageState::clickNotes()
{
    // The action runs before editing begins, so its owner can still act while the page shows the
    // drawn notes.
    if (actions.onEditNotes)
        actions.onEditNotes();
    editingNotes_ = true;
    touch();
}

QVariantMap MeetingPageState::notesPlace(int index) const
{
    return NotesRuns::place(notes(), index);
}

int MeetingPageState::notesLineAt(int position) const
{
    return NotesRuns::lineAt(notes(), position);
}

void MeetingPageState::pull()
{
    if (!pullEnabled())
        return;
    // Dropping the focus first commits a company or name still being typed. The editing flag is
    // cleared separately because setFocus does so only when the notes had the focus.
    setFocus(QString());
    editingNotes_ = false;
    touch();
    if (actions.onRefreshNotes)
        actions.onRefreshNotes();
}

void MeetingPageState::resetNotes()
{
    if (actions.onResetNotes)
        actions.onResetNotes();
}

void MeetingPageState::toggleExpanded()
{
    // Passes the state wanted, not the present one. The page itself stays as it is until
    // setNotesSection brings a section with the new value.
    if (actions.onExpandNotes)
        actions.onExpandNotes(!section_.expanded);
}

void MeetingPageState::pressCoach()
{
    // The branches follow the same order as coachLabel, so the press does what the label says.
    // Switching only raises the question here; confirmSwitch carries it out.
    if (coached_) {
        if (actions.onStop)
            actions.onStop();
    } else if (coachingOther_) {
        switching_ = true;
        touch();
    } else {
        // Committed before onStart, so the company just typed is reported before coaching begins.
        commitCompany();
        if (actions.onStart)
            actions.onStart();
    }
}

void MeetingPageState::confirmSwitch()
{
    switching_ = false;
    touch();
    commitCompany();
    if (actions.onSwitch)
        actions.onSwitch();
}

void MeetingPageState::dismissSwitch()
{
    switching_ = false;
    touch();
}

void MeetingPageState::back()
{
    commitCompany();
    if (actions.onBack)
        actions.onBack();
}

void MeetingPageState::leave()
{
    // A page that previews only the notes block reports no company. After back() this finds
    // nothing left to commit.
    if (!previewNotesOnly_)
        commitCompany();
}

// ---- the people table ----

std::optional<CustomerCall::Guest> MeetingPageState::guest(const QString& email) const
{
    // Returns a copy of the first match, so an action that replaces the call while it runs does
    // not invalidate the guest it was handed.
    for (const CustomerCall::Guest& g : call_.guests)
        if (g.email == email)
            return g;
    return std::nullopt;
}

QString MeetingPageState::nameOf(const QString& email) const
{
    const auto typed = names_.find(email);
    // An entry counts even when its text is empty, so a name can be cleared while typing without
    // the calendar's name jumping back in.
    if (typed != names_.end())
        return typed->second;
    const auto g = guest(email);
    return g ? g->name : QString();
}

void MeetingPageState::setName(const QString& email, const QString& text)
{
    if (text == nameOf(email))
        return;
    names_[email] = text;
    touch();
}

void MeetingPageState::rename(const QString& email)
{
    const auto typed = names_.find(email);
    const auto g = guest(email);
    // Nothing is reported for a field never typed in, or for a guest no longer in the call.
    if (typed == names_.end() || !g)
        return;
    // The typed entry stays: the field keeps showing what was typed.
    const QString trimmed = trimBlanks(typed->second);
    // Unlike the company, an empty name is never reported. As the typed entry stays, a later call
    // reports it again unless the guest's own name has become the same.
    if (!trimmed.isEmpty() && trimmed != g->name && actions.onRename)
        actions.onRename(*g, trimmed);
}

QString MeetingPageState::roleOf(const QString& email) const
{
    const auto g = guest(email);
    if (!g || !actions.role)
        return rawValue(PersonRole::other);
    return rawValue(actions.role(*g));
}

void MeetingPageState::pickRole(const QString& email, const QString& raw)
{
    const auto g = guest(email);
    const auto role = personRole(raw);
    // Text that matches no role, or an address that matches no guest, is ignored.
    if (g && role && actions.onRole)
        actions.onRole(*g, *role);
}

void MeetingPageState::enterRow(const QString& email)
{
    under_ = email;
    touch();
}

void MeetingPageState::leaveRow(const QString& email)
{
    // A row the pointer already entered is not cleared by the one it left.
    if (under_ != email)
        return;
    under_.reset();
    touch();
}

bool MeetingPageState::highlighted(const QString& email) const
{
    // The row under the pointer takes precedence; the preview's row counts only while the pointer
    // is on none.
    const std::optional<QString>& against = under_ ? under_ : previewHovered_;
    return against && *against == email;
}

} // namespace lumaret
