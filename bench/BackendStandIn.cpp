// The backend stand-in of bench/heavy, made of the tests' backend peer: a signed-in user with many
// past calls, one of which carries many insights and turns, on 127.0.0.1. It signs users in as
// the tests' authorization server does (so a sign-out and a new sign-in can be tried in the
// program, a browser following its redirect). Every other route answers as the peer does in the
// tests (an unknown path gets 404). A few answers can be made bigger than asked for:
//
//   bench_backend_standin [--calls N] [--insights N] [--turns N] [--lean] [--detail-call ID]
//                         [--detail-delay MS] [--delete-delay MS] [--unbroken N] [--notes-lines N]
//                         [--oversized-page N] [--flood numbers|texts]
//
// With --detail-delay each call's details (what the home page's summaries are read from) are
// answered that many milliseconds late, so summaries keep arriving while a user scrolls;
// --delete-delay answers a call's delete that late (past the program's 15 s, it times out).
// `--unbroken N` gives the detailed call a summary, a finding's quote and a transcript turn of N
// characters without a space; `--notes-lines N` answers every meeting's pre-call notes with N
// short lines.
//
// --lean gives the insights only their id, kind and minute, so that tens of thousands of them and
// of turns fit in one answer under the program's size limit.
// --oversized-page answers every page of the call list with N minimal calls, whatever its limit;
// --flood answers it with its calls followed by 15.9 MiB of zeros or empty texts under a key no
// reader knows.
// It prints the server's address on the first line, then one line per request it answers
// ("GET /v1/norvane/calls?limit=200"), so a launch's requests can be read afterwards; it runs
// until it is ended.

#include "peers/BackendOAuthRoutes.h"
#include "peers/BackendPeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>

using lumaret::testing::BackendOAuthRoutes;
using lumaret::testing::BackendPeer;
using lumaret::testing::PeerAnswer;
using lumaret::testing::PeerRequest;

