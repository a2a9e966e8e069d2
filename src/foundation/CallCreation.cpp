#include "foundation/CallCreation.h"

#include <QHash>

namespace lumaret {

qint64 CallBrief::bytes() const
{
    return Wire::encode(*this).size();
}

bool CallBrief::isEmpty() const
{
    return !callNote && !notes && !notesSource && !people && !goalSource;
}

std::optional<CallBrief> CallBrief::fitted() const
{
    CallBrief brief = *this;
    // Each pass measures the whole encoded brief again: escapes make some characters longer on
    // the wire than in UTF-8, so one cut may not be enough.
    for (qint64 size = brief.bytes(); brief.notes && size > kMaxBytes; size = brief.bytes()) {
        const QString shorter = cut(*brief.notes, size - kMaxBytes);
        if (shorter.isEmpty()) {
            brief.notes.reset();
            brief.notesSource.reset();
        } else {
            brief.notes = shorter;
        }
    }
    while (brief.people && brief.bytes() > kMaxBytes) {
        brief.people->pop_back();
        if (brief.people->empty())
            brief.people.reset();
    }
    // A brief with nothing left in it is not sent at all, rather than as an empty object.
    if (brief.isEmpty() || brief.bytes() > kMaxBytes)
        return std::nullopt;
    return brief;
}

QString CallBrief::cut(const QString& text, qint64 n)
{
    qsizetype end = text.size();
    qint64 removed = 0;
    while (removed < n && end > 0) {
        const QChar last = text.at(end - 1);
        char32_t scalar = last.unicode();
        qsizetype units = 1;
        if (last.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate()) {
            scalar = QChar::surrogateToUcs4(text.at(end - 2), last);
            units = 2;
        }
        removed += scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
        end -= units;
    }
    QString rest = text.left(end);

    // Back to the last paragraph break, else the last line break; one at the very start does not count.
    qsizetype lineBreak = rest.lastIndexOf(QLatin1String("\n\n"));
    if (lineBreak <= 0)
        lineBreak = rest.lastIndexOf(QLatin1Char('\n'));
    if (lineBreak > 0)
        rest.truncate(lineBreak);
    return rest.trimmed();
}

ServerError::ServerError(Kind kind, int status, QString message)
    : kind_(kind)
    , status_(status)
    , message_(std::move(message))
{
    what_ = errorDescription().toUtf8();
}

ServerError ServerError::refused(int status, const QByteArray& body)
{
    try {
        const auto refusal = Wire::decode<ServerErrorBody>(body);
        if (status == 409 && refusal.error == QLatin1String("objective_required"))
            return objectiveRequired();
        if (status == 400 && refusal.error == QLatin1String("brief_not_ready"))
            return briefNotReady();
        return http(status, refusal.error);
    } catch (const DecodeError&) {
        // Invalid UTF-8 (also a sequence cut at the 200th byte) reads as replacement characters.
        return http(status, QString::fromUtf8(body.left(200)));
    }
}

QString ServerError::errorDescription() const
{
    switch (kind_) {
    case Kind::offline:
        return QStringLiteral("Coach server is offline (") + message_ + QStringLiteral(").");
    case Kind::http:
        return QStringLiteral("Server error ") + QString::number(status_) + QStringLiteral(": ") + message_;
    case Kind::badResponse:
        return QStringLiteral("Unexpected server response: ") + message_;
    case Kind::objectiveRequired:
        return QStringLiteral("A research objective is required.");
    case Kind::briefNotReady:
        return QStringLiteral("This brief is not ready yet. No brief, no coaching.");
    }
    return QString();
}

namespace {

template <class T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : ::qHash(false, seed);
}

} // namespace

size_t qHash(const Brief& brief, size_t seed)
{
    seed = qHashMulti(seed, brief.id, brief.title, brief.ready);
    seed = hashOptional(brief.participant, seed);
    seed = hashOptional(brief.company, seed);
    seed = hashOptional(brief.startsAt, seed);
    return hashOptional(brief.hasGoal, seed);
}

size_t qHash(const PracticePersona& persona, size_t seed)
{
    seed = qHashMulti(seed, persona.id, persona.name, persona.about, persona.initials, persona.goal);
    return hashOptional(persona.greeting, seed);
}

} // namespace lumaret
