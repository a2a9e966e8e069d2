/*
 * Static forwarders pass a test's base address, method, path and body to the client's layers
 * unchanged, so a test can stop at raw bytes, at no result or at a decoded value. GoogleTest finds
 * the PrintTo overloads by argument-dependent lookup, so they must stay in the namespace of the
 * types they print.
 */
#pragma once

// The backend client's private request layers, reached by its tests.
#include "foundation/AuthError.h"
#include "foundation/NorvaneClient.h"

#include <ostream>

namespace lumaret {

struct NorvaneClientLayers {
    using Body = NorvaneClient::Body;
    // An empty Body, the default, means a request without a body and without a Content-Type
    // header.
    static QCoro::Task<QByteArray> exchange(QUrl b, QByteArray m, QString p, Body body = {})
    {
        return NorvaneClient::exchange(b, m, p, body);
    }
    static QCoro::Task<> noContent(QUrl b, QByteArray m, QString p, Body body = {})
    {
        return NorvaneClient::noContent(b, m, p, body);
    }
    template <class T>
    static QCoro::Task<T> send(QUrl b, QByteArray m, QString p, Body body = {})
    {
        return NorvaneClient::send<T>(b, m, p, body);
    }
    template <class R>
    static Body bodyOf(R r) { return NorvaneClient::bodyOf(std::move(r)); }
    static std::optional<QString> encodedCursor(const QString& cursor) { return NorvaneClient::encodedCursor(cursor); }
};

// Readable failures in test output.
inline void PrintTo(const BackendError& error, std::ostream* os) { *os << "BackendError(" << error.what() << ")"; }
inline void PrintTo(const AuthError& error, std::ostream* os) { *os << "AuthError(" << error.what() << ")"; }
inline void PrintTo(const NorvaneClient::Refresh& r, std::ostream* os)
{
    *os << "Refresh(" << int(r.kind) << ", " << r.seconds << ")";
}

} // namespace lumaret
