#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace lumaret {

// A failure the Google connection or reader detects itself (network and decoding failures pass
// through as they are). Its user-facing text is the message; a cancelled sign-in shows none.
class GoogleError : public std::exception {
public:
    static GoogleError cancelledByUser() { return GoogleError(std::nullopt, true); }
    static GoogleError withMessage(const QString& message) { return GoogleError(message, false); }

    const std::optional<QString>& message() const { return message_; }
    bool cancelled() const { return cancelled_; }
    const char* what() const noexcept override { return what_.c_str(); }

    // The text that makes the reader drop the connection.
    static inline const QString kSignedOut = QStringLiteral("signed out");
    bool signedOut() const { return message_ == kSignedOut; }

private:
    GoogleError(std::optional<QString> message, bool cancelled)
        : message_(std::move(message))
        , cancelled_(cancelled)
        , what_(message_.value_or(QString()).toStdString())
    {
    }

    std::optional<QString> message_;
    bool cancelled_ = false;
    std::string what_;
};

} // namespace lumaret
