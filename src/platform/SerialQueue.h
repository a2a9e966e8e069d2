#pragma once

#include <QString>

#include <functional>
#include <memory>

class QThread;
class QObject;

namespace lumaret {

// Work that must run in order, off the main thread (the log appends, the tap's control work,
// the audio tick, the socket). Each real queue is one worker thread with an event loop, so
// timers created on it fire there.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void async(std::function<void()> work) = 0;
    // Runs `work` on the queue and waits for it. Never call from the queue itself.
    virtual void sync(std::function<void()> work) = 0;
    virtual QString label() const = 0;
};

class ThreadQueue final : public SerialQueue {
public:
    explicit ThreadQueue(const QString& label);
    // Runs what was already queued, then stops the thread.
    ~ThreadQueue() override;
    void async(std::function<void()> work) override;
    void sync(std::function<void()> work) override;
    QString label() const override { return label_; }
    // The object living on the queue's thread (a context for connections and timers).
    QObject* context() const { return context_; }

private:
    QString label_;
    QThread* thread_;
    QObject* context_;
};

// Runs work at once on the calling thread; for tests and single-threaded tools.
class InlineQueue final : public SerialQueue {
public:
    explicit InlineQueue(QString label = QStringLiteral("inline")) : label_(std::move(label)) { }
    void async(std::function<void()> work) override { work(); }
    void sync(std::function<void()> work) override { work(); }
    QString label() const override { return label_; }

private:
    QString label_;
};

// Hands `work` to the main thread's event loop (always queued, even from the main thread).
void runOnMain(std::function<void()> work);
bool isMainThread();

} // namespace lumaret
