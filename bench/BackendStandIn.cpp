// The backend stand-in of bench/heavy, made of the tests' backend peer: a signed-in user with many
// past calls, one of which carries many insights and turns, on 127.0.0.1. Every other route
// answers as the peer does in the tests (an unknown path gets 404). A few answers can be made
// bigger than asked for:
//
//   bench_backend_standin [--calls N] [--insights N] [--turns N] [--lean] [--detail-call ID]
//                         [--oversized-page N] [--flood numbers|texts]
//
// --lean gives the insights only their id, kind and minute, so that tens of thousands of them and
// of turns fit in one answer under the program's size limit.
// --oversized-page answers every page of the call list with N minimal calls, whatever its limit;
// --flood answers it with its calls followed by 15.9 MiB of zeros or empty texts under a key no
// reader knows.
// It prints the server's address on the first line, then one line per request it answers
// ("GET /v1/norvane/calls?limit=200"), so a launch's requests can be read afterwards; it runs
// until it is ended.

#include "peers/BackendPeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>

using lumaret::testing::BackendPeer;
using lumaret::testing::PeerAnswer;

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
    const QCommandLineOption oversized("oversized-page", "Minimal calls on every page of the list, whatever its limit.", "N");
    const QCommandLineOption flood("flood", "15.9 MiB of \"numbers\" or \"texts\" after the calls of the list.", "KIND");
    parser.addOptions({calls, insights, turns, lean, detailCall, oversized, flood});
    parser.process(app);

    BackendPeer backend;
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
        backend.details[id] = detail;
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
