// The loopback listener, driven over real TCP on 127.0.0.1; its timers run on fake time.
#include "foundation/LoopbackRedirect.h"

#include "SignInTestKit.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::testing;

namespace {

// Holds only letters and digits, so the tests can paste it into a query without percent-encoding
// it.
const QString kState = QStringLiteral("Zm9vYmFyYmF6cXV4MTIzNA");
const QByteArray kStateText = kState.toUtf8();
const QString kSignedIn = QStringLiteral("You\u2019re signed in");
const QString kNotFinished = QStringLiteral("Sign-in didn\u2019t finish");
const QString kOutOfDate = QStringLiteral("This sign-in page is out of date");

// Cuts out what lies between the first h1 tags; the 4 is the length of the opening tag. If either
// tag is missing the result is a null string, which matches no expected title. HTML escapes are
// left as they are.
QString title(const RawExchange& e)
{
    const QString body = QString::fromUtf8(e.body());
    const qsizetype from = body.indexOf(QLatin1String("<h1>")), to = body.indexOf(QLatin1String("</h1>"));
    return from < 0 || to < 0 ? QString() : body.mid(from + 4, to - from - 4);
}

// Works like title() on the first p element, whose opening tag is 3 characters long. The text
// stays escaped, so expected values with markup characters must be escaped before comparing.
QString message(const RawExchange& e)
{
    const QString body = QString::fromUtf8(e.body());
    const qsizetype from = body.indexOf(QLatin1String("<p>")), to = body.indexOf(QLatin1String("</p>"));
    return from < 0 || to < 0 ? QString() : body.mid(from + 3, to - from - 3);
}

// Each test gets a new listener on a port the system picks, because 0 is asked for. The fake clock
// is declared before the listener on purpose: members are built in order and destroyed in reverse,
// so the clock is in place for the listener's whole life.
class LoopbackRedirectTest : public ::testing::Test {
protected:
    ScopedFakeTime time;
    std::shared_ptr<LoopbackRedirect> redirect = LoopbackRedirect::bind(0, kState);
    quint16 port() const { return redirect->port(); }

