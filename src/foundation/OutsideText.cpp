#include "foundation/OutsideText.h"

#include "foundation/Log.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <mutex>

namespace lumaret::OutsideText {

namespace {

// Cuts made on each thread so far (CutWatch reads the difference).
thread_local int tCuts = 0;

// Whether this is the first cut of its kind in this run.
bool firstOfKind(const QString& what)
{
    static std::mutex mutex;
    static QSet<QString> logged;
    std::lock_guard lock(mutex);
    if (logged.contains(what))
        return false;
    logged.insert(what);
    return true;
}

} // namespace

QString cut(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    const qsizetype keep = std::max<qsizetype>(limit - kEllipsis.size(), 0);
    // Only the start is analysed, with a little of what follows the cut so that a combining mark
    // or the second half of a pair right after it is seen: the whole text may be megabytes long.
    const QString window = text.left(keep + 32);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(keep);
    qsizetype end = keep;
    if (!finder.isAtBoundary())
        end = std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    return text.left(end) + kEllipsis;
}

QString bounded(const QString& text, qsizetype limit, const QString& what)
{
    if (text.size() <= limit)
        return text;
    ++tCuts;
    if (firstOfKind(what))
        Log::write(QStringLiteral("cut an outside text (%1) of %2 characters to %3; later cuts of it are not logged")
                       .arg(what)
                       .arg(text.size())
                       .arg(limit));
    return cut(text, limit);
}

CutWatch::CutWatch() : start_(tCuts) { }

CutWatch::~CutWatch() = default;

int CutWatch::cuts() const
{
    return tCuts - start_;
}

} // namespace lumaret::OutsideText
