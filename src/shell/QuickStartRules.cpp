/*
 * Works out what the quick-start view displays from plain values or from the start model, and
 * keeps no state of its own. The functions that take a QObject cast it to StartSessionModel first;
 * a null or an object of another type gives an empty result or does nothing. Two of them act on
 * the model: building the source menu refreshes its sources, and picking a meeting prefills it.
 */
#include "shell/QuickStartRules.h"

#include "audio/AudioProcesses.h"
#include "calendar/CustomerCall.h"
#include "foundation/AuthSession.h"
#include "indicator/PickerMeetings.h"
#include "shell/StartSessionModel.h"

namespace lumaret {

namespace {

QVariantMap entry(const AudioSource& source, const std::optional<QString>& selected)
{
    QString title = source.shortName();
    if (AudioProcessList::isBrowser(source.bundleID))
        title += QStringLiteral(" (web calls)");
    // With no selection the test stops before the dereference, and no entry is checked.
    return {{QStringLiteral("title"), title},
            {QStringLiteral("bundleID"), source.bundleID},
            {QStringLiteral("checked"), selected && *selected == source.bundleID}};
}

} // namespace

bool QuickStartRules::isSignedIn(int authState)
{
    return authState == int(AuthSession::State::signedIn);
}

QString QuickStartRules::buttonLabel(int authState, bool busy)
{
    if (!isSignedIn(authState))
        return QStringLiteral("Sign in");
    // Reached only when signed in, so being signed out wins over busy: a busy model still shows
    // "Sign in".
    return busy ? QStringLiteral("Starting…") : QStringLiteral("Start");
}

bool QuickStartRules::buttonEnabled(int authState, bool canStart)
{
    return !isSignedIn(authState) || canStart;
}

QString QuickStartRules::overlayName(const QString& participant, const QString& company)
{
    const QString name = CustomerCall::shortened(participant);
    // Joined with overlayCompany: a name shortened to "Ann" and the company " Acme " give "Ann,"
    // and " Acme", read as "Ann, Acme". Both functions trim before testing, so a company of blanks
    // leaves neither a comma nor a trailing blank.
    return company.trimmed().isEmpty() ? name : name + QLatin1Char(',');
}

QString QuickStartRules::overlayCompany(const QString& company)
{
    const QString trimmed = company.trimmed();
    return trimmed.isEmpty() ? QString() : QLatin1Char(' ') + trimmed;
}

bool QuickStartRules::showsOverlay(const QString& who, bool whoFocused)
{
    return !whoFocused && !who.trimmed().isEmpty();
}

QVariantMap QuickStartRules::sourceMenu(QObject* model)
{
    auto* m = qobject_cast<StartSessionModel*>(model);
    return m ? sourceMenu(*m) : QVariantMap();
}

QVariantMap QuickStartRules::sourceMenu(StartSessionModel& model)
{
    // Must come before the selection and the lists are read, or the menu would show the sources of
    // an earlier refresh.
    model.refreshSources(AudioProcessList::sources());
    const std::optional<QString> selected = model.selectedSourceID();
    QVariantList main;
    // The order of the three lists is the order in the menu. They are joined without looking for
    // duplicates, so a source found in two of them would appear twice.
    for (const auto& list : {model.playingSources(), model.browserSources(), model.callAppSources()})
        for (const AudioSource& source : list)
            main << entry(source, selected);
    QVariantList others;
    for (const AudioSource& source : model.sources()) {
        // Browsers count as meeting apps here, whatever their entry says.
        if (source.isPlayingAudio || source.isMeetingApp || AudioProcessList::isBrowser(source.bundleID))
            continue;
        others << entry(source, selected);
    }
    return {{QStringLiteral("main"), main}, {QStringLiteral("others"), others}};
}

QVariantList QuickStartRules::pickerRows(QObject* model)
{
    auto* m = qobject_cast<StartSessionModel*>(model);
    return m ? PickerMeetings::toView(m->meetings()) : QVariantList();
}

void QuickStartRules::pick(QObject* model, const QString& key)
{
    auto* m = qobject_cast<StartSessionModel*>(model);
    if (!m)
        return;
    // A copy: prefilling replaces the list it comes from.
    const std::vector<CustomerCall> meetings = m->meetings();
    // The first meeting with the key wins; a key no longer in the list leaves the model as it was.
    for (const CustomerCall& meeting : meetings)
        if (meeting.key == key) {
            m->prefill(meeting);
            return;
        }
}

} // namespace lumaret
