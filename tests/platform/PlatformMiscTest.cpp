#include "platform/BundleInfo.h"
#include "platform/Paths.h"
#include "platform/SecureRandom.h"
#include "platform/UrlOpener.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumaret;

namespace {
class RecordingOpener final : public UrlOpener {
public:
    QList<QUrl> opened;

protected:
    bool openChecked(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};
} // namespace

TEST(UrlOpener, OpensOnlyHttpsOrLoopbackHttp)
{
    RecordingOpener o;
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://veltrana.com/norvane", true},
        {"http://127.0.0.1:8765/x", true},
        {"http://127.4.5.6/", true},
        {"http://localhost:9/", true},
        {"http://[::1]:80/", true},
        {"http://veltrana.com/", false},
        {"http://10.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://127.0.0.1/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(o.open(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
    EXPECT_EQ(o.opened.size(), 5);
    EXPECT_TRUE(lumaret::testing::systemLog().contains("refused to open"));
}

TEST(Paths, CreatesItsFoldersBelowXdgDirs)
{
    QTemporaryDir dir;
    qputenv("XDG_STATE_HOME", dir.path().toUtf8() + "/state");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8() + "/config");
    XdgPaths p;
    EXPECT_EQ(p.logFile(), dir.path() + "/state/lumaret/Lumaret.log");
    EXPECT_EQ(p.defaultsFile(), dir.path() + "/config/lumaret/defaults.json");
    EXPECT_TRUE(p.ensureCreated());
    EXPECT_TRUE(QDir(dir.path() + "/state/lumaret").exists());
    qunsetenv("XDG_STATE_HOME");
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(BundleInfo, ProgramIdentityOnlyWhenInstalled)
{
    EXPECT_EQ(BundleInfo::program().identifier, "com.veltrana.lumaret");
    EXPECT_NE(BundleInfo::current().identifier, "com.veltrana.lumaret");
    EXPECT_FALSE(BundleInfo::current().shortVersion.isEmpty());
}

TEST(SecureRandom, BytesAndDigest)
{
    EXPECT_EQ(secureRandomBytes(32).size(), 32);
    EXPECT_NE(secureRandomBytes(16), secureRandomBytes(16));
    EXPECT_EQ(sha256("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
