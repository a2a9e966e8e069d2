#pragma once

// Identifiers of the meeting apps and browsers the audio tests play.

#include <QString>

namespace lumaret::testing::apps {

inline const QString zoom = QStringLiteral("us.zoom.xos");
inline const QString chrome = QStringLiteral("com.google.Chrome");
inline const QString safari = QStringLiteral("com.apple.Safari");
inline const QString teams2 = QStringLiteral("com.microsoft.teams2");
inline const QString teams = QStringLiteral("com.microsoft.teams");
inline const QString slack = QStringLiteral("com.tinyspeck.slackmacgap");
inline const QString firefox = QStringLiteral("org.mozilla.firefox");

} // namespace lumaret::testing::apps