namespace {

constexpr const char* kKinds[] = {"finding", "strongest_evidence", "missed_thread", "follow_up_question",
                                  "chapter", "next_step", "feedback"};

// The i-th insight: every kind the call page reads, in turn, with texts of a usual length.
QJsonObject insight(int i)
{
    const QString kind = QString::fromLatin1(kKinds[i % std::size(kKinds)]);
    QJsonObject details{{"minute", i / 20}, {"start_s", double(i) * 3.0}};
    if (kind == QLatin1String("follow_up_question"))
        details.insert("question", QStringLiteral("What would it take for the team to try it next month? (%1)").arg(i));
    if (kind == QLatin1String("chapter"))
        details.insert("headline", QStringLiteral("Chapter %1: how they buy today").arg(i));
    if (kind == QLatin1String("next_step")) {
        details.insert("owner", i % 2 ? "you" : "them");
        details.insert("who", "Grace Hopper");
    }
    if (kind == QLatin1String("feedback"))
        details.insert("type", "question");
    if (kind == QLatin1String("finding"))
        details.insert("key", i % 10 == 0);
    return QJsonObject{
        {"id", QStringLiteral("insight-%1").arg(i)},
        {"kind", kind},
        {"quote", QStringLiteral("We spend most of Monday copying numbers from one sheet into another, and "
                                 "nobody trusts the totals by Friday (%1).")
                      .arg(i)},
        {"interpretation", QStringLiteral("Manual reporting costs them a day a week and erodes trust in the "
                                          "figures; a pilot on one team would show it (%1).")
                               .arg(i)},
        {"turn_ids", QJsonArray{QStringLiteral("turn-%1").arg(i)}},
        {"details", details},
    };
}

// A text of `length` characters and no place to break it.
QString unbroken(int length)
{
    return QString(length, QLatin1Char('x'));
}

// The summary, the quote of a finding of its own and one transcript turn of `length` characters
// without a space, among texts of a usual length.
void unbrokenTexts(QJsonObject& detail, int length)
{
    QJsonObject call = detail.value("call").toObject();
    QJsonObject note = call.value("note").toObject();
    note.insert("summary", unbroken(length));
    call.insert("note", note);
    detail.insert("call", call);
    QJsonArray insights = detail.value("insights").toArray();
    QJsonObject finding = insight(0);
    finding.insert("id", "insight-unbroken");
    finding.insert("quote", unbroken(length));
    insights.prepend(finding);
    detail.insert("insights", insights);
    QJsonArray turns;
    for (int i = 0; i < 20; ++i)
        turns.append(QJsonObject{{"id", QStringLiteral("turn-%1").arg(i)}, {"seq", i}, {"start_s", i * 6.0},
                                 {"speaker", i % 2 ? "Grace Hopper" : "Ada Lovelace"},
                                 {"text", i == 3 ? unbroken(length) : QStringLiteral("We tried that last year (%1).").arg(i)}});
    detail.insert("turns", turns);
}

// Every meeting asked about has pre-call notes of `lines` short lines, ready.
void longNotes(BackendPeer& backend, int lines)
{
    // Three characters a line, bullets and plain lines in turn: 25 000 lines stay within the
    // notes' 100 000 characters.
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << (i % 2 ? QStringLiteral("- %1").arg(QChar(u'a' + i % 26)) : QStringLiteral("n%1").arg(i % 100, 2, 10, QLatin1Char('0')));
    const QString notes = text.join(QLatin1Char('\n'));
    backend.route("POST", "/v1/norvane/meetings/context", [notes](const lumaret::testing::PeerRequest& r) {
        QJsonArray answer;
        for (const QJsonValue& key : r.json().object().value("meeting_keys").toArray())
            answer.append(QJsonObject{{"meeting_key", key}, {"state", "ready"}, {"notes", notes},
                                      {"notes_source", "norvane"}, {"written_at", "2026-03-01T12:00:00Z"}});
        return lumaret::testing::PeerAnswer::json(200, QJsonObject{{"contexts", answer}});
    });
}

// The i-th turn of the detailed call: a usual line of a conversation.
QJsonObject turn(int i)
{
    return QJsonObject{{"id", QStringLiteral("turn-%1").arg(i)},
                       {"seq", i},
                       {"channel", i % 2 ? "customer_side" : "you"},
                       {"start_s", double(i) * 4.0},
                       {"speaker", i % 2 ? "Grace Hopper" : "Ada"},
                       {"text", QStringLiteral("We went through the numbers for the pilot again this morning (%1).").arg(i)}};
}

// A page of `count` calls with only the fields every call must have.
QByteArray minimalPage(int count)
{
    QByteArray page = R"({"calls":[)";
    page.reserve(qsizetype(count) * 40 + 16);
    for (int i = 0; i < count; ++i)
        page += (i ? R"(,{"call_id":"m)" : R"({"call_id":"m)") + QByteArray::number(i) + R"(","state":"complete"})";
    return page + "]}";
}

