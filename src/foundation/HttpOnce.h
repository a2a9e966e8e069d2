#pragma once

// The one way the program sends an HTTP request: the backend client, the sign-in requests and
// the analytics batches all go through here.
//
// Qt's HTTP/1.1 stack sends a request again by itself when the server closes the connection
// after reading it and before answering (and has no switch to turn that off), so a POST could
// reach the server twice. Here the body is handed over as a stream that cannot be rewound, even
// when it is empty: such a second send then fails (ContentReSendError) before anything goes out,
// and the request ends as a transport failure. Every request reaches the server at most once.
//
// No answer body is held beyond kMaxAnswerBytes: a larger answer (or one that announces a larger
// length) is aborted as soon as it passes the limit, so it never fills the memory, and counts as
// an answer the program does not read.

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace lumaret::HttpOnce {

// Starts the request; the caller owns the reply. The reply aborts itself once its answer passes
// kMaxAnswerBytes.
QNetworkReply* send(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& method,
                    const QByteArray& body);

// Why a finished reply brought no HTTP answer, in words; empty when it did not fail.
QString failure(const QNetworkReply& reply);

// Far above the largest answer any of the program's peers gives.
inline constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

struct Answer {
    std::optional<int> status; // absent when no HTTP answer came, or one that is not read
    QByteArray body;
    bool timedOut = false;
    QString failure; // when there is no status: the transport failure, or empty for an answer that is not read
    QString unexpected; // when there is neither status nor failure: why the answer is not read
};

enum class End {
    finished,
    timedOut, // the time-out aborted it
    tooLarge, // aborted once its body passed kMaxAnswerBytes
};

// Waits until the reply has finished, aborting it after `timeoutSeconds` on the Scheduler or as
// soon as its body passes kMaxAnswerBytes. Every caller waits for a reply through here: the
// caller is resumed exactly once, and an aborted request never reaches the server afterwards.
QCoro::Task<End> finish(QNetworkReply* reply, double timeoutSeconds);

// Sends the request once and waits for its answer, aborting it after `timeoutSeconds` on the
// Scheduler (so tests drive the time-out with fake time; Qt's own transfer time-out is off).
QCoro::Task<Answer> exchange(QNetworkAccessManager& network, QNetworkRequest request, QByteArray method,
                             QByteArray body, double timeoutSeconds);

} // namespace lumaret::HttpOnce
