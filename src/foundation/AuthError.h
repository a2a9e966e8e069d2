/*
 * Describes a failed sign-in step by its kind and an optional message, and builds the matching
 * text once, on construction. The factories are the way to make one, since the constructor is
 * private.
 */
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace lumaret {

// The failure of every sign-in step; text() is what the user sees where a caller shows it.
class AuthError : public std::exception {
public:
    // The kind steers the session as well as the text: AuthSession signs out locally when a
    // refresh is denied, and doesn't log a sign-in that was cancelled.
    enum class Kind { denied, offline, server, signInRequired, cancelled, timedOut };

    static AuthError denied(const QString& message) { return AuthError(Kind::denied, message); }
    static AuthError offline(const QString& message) { return AuthError(Kind::offline, message); }
    static AuthError server(const QString& message) { return AuthError(Kind::server, message); }
    static AuthError signInRequired() { return AuthError(Kind::signInRequired, {}); }
    static AuthError cancelled() { return AuthError(Kind::cancelled, {}); }
    static AuthError timedOut() { return AuthError(Kind::timedOut, {}); }

    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }
    QString text() const
    {
        switch (kind_) {
        case Kind::denied: return QStringLiteral("Veltrana didn't sign you in (%1).").arg(message_);
        case Kind::offline: return QStringLiteral("Can't reach Veltrana (%1).").arg(message_);
        case Kind::server: return QStringLiteral("Veltrana sign-in failed: ") + message_;
        case Kind::signInRequired: return QStringLiteral("Sign in to Veltrana first.");
        case Kind::cancelled: return QStringLiteral("Sign-in was cancelled.");
        case Kind::timedOut: return QStringLiteral("Sign-in timed out. Try again.");
        }
        // Reached only by a value outside the enumeration, as each named kind returns above.
        return {};
    }
    // The pointer stays valid as long as this object does, because the bytes are held in a member.
    const char* what() const noexcept override { return utf8_.c_str(); }
    bool operator==(const AuthError& o) const { return kind_ == o.kind_ && message_ == o.message_; }

private:
    // text() reads kind_ and message_, so utf8_ must stay declared after them: members are
    // initialised in the order of declaration.
    AuthError(Kind kind, QString message)
        : kind_(kind), message_(std::move(message)), utf8_(text().toStdString()) { }
    Kind kind_;
    QString message_;
    std::string utf8_;
};

} // namespace lumaret
