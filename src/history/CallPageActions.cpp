/*
 * Guards the user's clicks on a call page and carries their results back to the bound properties.
 * A click method checks its own guard, marks the action as busy, emits changed and starts a
 * coroutine, which awaits the owner's action and then writes the outcome and emits changed again.
 * The guards are independent, so a resume and a team share may overlap. attach() supplies the
 * actions from a screen, and without an action the matching click starts nothing.
 */
#include "history/CallPageActions.h"

#include "history/CallScreen.h"
#include "meetings/Background.h"
#include "platform/Clipboard.h"
#include "platform/Scheduler.h"

#include <QPointer>

namespace lumaret {

// Calling this again replaces the actions, but a run already under way finishes with the copy it
// took at its start.
void CallPageActions::attach(QObject* screenObject)
{
    auto* screen = qobject_cast<CallScreen*>(screenObject);
    if (!screen) {
        onShareLink = nullptr;
        onResume = nullptr;
        onShare = nullptr;
        onAnswerType = nullptr;
        return;
    }
    QPointer<CallScreen> weak(screen);
    onShareLink = [weak]() -> QCoro::Task<std::optional<QUrl>> {
        if (!weak)
            co_return std::nullopt;
        co_return co_await weak->makeShareLink();
    };
    onResume = [weak]() -> QCoro::Task<std::optional<QString>> {
        if (!weak)
            co_return std::nullopt;
        co_return co_await weak->resumeCall();
    };
    onShare = [weak]() -> QCoro::Task<std::optional<QString>> {
        if (!weak)
            co_return std::nullopt;
        co_return co_await weak->shareCall();
    };
    onAnswerType = [weak](bool customer) -> QCoro::Task<bool> {
        if (!weak)
            co_return false;
        co_return co_await weak->answerCallType(customer);
    };
    // Comes after the four assignments, so the actions are in place before loading can change
    // anything on screen.
    screen->start();
}

void CallPageActions::setAskingResume(bool asking)
{
    // An unchanged value emits nothing, which keeps a property binding that writes back from
    // looping.
    if (askingResume_ == asking)
        return;
    askingResume_ = asking;
    emit changed();
}

void CallPageActions::shareLink()
{
    // The status text doubles as the guard. It stays non-empty from "Copying…" until the timer
    // clears the outcome, so a click during those 2 s is ignored too, and an old timer can't wipe
    // a newer run's status.
    if (!shareStatus_.isEmpty() || !onShareLink)
        return;
    // Set before the coroutine is created, because a QCoro task runs at once up to its first
    // suspension.
    shareStatus_ = kCopying;
    emit changed();
    background::start(runShareLink(), QStringLiteral("the public link"));
}

QCoro::Task<> CallPageActions::runShareLink()
{
    // The frame keeps its own copy of the action: the page, and with it the original, may go
    // while the action runs.
    auto action = onShareLink;
    QPointer<CallPageActions> self(this);
    std::optional<QUrl> link;
    try {
        link = co_await action();
    } catch (...) {
        link.reset();
    }
    // After the await this object may be gone, so the weak pointer is tested before any member is
    // touched.
    if (!self)
        co_return;
    if (link) {
        Clipboard::shared().setText(link->toString(QUrl::FullyEncoded));
        shareStatus_ = kLinkCopied;
    } else {
        shareStatus_ = kNoLink;
    }
    emit changed();
    Scheduler::shared().after(kStatusFor, [self] {
        if (!self)
            return;
        self->shareStatus_.clear();
        emit self->changed();
    });
}

void CallPageActions::clickResume(bool notesEdited)
{
    if (resuming_)
        return;
    if (!notesEdited) {
        resume();
        return;
    }
    // A second click while the question is still open must not put up another one.
    if (askingResume_)
        return;
    setAskingResume(true);
    QPointer<CallPageActions> self(this);
    // Holds the page weakly, since the user may answer after it has gone. The asking flag is
    // lowered before resuming, whichever way the answer went.
    auto answered = [self](bool confirmed) {
        if (!self)
            return;
        self->setAskingResume(false);
        if (confirmed)
            self->resume();
    };
    if (!ask) {
        answered(false);
        return;
    }
    ask(Question{kResumeTitle, kResumeMessage, QStringLiteral("Resume"), QStringLiteral("Cancel")}, answered);
}

void CallPageActions::resume()
{
    // Written directly instead of through the setter, as both paths below emit changed themselves.
    askingResume_ = false;
    if (resuming_ || !onResume) {
        emit changed();
        return;
    }
    resuming_ = true;
    resumeError_.clear();
    emit changed();
    background::start(runResume(), QStringLiteral("resuming the call"));
}

QCoro::Task<> CallPageActions::runResume()
{
    auto action = onResume;
    QPointer<CallPageActions> self(this);
    std::optional<QString> error;
    try {
        error = co_await action();
    } catch (...) {
        error.reset();
    }
    if (!self)
        co_return;
    resumeError_ = error.value_or(QString());
    resuming_ = false;
    emit changed();
}

void CallPageActions::share()
{
    if (teamSharing_ || !onShare)
        return;
    teamSharing_ = true;
    teamShareError_.clear();
    emit changed();
    background::start(runShare(), QStringLiteral("sharing the call"));
}

QCoro::Task<> CallPageActions::runShare()
{
    auto action = onShare;
    QPointer<CallPageActions> self(this);
    std::optional<QString> error;
    try {
        error = co_await action();
    } catch (...) {
        error.reset();
    }
    if (!self)
        co_return;
    teamShareError_ = error.value_or(QString());
    teamSharing_ = false;
    emit changed();
}

void CallPageActions::answer(bool customer)
{
    if (answering_ || !onAnswerType)
        return;
    // The guard tests whether a value is present, not what it is: answer(false) stores false,
    // which still blocks further clicks until runAnswer() resets it.
    answering_ = customer;
    answerError_.clear();
    emit changed();
    background::start(runAnswer(customer), QStringLiteral("answering the call type"));
}

QCoro::Task<> CallPageActions::runAnswer(bool customer)
{
    auto action = onAnswerType;
    QPointer<CallPageActions> self(this);
    bool taken = false;
    try {
        taken = co_await action(customer);
    } catch (...) {
        taken = false;
    }
    if (!self)
        co_return;
    if (!taken)
        answerError_ = kAnswerRefused;
    answering_.reset();
    emit changed();
}

} // namespace lumaret
