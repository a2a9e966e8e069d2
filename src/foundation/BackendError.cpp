/*
 * Turns backend failures into the English sentences shown to the user, and reduces a caught
 * exception of unknown type to one such text.
 */
#include "foundation/BackendError.h"

#include "foundation/AuthError.h"

namespace lumaret {

// text() reads the other three members, so utf8_ must stay declared after them.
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

QString failureText(std::exception_ptr error, const QString& otherwise)
{
    try {
        // The pointer must hold an exception. Handlers are tried in order, so std::exception comes
        // after BackendError, which derives from it.
        std::rethrow_exception(error);
    } catch (const BackendError& e) {
        return e.text();
    } catch (const AuthError& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return otherwise;
    }
}

} // namespace lumaret
