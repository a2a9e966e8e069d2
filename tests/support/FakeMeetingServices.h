/*
 * Lets a test stand in for five calendar hooks and read back which of them were asked to work, and
 * in what order. FakeMeetingServices owns the log and the hooks, and each hook holds a reference
 * to that log. Requests for work append an entry, while look-ups answer from maps and leave none.
 * ScopedFakeMeetingServices installs the hooks as the shared ones and puts the earlier ones back
 * when it ends. A history refresh can be stopped half way: set hold, start the refresh, then call
 * release().
 */
#pragma once

// Recording stand-ins for what the calendar side calls of the call history and meeting
// preparation: each call is logged in one shared order ("history.prepare", "ledger.tick", ...)
// with its arguments, and the look-ups answer from tables the test fills. Header-only, so only
// the tests that use it link the calendar library.

#include "calendar/CallHistoryHook.h"
#include "calendar/GoalWriterHook.h"
#include "calendar/MeetingContextsHook.h"
#include "calendar/MeetingLedgerHook.h"
#include "calendar/MeetingSyncHook.h"

#include <QStringList>


#include <coroutine>
#include <map>
#include <vector>

namespace lumaret::testing {

// The keys of the calls, in order.
inline QStringList keysOf(const std::vector<CustomerCall>& calls)
{
    QStringList keys;
    for (const CustomerCall& call : calls)
        keys << call.key;
    return keys;
}

class FakeMeetingServices {
public:
    // Every call in order, by name.
    QStringList log;
    // Clears the log together with the recorded arguments, so the next writer.write logged is
    // again written[0]. The answer tables, hold, the waiting refreshes and both refresh counters
    // stay, so a test that counts refreshes across a clear has to compare with the earlier value.
    void clearLog()
    {
        log.clear();
        history.prepared.clear();
        writer.written.clear();
        ledger.tracked.clear();
        contexts.fetched.clear();
    }
    // Matches whole entries: forgetting the calendar "work" logs "ledger.forget work", so
    // count("ledger.forget") gives 0 and the calendar must be part of the name.
    int count(const QString& name) const { return int(log.count(name)); }

    class History final : public CallHistoryHook {
    public:
        explicit History(QStringList& log) : log_(log) { }
        // A QCoro task starts at once, so the log and refreshes already show a held refresh when
        // this returns. With hold set and two calls made, refreshes is 2 and refreshed 0, until
        // release() brings refreshed to 2.
        QCoro::Task<> refresh() override
        {
            log_ << QStringLiteral("history.refresh");
            ++refreshes;
            if (hold)
                co_await Gate{waiting_};
            ++refreshed;
        }
        // Lets the held refreshes finish.
        void release()
        {
            // Reset before resuming, so that a refresh started by resumed code runs straight
            // through.
            hold = false;
            // The loop needs its own list: resumed code may set hold and refresh again, which
            // pushes onto waiting_ and could invalidate iterators into it.
            const std::vector<std::coroutine_handle<>> waiting = std::move(waiting_);
            waiting_.clear();
            for (std::coroutine_handle<> handle : waiting)
                handle.resume();
        }
        void prepare(const std::vector<CustomerCall>& meetings) override
        {
            log_ << QStringLiteral("history.prepare");
            prepared.push_back(keysOf(meetings));
        }
        std::optional<CallList::Call> lastCall(const CustomerCall& meeting) const override
        {
            const auto it = lastCalls.find(meeting.key);
            return it == lastCalls.end() ? std::nullopt : std::optional<CallList::Call>(it->second);
        }
        QString askNext(const QString& callId) const override
        {
            const auto it = questions.find(callId);
            return it == questions.end() ? QString() : it->second;
        }

        int refreshes = 0; // begun
        int refreshed = 0; // finished
        // A refresh waits for release().
        bool hold = false;
        // One entry per prepare() call, with the meeting keys only; a call without meetings still
        // adds an empty list.
        std::vector<QStringList> prepared;
        std::map<QString, CallList::Call> lastCalls; // by meeting key
        std::map<QString, QString> questions;        // by call id

    private:
        QStringList& log_;
        // Suspends a refresh until release().
        struct Gate {
            std::vector<std::coroutine_handle<>>& waiting;
            bool await_ready() const noexcept { return false; }
            // Returns nothing, so the coroutine stays suspended and control goes back to the
            // caller of refresh().
            void await_suspend(std::coroutine_handle<> handle) { waiting.push_back(handle); }
            void await_resume() const noexcept { }
        };
        std::vector<std::coroutine_handle<>> waiting_;
    };

