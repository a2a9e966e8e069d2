#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <future>

namespace lumaret {

ThreadQueue::ThreadQueue(const QString& label)
    : label_(label)
    , thread_(new QThread)
    , context_(new QObject)
{
    // Thread names are limited to 15 bytes; keep the distinctive end of the label.
    QString name = label.section(QLatin1Char('.'), -1);
    thread_->setObjectName(name.left(15));
    context_->moveToThread(thread_);
    thread_->start();
}

ThreadQueue::~ThreadQueue()
{
    // Released by the last work item on the queue itself (its owner let go meanwhile): the thread
    // cannot wait for itself. It ends after this item; its objects go when it has ended.
    if (QThread::currentThread() == thread_) {
        context_->deleteLater();
        QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
        thread_->quit();
        return;
    }
    // Queued behind everything already handed over, so that work still runs. While the
    // application object is being torn down events are no longer delivered: stop directly then.
    const bool posted = QCoreApplication::instance()
        && QMetaObject::invokeMethod(context_, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    if (!posted)
        thread_->quit();
    thread_->wait();
    delete context_;
    delete thread_;
}

void ThreadQueue::async(std::function<void()> work)
{
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void ThreadQueue::sync(std::function<void()> work)
{
    std::promise<void> done;
    QMetaObject::invokeMethod(context_, [&] {
        work();
        done.set_value();
    }, Qt::QueuedConnection);
    done.get_future().wait();
}

void runOnMain(std::function<void()> work)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace lumaret
