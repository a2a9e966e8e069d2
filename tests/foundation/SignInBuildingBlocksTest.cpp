// The pieces of the sign-in: PKCE, the form body, the answers of the token endpoint and of
// discovery, the authorization address, the stored token set and the "signIns" record.
#include "foundation/AuthError.h"
#include "foundation/OAuth.h"
#include "foundation/PKCE.h"
#include "peers/BackendOAuthRoutes.h"
#include "peers/HttpPeer.h"
#include "platform/Defaults.h"
#include "support/TestEnvironment.h"

#include "SignInTestKit.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Runs f and hands back the AuthError it threw, so a test can compare kind and message in one
// step. ADD_FAILURE records a missing throw without leaving the function, so the cancelled() below
// it just gives the caller a value to go on with. Exceptions of other types pass through to gtest.
AuthError thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const AuthError& e) {
        return e;
    }
    ADD_FAILURE() << "no AuthError thrown";
    return AuthError::cancelled();
}

TEST(PKCETest, RandomValuesAreBase64UrlOfTheAskedLength)
{
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // Base64url carries 6 bits per character and no padding here: 32 bytes are 256 bits, which
    // need 43 characters, and 16 bytes are 128 bits, which need 22. A trailing "=" would break
    // both the length and the alphabet.
    for (const auto& [bytes, length] : {std::pair{32, 43}, std::pair{16, 22}}) {
        const QString a = PKCE::random(bytes);
        EXPECT_EQ(a.size(), length);
        EXPECT_TRUE(alphabet.match(a).hasMatch()) << a.toStdString();
        // Two draws of at least 128 random bits practically never match, so equal values mean the
        // generator repeats itself.
        EXPECT_NE(a, PKCE::random(bytes));
    }
}

