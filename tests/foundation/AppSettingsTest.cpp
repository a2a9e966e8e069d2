/*
 * Checks how the settings accessors turn stored values into URLs, flags and optional strings, and
 * what they return when a value is missing or unusable. The fixture empties the shared defaults
 * store first, so a test writes raw values under string keys and reads them back through the
 * accessors, or writes through a setter and looks at the raw key.
 */
#include "foundation/AppSettings.h"
#include "platform/Defaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumaret;

class AppSettingsTest : public ::testing::Test {
protected:
    // The store outlives a single test, so without this reset a value set by one test would be
    // read by the next.
    void SetUp() override { lumaret::testing::resetDefaults(); }
    Defaults& d = Defaults::shared();
};

TEST_F(AppSettingsTest, DefaultsWhenNothingStored)
{
    EXPECT_EQ(AppSettings::backendBaseURL(), QUrl("https://api.veltrana.com"));
    EXPECT_EQ(AppSettings::norvaneServiceURL(), QUrl("https://norvane.veltrana.com"));
    EXPECT_EQ(AppSettings::serverBaseURL(), QUrl("http://127.0.0.1:8765"));
    EXPECT_TRUE(AppSettings::speakerNames());
    EXPECT_EQ(AppSettings::standingObjective(), std::nullopt);
    EXPECT_EQ(AppSettings::callLanguage(), QStringLiteral("en"));
    EXPECT_EQ(AppSettings::downloadPageURL().path(), "/norvane");
}

TEST_F(AppSettingsTest, UrlReadFallsBackWithoutTrimming)
{
    // A null string counts as no address: the default comes back, not an empty QUrl.
    d.set("backendBaseURL", QString());
    EXPECT_EQ(AppSettings::backendBaseURL(), QUrl("https://api.veltrana.com"));
    // The unclosed bracket makes the host invalid, so the text cannot become a URL and the default
    // is used.
    d.set("backendBaseURL", QStringLiteral("http://[bad"));
    EXPECT_EQ(AppSettings::backendBaseURL(), QUrl("https://api.veltrana.com"));
    d.set("backendBaseURL", QStringLiteral("https://staging.example.com/"));
    EXPECT_EQ(AppSettings::backendBaseURL().toString(), "https://staging.example.com/");
    d.set("backendBaseURL", true); // not text: reads as absent
    EXPECT_EQ(AppSettings::backendBaseURL(), QUrl("https://api.veltrana.com"));
}

TEST_F(AppSettingsTest, StoringTheDefaultRemovesTheKey)
{
    AppSettings::set(QUrl("https://api.example.com"), AppSettings::kDefaultBackendURL, "backendBaseURL");
    EXPECT_EQ(d.string("backendBaseURL"), QStringLiteral("https://api.example.com"));
    AppSettings::set(QUrl("https://api.veltrana.com"), AppSettings::kDefaultBackendURL, "backendBaseURL");
    EXPECT_FALSE(d.contains("backendBaseURL"));
    // The trailing slash makes this QUrl unequal to the default, so it is stored as a choice of
    // its own instead of removing the key.
    AppSettings::set(QUrl("https://api.veltrana.com/"), AppSettings::kDefaultBackendURL, "backendBaseURL");
    EXPECT_EQ(d.string("backendBaseURL"), QStringLiteral("https://api.veltrana.com/"));
}

TEST_F(AppSettingsTest, StreamAddress)
{
    // Pairs of a stored service address and the stream address derived from it. One trailing slash
    // of the path is dropped before the stream path is added, so "/base/" and "/base" give the
    // same result, while "//" keeps one slash and ends as "//v2/stream". User, port, query and
    // fragment are carried over.
    const std::pair<const char*, const char*> cases[] = {
        {"https://norvane.example.com", "wss://norvane.example.com/v2/stream"},
        {"http://127.0.0.1:8000", "ws://127.0.0.1:8000/v2/stream"},
        {"HTTP://h.example", "wss://h.example/v2/stream"}, // only exactly "http" becomes ws
        {"ftp://h.example", "wss://h.example/v2/stream"},
        {"https://h.example/base/", "wss://h.example/base/v2/stream"},
        {"https://h.example/base", "wss://h.example/base/v2/stream"},
        {"https://h.example//", "wss://h.example//v2/stream"},
        {"https://u@h.example:9443/p?x=1#f", "wss://u@h.example:9443/p/v2/stream?x=1#f"},
    };
    for (const auto& [setting, stream] : cases) {
        d.set("norvaneServiceURL", QString::fromLatin1(setting));
        auto url = AppSettings::serviceStreamURL();
        ASSERT_TRUE(url.has_value()) << setting;
        EXPECT_EQ(url->toString(), QString::fromLatin1(stream)) << setting;
    }
}

TEST_F(AppSettingsTest, Switches)
{
    d.set("callLanguage", QStringLiteral("detect"));
    EXPECT_EQ(AppSettings::callLanguage(), std::nullopt);
    // The match is case sensitive: "EN" is not "en", so it gives no fixed language, just like
    // "detect".
    d.set("callLanguage", QStringLiteral("EN"));
    EXPECT_EQ(AppSettings::callLanguage(), std::nullopt);
    d.set("callLanguage", QStringLiteral("en"));
    EXPECT_EQ(AppSettings::callLanguage(), QStringLiteral("en"));

    // Text is not a boolean, so it reads as absent and the default of true stands.
    d.set("speakerNames", QStringLiteral("no"));
    EXPECT_TRUE(AppSettings::speakerNames());
    d.set("speakerNames", false);
    EXPECT_FALSE(AppSettings::speakerNames());

    AppSettings::setStandingObjective(QStringLiteral("Learn why teams churn"));
    EXPECT_EQ(AppSettings::standingObjective(), QStringLiteral("Learn why teams churn"));
    AppSettings::setStandingObjective(QString());
    EXPECT_FALSE(d.contains("standingObjective"));
    // Written past the setter, an empty value still reads as no objective.
    d.set("standingObjective", QString());
    EXPECT_EQ(AppSettings::standingObjective(), std::nullopt);
}
