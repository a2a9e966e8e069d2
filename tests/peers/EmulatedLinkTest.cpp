#include "peers/EmulatedLink.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace lumaret::testing;

// The link rewrites the routes of the namespace it is made in, so it refuses one it cannot tell
// apart from the machine's own: the same one, or where either of the two cannot be read (a
// container may refuse the read of the machine's), unless it is the one the test program made.
TEST(EmulatedLinkGuard, RefusesANamespaceItCannotTellFromTheMachines)
{
    struct stat own{};
    ASSERT_EQ(::stat("/proc/self/ns/net", &own), 0);
    const QString ownMade = QStringLiteral("%1:%2").arg(own.st_dev).arg(own.st_ino);
    struct Case {
        const char* own;
        const char* machine;
        QString made;
        bool refused;
    };
    const Case cases[] = {
        {"/proc/self/ns/net", "/proc/self/ns/net", {}, true},
        {"/proc/self/ns/net", "/nonexistent/ns/net", {}, true},
        {"/nonexistent/ns/net", "/proc/self/ns/net", {}, true},
        {"/nonexistent/a", "/nonexistent/b", {}, true},
        {"/proc/self/ns/net", "/nonexistent/ns/net", QStringLiteral("1:2"), true}, // made another
        {"/proc/self/ns/net", "/proc/self/ns/uts", {}, false}, // two different namespaces
        {"/proc/self/ns/net", "/nonexistent/ns/net", ownMade, false}, // the one it made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " beside " + c.machine + ", made " + c.made.toStdString());
        const std::optional<QString> why = EmulatedLink::notPrivate(c.own, c.machine, c.made);
        EXPECT_EQ(why.has_value(), c.refused) << (why ? why->toStdString() : "");
    }
}
