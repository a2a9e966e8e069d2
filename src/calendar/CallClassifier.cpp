/*
 * Decides which meetings are customer calls and fills in guest names, participant and company,
 * joining a remote service's answers with the user's own choices. classify() learns teammates from
 * the meetings it is given, then sends at most one request at a time; ask() waits for the answer
 * and hands it to merge() or failed(). apply() reads the resulting state and returns changed
 * copies of the meetings. The user's changes update the same state, save it in Defaults and end in
 * onChange. Meeting keys include who is on the user's side, so a change of teammates or colleagues
 * can change the key a verdict is looked up by.
 */
#include "calendar/CallClassifier.h"

#include "calendar/CalendarWatcher.h"
#include "foundation/Analytics.h"
#include "foundation/AuthError.h"
#include "foundation/AuthSession.h"
#include "foundation/BackendError.h"
#include "foundation/Log.h"
#include "foundation/NorvaneClient.h"
#include "foundation/SignOutHooks.h"
#include "foundation/TextLength.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/SecureRandom.h"

#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>
#include <exception>

namespace lumaret {

namespace {

// Keys of an older layout, dropped at creation.
const QString kFrequentSeriesKey = QStringLiteral("calendarFrequentSeries");
const QString kOldTeammatesKey = QStringLiteral("calendarTeammates");

// A stored dictionary whose values all convert; any other value empties it, as does a missing key.
template <class V, class Convert>
std::map<QString, V> readMap(const QString& key, Convert convert)
{
    std::map<QString, V> result;
    const std::optional<QVariantMap> stored = Defaults::shared().map(key);
    if (!stored)
        return result;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        const std::optional<V> value = convert(it.value());
        // One bad entry gives up the whole dictionary, so callers see either the complete stored
        // map or an empty one.
        if (!value)
            return {};
        result.emplace(it.key(), *value);
    }
    return result;
}

std::optional<QString> asString(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<double> asNumber(const QVariant& v)
{
    if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return v.toDouble();
}

std::optional<bool> asBool(const QVariant& v)
{
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

// A stored list of strings; a missing or mistyped one reads as empty.
QStringList readStrings(const QString& key)
{
    const std::optional<QVariantList> stored = Defaults::shared().list(key);
    if (!stored)
        return {};
    QStringList result;
    for (const QVariant& v : *stored) {
        if (v.typeId() != QMetaType::QString)
            return {};
        result.append(v.toString());
    }
    return result;
}

QSet<QString> readSet(const QString& key)
{
    const QStringList strings = readStrings(key);
    return QSet<QString>(strings.begin(), strings.end());
}

// The write order of `store`, oldest first: the stored order of the keys still in the store,
// after the keys it does not list (written by a version that kept no order; oldest of all).
template <class V>
QStringList readOrder(const std::map<QString, V>& store, const QString& orderKey)
{
    // Example: a store with a, b, c and a stored order of c, x, c, a gives listed = c, a, because
    // x has no entry and the second c is a repeat. b is unlisted and goes in front, so the result
    // is b, c, a and b is the first to be given up.
    QStringList listed;
    QSet<QString> seen;
    for (const QString& key : readStrings(orderKey))
        if (store.count(key) && !seen.contains(key)) {
            seen.insert(key);
            listed.append(key);
        }
    QStringList order;
    for (const auto& [key, value] : store)
        if (!seen.contains(key))
            order.append(key);
    return order + listed;
}

// Writes one entry as the newest and gives up the oldest ones beyond `limit`.
template <class V>
void put(std::map<QString, V>& store, QStringList& order, const QString& key, V value, int limit)
{
    store[key] = std::move(value);
    // Removing the key before appending it makes a rewritten entry the newest again and keeps each
    // key in the order once. With a limit of 2 and the order a, b, writing a gives b, a; writing c
    // then drops b.
    order.removeAll(key);
    order.append(key);
    // The order must list every key of the store, which readOrder() ensures at creation; the empty
    // check keeps takeFirst() from running on an empty list.
    while (int(store.size()) > limit && !order.isEmpty())
        store.erase(order.takeFirst());
}

// Removes an entry from the map and its order together; a key left in the order alone would use up
// an eviction step in put() without shrinking the store.
template <class V>
void erase(std::map<QString, V>& store, QStringList& order, const QString& key)
{
    store.erase(key);
    order.removeAll(key);
}

template <class V>
void saveMap(const QString& key, const std::map<QString, V>& store)
{
    QVariantMap map;
    // The variant keeps the type of V, which the as... converters check on the next read: a value
    // saved as another type would empty the map when loaded.
    for (const auto& [k, v] : store)
        map.insert(k, QVariant::fromValue(v));
    Defaults::shared().set(key, map);
}

// A QSet has no defined iteration order, so sorting makes equal sets give the same stored list.
QStringList sortedList(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

bool isCustomerRole(std::optional<PersonRole> role)
{
    return role == PersonRole::customer || role == PersonRole::prospect;
}

// Start value for nextTry_, early enough that the first classify() is not held back by the request
// spacing.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

CallClassifier& CallClassifier::shared()
{
    static CallClassifier* classifier = new CallClassifier(); // lives as long as the program
    return *classifier;
}

CallClassifier::CallClassifier(QObject* parent)
    : QObject(parent)
    , nextTry_(distantPast())
{
    verdicts_ = readMap<double>(kVerdictsKey, asNumber);
    names_ = readMap<QString>(kNamesKey, asString);
    overrides_ = readMap<bool>(kOverridesKey, asBool);
    teammates_ = readSet(kTeammatesKey);
    typedNames_ = readMap<QString>(kTypedNamesKey, asString);
    roles_ = readMap<QString>(kRolesKey, asString);
    companies_ = readMap<QString>(kCompaniesKey, asString);
    colleagues_ = readSet(kColleaguesKey);
    organizationName_ = Defaults::shared().string(kOrganizationKey);

    // The orders are read after their maps, because readOrder() drops keys that have no entry in
    // the map and adds the ones the stored order lacks.
    overridesOrder_ = readOrder(overrides_, kOverridesOrderKey);
    typedNamesOrder_ = readOrder(typedNames_, kTypedNamesOrderKey);
    rolesOrder_ = readOrder(roles_, kRolesOrderKey);
    companiesOrder_ = readOrder(companies_, kCompaniesOrderKey);

    Defaults::shared().remove(kFrequentSeriesKey);
    Defaults::shared().remove(kOldTeammatesKey);

    // The sign-in session hands the account's organisation here; once this instance is gone the
    // session's own stand-in writes the same keys.
    SignOutHooks::shared().setOrganization = [self = QPointer<CallClassifier>(this)](
                                                 const std::optional<QString>& name, const std::optional<QStringList>& emails) {
        if (self)
            self->setOrganization(name, emails);
        else
            SignOutHooks::storeOrganization(name, emails);
    };
}

CallClassifier::~CallClassifier() = default;

// ---- keys ----

bool CallClassifier::isOwnSide(const QString& email) const
{
    // teammates_ is learnt from frequent meetings and adjusted by the user's marks and roles,
    // while colleagues_ is replaced as a whole by setOrganization(). The lookup is exact and
    // colleagues_ holds lower-cased addresses, so a guest's address must be lower-case to match
    // one.
    return teammates_.contains(email) || colleagues_.contains(email);
}

// An address without a usable domain does not count as personal mail.
bool CallClassifier::isPersonalMail(const QString& email)
{
    const std::optional<QString> domain = CalendarWatcher::domain(email);
    return domain && CalendarWatcher::personalDomains().contains(*domain);
}

std::optional<PersonRole> CallClassifier::validRole(const QString& email) const
{
    const auto it = roles_.find(email);
    if (it == roles_.end())
        return std::nullopt;
    return personRole(it->second);
}

// Identifies a meeting by its series, title and guests, as 24 hex digits (the first 12 bytes of
// the hash). Verdicts are stored under it, so changing any part of the text, the "v3" line
// included, makes stored verdicts unreachable.
QString CallClassifier::key(const CustomerCall& call) const
{
    QStringList entries;
    // The " t" suffix makes a guest's move to or from the user's side give a new key, so a verdict
    // reached under the old assumption no longer applies.
    for (const CustomerCall::Guest& guest : call.guests)
        entries.append(isOwnSide(guest.email) ? guest.email + QStringLiteral(" t") : guest.email);
    // Sorted so that the same guests in another order give the same key.
    std::sort(entries.begin(), entries.end());
    QStringList lines{QStringLiteral("v3"), call.series, call.title};
    lines += entries;
    return QString::fromLatin1(sha256(lines.join(QLatin1Char('\n')).toUtf8()).left(12).toHex());
}

// A mark on a repeating meeting is kept under its series, so it covers the other occurrences too
// and survives a changed title or guest list. A single meeting has just its content key.
QString CallClassifier::overrideKey(const CustomerCall& call) const
{
    return call.series.isEmpty() ? key(call) : call.series;
}

// ---- learning and asking ----

void CallClassifier::learn(const std::vector<CustomerCall>& calls)
{
    // Counts afresh from the meetings passed in, so the numbers depend on the period the caller's
    // list covers. requestEvent() reads them later.
    perWeek_.clear();
    for (const CustomerCall& call : calls)
        if (!call.series.isEmpty())
            ++perWeek_[call.series];

    QSet<QString> found;
    for (const CustomerCall& call : calls) {
        // A series with three occurrences in the list is learnt from; one with two is not.
        // Meetings without a series have no count and are skipped.
        if (call.series.isEmpty() || perWeek_[call.series] < 3)
            continue;
        // A guest from another organisation stays unlearnt however often the series meets; an
        // outside guest with personal mail is taken as a teammate.
        for (const CustomerCall::Guest& guest : call.guests)
            if (!guest.outside || isPersonalMail(guest.email))
                found.insert(guest.email);
    }
    // With the known teammates taken out, a refresh that finds nobody new writes nothing.
    found.subtract(teammates_);
    if (found.isEmpty())
        return;
    // New teammates change the key of each meeting they attend, so key() must be called after
    // learn() for the lookup to match.
    teammates_.unite(found);
    saveTeammates();
}

bool CallClassifier::hasUnnamed(const CustomerCall& call) const
{
    // A name stored as empty counts as answered: merge() stores one when the service knows no
    // name, which keeps the guest from being asked about again. asked_ covers the addresses this
    // instance has already sent.
    return std::any_of(call.guests.begin(), call.guests.end(), [this](const CustomerCall::Guest& guest) {
        return !guest.named && !names_.count(guest.email) && !asked_.contains(guest.email);
    });
}

// A meeting is worth asking about for a verdict or for a guest's name. applied() returns the calls
// refused by the first test unchanged, so an answer about them would have no use.
bool CallClassifier::shouldAsk(const CustomerCall& call, const QString& key) const
{
    if ((call.participant.isEmpty() && call.app) || call.guests.empty())
        return false;
    const bool anyOutside = std::any_of(call.guests.begin(), call.guests.end(), [](const auto& g) { return g.outside; });
    // The same value as overrideKey(), built from the key already at hand to avoid hashing again.
    const QString marked = call.series.isEmpty() ? key : call.series;
    // A verdict is wanted when the user has not marked the meeting and someone outside attends;
    // without an outside guest applied() ignores verdicts.
    if (!overrides_.count(marked) && anyOutside && !verdicts_.count(key))
        return true;
    return hasUnnamed(call);
}

CalendarClassifyRequest::Event CallClassifier::requestEvent(const CustomerCall& call) const
{
    CalendarClassifyRequest::Event event;
    // The answer comes back under this id, and merge() stores the verdict under it directly, so it
    // must be the same key that applied() looks up.
    event.id = key(call);
    event.title = call.title;
    event.notes = graphemePrefix(call.notes.value_or(QString()), kNotesLimit);
    // A guessed name is sent blank, so that the service does not take it for a real one.
    for (const CustomerCall::Guest& guest : call.guests)
        event.guests.push_back({guest.email, guest.named ? guest.name : QString(), isOwnSide(guest.email)});
    event.repeats = call.repeats;
    // learn() skips meetings without a series, so an empty series is not found here and counts as
    // once.
    const auto seen = perWeek_.find(call.series);
    event.perWeek = seen != perWeek_.end() ? seen->second : 1;
    // Whole minutes toward zero; a meeting that ends before it starts still lasts a minute.
    const qint64 minutes = call.start.msecsTo(call.end) / 1000 / 60;
    // Example: 25 min 59 s gives 25, and a 50 s meeting gives 0, which is raised to 1.
    event.minutes = std::max<qint64>(minutes, 1);
    return event;
}

void CallClassifier::classify(const std::vector<CustomerCall>& calls, const std::optional<QString>& ownEmail)
{
    // Runs before the early returns, so teammates and weekly counts stay current even when no
    // request can be sent, and before key() is used below.
    learn(calls);
    const QDateTime now = Clock::shared().now();
    if (asking_ || now < nextTry_ || AuthSession::shared().state() != AuthSession::State::signedIn)
        return;

    CalendarClassifyRequest request;
    request.ownEmail = ownEmail.value_or(QString());
    QSet<QString> taken;
    std::vector<const CustomerCall*> chosen;
    for (const CustomerCall& call : calls) {
        // Meetings beyond the limit are not marked in any way, so a later call can pick them up.
        if (int(chosen.size()) == kMaxMeetingsPerRequest)
            break;
        const QString k = key(call);
        // Occurrences of one series with the same title and guests share a key; one of them is
        // enough, since the verdict applies to each.
        if (taken.contains(k) || !shouldAsk(call, k))
            continue;
        taken.insert(k);
        chosen.push_back(&call);
    }
    if (chosen.empty())
        return;
    // Only once all are chosen: a guest shared by two meetings must not keep the second back.
    for (const CustomerCall* call : chosen) {
        request.events.push_back(requestEvent(*call));
        for (const CustomerCall::Guest& guest : call->guests)
            if (!guest.named)
                asked_.insert(guest.email);
    }

    // Set before ask(), because a QCoro task starts running at once: if it finished without
    // suspending, setting the flag afterwards would undo the reset in merge() or failed() and
    // block later requests.
    asking_ = true;
    nextTry_ = now.addSecs(qint64(kRequestSpacing));
    ask(QPointer<CallClassifier>(this), std::move(request));
}

// Holds the classifier through a QPointer and the request by value, because both are used in a
// coroutine that can outlive the call to classify(), and the classifier may be destroyed while the
// answer is awaited.
QCoro::Task<> CallClassifier::ask(QPointer<CallClassifier> self, CalendarClassifyRequest request)
{
    std::optional<CalendarClassifyResponse> answer;
    QString error;
    try {
        answer = co_await NorvaneClient::coachService().classify(request);
    } catch (...) {
        // The text is kept and handled after the block, so a failed request goes through the same
        // check for a destroyed classifier as an answer.
        error = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    try {
        if (answer)
            self->merge(*answer);
        else
            self->failed(error);
    } catch (...) {
        // A change receiver that failed must not leave the classifier asking forever.
        Log::write(QStringLiteral("calendar: applying the classifier's answer failed"));
        // Checked again, as the change receiver that threw may have destroyed the classifier.
        if (self)
            self->asking_ = false;
    }
}

void CallClassifier::merge(const CalendarClassifyResponse& answer)
{
    int unanswered = 0;
    for (const CalendarClassifyResponse::Event& event : answer.events) {
        // An event without a probability leaves any earlier verdict in place and counts as
        // unanswered, which postpones the next request below.
        if (event.customerP)
            verdicts_[event.id] = *event.customerP;
        else
            ++unanswered;
    }
    for (const CalendarClassifyResponse::Name& name : answer.names)
        names_[name.email.toLower()] = name.name.value_or(QString());
    if (unanswered > 0)
        nextTry_ = Clock::shared().now().addSecs(qint64(kRetryAfterFailure));
    // Over the limit the whole map goes, the answers just merged included; shouldAsk() can then
    // choose those meetings again.
    if (int(verdicts_.size()) > kMaxVerdicts)
        verdicts_.clear();
    if (int(names_.size()) > kMaxNames)
        names_.clear();
    saveVerdicts();
    saveNames();
    Log::write(QStringLiteral("calendar: %1 meeting(s) classified, %2 name(s)")
                   .arg(qsizetype(answer.events.size()) - unanswered)
                   .arg(answer.names.size()));
    // asking_ is still true here, so a receiver that calls classify() again does not start a
    // second request from inside this one.
    if (onChange)
        onChange();
    asking_ = false;
}

void CallClassifier::failed(const QString& error)
{
    // Replaces the spacing set by classify(), counted from the failure and not from the start of
    // the request.
    nextTry_ = Clock::shared().now().addSecs(qint64(kRetryAfterFailure));
    Log::write(QStringLiteral("calendar: classifying failed: ") + Log::outside(error));
    asking_ = false;
}

// ---- applying ----

std::vector<CustomerCall> CallClassifier::apply(const std::vector<CustomerCall>& calls) const
{
    std::vector<CustomerCall> result;
    result.reserve(calls.size());
    for (const CustomerCall& call : calls)
        result.push_back(applied(call));
    return result;
}

CustomerCall CallClassifier::applied(const CustomerCall& call) const
{
    // Such a call is passed through as it is; shouldAsk() refuses the same ones.
    if (call.participant.isEmpty() && call.app)
        return call;
    CustomerCall out = call;

    // A name typed by the user wins over the calendar's own; a learnt one replaces just a guess.
    // named is left as it was, so nameIsGuessed() can still tell the two apart.
    for (CustomerCall::Guest& guest : out.guests) {
        const auto typed = typedNames_.find(guest.email);
        if (typed != typedNames_.end() && !typed->second.isEmpty()) {
            guest.name = typed->second;
            continue;
        }
        const auto learnt = names_.find(guest.email);
        if (!guest.named && learnt != names_.end() && !learnt->second.isEmpty())
            guest.name = learnt->second;
    }

    const QString k = key(call);
    const auto& guests = out.guests;
    const bool anyOutside = std::any_of(guests.begin(), guests.end(), [](const auto& g) { return g.outside; });
    const auto verdict = verdicts_.find(k);
    const bool hasVerdict = verdict != verdicts_.end();
    // Without an outside guest a meeting is no customer call, whatever the verdict. Otherwise a
    // verdict of 0.5 counts as one and 0.49 does not, and with no verdict the calendar reader's
    // own decision stands.
    const bool base = anyOutside && (hasVerdict ? verdict->second >= 0.5 : call.isCustomer);

    const auto mark = overrides_.find(call.series.isEmpty() ? k : call.series);
    // The user's mark on the meeting comes first, then the roles given to its guests, then the
    // verdict or rule in base.
    if (mark != overrides_.end()) {
        out.isCustomer = mark->second;
        out.customerSource = QStringLiteral("user");
    } else if (std::any_of(guests.begin(), guests.end(), [this](const auto& g) { return roles_.count(g.email) > 0; })) {
        const bool named = std::any_of(guests.begin(), guests.end(), [this](const auto& g) { return isCustomerRole(validRole(g.email)); });
        const bool unknownOutside = std::any_of(guests.begin(), guests.end(), [this](const auto& g) {
            return g.outside && !validRole(g.email) && !isOwnSide(g.email);
        });
        // Example: base is true, but the one outside guest has been given the coworker role.
        // Nobody is named a customer and no outside guest is left unexplained, so this is not a
        // customer call.
        out.isCustomer = named || (base && unknownOutside);
        out.customerSource = QStringLiteral("user");
    } else {
        out.isCustomer = base;
        out.customerSource = anyOutside && hasVerdict ? QStringLiteral("classifier") : QStringLiteral("rule");
    }

    // Needs the final isCustomer from above, because outside guests without a role are on the
    // other side just on a customer call.
    const std::vector<CustomerCall::Guest> theirs = theirSide(guests, out.isCustomer);
    out.participant = CustomerCall::who(theirs.empty() ? guests : theirs);

    bool typed = false;
    for (const QString& companyKey : companyKeys(call, theirs)) {
        const auto entry = companies_.find(companyKey);
        if (entry == companies_.end())
            continue;
        // An empty stored company means the user cleared it: the call gets none, and typed keeps
        // companyOf() from filling one in again.
        out.company = entry->second.isEmpty() ? std::nullopt : std::optional<QString>(entry->second);
        typed = true;
        break;
    }
    if (!typed)
        out.company = companyOf(out);
    return out;
}

// Guests with a customer or prospect role belong to the other side even when the meeting is no
// customer call; other outside guests join them on a customer call, unless they have a role or are
// on the user's side.
std::vector<CustomerCall::Guest> CallClassifier::theirSide(const std::vector<CustomerCall::Guest>& guests, bool isCustomer) const
{
    std::vector<CustomerCall::Guest> theirs;
    for (const CustomerCall::Guest& guest : guests) {
        const std::optional<PersonRole> role = validRole(guest.email);
        if (isCustomerRole(role) || (isCustomer && guest.outside && !role && !isOwnSide(guest.email)))
            theirs.push_back(guest);
    }
    return theirs;
}

// Keys a typed company is stored and looked up under, the broadest first: the guest's domain,
// shared by other meetings with that company, then this meeting or its series.
QStringList CallClassifier::companyKeys(const CustomerCall& call, const std::vector<CustomerCall::Guest>& theirs) const
{
    QStringList keys;
    if (!theirs.empty()) {
        // Prefer a guest whose domain names a company; an address without a domain keys itself.
        const CustomerCall::Guest* pick = &theirs.front();
        for (const CustomerCall::Guest& guest : theirs) {
            const QString address = guest.email.toLower();
            const std::optional<QString> domain = CalendarWatcher::domain(address);
            if (!address.contains(QLatin1Char('@')) || (domain && CalendarWatcher::company(*domain))) {
                pick = &guest;
                break;
            }
        }
        const QString address = pick->email.toLower();
        const std::optional<QString> domain = CalendarWatcher::domain(address);
        // With personal mail the full address is the key, so a company typed for one person does
        // not spread to everyone at the same mail provider.
        keys.append(domain && CalendarWatcher::company(*domain) ? *domain : address);
    }
    keys.append(QStringLiteral("meeting ") + (call.series.isEmpty() ? key(call) : call.series));
    return keys;
}

std::optional<QString> CallClassifier::companyOf(const CustomerCall& call) const
{
    for (const CustomerCall::Guest& guest : call.guests) {
        if (!guest.outside)
            continue;
        const std::optional<PersonRole> role = validRole(guest.email);
        // A role given by the user outweighs the side: a teammate with the customer role is not
        // skipped here.
        if (role == PersonRole::coworker || (!role && isOwnSide(guest.email)))
            continue;
        const std::optional<QString> domain = CalendarWatcher::domain(guest.email);
        // The first outside guest who is not a coworker decides alone: with personal mail the
        // result is no company, even if a later guest's domain would name one.
        return domain ? CalendarWatcher::company(*domain) : std::nullopt;
    }
    // No outside guest was left, so the meeting is within the user's own organisation, unless
    // someone has a role other than coworker; then no company is claimed.
    for (const CustomerCall::Guest& guest : call.guests) {
        const std::optional<PersonRole> role = validRole(guest.email);
        if (role && role != PersonRole::coworker)
            return std::nullopt;
    }
    return organizationName_ ? organizationName_ : call.ownCompany;
}

// A stored role wins; without one, the side and the kind of call decide.
PersonRole CallClassifier::role(const CustomerCall::Guest& guest, bool onCustomerCall) const
{
    if (const std::optional<PersonRole> stored = validRole(guest.email))
        return *stored;
    if (!guest.outside || isOwnSide(guest.email))
        return PersonRole::coworker;
    return onCustomerCall ? PersonRole::customer : PersonRole::other;
}

bool CallClassifier::nameIsGuessed(const CustomerCall::Guest& guest) const
{
    if (guest.named)
        return false;
    const auto typed = typedNames_.find(guest.email);
    // An empty typed name counts as none, as in applied().
    return typed == typedNames_.end() || typed->second.isEmpty();
}

// ---- the user's changes ----

void CallClassifier::set(const CustomerCall& call, bool customer)
{
    // Takes outside guests off the learnt teammates, since one listed there would not be on the
    // other side in theirSide(). The account's colleagues are left alone.
    if (customer) {
        for (const CustomerCall::Guest& guest : call.guests)
            if (guest.outside && !colleagues_.contains(guest.email))
                teammates_.remove(guest.email);
    } else {
        // Customer and prospect roles go, because theirSide() would otherwise still show those
        // guests as the other side of a meeting marked as no customer call.
        bool removed = false;
        for (const CustomerCall::Guest& guest : call.guests)
            if (isCustomerRole(validRole(guest.email))) {
                erase(roles_, rolesOrder_, guest.email);
                removed = true;
            }
        if (removed)
            saveRoles();
        // The same test as in learn(): outside guests with a company address are not made
        // teammates.
        for (const CustomerCall::Guest& guest : call.guests)
            if (!guest.outside || isPersonalMail(guest.email))
                teammates_.insert(guest.email);
    }
    saveTeammates();

    // Keyed after the teammates changed: a meeting without series is keyed by who is on the
    // user's side, and a mark under its old key would no longer find it.
    put(overrides_, overridesOrder_, overrideKey(call), customer, kMaxOverrides);
    saveOverrides();

    Log::write(QStringLiteral("calendar: a meeting marked ") + (customer ? QStringLiteral("a customer call") : QStringLiteral("other"))
               + QStringLiteral(" by the user"));
    // The properties passed here hold the direction of the change and whether the meeting repeats,
    // with no title, name or address.
    Analytics::shared().capture(QStringLiteral("norvane_meeting_reclassified"),
                                QJsonObject{{QStringLiteral("to"), customer ? QStringLiteral("customer") : QStringLiteral("internal")},
                                            {QStringLiteral("repeats"), call.repeats}});
    if (onChange)
        onChange();
}

void CallClassifier::setRole(const CustomerCall::Guest& guest, PersonRole role, const CustomerCall& call)
{
    put(roles_, rolesOrder_, guest.email, rawValue(role), kMaxRoles);
    saveRoles();

    // Keeps the teammates in step with the role. The role other changes nothing here.
    if (role == PersonRole::coworker)
        teammates_.insert(guest.email);
    else if (isCustomerRole(role))
        teammates_.remove(guest.email);
    saveTeammates();

    // A mark the roles now contradict goes.
    const QString marked = overrideKey(call);
    // Looked up after the teammates changed, under the key applied() will use from now on.
    const auto mark = overrides_.find(marked);
    if (mark != overrides_.end()) {
        const auto& guests = call.guests;
        const bool named = std::any_of(guests.begin(), guests.end(), [this](const auto& g) { return isCustomerRole(validRole(g.email)); });
        const bool unknownOutside = std::any_of(guests.begin(), guests.end(), [this](const auto& g) {
            return g.outside && !validRole(g.email) && !isOwnSide(g.email);
        });
        // Example: a meeting marked as a customer call whose one outside guest becomes a coworker
        // has neither a named customer nor an unexplained outside guest, so the mark goes and the
        // roles decide. The opposite mark goes as soon as someone is named a customer or prospect.
        const bool contradicted = mark->second ? !(named || unknownOutside) : named;
        if (contradicted) {
            erase(overrides_, overridesOrder_, marked);
            saveOverrides();
        }
    }
    if (onChange)
        onChange();
}

// An empty name takes back the typed one: applied() then falls back to the learnt or the
// calendar's name.
void CallClassifier::rename(const CustomerCall::Guest& guest, const QString& name)
{
    put(typedNames_, typedNamesOrder_, guest.email, name, kMaxTypedNames);
    saveTypedNames();
    if (onChange)
        onChange();
}

void CallClassifier::setCompany(const QString& name, const CustomerCall& call)
{
    const QString trimmed = name.trimmed();
    // The call must carry the isCustomer that applied() decided, because theirSide() depends on
    // it; with another value the name could land under keys that applied() does not look up.
    // Writing every key keeps the name for this meeting even if another guest is picked later.
    for (const QString& companyKey : companyKeys(call, theirSide(call.guests, call.isCustomer)))
        put(companies_, companiesOrder_, companyKey, trimmed, kMaxCompanies);
    saveCompanies();
    if (onChange)
        onChange();
}

void CallClassifier::setOrganization(const std::optional<QString>& name, const std::optional<QStringList>& emails)
{
    // No list means nothing is known, and the stored organisation stays. An empty list is an
    // answer and clears the colleagues.
    if (!emails)
        return;
    QSet<QString> colleagues;
    // The limit applies before the filter, so entries without "@" use it up too.
    for (const QString& email : emails->mid(0, kMaxColleagues)) {
        qsizetype from = 0;
        qsizetype to = email.size();
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (from < to && blank(email[from]))
            ++from;
        while (to > from && blank(email[to - 1]))
            --to;
        const QString address = email.mid(from, to - from).toLower();
        if (address.contains(QLatin1Char('@')))
            colleagues.insert(address);
    }
    std::optional<QString> organization;
    if (name && !name->trimmed().isEmpty())
        organization = name->trimmed();
    // An unchanged organisation causes no write and no onChange.
    if (colleagues == colleagues_ && organization == organizationName_)
        return;

    colleagues_ = std::move(colleagues);
    organizationName_ = std::move(organization);
    Defaults::shared().set(kColleaguesKey, sortedList(colleagues_));
    if (organizationName_)
        Defaults::shared().set(kOrganizationKey, *organizationName_);
    else
        Defaults::shared().remove(kOrganizationKey);
    if (onChange)
        onChange();
}

// ---- saving ----

void CallClassifier::saveVerdicts()
{
    saveMap(kVerdictsKey, verdicts_);
}

void CallClassifier::saveNames()
{
    saveMap(kNamesKey, names_);
}

void CallClassifier::saveOverrides()
{
    // Map and order are written together; a key saved without its place in the order would be read
    // back as one of the oldest.
    saveMap(kOverridesKey, overrides_);
    Defaults::shared().set(kOverridesOrderKey, overridesOrder_);
}

void CallClassifier::saveTeammates()
{
    // Over the limit the whole set is cleared before saving, and learn() builds it up again from
    // later meetings.
    if (teammates_.size() > kMaxTeammates)
        teammates_.clear();
    Defaults::shared().set(kTeammatesKey, sortedList(teammates_));
}

void CallClassifier::saveTypedNames()
{
    saveMap(kTypedNamesKey, typedNames_);
    Defaults::shared().set(kTypedNamesOrderKey, typedNamesOrder_);
}

void CallClassifier::saveRoles()
{
    saveMap(kRolesKey, roles_);
    Defaults::shared().set(kRolesOrderKey, rolesOrder_);
}

void CallClassifier::saveCompanies()
{
    saveMap(kCompaniesKey, companies_);
    Defaults::shared().set(kCompaniesOrderKey, companiesOrder_);
}

} // namespace lumaret
