/*
 * Turns a reply into words that each carry the moment they appear, and signals changes to the
 * views. `reveal` stamps all words at once and starts a single timer for the end of the reveal, so
 * nothing here ticks word by word. Views work out the fade from each word's time. The setters emit
 * only on a real change.
 */
#include "onboarding/PracticeModel.h"

#include "indicator/Timeline.h"
#include "platform/Clock.h"

#include <QPointer>

#include <limits>

namespace lumaret {

PracticeModel::PracticeModel(PracticePersona persona, QObject* parent)
    : QObject(parent)
    , persona_(std::move(persona))
{
}

void PracticeModel::setJoined(bool value)
{
    if (joined_ == value)
        return;
    joined_ = value;
    emit joinedChanged();
}

void PracticeModel::setLastQuestion(const QString& value)
{
    if (lastQuestion_ == value)
        return;
    lastQuestion_ = value;
    emit lastQuestionChanged();
}

void PracticeModel::setThinking(bool value)
{
    if (thinking_ == value)
        return;
    thinking_ = value;
    emit thinkingChanged();
}

void PracticeModel::setRevealing(bool value)
{
    if (revealing_ == value)
        return;
    revealing_ = value;
    emit revealingChanged();
}

QStringList PracticeModel::split(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QDateTime PracticeModel::distantPast()
{
    // The lowest millisecond count a qint64 holds. UTC keeps a local offset from being applied at
    // the edge of the range.
    static const QDateTime past = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min(), Qt::UTC);
    return past;
}

std::vector<PracticeModel::Word> PracticeModel::words(const QString& text, double pace, const QDateTime& from)
{
    std::vector<Word> result;
    const QStringList parts = split(text);
    result.reserve(size_t(parts.size()));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Each time is computed from the start, so rounding does not add up: at pace 3 the words
        // fall at 0, 333 and 667 ms.
        const QDateTime at = pace > 0 ? from.addMSecs(qRound64(double(i) / pace * 1000.0)) : distantPast();
        result.push_back({parts.at(i), at});
    }
    return result;
}

double PracticeModel::duration(const QString& text, double pace)
{
    const qsizetype n = split(text).size();
    if (pace <= 0 || n < 1)
        return 0;
    // The first word is due at once, so n words have n - 1 gaps: five words at pace 2 last 4 / 2 +
    // 0.35 = 2.35 s.
    return double(n - 1) / pace + fadeIn;
}

void PracticeModel::reveal(const QString& text, double pace)
{
    setThinking(false);
    // Without cancelling, the previous reply's timer would end the new reveal too early.
    if (revealed_) {
        Scheduler::shared().cancel(revealed_);
        revealed_ = 0;
    }
    words_ = words(text, pace, Clock::shared().now());
    // Emitted even for an unchanged text, because the times are new.
    emit wordsChanged();
    const double d = duration(text, pace);
    // Empty text or a pace of zero or less gives 0, so no timer starts and `revealing` turns false
    // right away.
    setRevealing(d > 0);
    if (d > 0) {
        // The QPointer turns null if the model is destroyed before the timer fires.
        revealed_ = Scheduler::shared().after(d, [self = QPointer<PracticeModel>(this)] {
            if (!self)
                return;
            // The timer has fired, so its id is cleared and a later `reveal` does not cancel a
            // spent one.
            self->revealed_ = 0;
            self->setRevealing(false);
        });
    }
}

QString PracticeModel::reply() const
{
    QStringList texts;
    for (const Word& word : words_)
        texts << word.text;
    // Runs of blanks in the original text are not restored: "Yes,  we do" reads back as "Yes, we
    // do".
    return texts.join(QLatin1Char(' '));
}

QString PracticeModel::firstName() const
{
    const QStringList parts = split(persona_.name);
    return parts.isEmpty() ? persona_.name : parts.first();
}

// Static, so `Tour` can build the same map for its sample persona without a model. A missing
// greeting stays in the map as an invalid QVariant.
QVariantMap PracticeModel::toView(const PracticePersona& persona)
{
    return {
        {QStringLiteral("id"), persona.id},
        {QStringLiteral("name"), persona.name},
        {QStringLiteral("about"), persona.about},
        {QStringLiteral("initials"), persona.initials},
        {QStringLiteral("goal"), persona.goal},
        {QStringLiteral("greeting"), persona.greeting ? QVariant(*persona.greeting) : QVariant()},
    };
}

QVariantMap PracticeModel::personaForView() const
{
    return toView(persona_);
}

QVariantList PracticeModel::wordsForView() const
{
    QVariantList list;
    for (const Word& word : words_)
        list.append(QVariantMap{{QStringLiteral("text"), word.text},
                                {QStringLiteral("at"), Timeline::referenceSeconds(word.at)}});
    return list;
}

} // namespace lumaret
