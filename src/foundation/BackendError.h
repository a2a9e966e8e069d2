#pragma once

#include <QString>

#include <exception>
#include <string>

namespace lumaret {

// The failure of a backend or coach-service request; text() is what callers show.
class BackendError : public std::exception {
public:
    enum class Kind { offline, http, badResponse, signInRequired, notFound, deleted };

    static BackendError offline(const QString& message) { return BackendError(Kind::offline, 0, message); }
    static BackendError http(int status, const QString& message) { return BackendError(Kind::http, status, message); }
    static BackendError badResponse(const QString& message) { return BackendError(Kind::badResponse, 0, message); }
    static BackendError signInRequired() { return BackendError(Kind::signInRequired, 0, {}); }
    static BackendError notFound() { return BackendError(Kind::notFound, 0, {}); }
    static BackendError deleted() { return BackendError(Kind::deleted, 0, {}); }

    Kind kind() const { return kind_; }
    // The HTTP status of an `http` failure; 0 for the other kinds.
    int status() const { return status_; }
    const QString& message() const { return message_; }
    QString text() const;
    const char* what() const noexcept override { return utf8_.c_str(); }
    bool operator==(const BackendError& o) const
    {
        return kind_ == o.kind_ && status_ == o.status_ && message_ == o.message_;
    }

private:
    BackendError(Kind kind, int status, QString message);
    Kind kind_;
    int status_;
    QString message_;
    std::string utf8_;
};

// The text of any failure a request may end with (a backend or sign-in error's own text, else
// the exception's message; `otherwise` for anything else).
QString failureText(std::exception_ptr error, const QString& otherwise = QStringLiteral("unknown error"));

} // namespace lumaret
