#include "foundation/HttpOnce.h"

#include "platform/Scheduler.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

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

QCoro::Task<Answer> exchange(QNetworkAccessManager& network, QNetworkRequest request, QByteArray method,
                             QByteArray body, double timeoutSeconds)
{
    request.setTransferTimeout(0); // the time-out below runs on the Scheduler
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        send(network, std::move(request), method, body), [](QNetworkReply* r) { r->deleteLater(); });
    QPointer<QNetworkReply> guarded = reply.get();
    auto timedOut = std::make_shared<bool>(false);
    // Cancelled on the scheduler it runs on, and only while that one still holds it: a scheduler
    // installed meanwhile may have handed out the same id to another timer.
    Scheduler& scheduler = Scheduler::shared();
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> timerHeld = held;
    const TimerId timer = scheduler.after(timeoutSeconds, [guarded, timedOut, held = std::move(held)] {
        if (guarded && !guarded->isFinished()) {
            *timedOut = true;
            guarded->abort();
        }
    });
    co_await reply.get();
    if (!timerHeld.expired())
        scheduler.cancel(timer);

    Answer answer;
    answer.timedOut = *timedOut;
    if (answer.timedOut)
        co_return answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        answer.failure = failure(*reply);
        co_return answer;
    }
    answer.status = status.toInt();
    answer.body = reply->readAll();
    co_return answer;
}

} // namespace lumaret::HttpOnce
