/*
 * Loads one call, follows it until its notes reach a final state, and turns what is known into a
 * page. The record, the list row and the loaded flag are the inputs; changes to them end in
 * rebuild(), which makes a new page and emits pageChanged. start() launches the poll() coroutine,
 * while edits, answers and team shares bring in newer records through setRecord(). Since the call
 * can change or the screen can go during an await, poll() checks its run's cancelled flag, and the
 * re-read, type answer and team share compare a generation number taken beforehand.
 */
#include "history/CallScreen.h"

#include "foundation/Analytics.h"
#include "foundation/Log.h"
#include "foundation/NorvaneClient.h"
#include "history/CallHistory.h"
#include "meetings/Background.h"
#include "platform/UrlOpener.h"
#include "session/TimedWait.h"

#include <QJsonObject>
#include <QPointer>

#include <utility>

namespace lumaret {

namespace {

const QString kCompleteStatus = QStringLiteral("complete");

// Gives a callback whose screen is gone a finished task to return, so both branches of its
// conditional have the same type.
template <class T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

QVariant nullOr(const std::optional<QString>& text)
{
    // An absent text becomes a real null for QML instead of undefined. An empty string that is
    // present stays a string.
    return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}

// The asynchronous actions started by views answer through the screen's signals, when it is
// still there.
QCoro::Task<> reportShareLink(QPointer<CallScreen> self, QCoro::Task<std::optional<QUrl>> task)
{
    // The weak pointer and the task are by-value parameters, so they live in this coroutine's
    // frame and don't depend on the screen.
    const std::optional<QUrl> link = co_await std::move(task);
    if (self)
        Q_EMIT self->shareLinkFinished(link.value_or(QUrl()));
}

QCoro::Task<> reportResume(QPointer<CallScreen> self, QCoro::Task<std::optional<QString>> task)
{
    const std::optional<QString> error = co_await std::move(task);
    if (self)
        Q_EMIT self->resumeFinished(nullOr(error));
}

QCoro::Task<> reportAnswer(QPointer<CallScreen> self, bool customer, QCoro::Task<bool> task)
{
    const bool accepted = co_await std::move(task);
    if (self)
        Q_EMIT self->typeAnswerFinished(customer, accepted);
}

QCoro::Task<> reportTeamShare(QPointer<CallScreen> self, QCoro::Task<std::optional<QString>> task)
{
    const std::optional<QString> error = co_await std::move(task);
    if (self)
        Q_EMIT self->teamShareFinished(nullOr(error));
}

} // namespace

// One run of the loading task. The screen cancels it when the call changes or the screen goes;
// the task then ends at its next step without touching the screen.
struct CallScreen::Poll {
    // Shared between the screen and the coroutine, so the coroutine can still read it after the
    // screen has let go of the run.
    bool cancelled = false;
    bool running = true;
    // Set only while the task sleeps between two reads; stopPolling() uses it to cut that sleep
    // short.
    std::shared_ptr<TimedWait> wait;
};

CallScreen::CallScreen(CallHistory& history, QString callId, std::optional<CallList::Call> listed,
                       std::function<void()> onBack, std::function<void()> onDelete, ResumeAction onResume,
                       QObject* parent)
    : QObject(parent)
    , history_(history)
    , callId_(std::move(callId))
    , listed_(std::move(listed))
    , onBack_(std::move(onBack))
    , onDelete_(std::move(onDelete))
    , onResume_(std::move(onResume))
    , page_(std::nullopt, listed_, false)
{
    // The page was first built without actions; this one has them. It is assigned directly, not
    // through rebuild(), so construction emits no signal.
    page_ = CallPage(record_, listed_, loaded_, actions());
}

CallScreen::~CallScreen()
{
    // Weak pointers to this object still hold while this body runs, as QObject's own destructor
    // clears them later. A task woken by stopPolling() therefore stops because of the cancelled
    // flag.
    ++generation_;
    stopPolling();
}

bool CallScreen::polling() const
{
    return poll_ && poll_->running;
}

void CallScreen::start()
{
    if (started_)
        return;
    started_ = true;
    // A fresh run object per start keeps a cancelled older task from being revived by the new one.
    poll_ = std::make_shared<Poll>();
    background::start(poll(poll_), QStringLiteral("call page: loading the call"));
}

void CallScreen::setCallId(const QString& callId, std::optional<CallList::Call> listed)
{
    if (callId == callId_) {
        setListed(std::move(listed));
        return;
    }
    // The old run and the older generation are invalidated before any state changes, so a late
    // answer for the previous call can't land in the new call's record.
    ++generation_;
    stopPolling();
    callId_ = callId;
    listed_ = std::move(listed);
    record_.reset();
    loaded_ = false;
    rebuild();
    Q_EMIT callIdChanged();
    if (started_) {
        // start() returns early while this flag is set, so it is lowered first. A screen that was
        // never started stays idle and loads when start() is called.
        started_ = false;
        start();
    }
}

void CallScreen::setListed(std::optional<CallList::Call> listed)
{
    const auto question = [](const std::optional<CallList::Call>& row) {
        return row ? row->typeQuestion : std::nullopt;
    };
    // Compared before listed_ is overwritten. A row that is absent and a row without a question
    // count as equal, so gaining a row with no question causes no extra read.
    const bool questionChanged = question(listed_) != question(listed);
    listed_ = std::move(listed);
    rebuild();
    if (questionChanged && started_)
        background::start(reread(generation_), QStringLiteral("call page: reading the call again"));
}

void CallScreen::stopPolling()
{
    if (!poll_)
        return;
    const std::shared_ptr<Poll> run = std::exchange(poll_, nullptr);
    // The flag is raised before the wait is ended, so the task finds it set when it wakes.
    run->cancelled = true;
    // A task waiting between reads ends now rather than at the end of its wait.
    if (run->wait)
        run->wait->end();
}

void CallScreen::rebuild()
{
    page_ = CallPage(record_, listed_, loaded_, actions());
    Q_EMIT pageChanged();
}

void CallScreen::setRecord(std::optional<CallDetail> record)
{
    record_ = std::move(record);
    rebuild();
}

CallPage::Actions CallScreen::actions()
{
    const QPointer<CallScreen> self(this);
    CallPage::Actions a;
    a.onBack = [self] {
        if (self)
            self->back();
    };
    a.onOpen = [self](const QUrl& url) {
        if (self)
            self->open(url);
    };
    a.onShareLink = [self] { return self ? self->makeShareLink() : ready<std::optional<QUrl>>(std::nullopt); };
    a.onDelete = [self] {
        if (self)
            self->deleteCall();
    };
    a.onEdit = [self](const NoteEdit& edit) {
        if (self)
            self->applyEdit(edit);
    };
    // Left empty when the window can't resume, so the page can tell that there is no such action.
    if (onResume_)
        a.onResume = [self] {
            return self ? self->resumeCall() : ready<std::optional<QString>>(std::nullopt);
        };
    a.onAnswerType = [self](bool customer) { return self ? self->answerCallType(customer) : ready(false); };
    a.onShare = [self] {
        return self ? self->shareCall() : ready<std::optional<QString>>(CallPage::TeamShare::kTryAgain);
    };
    return a;
}

QCoro::Task<> CallScreen::poll(std::shared_ptr<Poll> run)
{
    const QPointer<CallScreen> self(this);
    CallHistory* history = &history_;
    // The run keeps the id it began with, so all its reads concern the same call even if the
    // screen is given another one.
    const QString callId = callId_;
    // With 120 passes there are at most 119 waits of 5 s, so an unfinished call is followed for
    // 595 s plus the time the reads take.
    for (int pass = 0; pass < kPasses; ++pass) {
        std::optional<CallDetail> fetched = co_await history->record(callId);
        if (run->cancelled || !self)
            co_return;
        // A read that brings nothing keeps the earlier record on the page. The loaded flag is
        // still set below, since it says that a fetch has ended, not that it succeeded.
        if (fetched)
            record_ = std::move(fetched);
        loaded_ = true;
        rebuild();

        // Done once per run, after the first page is already showing, so this second request
        // doesn't delay it.
        if (pass == 0) {
            std::optional<CallDetail> fresh = co_await history->recheckShared(callId);
            if (run->cancelled || !self)
                co_return;
            if (fresh)
                setRecord(std::move(fresh));
        }

        // Needs the record's own state, not the row's. That same state ends the loop below, so the
        // question is reported at most once per run.
        if (record_ && record_->call.typeQuestion && record_->call.state == kCompleteStatus)
            history->typeShown(callId, *record_->call.typeQuestion);

        // The record's state wins over the list row's, and the row counts only when the record is
        // absent or has no state. With neither, the state is empty, which isn't final, so polling
        // goes on.
        const QString state = record_ && record_->call.state ? *record_->call.state
            : listed_                                         ? listed_->state
                                                              : QString();
        if (state == kCompleteStatus || state == QLatin1String("failed") || state == QLatin1String("deleted"))
            break;

        // The last pass leaves here, so no wait is spent that no read would follow.
        if (pass + 1 == kPasses)
            break;
        run->wait = std::make_shared<TimedWait>();
        co_await run->wait->forSeconds(kPollEvery);
        // Dropped before the check, so stopPolling() never ends a wait that is already over.
        run->wait.reset();
        if (run->cancelled || !self)
            co_return;
    }
    run->running = false;
}

QCoro::Task<> CallScreen::reread(quint64 generation)
{
    const QPointer<CallScreen> self(this);
    std::optional<CallDetail> fetched = co_await history_.record(callId_);
    // The screen is tested first because generation_ is its member. A read that brought nothing
    // leaves the current record alone.
    if (!self || generation != generation_ || !fetched)
        co_return;
    setRecord(std::move(fetched));
}

void CallScreen::back()
{
    if (onBack_)
        onBack_();
}

void CallScreen::open(const QUrl& url)
{
    // Sent whether or not the browser is then given the address.
    Analytics::shared().capture(QStringLiteral("norvane_board_opened"),
                                QJsonObject{{"from", "call_page"}, {"call_id", callId_}});
    UrlOpener::shared().open(url);
}

void CallScreen::deleteCall()
{
    if (onDelete_)
        onDelete_();
}

void CallScreen::edit(const QVariantMap& edit)
{
    applyEdit(noteEdit(edit));
}

void CallScreen::applyEdit(const NoteEdit& edit)
{
    // The history's own version of the edited record is preferred. With neither that nor a loaded
    // record, the page stays as it is and no signal is sent.
    if (std::optional<CallDetail> edited = history_.edit(callId_, edit))
        setRecord(std::move(edited));
    else if (record_)
        // The history queued the edit without details of its own: the page keeps what was typed.
        setRecord(record_->applying(edit));
}

void CallScreen::shareLink()
{
    // makeShareLink() already runs up to its first suspension while this argument is evaluated, so
    // it copies the call id now, not later.
    background::start(reportShareLink(this, makeShareLink()), QStringLiteral("call page: share link"));
}

void CallScreen::resume()
{
    // Without a resume action nothing is started, so resumeFinished isn't emitted either.
    if (!onResume_)
        return;
    background::start(reportResume(this, resumeCall()), QStringLiteral("call page: resume"));
}

void CallScreen::answerType(bool customer)
{
    background::start(reportAnswer(this, customer, answerCallType(customer)), QStringLiteral("call page: type answer"));
}

void CallScreen::shareWithTeam()
{
    background::start(reportTeamShare(this, shareCall()), QStringLiteral("call page: team share"));
}

QCoro::Task<std::optional<QUrl>> CallScreen::makeShareLink()
{
    // After this copy the coroutine touches no member, so it can finish even when the screen has
    // gone.
    const QString callId = callId_;
    // Sent before the request, also when it then fails.
    Analytics::shared().capture(QStringLiteral("norvane_share_link_copied"), QJsonObject{{"call_id", callId}});
    try {
        const QUrl link = co_await NorvaneClient::backend().shareLink(callId);
        // The link goes to the clipboard: only an address the program would open itself.
        if (!isSecureOrLoopback(link)) {
            Log::write(QStringLiteral("call page: the backend's share link is not https; not offered"));
            co_return std::nullopt;
        }
        co_return link;
    } catch (const std::exception& error) {
        Log::write(QStringLiteral("call page: no share link: ") + Log::outside(QString::fromUtf8(error.what())));
    } catch (...) {
        Log::write(QStringLiteral("call page: no share link"));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CallScreen::resumeCall()
{
    if (!onResume_)
        co_return std::nullopt;
    const QPointer<CallScreen> self(this);
    // Points into record_, which a poll may replace during an await, so it is used only to fill
    // the request before the first one.
    const CallDetail::Call* call = record_ ? &record_->call : nullptr;
    ResumableCall resumable;
    resumable.callId = callId_;
    // The record's participant comes first, then the row's, then an empty text. A participant that
    // is present but empty still counts and hides the row's.
    resumable.participant = call && call->participant ? *call->participant
        : listed_ && listed_->participant              ? *listed_->participant
                                                       : QString();
    resumable.goal = call ? call->goal.value_or(QString()) : QString();
    resumable.key = call ? call->meetingKey : std::nullopt;
    const ResumeAction action = onResume_; // kept while the screen may go
    const std::optional<QString> error = co_await action(std::move(resumable));
    // Leaves the page only after success. The callback may destroy the screen, so the return below
    // uses nothing but the local error.
    if (!error && self)
        self->back();
    co_return error;
}

QCoro::Task<bool> CallScreen::answerCallType(bool customer)
{
    const QPointer<CallScreen> self(this);
    const quint64 generation = generation_;
    std::optional<CallDetail> answered = co_await history_.answerType(callId_, customer);
    if (!answered)
        co_return false;
    // If another call is now shown, the record is dropped, but the caller is still told that the
    // answer was taken.
    if (self && generation == self->generation_)
        self->setRecord(std::move(answered));
    co_return true;
}

QCoro::Task<std::optional<QString>> CallScreen::shareCall()
{
    const QPointer<CallScreen> self(this);
    const quint64 generation = generation_;
    CallHistory::ShareResult result = co_await history_.shareWithTeam(callId_);
    // The record and the problem are handled separately: returned details update the page even
    // when a problem is reported with them.
    if (result.details && self && generation == self->generation_)
        self->setRecord(std::move(result.details));
    co_return result.problem;
}

NoteEdit CallScreen::noteEdit(const QVariantMap& edit)
{
    // A missing key gives an invalid variant, which fails the type test and leaves the field
    // unset. An empty text is kept as a value: {"goal": "", "summary": 5} sets goal to an empty
    // text and leaves summary unset.
    const auto text = [&](const char* key) -> std::optional<QString> {
        const QVariant value = edit.value(QString::fromLatin1(key));
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    NoteEdit out;
    out.goal = text("goal");
    out.callType = text("callType");
    out.biggestMissedThread = text("biggestMissedThread");
    out.strongestEvidence = text("strongestEvidence");
    out.nextCallQuestion = text("nextCallQuestion");
    out.summary = text("summary");
    const QVariant interpretations = edit.value(QStringLiteral("interpretations"));
    if (interpretations.typeId() == QMetaType::QVariantMap) {
        std::map<QString, QString> meanings;
        const QVariantMap map = interpretations.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it.value().typeId() == QMetaType::QString)
                meanings[it.key()] = it.value().toString();
        // When no entry holds a text, the field stays unset instead of carrying an empty map.
        if (!meanings.empty())
            out.interpretations = std::move(meanings);
    }
    return out;
}

} // namespace lumaret
