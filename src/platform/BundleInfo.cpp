/*
 * Keeps one process-wide set of build values, with a mutex guarding its first construction and its
 * replacement.
 */
#include "platform/BundleInfo.h"

#include "BuildConfig.h"

#include <mutex>

namespace lumaret {

namespace {
std::mutex& infoMutex()
{
    static std::mutex m;
    return m;
}
BundleInfo& installed()
{
    // Built on first use from program() with just the identifier cleared, so the version, client
    // and analytics fields hold their configured values even before setCurrent() is called.
    static BundleInfo info = [] {
        BundleInfo i = BundleInfo::program();
        i.identifier.clear();
        return i;
    }();
    return info;
}
} // namespace

BundleInfo BundleInfo::program()
{
    return BundleInfo{
        QStringLiteral(LUMARET_BUNDLE_IDENTIFIER), QStringLiteral(LUMARET_SHORT_VERSION),
        QStringLiteral(LUMARET_BUILD_NUMBER), QStringLiteral(LUMARET_GOOGLE_CLIENT_ID),
        QStringLiteral(LUMARET_ANALYTICS_HOST), QStringLiteral(LUMARET_ANALYTICS_KEY),
    };
}

const BundleInfo& BundleInfo::current()
{
    std::lock_guard lock(infoMutex());
    return installed();
}

void BundleInfo::setCurrent(const BundleInfo& info)
{
    std::lock_guard lock(infoMutex());
    installed() = info;
}

} // namespace lumaret
