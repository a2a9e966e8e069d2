#pragma once

#include "foundation/CallRecords.h"
#include "history/CallPage.h"
#include "session/ResumableCall.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumaret {

class CallHistory;

// The owner of one call's page in the main window: keeps the call's detail record and whether a
// first fetch has finished, builds the page from them after every change, reads the record when it
// comes on screen and again every 5 s while the backend writes the notes, and carries out the
// page's actions against the call history, the backend and the window.
//
// Main thread only. A poll or an action that ends after the screen went, or after it was given
// another call, writes nothing.
//
// Views read `page` (CallPage::forViews) and call the invokables; an asynchronous action answers
// with its signal. C++ controls may call the actions of page() directly instead.
class CallScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString callId READ callId NOTIFY callIdChanged)
    Q_PROPERTY(QVariantMap page READ pageForViews NOTIFY pageChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY pageChanged)

public:
    // The window's resume action: none when coaching resumed, else the text to show.
    using ResumeAction = std::function<QCoro::Task<std::optional<QString>>(ResumableCall)>;

    // Reads of a call whose notes are still being written, at most, and the wait between them.
    static constexpr int kPasses = 120;
    static constexpr double kPollEvery = 5;

    // `onResume` empty: the window cannot resume, the page offers no resume.
    CallScreen(CallHistory& history, QString callId, std::optional<CallList::Call> listed,
               std::function<void()> onBack, std::function<void()> onDelete, ResumeAction onResume = {},
               QObject* parent = nullptr);
    ~CallScreen() override;

    // The screen came on screen: reads the record, and polls while the notes are written.
    // Further calls do nothing until the call changes.
    void start();
    // Shows another call: the state starts afresh, and a started screen loads it.
    void setCallId(const QString& callId, std::optional<CallList::Call> listed);
    // The call's row as the list has it now; a changed call-type question reads the record again.
    void setListed(std::optional<CallList::Call> listed);

    const QString& callId() const { return callId_; }
    const std::optional<CallList::Call>& listed() const { return listed_; }
    const std::optional<CallDetail>& record() const { return record_; }
    bool loaded() const { return loaded_; }
    const CallPage& page() const { return page_; }
    QVariantMap pageForViews() const { return page_.forViews(); }
    // The loading and polling task is running.
    bool polling() const;

    // ---- the page's actions ----

    Q_INVOKABLE void back();
    // Opens the call's board (or any address) in the browser.
    Q_INVOKABLE void open(const QUrl& url);
    // Asks the window to delete the call.
    Q_INVOKABLE void deleteCall();
    // One edit of the notes: keys "goal", "callType", "biggestMissedThread", "strongestEvidence",
    // "nextCallQuestion", "summary" (texts) and "interpretations" (insight id -> text).
    Q_INVOKABLE void edit(const QVariantMap& edit);
    // Answers with shareLinkFinished.
    Q_INVOKABLE void shareLink();
    // Answers with resumeFinished.
    Q_INVOKABLE void resume();
    // Answers with typeAnswerFinished.
    Q_INVOKABLE void answerType(bool customer);
    // Answers with teamShareFinished.
    Q_INVOKABLE void shareWithTeam();

    // The same actions for C++ callers.
    void applyEdit(const NoteEdit& edit);
    QCoro::Task<std::optional<QUrl>> makeShareLink();
    QCoro::Task<std::optional<QString>> resumeCall();
    QCoro::Task<bool> answerCallType(bool customer);
    QCoro::Task<std::optional<QString>> shareCall();

    // A view's edit as a NoteEdit; unknown keys and non-text values are left out.
    static NoteEdit noteEdit(const QVariantMap& edit);

Q_SIGNALS:
    void callIdChanged();
    void pageChanged();
    // The public link; empty when none could be made.
    void shareLinkFinished(const QUrl& link);
    // Null when coaching resumed, else the text to show.
    void resumeFinished(const QVariant& error);
    void typeAnswerFinished(bool customer, bool accepted);
    // Null when shared, else the text to show.
    void teamShareFinished(const QVariant& error);

private:
    struct Poll;

    void rebuild();
    void setRecord(std::optional<CallDetail> record);
    CallPage::Actions actions();
    void stopPolling();
    QCoro::Task<> poll(std::shared_ptr<Poll> run);
    QCoro::Task<> reread(quint64 generation);

    CallHistory& history_;
    QString callId_;
    std::optional<CallList::Call> listed_;
    std::function<void()> onBack_;
    std::function<void()> onDelete_;
    ResumeAction onResume_;
    std::optional<CallDetail> record_;
    bool loaded_ = false;
    bool started_ = false;
    // Bumped when the call changes or the screen goes: answers of an older generation write nothing.
    quint64 generation_ = 0;
    std::shared_ptr<Poll> poll_;
    CallPage page_;
};

} // namespace lumaret
