// The main window's page as JSON: what is written, and what reads back or fails.

#include "shell/MainWindowPage.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// The table runs both ways: each row's page must give exactly its text, and that text must read
// back equal. Pages with no key write an empty object, and those with one put it under "_0".
TEST(MainWindowPageJson, EveryPageWritesItsCaseAndReadsBackEqual)
{
    struct Case {
        MainWindowPage page;
        QByteArray json;
    };
    const Case cases[] = {
        {MainWindowPage::home(), R"({"home":{}})"},
        {MainWindowPage::settings(), R"({"settings":{}})"},
        {MainWindowPage::practice(), R"({"practice":{}})"},
        {MainWindowPage::meeting(QStringLiteral("KEY")), R"({"meeting":{"_0":"KEY"}})"},
        {MainWindowPage::call(QStringLiteral("ID")), R"({"call":{"_0":"ID"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(c.page.toJsonText(), c.json);
        EXPECT_EQ(MainWindowPage::read(c.json), c.page);
    }

    // Keys built from calendar ids and times carry "|" and "/".
    for (const MainWindowPage& page : {MainWindowPage::meeting(QStringLiteral("cal/ev|2026-12-14T10:00")),
                                       MainWindowPage::call(QStringLiteral("a/b|c"))}) {
        // Just the round trip is checked here, so the way "/" is written in the text is left open
        // while the key must come back unchanged.
        EXPECT_EQ(MainWindowPage::read(page.toJsonText()), page);
    }
}

TEST(MainWindowPageJson, ReadingAcceptsOneKnownCaseAndIgnoresTheRest)
{
    struct Case {
        QByteArray json;
        std::optional<MainWindowPage> page;
    };
    // The first three rows show extra members being passed over, both beside the case and inside
    // it. The others give no page: the case name is matched with its capitals, its value has to be
    // an object, "_0" has to be present and a string, and the outermost value has to be an object
    // too.
    const Case cases[] = {
        {R"({"home":{},"extra":1})", MainWindowPage::home()},
        {R"({"practice":{"ignored":true}})", MainWindowPage::practice()},
        {R"({"call":{"_0":"c","y":2}})", MainWindowPage::call(QStringLiteral("c"))},
        {R"({"Home":{}})", std::nullopt},
        {R"({"meeting":{}})", std::nullopt},
        {R"({"meeting":"k"})", std::nullopt},
        {R"({"meeting":{"_0":3}})", std::nullopt},
        {R"({"home":[]})", std::nullopt},
        {R"(["home"])", std::nullopt},
        {R"("home")", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(MainWindowPage::read(c.json), c.page);
    }
}

TEST(MainWindowPageJson, NotExactlyOneCaseFailsWithItsOwnText)
{
    // Known cases are what is counted, not keys: {"x":{}} has one key but no case, and the last
    // text has two cases. fromJson is called directly because read answers with an empty optional,
    // which would hide the reason.
    for (const char* text : {R"({"x":{}})", "{}", R"({"home":{},"call":{"_0":"c"}})"}) {
        SCOPED_TRACE(text);
        try {
            MainWindowPage::fromJson(json::parse(text));
            // Without this line a call that throws nothing would let the test pass.
            ADD_FAILURE() << "read a page";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.description(), QStringLiteral("Invalid number of keys found, expected one."));
        }
    }
}

TEST(MainWindowPage, EqualityAndAnalyticsNames)
{
    EXPECT_EQ(MainWindowPage::meeting(QStringLiteral("a")), MainWindowPage::meeting(QStringLiteral("a")));
    EXPECT_NE(MainWindowPage::meeting(QStringLiteral("a")), MainWindowPage::meeting(QStringLiteral("b")));
    // The same key under two cases must differ, so comparing the keys alone is not enough.
    EXPECT_NE(MainWindowPage::meeting(QStringLiteral("a")), MainWindowPage::call(QStringLiteral("a")));
    EXPECT_EQ(MainWindowPage::practice().analyticsName(), QStringLiteral("tutorial"));
    EXPECT_EQ(MainWindowPage::call(QStringLiteral("c")).analyticsName(), QStringLiteral("call"));
}

} // namespace
} // namespace lumaret
