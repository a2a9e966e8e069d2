/*
 * Joins the window model, the main view's state and the services into the values the home page
 * displays, and passes the user's clicks back to them. Whatever changes in those sources ends in
 * the one signal changed(), which first refreshes the past calls and then notes the goal tip. Most
 * values are not cached but worked out from the sources on each read, so a click finds its row
 * again by key. Without a view state the page values are empty or neutral and the actions on rows
 * do nothing, so functions that read view_ directly rely on their callers to check it.
 */
#include "mainwindow/HomeState.h"

#include "foundation/Analytics.h"
#include "foundation/AuthSession.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

#include <QJsonObject>
#include <QLocale>

#include <algorithm>

namespace lumaret {

namespace {

// Process-wide: each report goes out at most once per launch.
bool reportedSetup = false;
bool reportedSpeakersOffer = false;

QString meetingsText(MainWindowModel::Meetings meetings)
{
    switch (meetings) {
    case MainWindowModel::Meetings::customer: return QStringLiteral("Customer calls");
    case MainWindowModel::Meetings::other: return QStringLiteral("Other meetings");
    case MainWindowModel::Meetings::all: return QStringLiteral("All meetings");
    }
    return {};
}

void speakersEvent(const QString& action)
{
    Analytics::shared().capture(QStringLiteral("norvane_speakers_offer"),
                                {{"surface", QStringLiteral("home")}, {"action", action}});
}

} // namespace

HomeState::HomeState(QObject* parent)
    : QObject(parent)
    , past_(new PastCalls(this))
{
    // The rows first, so that whatever else listens reads them current.
    connect(this, &HomeState::changed, this, &HomeState::updatePast);
    // Connected after updatePast and so run after it, as Qt calls slots in the order they were
    // connected.
    connect(this, &HomeState::changed, this, &HomeState::noteTip);
}

HomeState::HomeState(MainViewState& view, QObject* parent)
    : HomeState(parent)
{
    // The delegated constructor has already connected updatePast and noteTip, so the first
    // changed() from here reaches both.
    setViewState(&view);
}

void HomeState::setViewState(MainViewState* view)
{
    if (view_ == view)
        return;
    if (view_)
        disconnect(view_, nullptr, this, nullptr);
    view_ = view;
    if (view_)
        watch();
    emit viewStateChanged();
    // Sent for a null view too, which is how updatePast gets to clear the old rows.
    emit changed();
}

HomeState::~HomeState() = default;

void HomeState::watch()
{
    MainWindowModel& m = model();
    // All of these lead to the same signal, so a new source that affects the page has to be
    // connected here as well or the page goes stale.
    for (auto signal : {&MainWindowModel::liveCallChanged, &MainWindowModel::coachedCallChanged,
                        &MainWindowModel::coachedKeyChanged, &MainWindowModel::endedCallChanged,
                        &MainWindowModel::meetingsChanged, &MainWindowModel::showAllComingChanged})
        connect(&m, signal, this, &HomeState::changed);
    connect(view_, &MainViewState::permissionsChanged, this, &HomeState::changed);
    connect(view_, &MainViewState::goalTipSeenChanged, this, &HomeState::changed);
    connect(view_, &MainViewState::dayTurned, this, &HomeState::changed);
    // There may be no session object; signedIn() then answers false.
    if (AuthSession* auth = view_->auth())
        connect(auth, &AuthSession::stateChanged, this, &HomeState::changed);
    // A watchHome service replaces the direct connections to the history; only one of the two ways
    // is used.
    if (services().watchHome)
        services().watchHome(this, [this] { emit changed(); });
    else if (CallHistory* history = services().history) {
        connect(history, &CallHistory::recentChanged, this, &HomeState::changed);
        connect(history, &CallHistory::loadedChanged, this, &HomeState::changed);
        connect(history, &CallHistory::summariesChanged, this, &HomeState::changed);
    }
}

bool HomeState::signedIn() const
{
    const AuthSession* auth = view_ ? view_->auth() : nullptr;
    return auth && auth->state() == AuthSession::State::signedIn;
}

std::vector<CustomerCall> HomeState::upcoming() const
{
    return services().upcoming ? services().upcoming() : std::vector<CustomerCall>{};
}

bool HomeState::connected() const
{
    return view_ && services().connected && services().connected();
}

// ---- the live and coached call ----

std::optional<QString> HomeState::coachedKey() const
{
    // The key exists only while a call is coached. The model's own key comes first; otherwise it
    // is made from the call id, so the id "42" gives "call|42".
    const auto& call = model().coachedCall();
    if (!call)
        return std::nullopt;
    if (model().coachedKey())
        return model().coachedKey();
    return QStringLiteral("call|") + *call;
}

std::optional<CustomerCall> HomeState::coachedNow() const
{
    const auto key = coachedKey();
    if (!key)
        return std::nullopt;
    // The view's meeting is preferred, as it holds the real times and goal; a record built from
    // the history row is the second choice.
    if (auto found = view_->meeting(*key))
        return found;
    // The store's own list: the past-calls list leaves the coached call out.
    if (services().recent)
        for (const CallList::Call& entry : services().recent())
            if (entry.callId == *model().coachedCall())
                return HomeSetup::coached(entry, *key, Clock::shared().now());
    return std::nullopt;
}

// Gives at most one row to put above the list: the coached call if the list lacks it, or, with
// nothing coached, a live call known only by its app.
std::vector<CustomerCall> HomeState::onTop(const std::vector<CustomerCall>& list) const
{
    std::optional<CustomerCall> candidate;
    const auto& live = model().liveCall();
    if (live && live->participant.isEmpty() && live->app)
        candidate = live;
    const auto key = coachedKey();
    if (!key)
        return candidate ? std::vector<CustomerCall>{*candidate} : std::vector<CustomerCall>{};
    // The coached call already has its row in the list, so a second one would show it twice.
    if (std::any_of(list.begin(), list.end(), [&](const CustomerCall& c) { return c.key == *key; }))
        return {};
    // The live record is used only if it is the coached call itself; a different live call gives
    // way to the coached one.
    if (candidate && candidate->key == *key)
        return {*candidate};
    if (auto coached = coachedNow())
        return {*coached};
    return {};
}

HomeState::CoachMode HomeState::coachMode() const
{
    // Coaching is tested before the live call, so a live call that is already coached counts as
    // coaching. coach() tests in the same order, which keeps the button's look and its action
    // together.
    if (!view_ || model().coachedCall())
        return view_ ? CoachMode::coaching : CoachMode::start;
    if (!model().liveCall())
        return CoachMode::start;
    return CoachMode::live;
}

QString HomeState::coachName() const
{
    if (coachMode() != CoachMode::live)
        return {};
    const CustomerCall& live = *model().liveCall();
    const QString title = live.title.trimmed();
    return title.isEmpty() ? live.label() : title;
}

void HomeState::coach()
{
    if (!view_)
        return;
    MainWindowModel& m = model();
    if (m.coachedCall()) {
        // Returns even when no stop handler is set, so that a press during coaching never starts
        // another call.
        if (m.onStopCoaching)
            m.onStopCoaching();
        return;
    }
    if (m.liveCall()) {
        if (!m.onStartLive)
            return;
        // A copy, so the record stays valid if the handler changes the model's live call.
        const CustomerCall live = *m.liveCall();
        const auto list = upcoming();
        const auto it = std::find_if(list.begin(), list.end(), [&](const CustomerCall& c) { return c.key == live.key; });
        // The upcoming entry with the same key is preferred to the live record; the live one goes
        // through when the list has no match.
        m.onStartLive(it != list.end() ? *it : live);
        return;
    }
    if (m.onOpenStart)
        m.onOpenStart();
}

// ---- sections ----

HomeSetup::Inputs HomeState::setupInputs() const
{
    // Reads view_ without a test, so callers check it first.
    HomeSetup::Inputs in;
    in.signedIn = signedIn();
    in.connected = connected();
    in.microphone = view_->microphone();
    in.callAudio = view_->callAudio();
    in.canCheckCallAudio = AudioPermission::canCheckCallAudio();
    in.asksSpeakers = view_->asksSpeakers();
    return in;
}

std::vector<HomeSetup::Item> HomeState::setupItems() const
{
    return view_ ? HomeSetup::items(setupInputs()) : std::vector<Item>{};
}

bool HomeState::offer() const
{
    // Speakers must be the only item left. With calendar and speakers open, card() lists both and
    // there is no offer; with speakers alone, card() is empty and the offer takes its place,
    // except during coaching, when neither shows.
    return view_ && setupItems() == std::vector<Item>{Item::speakers} && !model().coachedCall();
}

std::vector<HomeSetup::Item> HomeState::card() const
{
    auto items = setupItems();
    if (items == std::vector<Item>{Item::speakers})
        return {};
    return items;
}

QString HomeState::topmost() const
{
    if (!view_)
        return QStringLiteral("past");
    // The empty list matters: nothing in it can match the coached call, so onTop does not hold
    // that call back as already listed.
    if (!connected() && !onTop({}).empty())
        return QStringLiteral("today");
    if (offer())
        return QStringLiteral("offer");
    if (!card().empty())
        return QStringLiteral("card");
    return connected() ? QStringLiteral("meetings") : QStringLiteral("past");
}

// ---- the setup card and the offer ----

void HomeState::open(int item)
{
    // The item comes from the view as a plain number, so it is checked before the cast. The upper
    // bound relies on speakers being the last value of the enum.
    if (!view_ || !model().onSetup || item < 0 || item > int(Item::speakers))
        return;
    model().onSetup(HomeSetup::step(Item(item), setupInputs()));
}

void HomeState::reportSetup()
{
    // Both the card and the offer come through here, and whichever shows first sends the report.
    // Without a view the flag stays unset, so the one report is not used up.
    if (reportedSetup || !view_)
        return;
    reportedSetup = true;
    const auto items = setupItems();
    QJsonObject properties;
    // Goes through every item, not just the open ones, so each name is reported: with only the
    // microphone open it is true and the other four are false.
    for (Item item : {Item::account, Item::calendar, Item::microphone, Item::callAudio, Item::speakers})
        properties.insert(HomeSetup::reportName(item), std::find(items.begin(), items.end(), item) != items.end());
    Analytics::shared().capture(QStringLiteral("norvane_home_setup_shown"), properties);
}

void HomeState::cardShown()
{
    reportSetup();
}

void HomeState::offerShown()
{
    reportSetup();
    if (reportedSpeakersOffer)
        return;
    reportedSpeakersOffer = true;
    speakersEvent(QStringLiteral("shown"));
}

void HomeState::speakersTurnOn()
{
    speakersEvent(QStringLiteral("turn_on"));
    if (view_ && model().onSetup)
        model().onSetup(OnboardingFlow::Step::speakers());
}

void HomeState::speakersNotNow()
{
    // Stored before readPermissions, so that the view reads its permissions with the answer
    // already in place.
    Defaults::shared().set(MainViewState::kSpeakerNamesDeclinedKey, true);
    speakersEvent(QStringLiteral("not_now"));
    if (view_)
        view_->readPermissions();
}

void HomeState::resetReports()
{
    // The flags belong to the process, so this resets them for every HomeState in it.
    reportedSetup = false;
    reportedSpeakersOffer = false;
}

// ---- the coming-up meetings ----

HomeState::Meetings HomeState::listed() const
{
    const Meetings chosen = model().meetings();
    // With no customer calls but other meetings ahead, the list falls back to all of them. The
    // model's choice is left alone, so chosen() and listed() can differ.
    if (chosen == Meetings::customer && services().customerCalls && services().customerCalls().empty()
        && !upcoming().empty())
        return Meetings::all;
    return chosen;
}

QString HomeState::listedName() const
{
    return view_ ? meetingsText(listed()) : QString();
}

QString HomeState::chosen() const
{
    return view_ ? model().meetingsName() : QString();
}

std::vector<CustomerCall> HomeState::filtered() const
{
    const Meetings used = listed();
    std::vector<CustomerCall> out;
    for (const CustomerCall& c : upcoming())
        if (used == Meetings::all || (used == Meetings::customer) == c.isCustomer)
            out.push_back(c);
    return out;
}

std::vector<CustomerCall> HomeState::rows() const
{
    auto shown = filtered();
    // Cut before onTop looks at the list. If the coached call is seventh, the cut drops it and
    // onTop puts it first, giving six rows; with all rows shown it stays in its place.
    if (!model().showAllComing() && shown.size() > 5)
        shown.resize(5);
    auto out = onTop(shown);
    out.insert(out.end(), shown.begin(), shown.end());
    return out;
}

std::optional<QString> HomeState::tippedKey() const
{
    HomeSetup::TipInputs in;
    in.tipSeen = view_->goalTipSeen();
    in.onboardingDone = Defaults::shared().boolean(kOnboardingDoneKey).value_or(false);
    // Without this service the history counts as not loaded, and no row gets the tip.
    in.historyLoaded = services().historyLoaded && services().historyLoaded();
    in.historyEmpty = !services().recent || services().recent().empty();
    // The first fitting row wins, so at most one key carries the tip.
    for (const CustomerCall& c : rows())
        if (HomeSetup::carriesTip(c, goalLine(c), in))
            return c.key;
    return std::nullopt;
}

bool HomeState::onCalendar(const CustomerCall& meeting) const
{
    return view_->meeting(meeting.key).has_value();
}

HomeSetup::GoalLine HomeState::goalLine(const CustomerCall& meeting) const
{
    return HomeSetup::goalLine(meeting, onCalendar(meeting), signedIn(), Clock::shared().now());
}

bool HomeState::isLive(const CustomerCall& meeting) const
{
    // While a call is coached only its row is live, even if the model holds another live call.
    if (const auto key = coachedKey())
        return meeting.key == *key;
    return model().liveCall() && model().liveCall()->key == meeting.key;
}

bool HomeState::isDim(const CustomerCall& meeting) const
{
    // The user's own filter, not the one in use: a fallback to all meetings dims nothing.
    return !isLive(meeting) && model().meetings() == Meetings::all && !meeting.isCustomer;
}

QString HomeState::liveTint(const CustomerCall& meeting) const
{
    if (!isLive(meeting))
        return {};
    return coachedKey() ? QStringLiteral("#FF6B63") : QStringLiteral("teal");
}

QString HomeState::emptyText() const
{
    // Asks filtered() and not rows(), so a coached call on top does not hide the text. The
    // fallback to all meetings needs a meeting ahead, so "No meetings" appears only when the user
    // chose all.
    if (!view_ || !connected() || !filtered().empty())
        return {};
    switch (listed()) {
    case Meetings::customer: return QStringLiteral("No customer calls in the next 7 days.");
    case Meetings::other: return QStringLiteral("No other meetings in the next 7 days.");
    case Meetings::all: return QStringLiteral("No meetings in the next 7 days.");
    }
    return {};
}

QString HomeState::moreText() const
{
    // Six is the first size that rows() cuts: five meetings need no button. The count is taken
    // before the cut, so the button remains to fold an opened list.
    if (!view_ || filtered().size() < 6)
        return {};
    return model().showAllComing() ? QStringLiteral("Show less") : QStringLiteral("Show more");
}

QVariantMap HomeState::rowValue(const CustomerCall& meeting, bool divider, bool tipped, bool inList) const
{
    const auto title = HomeSetup::rowTitle(meeting);
    const auto goal = goalLine(meeting);
    const bool calendar = onCalendar(meeting);
    QVariantMap row;
    row["key"] = meeting.key;
    row["time"] = HomeSetup::time(meeting.start);
    row["title"] = title.title;
    row["people"] = title.people.value_or(QString());
    row["goalKind"] = goal.kind == HomeSetup::GoalLine::Kind::goal ? QStringLiteral("goal")
        : goal.kind == HomeSetup::GoalLine::Kind::addGoal          ? QStringLiteral("addGoal")
                                                                   : QStringLiteral("none");
    row["goal"] = goal.text;
    row["dim"] = isDim(meeting);
    row["liveTint"] = liveTint(meeting);
    row["divider"] = divider;
    row["tipped"] = tipped;
    // Only a listed meeting that is on the calendar gets the menu; markRow checks the calendar
    // again before it acts.
    row["menu"] = inList && calendar
        ? (meeting.isCustomer ? QStringLiteral("Mark as other meeting") : QStringLiteral("Mark as customer call"))
        : QString();
    return row;
}

std::optional<CustomerCall> HomeState::findRow(const QString& key) const
{
    // Looks at the rows as they are now, so a key whose row has gone since it was drawn finds
    // nothing.
    for (const CustomerCall& c : rows())
        if (c.key == key)
            return c;
    // Without a calendar the view draws onTop({}), which can hold a coached call that rows()
    // treats differently, so that list is searched too.
    if (!connected())
        for (const CustomerCall& c : onTop({}))
            if (c.key == key)
                return c;
    return std::nullopt;
}

void HomeState::showFilter(const QString& raw)
{
    if (view_)
        model().show(raw);
}

void HomeState::toggleMore()
{
    if (view_)
        model().setShowAllComing(!model().showAllComing());
}

void HomeState::clickRow(const QString& key)
{
    if (!view_)
        return;
    const auto meeting = findRow(key);
    if (!meeting)
        return;
    // Asked before the meeting opens, while the row still carries the tip. With no tipped row the
    // empty optional equals no key.
    if (connected() && tippedKey() == key)
        dismissGoalTip(QStringLiteral("row"));
    // A meeting on the calendar opens by key; one that is not, such as a record built from the
    // history, is handed over whole.
    if (onCalendar(*meeting)) {
        model().openMeeting(meeting->key);
        return;
    }
    if (model().onPrepare)
        model().onPrepare(*meeting);
}

void HomeState::markRow(const QString& key)
{
    if (!view_)
        return;
    const auto meeting = findRow(key);
    if (!meeting || !onCalendar(*meeting) || !services().markCustomer)
        return;
    // The new mark is the opposite of the row's current one, not a value sent by the view.
    services().markCustomer(*meeting, !meeting->isCustomer);
}

void HomeState::dismissGoalTip(const QString& via)
{
    if (!view_)
        return;
    // Sets the view's flag, which tippedKey reads, as well as the stored one, so the tip goes at
    // once.
    view_->setGoalTipSeen(true);
    Defaults::shared().set(MainViewState::kGoalTipSeenKey, true);
    Analytics::shared().capture(QStringLiteral("norvane_tip_dismissed"),
                                {{"tip", QStringLiteral("home_goal")}, {"via", via}});
}

void HomeState::noteTip()
{
    const auto tipped = view_ && connected() ? tippedKey() : std::nullopt;
    // Runs on each change but reports only when the tip moves. From none to row A reports, A again
    // does not, and losing the tip is noted silently, so a later return to A reports once more.
    if (tipped == tipped_)
        return;
    tipped_ = tipped;
    if (tipped)
        Analytics::shared().capture(QStringLiteral("norvane_tip_shown"), {{"tip", QStringLiteral("home_goal")}});
}

// ---- the past calls ----

void HomeState::updatePast()
{
    if (!view_ || !services().recent) {
        past_->clear();
        return;
    }
    PastCalls::Inputs inputs;
    // A pointer to the service's own summaries, or null without that service; no copy is made
    // here.
    inputs.summaries = services().summaries ? &services().summaries() : nullptr;
    inputs.endedCall = model().endedCall();
    inputs.now = Clock::shared().now();
    past_->update(services().recent(), model().coachedCall(), inputs);
}

QString HomeState::pastEmpty() const
{
    // Signed out comes first, since then neither a failed load nor an empty list says anything
    // about the user's calls.
    if (!signedIn())
        return QStringLiteral("Sign in to see your calls.");
    // A list that could not be loaded is not an empty history; it is read again at the next refresh.
    if (services().historyFailed && services().historyFailed())
        return QStringLiteral("Couldn’t load your calls just now. Trying again at the next refresh.");
    return QStringLiteral("After your first call, it shows here.");
}

QString HomeState::pastNotShown() const
{
    // A count above zero means updatePast filled the rows from recent, which is read again below.
    if (!view_ || past_->count() == 0 || !services().historyOlderLeftOut || !services().historyOlderLeftOut())
        return {};
    return QStringLiteral("Only your newest %1 calls are listed here.")
        .arg(QLocale(QLocale::English).toString(qsizetype(services().recent().size())));
}

void HomeState::openPast(const QString& callId)
{
    if (view_)
        model().openCall(callId);
}

void HomeState::deletePast(const QString& callId)
{
    if (!view_)
        return;
    // A call still being saved cannot be deleted, and an id no longer in the list is ignored.
    if (const PastCalls::Row* row = past_->find(callId); row && !HomeSetup::isSaving(row->call, model().endedCall()))
        view_->askDelete(row->call);
}

void HomeState::wantSummary(const QString& callId)
{
    if (!view_ || !services().wantSummary)
        return;
    if (const PastCalls::Row* row = past_->find(callId))
        services().wantSummary(row->call);
}

// ---- what the view reads ----

QVariantList HomeState::topRowsValue() const
{
    QVariantList out;
    // The counterpart of groupsValue: this list is filled only without a calendar, that one only
    // with it, so a row never shows in both.
    if (!view_ || connected())
        return out;
    bool first = true;
    for (const CustomerCall& c : onTop({})) {
        out.push_back(rowValue(c, !first, false, false));
        first = false;
    }
    return out;
}

QVariantList HomeState::cardValue() const
{
    QVariantList out;
    if (!view_)
        return out;
    for (Item item : card()) {
        const auto row = HomeSetup::cardRow(item);
        // The item travels as a number and comes back the same way through open().
        out.push_back(QVariantMap{{"item", int(item)}, {"title", row.title}, {"line", row.line}, {"button", row.button}});
    }
    return out;
}

QVariantList HomeState::groupsValue() const
{
    QVariantList out;
    if (!view_ || !connected())
        return out;
    // Found once before the loop, since each call builds all the rows again.
    const auto tipped = tippedKey();
    // A coached record built from the history starts now, so its row falls under "Today", and
    // being first in rows() it makes that group the first.
    for (const HomeSetup::DayGroup& group : HomeSetup::byDay(rows(), Clock::shared().now())) {
        QVariantList calls;
        bool first = true;
        for (const CustomerCall& c : group.calls) {
            // The first row of each group has no divider above it.
            calls.push_back(rowValue(c, !first, tipped && *tipped == c.key, true));
            first = false;
        }
        out.push_back(QVariantMap{{"day", group.day}, {"rows", calls}});
    }
    return out;
}

} // namespace lumaret
