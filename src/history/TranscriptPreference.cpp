/*
 * Reduces the lists that pages publish to the one shown, and carries a requested moment from a
 * time link to the line that gets marked. Publishing, withdrawing and the destruction of a page
 * all end in recompute(), which rebuilds the shown lines from the pages still alive. reveal()
 * looks its moment up in the lines shown at that time, so they have to be published before it is
 * called. The copied and marked states end through delayed steps on the shared scheduler.
 */
#include "history/TranscriptPreference.h"

#include "foundation/Analytics.h"
#include "history/CallClock.h"
#include "platform/Clipboard.h"

#include <QJsonObject>
#include <QVariantMap>

namespace lumaret {

TranscriptPreference::TranscriptPreference(QObject* parent)
    : QObject(parent)
{
}

TranscriptPreference::~TranscriptPreference() = default;

void TranscriptPreference::setOpen(bool open)
{
    if (open_ == open)
        return;
    open_ = open;
    emit openChanged();
}

void TranscriptPreference::setFocus(const QVariant& focus)
{
    const QVariant next = focus.isValid() && !focus.isNull() ? QVariant(focus.toDouble()) : QVariant();
    // Validity is compared too, so a moment of 0 seconds stays distinct from no moment.
    if (next == focus_ && next.isValid() == focus_.isValid())
        return;
    focus_ = next;
    emit focusChanged();
}

void TranscriptPreference::setAvailable(bool available)
{
    if (available_ == available)
        return;
    available_ = available;
    emit availableChanged();
}

void TranscriptPreference::openAt(double seconds)
{
    // The moment goes first, so a handler of openChanged() already finds it in focus().
    setFocus(seconds);
    setOpen(true);
}

void TranscriptPreference::publish(QObject* page, const QVariantList& lines, const QString& notShown)
{
    // Erasing and appending puts a page that publishes again last, which makes it the latest.
    std::erase_if(published_, [page](const Publication& p) { return !p.page || p.page == page; });
    published_.push_back({page, lines, notShown});
    if (page) {
        // Drops the connection of an earlier publish, or each publish would add another
        // recompute() at the page's end.
        disconnect(page, &QObject::destroyed, this, nullptr);
        connect(page, &QObject::destroyed, this, [this] { recompute(); });
    }
    recompute();
}

void TranscriptPreference::withdraw(QObject* page)
{
    std::erase_if(published_, [page](const Publication& p) { return !p.page || p.page == page; });
    recompute();
}

void TranscriptPreference::recompute()
{
    std::erase_if(published_, [](const Publication& p) { return !p.page; });
    QVariantList lines;
    QString notShown;
    // There is no break, so the last non-empty list wins: if A publishes 3 lines and B then none,
    // A's lines and A's note stay.
    for (const Publication& p : published_)
        if (!p.lines.isEmpty()) {
            lines = p.lines;
            notShown = p.notShown;
        }
    if (lines == lines_ && notShown == notShown_)
        return;
    lines_ = lines;
    notShown_ = notShown;
    emit linesChanged();
}

QString TranscriptPreference::text(const QVariantList& lines)
{
    QStringList parts;
    for (const QVariant& v : lines) {
        const QVariantMap line = v.toMap();
        parts << QStringLiteral("[") + CallClock::clock(line.value(QStringLiteral("at")).toDouble()) + QStringLiteral("] ")
                + line.value(QStringLiteral("who")).toString() + QStringLiteral(": ")
                + line.value(QStringLiteral("text")).toString();
    }
    return parts.join(QStringLiteral("\n\n"));
}

void TranscriptPreference::copy()
{
    Clipboard::shared().setText(text(lines_));
    if (!copied_) {
        copied_ = true;
        emit copiedChanged();
    }
    // A delayed step of a drawer that is gone writes nowhere. Each copy schedules its own reset; the first to fire ends the confirmation.
    QPointer<TranscriptPreference> self(this);
    Scheduler::shared().after(kCopiedFor, [self] {
        // Copies at 0 s and 1 s: the first reset ends the confirmation at 1.5 s, and the second,
        // at 2.5 s, finds nothing to do.
        if (self && self->copied_) {
            self->copied_ = false;
            emit self->copiedChanged();
        }
    });
    Analytics& analytics = analytics_ ? *analytics_ : Analytics::shared();
    analytics.capture(QStringLiteral("norvane_transcript_copied"),
                      QJsonObject{{QStringLiteral("lines"), static_cast<int>(lines_.size())}});
}

int TranscriptPreference::target(const std::vector<double>& starts, double seconds)
{
    if (starts.empty())
        return -1;
    // Expects ascending starts. With {0, 4.2, 9} and 3.8 seconds the limit is 4.3: 9 is passed
    // over and 4.2 gives index 1.
    for (int i = static_cast<int>(starts.size()) - 1; i >= 0; --i)
        if (starts[size_t(i)] <= seconds + 0.5)
            return i;
    return 0;
}

int TranscriptPreference::reveal()
{
    if (!focus_.isValid())
        return -1;
    const double seconds = focus_.toDouble();
    // Cleared before the lookup, so the moment is used up even when there are no lines.
    setFocus(QVariant());
    std::vector<double> starts;
    starts.reserve(size_t(lines_.size()));
    for (const QVariant& v : lines_)
        starts.push_back(v.toMap().value(QStringLiteral("at")).toDouble());
    const int index = target(starts, seconds);
    if (index < 0)
        return -1;
    const int id = lines_.at(index).toMap().value(QStringLiteral("id")).toInt();
    setMarked(id);
    QPointer<TranscriptPreference> self(this);
    Scheduler::shared().after(kMarkedFor, [self, id] {
        if (self && self->marked_ == id)
            self->setMarked(-1);
    });
    return index;
}

void TranscriptPreference::setMarked(int marked)
{
    if (marked_ == marked)
        return;
    marked_ = marked;
    emit markedChanged();
}

} // namespace lumaret