    // Judges by whether TCP connected, not by the answer. A listener that accepted and then hung
    // up would still count as open.
    bool refusesConnections()
    {
        auto e = get(port(), "/callback?state=" + kStateText + "&code=late");
        return !e->connected;
    }
};

TEST_F(LoopbackRedirectTest, CodeEndsTheWaitAndThePortClosesASecondLater)
{
    ASSERT_NE(port(), 0);
    auto code = start(redirect->waitForCode(600));

    // The code carries one percent escape and one bare plus, so the value checked below shows that
    // escapes are decoded but form decoding is not applied.
    auto page = get(port(), "/callback?state=" + kStateText + "&code=abc+d%2Fe");
    EXPECT_EQ(page->status(), "HTTP/1.1 200 OK");
    EXPECT_EQ(title(*page), kSignedIn);
    EXPECT_EQ(message(*page), "Go back to Veltrana Norvane. You can close this tab.");
    // The whole head is compared, so the order and number of headers are fixed too. Content-Length
    // must count UTF-8 bytes, not characters: the curly apostrophe in the title alone takes three.
    EXPECT_EQ(page->head(), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                                + QByteArray::number(page->body().size())
                                + "\r\nCache-Control: no-store\r\nConnection: close");
    ASSERT_TRUE(waitUntil([&] { return code->done; }));
    EXPECT_EQ(code->value, "abc+d/e"); // "+" is not a space

    // A second good request within the second: out of date, and the outcome stands.
    auto again = get(port(), "/callback?state=" + kStateText + "&code=other");
    EXPECT_EQ(again->status(), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(title(*again), kOutOfDate);

    time->advance(0.9);
    EXPECT_TRUE(redirect->isListening());
    time->advance(0.1);
    EXPECT_FALSE(redirect->isListening());
    EXPECT_TRUE(refusesConnections());
    // A wait that begins after the port has closed still gets the stored outcome, without any new
    // request.
    auto late = finish(redirect->waitForCode(600));
    EXPECT_EQ(late->value, "abc+d/e");
}

TEST_F(LoopbackRedirectTest, PortInUseFailsTheBind)
{
    // The fixture's listener already holds this port, so a second bind must throw instead of
    // sharing it.
    EXPECT_THROW(LoopbackRedirect::bind(port(), kState), ListenError);
}

TEST_F(LoopbackRedirectTest, RedirectBeforeTheWaitIsKept)
{
    get(port(), "/callback?code=early&state=" + kStateText);
    // The redirect was sent before this wait began, so the code has to come from what the listener
    // stored. That request also put code ahead of state, which must make no difference.
    auto code = start(redirect->waitForCode(600));
    ASSERT_TRUE(waitUntil([&] { return code->done; }));
    EXPECT_EQ(code->value, "early");
}

TEST_F(LoopbackRedirectTest, RequestsThatRecordNothing)
{
    // The status leaves out the "HTTP/1.1 " prefix, which the check adds.
    struct Case {
        QByteArray request;
        QByteArray status;
        QString title;
    };
    const QByteArray s = kStateText;
    // Three groups. A wrong method or path gives 404, and both are matched exactly, including case
    // and a trailing slash. A missing or wrong first state gives 400 "out of date", even when the
    // query reports an error, so state is judged before anything else. A right state with a code
    // that is absent or empty gives 400 "didn't finish".
    const Case cases[] = {
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", "404 Not Found", "Nothing here"},
        {"GET /callback/?state=" + s + "&code=c HTTP/1.1\r\n\r\n", "404 Not Found", "Nothing here"},
        {"GET /Callback?state=" + s + "&code=c HTTP/1.1\r\n\r\n", "404 Not Found", "Nothing here"},
        {"POST /callback?state=" + s + "&code=c HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "404 Not Found", "Nothing here"},
        {"get /callback?state=" + s + "&code=c HTTP/1.1\r\n\r\n", "404 Not Found", "Nothing here"},
        {"GET\r\n\r\n", "404 Not Found", "Nothing here"},
        {"GET /callback?code=c HTTP/1.1\r\n\r\n", "400 Bad Request", kOutOfDate},
        {"GET /callback?state=wrong&code=c HTTP/1.1\r\n\r\n", "400 Bad Request", kOutOfDate},
        {"GET /callback?state=wrong&state=" + s + "&code=c HTTP/1.1\r\n\r\n", "400 Bad Request", kOutOfDate},
        {"GET /callback?state=wrong&error=access_denied HTTP/1.1\r\n\r\n", "400 Bad Request", kOutOfDate},
        {"GET /callback?state=" + s + " HTTP/1.1\r\n\r\n", "400 Bad Request", kNotFinished},
        {"GET /callback?state=" + s + "&code= HTTP/1.1\r\n\r\n", "400 Bad Request", kNotFinished},
        {"GET /callback?state=" + s + "&code HTTP/1.1\r\n\r\n", "400 Bad Request", kNotFinished},
    };
    // One wait spans all the cases on one listener, so a single case that recorded an outcome
    // would show up in the check after the loop.
    auto code = start(redirect->waitForCode(600));
    for (const Case& c : cases) {
        auto page = exchange(port(), c.request);
        EXPECT_EQ(page->status(), "HTTP/1.1 " + c.status) << c.request.toStdString();
        EXPECT_EQ(title(*page), c.title) << c.request.toStdString();
    }
    EXPECT_EQ(message(*exchange(port(), "GET /callback?state=" + s + " HTTP/1.1\r\n\r\n")),
              "The answer had no code. Go back to Veltrana Norvane and try again.");
    EXPECT_FALSE(code->done);

    // The first "state" counts.
    get(port(), "/callback?state=" + s + "&state=wrong&code=good&code=second");
    ASSERT_TRUE(waitUntil([&] { return code->done; }));
    // As with state, the first of two code parameters is taken.
    EXPECT_EQ(code->value, "good");
}

TEST_F(LoopbackRedirectTest, ErrorFromTheAuthorizationServer)
{
    struct Case {
        QByteArray query;
        QString detail;
    };
    // The detail is error_description, or error when the description is missing or empty. An error
    // parameter outweighs a code, even with an empty value: "code=c&error=" is a denial with an
    // empty detail.
    const Case cases[] = {
        {"error=access_denied", "access_denied"},
        {"error=access_denied&error_description=", "access_denied"},
        {"error=access_denied&error_description=You%20said%20no&code=c", "You said no"},
        {"code=c&error=", ""},
        {"error=%3Cb%3E%26%22x%22", "<b>&\"x\""},
    };
    for (const Case& c : cases) {
        // The first good request settles a listener's outcome for good, so each case needs its
        // own.
        auto listener = LoopbackRedirect::bind(0, kState);
        auto code = start(listener->waitForCode(600));
        auto page = get(listener->port(), "/callback?state=" + kStateText + "&" + c.query);
        EXPECT_EQ(page->status(), "HTTP/1.1 200 OK");
        EXPECT_EQ(title(*page), kNotFinished);
        QString shown = c.detail;
        // message() returns escaped text, so the expected text is escaped here too. The ampersand
        // goes first; otherwise "<" would become "&lt;" and then "&amp;lt;".
        shown.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
        EXPECT_EQ(message(*page), shown + ". Go back to Veltrana Norvane and try again.") << c.query.toStdString();
        ASSERT_TRUE(waitUntil([&] { return code->done; }));
        ASSERT_TRUE(code->error);
        // The error keeps the decoded detail unescaped; escaping belongs to the page alone.
        EXPECT_EQ(*code->error, AuthError::denied(c.detail));
        // Fake time stands still in this loop, so the delayed close would not come by itself.
        listener->cancel();
    }
}

TEST(LoopbackPageTest, EscapesAmpersandFirstAndKeepsApostrophes)
{
    // The title already contains "&lt;" and must come out as "&amp;lt;", since page() takes plain
    // text and not markup.
    const QString page = QString::fromUtf8(LoopbackRedirect::page(QStringLiteral("a&lt;\u2019'"), QStringLiteral("<\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<h1>a&amp;lt;\u2019'</h1>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<p>&lt;&quot;&gt;</p>")));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!doctype html>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Veltrana Norvane</title>")));
}

TEST_F(LoopbackRedirectTest, CancelEndsTheWaitAndClosesAtOnce)
{
    auto code = start(redirect->waitForCode(600));
    // A connection that has sent half a head is closed with the listener.
    auto idle = exchange(port(), "GET /callback?state=", false);
    // The connection must have been accepted before cancel() runs, or there would be nothing for
    // it to close.
    ASSERT_TRUE(waitUntil([&] { return redirect->openConnections() == 1; }));

    // cancel() is called off the test's thread. As this thread then blocks in wait(), cancel()
    // must be able to return without this thread's event loop running.
    QThread* other = QThread::create([this] { redirect->cancel(); });
    other->start();
    other->wait();
    delete other;
    ASSERT_TRUE(waitUntil([&] { return code->done; }));
    ASSERT_TRUE(code->error);
    EXPECT_EQ(*code->error, AuthError::cancelled());
    EXPECT_FALSE(redirect->isListening());
    ASSERT_TRUE(waitUntil([&] { return idle->closed; }));
    EXPECT_TRUE(idle->answer.isEmpty());
    EXPECT_TRUE(refusesConnections());
    redirect->cancel(); // again: nothing more happens
}

TEST_F(LoopbackRedirectTest, TimesOutAfterTheWait)
{
    auto code = start(redirect->waitForCode(600));
    time->advance(599);
    // The condition is never true, so this only lets events run for a moment, giving a timeout
    // that fired too early the chance to show.
    waitUntil([] { return false; }, 20);
    EXPECT_FALSE(code->done);
    time->advance(1);
    ASSERT_TRUE(waitUntil([&] { return code->done; }));
    ASSERT_TRUE(code->error);
    EXPECT_EQ(*code->error, AuthError::timedOut());
    // After a timeout, too, the port closes one second later.
    time->advance(1);
    EXPECT_TRUE(refusesConnections());
}

TEST_F(LoopbackRedirectTest, ConnectionsThatNeverFinishTheirHead)
{
    auto code = start(redirect->waitForCode(600));

    // Over 16 384 bytes without the end of the head: closed without an answer.
    auto big = exchange(port(), "GET /callback?state=" + kStateText + "&code=c HTTP/1.1\r\nX: " + QByteArray(20000, 'a'));
    EXPECT_TRUE(big->closed);
    EXPECT_TRUE(big->answer.isEmpty());

    // A head whose end arrives just past the limit is still read.
    QByteArray head = "GET /callback?state=" + kStateText + "&code=big HTTP/1.1\r\nX: ";
    // Pads the head to exactly 16384 bytes before the blank line, so the four closing bytes bring
    // it to 16388. The limit therefore applies only while the end of the head has not been found.
    head += QByteArray(16384 - head.size(), 'a') + "\r\n\r\n";
    auto justOver = exchange(port(), head);
    EXPECT_EQ(justOver->status(), "HTTP/1.1 200 OK");

    // An idle connection is closed after 10 s; the listener goes on serving.
    auto listener = LoopbackRedirect::bind(0, kState);
    // This part uses a second listener because the first has its outcome and would close as the
    // shared clock advances.
    auto idle = exchange(listener->port(), "GET /callback", false);
    // The clock may move only once the connection is accepted; a ten-second timer started later
    // would not run out after 9.9 + 0.1.
    ASSERT_TRUE(waitUntil([&] { return listener->openConnections() == 1; }));
    time->advance(9.9);
    waitUntil([] { return false; }, 20);
    EXPECT_FALSE(idle->closed);
    time->advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return idle->closed; }));
    EXPECT_TRUE(idle->answer.isEmpty());
    EXPECT_EQ(get(listener->port(), "/other")->status(), "HTTP/1.1 404 Not Found");
    ASSERT_TRUE(waitUntil([&] { return code->done; }));
    // The value is "big" and not "c", so the oversized request left no outcome behind.
    EXPECT_EQ(code->value, "big");
}

} // namespace