// `calls` followed by 15.9 MiB of one small value repeated, under a key no reader knows.
QByteArray flooded(const QJsonArray& calls, const QByteArray& item)
{
    QByteArray page = QJsonDocument(QJsonObject{{"calls", calls}}).toJson(QJsonDocument::Compact);
    page.chop(1);
    page += R"(,"padding":[)";
    const qsizetype target = qsizetype(15.9 * 1024 * 1024);
    page.reserve(target + 16);
    for (bool first = true; page.size() + qsizetype(item.size()) + 3 < target; first = false) {
        if (!first)
            page += ',';
        page += item;
    }
    return page + "]}";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption calls("calls", "Past calls listed.", "N", "1000");
    const QCommandLineOption insights("insights", "Insights of the detailed call.", "N", "0");
    const QCommandLineOption turns("turns", "Transcript turns of the detailed call.", "N", "0");
    const QCommandLineOption lean("lean", "Insights of an id, a kind and a minute only.");
    const QCommandLineOption detailCall("detail-call", "The call that carries the insights.", "ID", "call-0");
    const QCommandLineOption detailDelay("detail-delay", "Milliseconds before a call's details are answered.", "MS", "0");
    const QCommandLineOption deleteDelay("delete-delay", "Milliseconds before a call's delete is answered.", "MS", "0");
    const QCommandLineOption unbrokenLength("unbroken", "Characters of the detailed call's unbroken texts.", "N", "0");
    const QCommandLineOption notesLines("notes-lines", "Lines of every meeting's pre-call notes.", "N", "0");
    const QCommandLineOption oversized("oversized-page", "Minimal calls on every page of the list, whatever its limit.", "N");
    const QCommandLineOption flood("flood", "15.9 MiB of \"numbers\" or \"texts\" after the calls of the list.", "KIND");
    parser.addOptions({calls, insights, turns, lean, detailCall, detailDelay, deleteDelay, unbrokenLength, notesLines, oversized, flood});
    parser.process(app);

    BackendPeer backend;
    BackendOAuthRoutes oauth(backend);
    backend.calls = BackendPeer::manyCalls(parser.value(calls).toInt());
    const QString id = parser.value(detailCall);
    if (QJsonObject detail = backend.detailOf(id); !detail.isEmpty()) {
        QJsonArray list;
        const int count = parser.value(insights).toInt();
        for (int i = 0; i < count; ++i)
            list.append(parser.isSet(lean) ? QJsonObject{{"id", QStringLiteral("insight-%1").arg(i)},
                                                         {"kind", "finding"},
                                                         {"details", QJsonObject{{"minute", i / 20}}}}
                                           : insight(i));
        detail.insert("insights", list);
        QJsonArray lines;
        const int turnCount = parser.value(turns).toInt();
        for (int i = 0; i < turnCount; ++i)
            lines.append(turn(i));
        detail.insert("turns", lines);
        if (const int length = parser.value(unbrokenLength).toInt(); length > 0)
            unbrokenTexts(detail, length);
        backend.details[id] = detail;
    }
    if (const int lines = parser.value(notesLines).toInt(); lines > 0)
        longNotes(backend, lines);

    if (const int delay = parser.value(detailDelay).toInt(); delay > 0) {
        backend.route("GET", "/v1/norvane/calls/*", [&backend, delay](const PeerRequest& r) {
            const QJsonObject detail = backend.detailOf(QString::fromUtf8(QByteArray::fromPercentEncoding(r.segment(3))));
            if (detail.isEmpty())
                return PeerAnswer::json(404, QByteArray(R"({"detail":"Call not found"})")).after(delay);
            return PeerAnswer::json(200, detail).after(delay);
        });
    }
    if (const int delay = parser.value(deleteDelay).toInt(); delay > 0) {
        backend.route("DELETE", "/v1/norvane/calls/*", [&backend, delay](const PeerRequest& r) {
            backend.deletedCalls.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(r.segment(3))));
            return PeerAnswer::status(204).after(delay);
        });
    }
    // Made once: every request is answered with the same bytes.
    if (parser.isSet(oversized))
        backend.route("GET", "/v1/norvane/calls", PeerAnswer::json(200, minimalPage(parser.value(oversized).toInt())));
    if (parser.isSet(flood))
        backend.route("GET", "/v1/norvane/calls",
                      PeerAnswer::json(200, flooded(backend.calls, parser.value(flood) == QLatin1String("texts") ? "\"\"" : "0")));

    std::printf("%s\n", qPrintable(backend.url().toString()));
    std::fflush(stdout);
    QObject::connect(&backend, &BackendPeer::requestReceived, [&backend] {
        const auto& r = backend.last();
        std::printf("%s %s\n", r.method.constData(), r.target.constData());
        std::fflush(stdout);
    });
    return app.exec();
}