    class Contexts final : public MeetingContextsHook {
    public:
        explicit Contexts(QStringList& log) : log_(log) { }
        void fetchDue(const std::vector<CustomerCall>& upcoming, const QDateTime& now) override
        {
            log_ << QStringLiteral("contexts.fetchDue");
            fetched.emplace_back(keysOf(upcoming), now);
        }
        std::optional<QString> goal(const QString& meetingKey) const override
        {
            const auto it = goals.find(meetingKey);
            return it == goals.end() ? std::nullopt : std::optional<QString>(it->second);
        }

        // Keeps the time as it was passed in, so a test can check which moment the caller used.
        std::vector<std::pair<QStringList, QDateTime>> fetched;
        std::map<QString, QString> goals; // by meeting key

    private:
        QStringList& log_;
    };

    class Writer final : public GoalWriterHook {
    public:
        explicit Writer(QStringList& log) : log_(log) { }
        void write(const std::vector<CustomerCall>& upcoming) override
        {
            log_ << QStringLiteral("writer.write");
            written.push_back(keysOf(upcoming));
        }
        std::optional<Written> goal(const CustomerCall& meeting) const override
        {
            const auto it = goals.find(meeting.key);
            return it == goals.end() ? std::nullopt : std::optional<Written>(it->second);
        }

        std::vector<QStringList> written;
        std::map<QString, Written> goals; // by meeting key

    private:
        QStringList& log_;
    };

    class Ledger final : public MeetingLedgerHook {
    public:
        explicit Ledger(QStringList& log) : log_(log) { }
        void track(const std::vector<CustomerCall>& upcoming) override
        {
            log_ << QStringLiteral("ledger.track");
            tracked.push_back(keysOf(upcoming));
        }
        void tick() override { log_ << QStringLiteral("ledger.tick"); }
        void forget(const QString& calendar) override { log_ << QStringLiteral("ledger.forget ") + calendar; }

        std::vector<QStringList> tracked;

    private:
        QStringList& log_;
    };

    class Sync final : public MeetingSyncHook {
    public:
        explicit Sync(QStringList& log) : log_(log) { }
        void sync() override { log_ << QStringLiteral("sync.sync"); }
        void syncSoon() override { log_ << QStringLiteral("sync.syncSoon"); }
        void calendarDisconnected(const QString& calendar) override
        {
            log_ << QStringLiteral("sync.calendarDisconnected ") + calendar;
        }

    private:
        QStringList& log_;
    };

    // Members are destroyed in reverse order, so the log declared above outlives the hooks that
    // refer to it.
    History history{log};
    Contexts contexts{log};
    Writer writer{log};
    Ledger ledger{log};
    Sync sync{log};
};

// Installs a FakeMeetingServices for its lifetime.
class ScopedFakeMeetingServices {
public:
    // services_ is declared before the saved pointers, so its hooks exist when setShared() gets
    // their addresses. Nested scopes must end in reverse order: if the outer one ended first, the
    // inner one would reinstall hooks that are already destroyed.
    ScopedFakeMeetingServices()
        : history_(CallHistoryHook::setShared(&services_.history))
        , contexts_(MeetingContextsHook::setShared(&services_.contexts))
        , writer_(GoalWriterHook::setShared(&services_.writer))
        , ledger_(MeetingLedgerHook::setShared(&services_.ledger))
        , sync_(MeetingSyncHook::setShared(&services_.sync))
    {
    }
    ~ScopedFakeMeetingServices()
    {
        CallHistoryHook::setShared(history_);
        MeetingContextsHook::setShared(contexts_);
        GoalWriterHook::setShared(writer_);
        MeetingLedgerHook::setShared(ledger_);
        MeetingSyncHook::setShared(sync_);
    }
    FakeMeetingServices& operator*() { return services_; }
    FakeMeetingServices* operator->() { return &services_; }

private:
    FakeMeetingServices services_;
    CallHistoryHook* history_;
    MeetingContextsHook* contexts_;
    GoalWriterHook* writer_;
    MeetingLedgerHook* ledger_;
    MeetingSyncHook* sync_;
};

} // namespace lumaret::testing
