// The backend stand-in of bench/heavy, made of the tests' backend peer: a signed-in user with many
// past calls, one of which carries many insights, on 127.0.0.1. Every other route answers as the
// peer does in the tests (an unknown path gets 404).
//
//   bench_backend_standin [--calls N] [--insights N] [--detail-call ID] [--detail-delay MS]
//
// With --detail-delay each call's details (what the home page's summaries are read from) are
// answered that many milliseconds late, so summaries keep arriving while a user scrolls.
//
// It prints the server's address on the first line, then one line per request it answers
// ("GET /v1/norvane/calls?limit=200"), so a launch's requests can be read afterwards; it runs
// until it is ended.

#include "peers/BackendPeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption calls("calls", "Past calls listed.", "N", "1000");
    const QCommandLineOption insights("insights", "Insights of the detailed call.", "N", "0");
    const QCommandLineOption detailCall("detail-call", "The call that carries the insights.", "ID", "call-0");
    const QCommandLineOption detailDelay("detail-delay", "Milliseconds before a call's details are answered.", "MS", "0");
    parser.addOptions({calls, insights, detailCall, detailDelay});
    parser.process(app);

    BackendPeer backend;
    backend.calls = BackendPeer::manyCalls(parser.value(calls).toInt());
    const QString id = parser.value(detailCall);
    if (QJsonObject detail = backend.detailOf(id); !detail.isEmpty()) {
        QJsonArray list;
        const int count = parser.value(insights).toInt();
        for (int i = 0; i < count; ++i)
            list.append(insight(i));
        detail.insert("insights", list);
        backend.details[id] = detail;
    }

    if (const int delay = parser.value(detailDelay).toInt(); delay > 0) {
        backend.route("GET", "/v1/norvane/calls/*", [&backend, delay](const PeerRequest& r) {
            const QJsonObject detail = backend.detailOf(QString::fromUtf8(QByteArray::fromPercentEncoding(r.segment(3))));
            if (detail.isEmpty())
                return PeerAnswer::json(404, QByteArray(R"({"detail":"Call not found"})")).after(delay);
            return PeerAnswer::json(200, detail).after(delay);
        });
    }

    std::printf("%s\n", qPrintable(backend.url().toString()));
    std::fflush(stdout);
    QObject::connect(&backend, &BackendPeer::requestReceived, [&backend] {
        const auto& r = backend.last();
        std::printf("%s %s\n", r.method.constData(), r.target.constData());
        std::fflush(stdout);
    });
    return app.exec();
}
