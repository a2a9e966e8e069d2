#pragma once

#include "platform/BundleInfo.h"
#include "platform/Defaults.h"
#include "platform/SystemLog.h"
#include "support/FakeTime.h"

#include <QFile>
#include <QString>

#include <functional>
#include <optional>
#include <sys/stat.h>

namespace lumaret::testing {

// The permission bits of a file; -1 when it does not exist.
inline int fileMode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The system log every test program installs (see TestMain).
inline RecordingSystemLog& systemLog()
{
    return static_cast<RecordingSystemLog&>(SystemLog::shared());
}

// Empties the shared in-memory user defaults.
inline void resetDefaults()
{
    Defaults::shared().removeAll();
}

// The bundle info a test runs with: set() changes the current one, restore() (or the end of the
// fixture) puts back what was there before the first change.
class BundleInfoOverride {
public:
    BundleInfoOverride() = default;
    BundleInfoOverride(const BundleInfoOverride&) = delete;
    BundleInfoOverride& operator=(const BundleInfoOverride&) = delete;
    ~BundleInfoOverride() { restore(); }

    void set(const std::function<void(BundleInfo&)>& change)
    {
        if (!saved_)
            saved_ = BundleInfo::current();
        BundleInfo info = BundleInfo::current();
        change(info);
        BundleInfo::setCurrent(info);
    }
    void restore()
    {
        if (saved_)
            BundleInfo::setCurrent(*saved_);
        saved_.reset();
    }

private:
    std::optional<BundleInfo> saved_;
};

} // namespace lumaret::testing
