#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace lumaret::testing {

// A folder whose file system can be made full and freed again, to see what writes do there.
// Where the test may mount (as root), the folder is a small tmpfs of its own, filled by a file
// that takes all its room: writes fail as on any full disk (ENOSPC), late, at the flush. Elsewhere
// the process's file size limit is set to nothing while it is "full": writes fail the same way
// (EFBIG, its signal ignored), at the same place in Qt's file layer.
class FullDisk {
public:
    enum class Way { tmpfs, sizeLimit };

    // `folder` is made when missing; with `tmpfs`, mounted() says whether the mount worked.
    FullDisk(QString folder, Way way) : folder_(std::move(folder)), way_(way)
    {
        QDir().mkpath(folder_);
        if (way_ == Way::tmpfs)
            mounted_ = ::geteuid() == 0
                    && ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~FullDisk()
    {
        free();
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Whether the folder is ready: the mount worked, or no mount was asked for.
    bool ready() const { return way_ == Way::sizeLimit || mounted_; }
    // The same, saying on the test's output when the case `name` cannot be tried here.
    bool readyFor(const char* name) const
    {
        if (!ready())
            std::fprintf(stderr, "%s: no tmpfs could be mounted here (not root?); not tried\n", name);
        return ready();
    }
    QString folder() const { return folder_; }

    void fill()
    {
        if (way_ == Way::tmpfs) {
            const int fd = ::open(QFile::encodeName(folder_ + QStringLiteral("/.filler")).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            char block[4096];
            std::memset(block, 'x', sizeof block);
            while (fd >= 0 && ::write(fd, block, sizeof block) > 0) { }
            // The last pages a partial block may have left.
            while (fd >= 0 && ::write(fd, block, 1) > 0) { }
            if (fd >= 0)
                ::close(fd);
        } else {
            ::getrlimit(RLIMIT_FSIZE, &previous_);
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit none = previous_;
            none.rlim_cur = 0;
            ::setrlimit(RLIMIT_FSIZE, &none);
            limited_ = true;
        }
    }
    void free()
    {
        if (way_ == Way::tmpfs)
            QFile::remove(folder_ + QStringLiteral("/.filler"));
        else if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &previous_);
            limited_ = false;
        }
    }

private:
    QString folder_;
    Way way_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit previous_ {};
};

// Each way of making a disk full, with why a write there is said to have failed.
struct FullDiskCase {
    const char* name;
    FullDisk::Way way;
    QString why;
};
inline QList<FullDiskCase> fullDiskCases()
{
    return {
        {"a full file system", FullDisk::Way::tmpfs, QStringLiteral("the disk is full")},
        {"a write over the file size limit", FullDisk::Way::sizeLimit, QString::fromLocal8Bit(std::strerror(EFBIG))},
    };
}

// Empties `folder` of all it holds, links and pipes included.
inline void emptyFolder(const QString& folder)
{
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::remove(folder + QLatin1Char('/') + name);
}

} // namespace lumaret::testing
