#pragma once

#include <QString>

namespace lumaret {

// The running operating system, as product analytics describe it.
struct OsInfo {
    QString name;    // "Linux"
    QString version; // major, minor and patch numbers joined by ".", e.g. "6.1.0"

    static OsInfo current();
    // The leading major.minor.patch numbers of a release text such as "6.1.0-18-amd64"; missing
    // numbers read as 0, and a text without a leading number gives "0.0.0".
    static QString versionFromRelease(const QString& release);
};

} // namespace lumaret
