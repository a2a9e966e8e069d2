#include "foundation/SignOutHooks.h"

#include "foundation/Wire.h"
#include "platform/Defaults.h"

#include <QJsonObject>
#include <QSet>

namespace lumaret {

namespace {
const QString kColleaguesKey = QStringLiteral("calendarColleagues");
const QString kOrganizationKey = QStringLiteral("calendarOrganization");
const QString kMeetingContextsKey = QStringLiteral("meetingContexts");
const QString kMeetingRecordsSentKey = QStringLiteral("meetingRecordsSent");
constexpr int kMaxColleagues = 500;
} // namespace

SignOutHooks& SignOutHooks::shared()
{
    static SignOutHooks hooks;
    return hooks;
}

void SignOutHooks::storeOrganization(const std::optional<QString>& name, const std::optional<QStringList>& emails)
{
    // An empty list is not the same as none: it goes on and replaces the stored colleagues with an
    // empty list.
    if (!emails)
        return;
    QStringList colleagues;
    QSet<QString> seen;
    // The cap counts entries as given, before unusable ones and repeats are dropped: 600 addresses
    // with 10 repeats among the first 500 store 490.
    for (const QString& email : emails->mid(0, kMaxColleagues)) {
        const QString address = email.trimmed().toLower();
        if (address.contains(QLatin1Char('@')) && !seen.contains(address)) {
            seen.insert(address);
            colleagues.append(address);
        }
    }
    auto& defaults = Defaults::shared();
    defaults.set(kColleaguesKey, colleagues);
    const QString organization = name ? name->trimmed() : QString();
    // A name of nothing but white space counts as none and clears the stored one.
    if (organization.isEmpty())
        defaults.remove(kOrganizationKey);
    else
        defaults.set(kOrganizationKey, organization);
}

void SignOutHooks::removeMeetingContexts()
{
    Defaults::shared().remove(kMeetingContextsKey);
}

void SignOutHooks::removeSentMeetingNotes()
{
    auto& defaults = Defaults::shared();
    const auto data = defaults.data(kMeetingRecordsSentKey);
    if (!data)
        return;
    QJsonValue sent;
    try {
        sent = json::parse(*data);
    } catch (const DecodeError&) {
        return; // not ours to repair; the sync sets it aside when it loads
    }
    if (!sent.isObject())
        return;
    QJsonObject records = sent.toObject();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject record = it.value().toObject();
        record.remove(QStringLiteral("notes"));
        record.remove(QStringLiteral("notesSource"));
        // `record` is a copy, so without this assignment the removals would never reach `records`.
        it.value() = record;
    }
    defaults.set(kMeetingRecordsSentKey, json::serialize(records));
}

void SignOutHooks::organization(const std::optional<QString>& name, const std::optional<QStringList>& emails) const
{
    if (setOrganization)
        setOrganization(name, emails);
    else
        storeOrganization(name, emails);
}

void SignOutHooks::meetingContexts() const
{
    if (forgetMeetingContexts)
        forgetMeetingContexts();
    else
        removeMeetingContexts();
}

void SignOutHooks::sentMeetingNotes() const
{
    if (clearSentMeetingNotes)
        clearSentMeetingNotes();
    else
        removeSentMeetingNotes();
}

} // namespace lumaret
