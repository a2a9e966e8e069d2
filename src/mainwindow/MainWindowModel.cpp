/*
 * Holds what the main window shows and announces changes to it through signals. Setters compare
 * with the stored value, store the new one and then emit, so a handler reading the model sees the
 * new state and a repeated value emits nothing. setPage() also starts the practice tour and
 * reports the page, combining page_ with the lists in services_ and the saved notes. The meeting
 * filter is read from the settings at construction and written back on change.
 */
#include "mainwindow/MainWindowModel.h"

#include "foundation/Analytics.h"
#include "platform/Defaults.h"

#include <QJsonObject>

#include <algorithm>

namespace lumaret {

MainWindowModel::MainWindowModel(MainWindowServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , meetings_(meetingsFrom(Defaults::shared().string(kMeetingsKey)))
{
    // The quiet line follows the settings store, also as a disk fills or frees while the
    // program runs.
    Defaults& settings = Defaults::shared();
    // Capturing `settings` by reference outlives this constructor because it refers to the shared
    // store, not to the local name. The direct call picks up the present state; the watch covers
    // later changes.
    const auto follow = [this, &settings] { setUnsaved(settings.unsaved().value_or(QString())); };
    follow();
    settings.watch(this, follow);
}

MainWindowModel::~MainWindowModel() = default;

// The old page is copied first because both comparisons come after page_ is overwritten. Listeners
// hear pageChanged before a practice tour exists and learn of the tour through tourChanged. If
// makeTour returns null, tour_ stays empty and the next assignment of the practice page tries
// again.
void MainWindowModel::setPage(const Page& page)
{
    const Page old = page_;
    page_ = page;
    if (!(old == page))
        emit pageChanged();
    // Runs on every assignment: practice again without a tour makes one.
    if (page_.kind == Page::Kind::practice && !tour_ && makeTour)
        setTour(makeTour(QStringLiteral("tutorial_page")));
    if (!(old == page))
        reportPage();
}

void MainWindowModel::reportPage()
{
    Analytics& analytics = Analytics::shared();
    switch (page_.kind) {
    case Page::Kind::home:
    case Page::Kind::settings:
    case Page::Kind::practice:
        analytics.capture(QStringLiteral("norvane_page_viewed"), {{"page", page_.analyticsName()}});
        return;
    case Page::Kind::meeting: {
        const QString& key = page_.id;
        std::optional<CustomerCall> meeting;
        // A meeting no longer among the upcoming ones is still reported, with customer_call and
        // has_goal both false.
        if (services_.upcoming) {
            const auto upcoming = services_.upcoming();
            const auto it = std::find_if(upcoming.begin(), upcoming.end(), [&](const CustomerCall& c) { return c.key == key; });
            if (it != upcoming.end())
                meeting = *it;
        }
        const QVariantMap notes = Defaults::shared().map(kMeetingNotesKey).value_or(QVariantMap());
        const QVariant own = notes.value(key);
        // The type is checked because toString() would also turn a stored number into text and
        // count it as notes.
        const bool hasNotes = own.typeId() == QMetaType::QString && !own.toString().isEmpty();
        const std::optional<QString> source = services_.notesSource ? services_.notesSource(key) : std::nullopt;
        analytics.capture(QStringLiteral("norvane_page_viewed"),
                          {{"page", QStringLiteral("meeting")},
                           {"customer_call", meeting && meeting->isCustomer},
                           {"has_goal", meeting && meeting->goal && !meeting->goal->isEmpty()},
                           {"has_notes", hasNotes},
                           {"notes_by_norvane", source == QStringLiteral("norvane")}});
        return;
    }
    case Page::Kind::call: {
        const QString& id = page_.id;
        std::optional<CallList::Call> listed;
        if (services_.recent) {
            const auto& recent = services_.recent();
            const auto it = std::find_if(recent.begin(), recent.end(), [&](const CallList::Call& c) { return c.callId == id; });
            if (it != recent.end())
                listed = *it;
        }
        const CallHistory::Summaries none;
        const CallHistory::Summaries& summaries = services_.summaries ? services_.summaries() : none;
        QString notes;
        // A stored summary takes precedence over the state in the list. With one, the value is
        // no_notes, no_evidence for an empty text, or findings.
        if (const auto found = summaries.find(id); found != summaries.end()) {
            const CallHistory::Summary& summary = found->second;
            if (summary.kind == CallHistory::Summary::Kind::noNote)
                notes = QStringLiteral("no_notes");
            else
                notes = summary.text.isEmpty() ? QStringLiteral("no_evidence") : QStringLiteral("findings");
        } else if (!listed || listed->state == QStringLiteral("complete")) {
            // Without a summary, a complete call or one absent from the list gives no clue to its
            // notes. A listed call in another state reports that state instead.
            notes = QStringLiteral("unknown");
        } else {
            notes = listed->state;
        }
        // A call page sends two events: the page view shared with the other pages, then one on
        // what its notes held.
        analytics.capture(QStringLiteral("norvane_page_viewed"), {{"page", QStringLiteral("call")}, {"call_id", id}});
        analytics.capture(QStringLiteral("norvane_notes_opened"),
                          {{"call_id", id}, {"notes", notes}, {"state", listed ? listed->state : QString()}});
        return;
    }
    }
}

void MainWindowModel::setShowAllComing(bool on)
{
    if (showAllComing_ == on)
        return;
    showAllComing_ = on;
    emit showAllComingChanged();
}

// These strings are saved in the settings, sent to analytics and read by QML. Changing one would
// make a filter saved under the old name read back as customer.
QString MainWindowModel::rawValue(Meetings meetings)
{
    switch (meetings) {
    case Meetings::customer: return QStringLiteral("customer");
    case Meetings::other: return QStringLiteral("other");
    case Meetings::all: return QStringLiteral("all");
    }
    return QStringLiteral("customer");
}

MainWindowModel::Meetings MainWindowModel::meetingsFrom(const std::optional<QString>& raw)
{
    // An empty optional equals no string, so a setting that was never saved falls through to
    // customer.
    if (raw == QStringLiteral("other"))
        return Meetings::other;
    if (raw == QStringLiteral("all"))
        return Meetings::all;
    return Meetings::customer;
}

void MainWindowModel::show(Meetings meetings)
{
    if (meetings_ == meetings)
        return;
    meetings_ = meetings;
    // Saved before the signal, so the settings already agree with the model when listeners run.
    Defaults::shared().set(kMeetingsKey, rawValue(meetings));
    Analytics::shared().capture(QStringLiteral("norvane_meetings_shown"), {{"meetings", rawValue(meetings)}});
    emit meetingsChanged();
}

// Unknown text leaves the filter as it is, unlike meetingsFrom(), which turns it into customer.
void MainWindowModel::show(const QString& raw)
{
    for (Meetings m : {Meetings::customer, Meetings::other, Meetings::all})
        if (rawValue(m) == raw)
            show(m);
}

// Going from one live call to a different one emits too, although hasLiveCall stays true. An empty
// optional clears the call.
void MainWindowModel::setLiveCall(const std::optional<CustomerCall>& call)
{
    if (liveCall_ == call)
        return;
    liveCall_ = call;
    emit liveCallChanged();
}

// An empty optional clears the id, which QML then sees as an empty string; setEndedCall() and
// setCoachedKey() work the same way.
void MainWindowModel::setCoachedCall(const std::optional<QString>& id)
{
    if (coachedCall_ == id)
        return;
    coachedCall_ = id;
    emit coachedCallChanged();
}

void MainWindowModel::setEndedCall(const std::optional<QString>& id)
{
    if (endedCall_ == id)
        return;
    endedCall_ = id;
    emit endedCallChanged();
}

void MainWindowModel::setCoachedKey(const std::optional<QString>& key)
{
    if (coachedKey_ == key)
        return;
    coachedKey_ = key;
    emit coachedKeyChanged();
}

void MainWindowModel::setTour(QObject* tour)
{
    if (tour_ == tour)
        return;
    // Kept before tour_ is overwritten, since the old tour can be released only after the signal.
    QObject* old = tour_;
    tour_ = tour;
    // A tour without a parent is adopted and later freed here. One that already has another parent
    // stays with that owner and is merely forgotten when replaced.
    if (tour && !tour->parent())
        tour->setParent(this);
    emit tourChanged();
    // The views let go of the old tour on the change above; free it once they have.
    if (old && old->parent() == this)
        old->deleteLater();
}

} // namespace lumaret
