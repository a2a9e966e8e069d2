#pragma once

#include <QString>

namespace lumaret {

// What the program knows about itself: the stand-in for the bundle's information list.
struct BundleInfo {
    QString identifier;     // "com.veltrana.lumaret" for the real program; empty or other in tests
    QString shortVersion;   // "CFBundleShortVersionString"
    QString buildNumber;    // "CFBundleVersion"
    QString googleClientId; // "GoogleClientID"
    QString analyticsHost;  // product analytics address
    QString analyticsKey;   // product analytics project key; empty means send nothing

    // The values this build was configured with, identifier included.
    static BundleInfo program();
    // The installed values. Until the entry point installs program(), the identifier is empty,
    // so libraries and tests never act as the real program (the log file, for one).
    static const BundleInfo& current();
    static void setCurrent(const BundleInfo& info);
};

} // namespace lumaret
