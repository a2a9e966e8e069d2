#include "foundation/HttpOnce.h"

#include "platform/Scheduler.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <coroutine>
#include <cstring>
#include <memory>

namespace lumaret::HttpOnce {

namespace {

// The body as a stream read once from start to end; it refuses to go back to the start, which is
// what Qt asks of it before sending the request a second time.
class OnceBody final : public QIODevice {
public:
    explicit OnceBody(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool atEnd() const override { return position_ >= bytes_.size(); }
    qint64 bytesAvailable() const override { return bytes_.size() - position_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, qint64(bytes_.size()) - position_);
        if (n <= 0)
            return -1; // the end
        std::memcpy(data, bytes_.constData() + position_, size_t(n));
        position_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 position_ = 0;
};

// Marks a reply aborted for its size.
constexpr const char* kTooLarge = "lumaretTooLarge";

// Whether the reply holds, or announces, more than the program reads of an answer.
bool tooLarge(const QNetworkReply& reply)
{
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return reply.bytesAvailable() > kMaxAnswerBytes || (length.isValid() && length.toLongLong() > kMaxAnswerBytes);
}

} // namespace

QNetworkReply* send(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& method,
                    const QByteArray& body)
{
    // Streamed as it is read, with its length known up front: Qt keeps no copy it could rewind.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, qint64(body.size()));
    auto* stream = new OnceBody(body);
    QNetworkReply* reply = network.sendCustomRequest(request, method, stream);
    stream->setParent(reply);
    // Checked as the header and each piece of the body arrive, so the rest is never read. (Not
    // on downloadProgress: a receiver of that slows every answer down several times.)
    const auto check = [reply] {
        if (!reply->isFinished() && tooLarge(*reply)) {
            reply->setProperty(kTooLarge, true);
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
    return reply;
}

QString failure(const QNetworkReply& reply)
{
    switch (reply.error()) {
    case QNetworkReply::NoError:
        return {};
    case QNetworkReply::ContentReSendError:
        // Qt wanted to send the request a second time.
        return QStringLiteral("The server closed the connection before answering.");
    default:
        return reply.errorString();
    }
}

namespace {

// Resumes the waiting coroutine on the first `finished` only. Qt emits it a second time for a
// reply aborted before it was started (the start, already queued, still runs and sends the
// request), and resuming the coroutine again then runs a frame that is already gone.
class Finished {
public:
    explicit Finished(QNetworkReply* reply) : reply_(reply) { }
    bool await_ready() const noexcept { return !reply_ || reply_->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        QObject::connect(reply_, &QNetworkReply::finished, reply_, [waiting] { waiting.resume(); },
                         Qt::SingleShotConnection);
    }
    void await_resume() const noexcept { }

private:
    QPointer<QNetworkReply> reply_;
};

} // namespace

QCoro::Task<End> finish(QNetworkReply* reply, double timeoutSeconds)
{
    QPointer<QNetworkReply> guarded = reply;
    auto timedOut = std::make_shared<bool>(false);

    // Cancelled on the scheduler it runs on, and only while that one still holds it: a scheduler
    // installed meanwhile may have handed out the same id to another timer.
    Scheduler& scheduler = Scheduler::shared();
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> timerHeld = held;
    const TimerId timer = scheduler.after(timeoutSeconds, [guarded, timedOut, held = std::move(held)] {
        if (!guarded || guarded->isFinished())
            return;
        // Aborted from the event loop, after Qt's own queued start of the request: an abort
        // before that start would not stop it, and the request would still go out.
        QMetaObject::invokeMethod(
            guarded.data(),
            [guarded, timedOut] {
                if (guarded && !guarded->isFinished()) {
                    *timedOut = true;
                    guarded->abort();
                }
            },
            Qt::QueuedConnection);
    });
    co_await Finished(reply);
    if (!timerHeld.expired())
        scheduler.cancel(timer);
    if (guarded && guarded->property(kTooLarge).toBool())
        co_return End::tooLarge;
    co_return *timedOut ? End::timedOut : End::finished;
}

QCoro::Task<Answer> exchange(QNetworkAccessManager& network, QNetworkRequest request, QByteArray method,
                             QByteArray body, double timeoutSeconds)
{
    request.setTransferTimeout(0); // the time-out runs on the Scheduler
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        send(network, std::move(request), method, body), [](QNetworkReply* r) { r->deleteLater(); });

    Answer answer;
    const End end = co_await finish(reply.get(), timeoutSeconds);
    answer.timedOut = end == End::timedOut;
    if (answer.timedOut)
        co_return answer;
    if (end == End::tooLarge) {
        answer.unexpected = QStringLiteral("an answer larger than %1 MiB").arg(kMaxAnswerBytes / (1024 * 1024));
        co_return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        answer.failure = failure(*reply);
        if (answer.failure.isEmpty())
            answer.unexpected = QStringLiteral("not HTTP");
        co_return answer;
    }
    answer.status = status.toInt();
    answer.body = reply->readAll();
    co_return answer;
}

} // namespace lumaret::HttpOnce
