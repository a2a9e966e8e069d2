#pragma once

#include <QUrl>

namespace lumaret {

// Google's addresses the calendar connection talks to. Always Google's published ones in the
// program; tests point them at a stand-in. Never a setting.
struct GoogleEndpoints {
    QUrl authorization = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    QUrl token = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
    QUrl revocation = QUrl(QStringLiteral("https://oauth2.googleapis.com/revoke"));
    // The Calendar API host; request paths start with "/calendar/v3/".
    QUrl calendarAPI = QUrl(QStringLiteral("https://www.googleapis.com"));

    bool operator==(const GoogleEndpoints&) const = default;
};

} // namespace lumaret