TEST(PKCETest, ChallengeOfTheRfc7636Example)
{
    // The verifier is hashed as its ASCII text, not as the bytes it decodes to. A fixed outside
    // example catches that mix-up, which a check against our own output would miss.
    EXPECT_EQ(PKCE::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(FormEncodingTest, SortsByNameAndLeavesOnlyUnreservedCharacters)
{
    // A space becomes %20 rather than "+", and é is escaped as its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(OAuth::formEncode({{"value", QStringLiteral("a b&c=d/\u00e9")}}),
              QByteArray("value=a%20b%26c%3Dd%2F%C3%A9"));
    // The pairs go in unsorted. "token" comes out before "token_type_hint" because a prefix sorts
    // first, and an empty value still keeps its "client_secret=".
    EXPECT_EQ(OAuth::formEncode({{"token_type_hint", "refresh_token"}, {"token", "t-1._~"},
                                 {"client_secret", ""}, {"client_id", "veltrana-norvane"}}),
              QByteArray("client_id=veltrana-norvane&client_secret=&token=t-1._~&token_type_hint=refresh_token"));
    // A bare "+" would be read as a space by a form decoder, so it has to be escaped.
    EXPECT_EQ(OAuth::formEncode({{"v", "+*"}}), QByteArray("v=%2B%2A"));
}

TEST(TokenAnswerTest, StatusesMapToTheirErrors)
{
    struct Case {
        int status;
        QByteArray body;
        AuthError expected;
    };
    // Only 400 and 401 count as a denial. Its text is the description, else the error code, else
    // "HTTP" and the status when the body gives neither; an error that is present but empty stays
    // empty. Any other status than 200 is a server error, even 201 with a token or 403 with an
    // error body. A 200 still fails without access_token or with an expires_in that isn't a
    // number.
    const Case cases[] = {
        {401, R"({"error":"invalid_grant","error_description":""})", AuthError::denied("invalid_grant")},
        {400, R"({"error":"invalid_grant","error_description":"code expired"})", AuthError::denied("code expired")},
        {400, "<html>no</html>", AuthError::denied("HTTP 400")},
        {401, "", AuthError::denied("HTTP 401")},
        {400, R"({"error":""})", AuthError::denied("")},
        {201, R"({"access_token":"a"})", AuthError::server("token endpoint answered 201")},
        {500, "", AuthError::server("token endpoint answered 500")},
        {403, R"({"error":"nope"})", AuthError::server("token endpoint answered 403")},
        {200, R"({"token_type":"Bearer"})", AuthError::server("unreadable token response")},
        {200, "not json", AuthError::server("unreadable token response")},
        {200, R"({"access_token":"a","expires_in":"soon"})", AuthError::server("unreadable token response")},
    };
    for (const Case& c : cases) {
        const AuthError e = thrown([&] { OAuth::tokenAnswer({c.body, c.status}); });
        EXPECT_EQ(e, c.expected) << c.status << " " << c.body.toStdString() << " -> " << e.what();
    }
    EXPECT_EQ(AuthError::denied("").text(), QStringLiteral("Veltrana didn't sign you in ()."));

    const auto ok = OAuth::tokenAnswer({R"({"access_token":"a","token_type":"Bearer"})", 200});
    EXPECT_EQ(ok.accessToken, "a");
    // Fields missing from the answer stay unset rather than becoming 0 or an empty string, so a
    // caller can tell "not told" from a real value.
    EXPECT_FALSE(ok.expiresIn);
    EXPECT_FALSE(ok.refreshToken);
    const auto full = OAuth::tokenAnswer({R"({"access_token":"a","expires_in":59.5,"refresh_token":"r"})", 200});
    EXPECT_EQ(full.expiresIn, 59.5);
    EXPECT_EQ(full.refreshToken, "r");
}

TEST(MetadataAnswerTest, NeedsBothEndpointsAndSafeAddresses)
{
    const QUrl discovery(QStringLiteral("https://api.example.com/.well-known/oauth-authorization-server"));
    const QString key = QStringLiteral("https://api.example.com");
    // Plain http passes for the revocation endpoint here because its host is the loopback address;
    // the refused list below has http with other hosts. The unknown "extra" member is ignored.
    const auto metadata = OAuth::metadataAnswer(
        {R"({"authorization_endpoint":"https://login.example.com/authorize","token_endpoint":"https://api.example.com/token","revocation_endpoint":"http://127.0.0.1:9/revoke","extra":1})", 200},
        discovery, key);
    EXPECT_EQ(metadata.tokenEndpoint, QUrl("https://api.example.com/token"));
    EXPECT_EQ(metadata.revocationEndpoint, QUrl("http://127.0.0.1:9/revoke"));

    // One bad part refuses the whole answer: a 404 fails although its body is complete, and an ftp
    // revocation endpoint isn't just dropped. The last body needs the raw string delimiter x,
    // because its alert(1) is followed by a quote, which would end a plain raw string.
    const std::pair<int, QByteArray> refused[] = {
        {200, R"({"authorization_endpoint":"https://a.example.com/authorize"})"},
        {404, R"({"authorization_endpoint":"https://a/x","token_endpoint":"https://a/t"})"},
        {200, "nope"},
        // codes and tokens never go out in the clear, nor does the browser open such an address
        {200, R"({"authorization_endpoint":"http://login.example.com/authorize","token_endpoint":"https://a/t"})"},
        {200, R"({"authorization_endpoint":"https://a/x","token_endpoint":"http://evil.example.com/t"})"},
        {200, R"({"authorization_endpoint":"https://a/x","token_endpoint":"https://a/t","revocation_endpoint":"ftp://a/r"})"},
        {200, R"x({"authorization_endpoint":"javascript:alert(1)","token_endpoint":"https://a/t"})x"},
    };
    for (const auto& [status, body] : refused) {
        const AuthError e = thrown([&] { OAuth::metadataAnswer({body, status}, discovery, key); });
        // The message names the host taken from the key, without scheme, and is the same for every
        // cause. It can therefore say HTTP 200 when the body was the problem.
        EXPECT_EQ(e, AuthError::server(QStringLiteral("no sign-in server at api.example.com (HTTP %1)").arg(status)))
            << body.toStdString();
    }
}

TEST(DiscoveryAddressTest, AppendsOneComponentToTheConfiguredBase)
{
    EXPECT_EQ(OAuth::discoveryURL(QUrl("https://api.example.com")).toString(),
              "https://api.example.com/.well-known/oauth-authorization-server");
    EXPECT_EQ(OAuth::discoveryURL(QUrl("https://api.example.com/")).toString(),
              "https://api.example.com/.well-known/oauth-authorization-server");
    // The suffix goes after the base's own path, not between host and path, so a backend under
    // /api/v2 is asked below that path.
    EXPECT_EQ(OAuth::discoveryURL(QUrl("https://example.com/api/v2")).toString(),
              "https://example.com/api/v2/.well-known/oauth-authorization-server");
}

TEST(BackendKeyTest, DropsOneTrailingSlash)
{
    EXPECT_EQ(OAuth::backendKey(QUrl("https://api.example.com/")), "https://api.example.com");
    EXPECT_EQ(OAuth::backendKey(QUrl("https://api.example.com")), "https://api.example.com");
    // Exactly one slash is cut, so "api//" keeps its first one and remains a different key from
    // "api".
    EXPECT_EQ(OAuth::backendKey(QUrl("https://example.com/api//")), "https://example.com/api/");
}

TEST(AuthorizationAddressTest, KeepsOwnQueryThenAddsSortedParameters)
{
    // The address's own query must come through untouched: "a%20b" is neither decoded nor escaped
    // again to "a%2520b". The "&" inside the scope has to become %26, or it would split the value
    // into two parameters.
    const auto url = OAuth::adding(QStringLiteral("https://login.example.com/authorize?tenant=a%20b"),
                                   {{"state", "s"}, {"client_id", "veltrana-norvane"},
                                    {"redirect_uri", "http://127.0.0.1:5000/callback"}, {"scope", "norvane x&y"}});
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(QUrl::FullyEncoded),
              "https://login.example.com/authorize?tenant=a%20b&client_id=veltrana-norvane"
              "&redirect_uri=http://127.0.0.1:5000/callback&scope=norvane%20x%26y&state=s");
    // An address that can't be parsed gives no value instead of a half-built URL.
    EXPECT_FALSE(OAuth::adding(QStringLiteral("http://exa mple.com:99999/x"), {}));
}

TEST(OAuthErrorTest, DescriptionElseError)
{
    EXPECT_EQ(OAuth::oauthError(R"({"error":"e","error_description":"d"})"), "d");
    EXPECT_EQ(OAuth::oauthError(R"({"error":"e","error_description":""})"), "e");
    EXPECT_EQ(OAuth::oauthError(R"({"other":1})"), std::nullopt);
    // Valid JSON that isn't an object is treated like an object without an error: no value, no
    // exception.
    EXPECT_EQ(OAuth::oauthError("[]"), std::nullopt);
}

TEST(StoredTokensTest, PlainJsonRoundTripAndStrictReading)
{
    // The encoding counts expiresAt from 978307200 Unix seconds, so this date is written as 100.
    // The unset refresh token is left out of the JSON rather than written as null.
    StoredTokens tokens{"a", std::nullopt, QDateTime::fromSecsSinceEpoch(978307200 + 100, Qt::UTC), "veltrana-norvane"};
    const QByteArray bytes = Plain::encode(tokens);
    EXPECT_EQ(bytes, QByteArray(R"({"accessToken":"a","clientID":"veltrana-norvane","expiresAt":100})"));
    EXPECT_EQ(Plain::decode<StoredTokens>(bytes), tokens);

    tokens.refreshToken = "r";
    // The quarter second must survive the round trip; an encoding cut to whole seconds would make
    // the comparison fail.
    tokens.expiresAt = tokens.expiresAt.addMSecs(250);
    EXPECT_EQ(Plain::decode<StoredTokens>(Plain::encode(tokens)), tokens);

    // A missing clientID, text in place of the date and bytes that aren't JSON each throw, so a
    // damaged item never yields a partly filled token set.
    for (const QByteArray& bad : {QByteArray(R"({"accessToken":"a","expiresAt":100})"),
                                  QByteArray(R"({"accessToken":"a","expiresAt":"x","clientID":"c"})"),
                                  QByteArray("\x01\x02")})
        EXPECT_THROW(Plain::decode<StoredTokens>(bad), DecodeError) << bad.toStdString();
}

class SignInRecordsTest : public ::testing::Test {
protected:
    // The records live in the process-wide Defaults, so they are cleared on both sides: earlier
    // tests can't leak in and these entries can't leak out.
    void SetUp() override { resetDefaults(); }
    void TearDown() override { resetDefaults(); }
};

TEST_F(SignInRecordsTest, EntriesPerBackendAndUnreadableStoreStartsAfresh)
{
    EXPECT_EQ(SignInRecords::label("https://a"), std::nullopt);
    // An empty label is still an entry, unlike nullopt, which means no entry. signInEndToEnd
    // relies on this difference: the entry exists before the account fetch has named the account.
    SignInRecords::set(QString(), "https://a");
    SignInRecords::set(QStringLiteral("me@example.com"), "https://b");
    EXPECT_EQ(SignInRecords::label("https://a"), QString());
    EXPECT_EQ(SignInRecords::label("https://b"), "me@example.com");
    SignInRecords::set(std::nullopt, "https://a");
    EXPECT_EQ(SignInRecords::label("https://a"), std::nullopt);
    EXPECT_EQ(SignInRecords::label("https://b"), "me@example.com");

    Defaults::shared().set(SignInRecords::kKey, QVariantMap{{"https://a", "x"}, {"https://b", 3}});
    EXPECT_EQ(SignInRecords::label("https://a"), std::nullopt);
    SignInRecords::set(QStringLiteral("y"), "https://c");
    EXPECT_EQ(Defaults::shared().map(SignInRecords::kKey), QVariantMap({{"https://c", "y"}}));
}

// The requests themselves, against the authorization server's stand-in.
class OAuthRequestTest : public ::testing::Test {
protected:
    HttpPeer peer;
    // Holds on to peer, so it has to be declared after it: members are built in this order and
    // destroyed in reverse.
    BackendOAuthRoutes oauth{peer};
    QNetworkAccessManager network;
};

TEST_F(OAuthRequestTest, DiscoveryAndTokenRequestsOnTheWire)
{
    auto metadata = finish(OAuth::discover(network, peer.url()));
    ASSERT_TRUE(metadata->succeeded());
    EXPECT_EQ(metadata->value->tokenEndpoint, oauth.tokenEndpoint());
    EXPECT_EQ(peer.last().header("Accept"), "application/json");

    auto refused = finish(OAuth::tokenRequest(network, oauth.tokenEndpoint(),
                                              {{"grant_type", "refresh_token"}, {"refresh_token", "unknown"},
                                               {"client_id", "veltrana-norvane"}}));
    ASSERT_TRUE(refused->error);
    // The peer doesn't know the refresh token "unknown", so its refusal travels the full way from
    // HTTP answer to AuthError.
    EXPECT_EQ(*refused->error, AuthError::denied("invalid_grant"));
    const PeerRequest sent = peer.last();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "client_id=veltrana-norvane&grant_type=refresh_token&refresh_token=unknown");
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    // The client identifies itself by client_id in the body alone.
    EXPECT_FALSE(sent.hasHeader("Authorization"));

    // Replaces the working discovery route with an answer that is reachable and valid JSON but
    // names no endpoints.
    peer.route("GET", "/.well-known/oauth-authorization-server", PeerAnswer::json(200, QByteArray("{}")));
    auto broken = finish(OAuth::discover(network, peer.url()));
    ASSERT_TRUE(broken->error);
    EXPECT_EQ(*broken->error, AuthError::server("no sign-in server at 127.0.0.1 (HTTP 200)"));
}

TEST_F(OAuthRequestTest, TimesOutAfterFifteenSecondsOfClockTime)
{
    // Has to be in place before the request starts, so that the timeout's timer runs on the fake
    // clock.
    ScopedFakeTime time;
    peer.route("POST", "/oauth/token", PeerAnswer::never());
    auto pending = start(OAuth::tokenRequest(network, oauth.tokenEndpoint(), {{"grant_type", "x"}}));
    // Waits until the peer really holds the request, so the timeout hits one that was sent and not
    // one still connecting.
    ASSERT_TRUE(waitUntil([&] { return peer.heldOpen() == 1; }));
    time->advance(14.9);
    // Gives a timeout that fired too early, at 14.9 seconds, the chance to reach pending. The next
    // step brings the clock to 15.1 and past the limit.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(pending->done);
    time->advance(0.2);
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    EXPECT_EQ(pending->error, AuthError::offline(QStringLiteral("The request timed out.")));
    // The timer must be gone once the request has ended, and the count below shows that a timeout
    // isn't followed by a second try.
    EXPECT_EQ(time->pendingTimers(), 0u);
    EXPECT_EQ(peer.count("POST", "/oauth/token"), 1);
}

TEST_F(OAuthRequestTest, NoAnswerIsOffline)
{
    // Dropped after the code was read: the code goes out once, never a second time.
    peer.route("POST", "/oauth/token", PeerAnswer::drop());
    auto dropped = finish(OAuth::tokenRequest(network, oauth.tokenEndpoint(), {{"grant_type", "x"}}));
    ASSERT_TRUE(dropped->error);
    // Kind and a non-empty message are checked, but not the wording, unlike the timeout's fixed
    // text.
    EXPECT_EQ(dropped->error->kind(), AuthError::Kind::offline);
    EXPECT_FALSE(dropped->error->message().isEmpty());
    EXPECT_EQ(peer.count("POST", "/oauth/token"), 1);
}

} // namespace
