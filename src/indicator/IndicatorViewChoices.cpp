/*
 * Hands the choices of IndicatorView to QML as strings, numbers and maps. Apart from the baseline
 * for speech, nothing is cached: each getter asks the model afresh, and the model's change signal
 * is passed on so that bindings read again. The same signal queues one comparison of what the card
 * showed with what it shows now, and the difference goes out through tell. Each getter also has an
 * answer for when there is no model.
 */
#include "indicator/IndicatorViewChoices.h"

#include "platform/Clock.h"

namespace lumaret {

// An object of another type casts to null and so clears the model, as null does.
void IndicatorViewChoices::setModel(QObject* model)
{
    auto* typed = qobject_cast<IndicatorModel*>(model);
    if (typed == model_)
        return;
    // The old model's signals must be cut, or its changes would go on refreshing a card that shows
    // another.
    if (model_)
        disconnect(model_, nullptr, this, nullptr);
    model_ = typed;
    // The baseline is taken before any change can arrive, so what the new model already shows
    // isn't told. A comparison still queued from the old model then runs against this baseline
    // too.
    told_ = model_ ? IndicatorView::told(*model_) : IndicatorView::Told{};
    if (model_) {
        connect(model_, &IndicatorModel::changed, this, &IndicatorViewChoices::changed);
        connect(model_, &IndicatorModel::changed, this, &IndicatorViewChoices::modelChangedTold);
    }
    emit modelChanged();
    emit changed();
}

void IndicatorViewChoices::modelChangedTold()
{
    // Compared once the turn's changes are in: the controller writes a message of the coach
    // field by field, and a reader is told what the card then shows, not each step.
    if (tellQueued_)
        return;
    // Further changes before the queued call runs are covered by it. A pause undone within the
    // same turn therefore tells nothing.
    tellQueued_ = true;
    QMetaObject::invokeMethod(this, &IndicatorViewChoices::tellNews, Qt::QueuedConnection);
}

void IndicatorViewChoices::tellNews()
{
    // Cleared before the early return; if it stayed set, no later change would be told, not even
    // for a new model.
    tellQueued_ = false;
    if (!model_)
        return;
    IndicatorView::Told now = IndicatorView::told(*model_);
    const QString text = IndicatorView::news(told_, now);
    // The baseline moves on before the signal goes out, so a slot that changes the model is
    // compared with what was just told.
    told_ = std::move(now);
    if (!text.isEmpty())
        emit tell(text);
}

// Without a model the dial rests at idle, since QML expects a number here.
int IndicatorViewChoices::dialState() const
{
    return model_ ? int(IndicatorView::norvaneState(*model_)) : int(Norvane::State::idle);
}

QString IndicatorViewChoices::statusText() const
{
    return model_ ? IndicatorView::statusText(*model_) : QString();
}

QColor IndicatorViewChoices::statusColor() const
{
    return model_ ? IndicatorView::statusColor(*model_) : QColor();
}

QString IndicatorViewChoices::coaching() const
{
    if (!model_)
        return {};
    switch (IndicatorView::coaching(*model_)) {
    case IndicatorView::Coaching::question:
        return QStringLiteral("question");
    case IndicatorView::Coaching::upNext:
        return QStringLiteral("upNext");
    case IndicatorView::Coaching::none:
        break;
    }
    return {};
}

// An empty QVariant reaches QML as undefined, so a binding can test the value itself. The three
// texts are always in the map, though the link's may be empty; offer is there only with an app to
// listen to.
QVariant IndicatorViewChoices::audioProblem() const
{
    const auto problem = model_ ? IndicatorView::audioProblem(*model_) : std::nullopt;
    if (!problem)
        return {};
    QVariantMap map{{QStringLiteral("text"), problem->text},
                    {QStringLiteral("linkText"), problem->linkText},
                    {QStringLiteral("linkHelp"), problem->linkHelp}};
    if (problem->offer)
        map.insert(QStringLiteral("offer"), IndicatorModel::toView(*problem->offer));
    return map;
}

// Falls back to "status" without a model, where statusText is empty, so the line has a name but no
// words.
QString IndicatorViewChoices::line() const
{
    if (!model_)
        return QStringLiteral("status");
    switch (IndicatorView::line(*model_)) {
    case IndicatorView::Line::audioProblem:
        return QStringLiteral("audioProblem");
    case IndicatorView::Line::questionsOnly:
        return QStringLiteral("questionsOnly");
    case IndicatorView::Line::notice:
        return QStringLiteral("notice");
    case IndicatorView::Line::nudge:
        return QStringLiteral("nudge");
    case IndicatorView::Line::status:
        break;
    }
    return QStringLiteral("status");
}

QVariant IndicatorViewChoices::idleNotice() const
{
    const auto notice = model_ ? IndicatorView::idleNotice(*model_) : std::nullopt;
    if (!notice)
        return {};
    using Kind = IndicatorView::IdleNotice::Kind;
    // Indexed by the enum's value, so the names must keep the order of Kind. The assertion below
    // stops the build if signedOut moves from the last place, 4.
    static const char* const kinds[] = {"noNote", "callSaved", "updateRequired", "analyzing", "signedOut"};
    QVariantMap map{{QStringLiteral("kind"), QString::fromLatin1(kinds[int(notice->kind)])}};
    if (notice->reason)
        map.insert(QStringLiteral("reason"), json::enumText(*notice->reason));
    if (notice->boardURL)
        map.insert(QStringLiteral("boardURL"), *notice->boardURL);
    if (notice->minVersion)
        map.insert(QStringLiteral("minVersion"), *notice->minVersion);
    static_assert(int(Kind::signedOut) == 4);
    return map;
}

QVariantMap IndicatorViewChoices::noticeElements() const
{
    const auto notice = model_ ? IndicatorView::idleNotice(*model_) : std::nullopt;
    if (!notice)
        return {};
    // The model is set here, because without one there would be no notice.
    const IndicatorView::NoticeElements e = IndicatorView::noticeElements(*notice, *model_);
    return {
        {QStringLiteral("text"), e.text},
        {QStringLiteral("textInInk"), e.textInInk},
        {QStringLiteral("open"), e.open},
        {QStringLiteral("resume"), e.resume},
        {QStringLiteral("resumeText"), e.resumeText},
        {QStringLiteral("update"), e.update},
        {QStringLiteral("updateHelp"), e.updateHelp},
        {QStringLiteral("signIn"), e.signIn},
        {QStringLiteral("dismiss"), e.dismiss},
    };
}

bool IndicatorViewChoices::showsResumeError() const
{
    return model_ && IndicatorView::showsResumeError(*model_);
}

bool IndicatorViewChoices::showsHoverDetails() const
{
    return model_ && IndicatorView::showsHoverDetails(*model_);
}

// The answer depends on the time as well as the model, and bindings read it again only on changed.
bool IndicatorViewChoices::showsCallDetails() const
{
    return model_ && model_->showsCallDetails(Clock::shared().uptime());
}

double IndicatorViewChoices::cardOpacity() const
{
    return model_ ? IndicatorView::cardOpacity(*model_) : 1.0;
}

// Each row is converted by the model's own toView, and the order of the history is kept.
QVariantList IndicatorViewChoices::otherQuestions() const
{
    QVariantList rows;
    if (model_)
        for (const HistoryItem& item : IndicatorView::otherQuestions(*model_))
            rows.append(IndicatorModel::toView(item));
    return rows;
}

bool IndicatorViewChoices::showsLiveControls() const
{
    return model_ && IndicatorView::showsLiveControls(*model_);
}

} // namespace lumaret
