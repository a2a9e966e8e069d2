#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace lumaret {

// Typed, read-through access to the settings kept in the user defaults. Nothing is cached: every
// read goes to the store, so a dialog's change takes effect at the next read.
namespace AppSettings {

inline const QString kBackendBaseURLKey = QStringLiteral("backendBaseURL");
inline const QString kNorvaneServiceURLKey = QStringLiteral("norvaneServiceURL");
inline const QString kServerBaseURLKey = QStringLiteral("serverBaseURL");
inline const QString kSpeakerNamesKey = QStringLiteral("speakerNames");
inline const QString kStandingObjectiveKey = QStringLiteral("standingObjective");
inline const QString kCallLanguageKey = QStringLiteral("callLanguage");
// Flags several parts of the program read; each part names them by a reference to these.
inline const QString kOnboardingDoneKey = QStringLiteral("onboardingDone");
inline const QString kLocalDevelopmentKey = QStringLiteral("localDevelopment");
inline const QString kCallOffersOffKey = QStringLiteral("callOffersOff");
inline const QString kCoachAllCallsKey = QStringLiteral("coachAllCalls");
inline const QString kSpeakerNamesDeclinedKey = QStringLiteral("speakerNamesDeclined");

inline const QString kDefaultBackendURL = QStringLiteral("https://api.veltrana.com");
inline const QString kDefaultNorvaneServiceURL = QStringLiteral("https://norvane.veltrana.com");
inline const QString kDefaultServerURL = QStringLiteral("http://127.0.0.1:8765");

// The stored URL, or the default when the value is absent, empty or not a URL.
QUrl url(const QString& key, const QString& defaultText);
// Removes the key when the URL's absolute text equals the default exactly; else stores the text.
void set(const QUrl& url, const QString& defaultText, const QString& key);

QUrl backendBaseURL();
QUrl norvaneServiceURL();
QUrl serverBaseURL();

// The live stream's address on the coach service; absent when none can be formed.
std::optional<QUrl> serviceStreamURL();
QUrl downloadPageURL();
QString appVersion();

bool speakerNames();
std::optional<QString> standingObjective();
void setStandingObjective(const std::optional<QString>& objective);
// "en", or absent for automatic language detection.
std::optional<QString> callLanguage();

} // namespace AppSettings

} // namespace lumaret
