/*
 * Computes what the practice views show: opacities, a badge colour, a text line and lists of note
 * entries. Nothing is stored, so each result depends on its arguments alone. The overloads taking
 * a QVariantMap first turn it into a `PracticeNote` through `readNote`, then call the struct
 * overloads, which keeps the display rules in one place.
 */
#include "onboarding/Practice.h"

#include "foundation/Wire.h"
#include "onboarding/PracticeModel.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumaret {

double Practice::wordOpacity(double at, double now)
{
    // Clamping gives 0 before the word is due and 1 after the fade. The curve is flat at both
    // ends: a quarter of the way in, x = 0.25 gives about 0.16, and halfway gives 0.5.
    const double x = std::clamp((now - at) / PracticeModel::fadeIn, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

double Practice::dotOpacity(double t, int i, bool reduceMotion)
{
    if (reduceMotion)
        return 0.6;
    // The sine is mapped to 0..1, then to 0.25..1. Dot 0 starts at 0.625 and peaks at 0.3 s; dot 1
    // reaches that same 0.625 at 0.24 s.
    return (std::sin(2 * std::numbers::pi * (t / 1.2 - 0.2 * i)) * 0.5 + 0.5) * 0.75 + 0.25;
}

int Practice::fillIndex(const QString& personaId)
{
    // Wrapping addition: unsigned arithmetic, read back as a signed sum.
    quint64 sum = 0;
    for (const char32_t scalar : personaId.toUcs4())
        sum += scalar;
    const qint64 signedSum = qint64(sum);
    // A signed remainder can be negative, hence the absolute value; the result is 0 to 2. The 3
    // must match the size of `fills`. For example, "a" is 97 and picks index 1.
    return int(std::llabs(signedSum % 3));
}

QColor Practice::personaFill(const QString& personaId)
{
    // Unpacks red, green and blue from high to low byte: 0x3B4A7A becomes 59, 74, 122.
    const quint32 rgb = fills.at(size_t(fillIndex(personaId)));
    return QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

QString Practice::callLine(const QString& goal, int minutes)
{
    QStringList parts{QStringLiteral("Today"), QString::number(minutes) + QStringLiteral(" min"), goal};
    // With an empty goal and 12 minutes the line reads "Today · 12 min", with no trailing
    // separator.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

namespace {
bool present(const std::optional<QString>& text)
{
    // An absent text and an empty one count the same, for the sections and for the question.
    return text && !text->isEmpty();
}
} // namespace

QVariantList Practice::sections(const PracticeNote& note)
{
    QVariantList list;
    auto add = [&list](const QString& title, const std::optional<QString>& text) {
        if (present(text))
            list.append(QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("text"), *text}});
    };
    add(QStringLiteral("Strongest evidence"), note.strongestEvidence);
    add(QStringLiteral("Missed thread"), note.biggestMissedThread);
    return list;
}

bool Practice::asksNext(const PracticeNote& note)
{
    return present(note.nextCallQuestion);
}

QVariantList Practice::findings(const PracticeNote& note)
{
    QVariantList list;
    if (!note.findings)
        return list;
    for (const auto& finding : *note.findings) {
        // Checked before appending, so the list stops at `maxFindings`.
        if (list.size() == maxFindings)
            break;
        list.append(QVariantMap{
            {QStringLiteral("insightId"), QVariant()},
            {QStringLiteral("quote"), finding.quote},
            {QStringLiteral("meaning"), finding.interpretation},
            {QStringLiteral("minute"), QVariant()},
            {QStringLiteral("key"), true},
            {QStringLiteral("at"), QVariant()},
        });
    }
    return list;
}

namespace {
// A note as QML holds it; one that does not read shows as empty.
PracticeNote readNote(const QVariantMap& map)
{
    // Only a `DecodeError` becomes an empty note; other exceptions pass to the caller.
    try {
        return Plain::fromJson<PracticeNote>(QJsonObject::fromVariantMap(map));
    } catch (const DecodeError&) {
        return {};
    }
}
} // namespace

QVariantList Practice::sections(const QVariantMap& note)
{
    return sections(readNote(note));
}

bool Practice::asksNext(const QVariantMap& note)
{
    return asksNext(readNote(note));
}

QVariantList Practice::findings(const QVariantMap& note)
{
    return findings(readNote(note));
}

} // namespace lumaret
