#include "foundation/BackendError.h"

namespace lumaret {

BackendError::BackendError(Kind kind, int status, QString message)
    : kind_(kind), status_(status), message_(std::move(message)), utf8_(text().toStdString())
{
}

QString BackendError::text() const
{
    switch (kind_) {
    case Kind::offline: return QStringLiteral("Can't reach Veltrana (") + message_ + QStringLiteral(").");
    case Kind::http: return QStringLiteral("Veltrana answered %1: ").arg(status_) + message_;
    case Kind::badResponse: return QStringLiteral("Unexpected answer from Veltrana: ") + message_;
    case Kind::signInRequired: return QStringLiteral("Sign in to Veltrana to start a call.");
    case Kind::notFound: return QStringLiteral("Veltrana doesn't know this call.");
    case Kind::deleted: return QStringLiteral("This call was deleted in Veltrana.");
    }
    return {};
}

} // namespace lumaret
