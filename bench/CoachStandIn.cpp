// The coach stand-in of bench/session: the local coach server (health, one ready brief, sessions)
// and the live stream on 127.0.0.1, built from the tests' peers. Every open stream gets live
// coaching now and then, as a coached call would: who speaks every second, a transcript line every
// 3 s, the dial's colour every 5 s and a new question every 10 s.
//
// It prints the server's address, then the stream's, one a line, then "connection N" as each
// stream connection opens; it runs until it is ended.

#include "peers/CoachStreamPeer.h"
#include "peers/LocalServerPeer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

using lumaret::testing::CoachStreamPeer;
using lumaret::testing::LocalServerPeer;
using lumaret::testing::StreamPlan;

namespace {

QByteArray text(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// What the coach says in second `step` of a connection's life.
QList<QByteArray> coaching(int step)
{
    QList<QByteArray> out;
    if (step == 0)
        out << text({{"type", "status"}, {"state", "listening"}});
    const bool you = step % 4 < 2;
    out << text({{"type", "speaking"}, {"channel", you ? "you" : "customer"}, {"on", step % 2 == 0}});
    if (step % 3 == 0)
        out << text({{"type", "transcript"},
                     {"speaker", you ? "you" : "customer"},
                     {"text", QStringLiteral("Line %1 of what was said.").arg(step)},
                     {"final", true},
                     {"t", step}});
    if (step % 5 == 0)
        out << text({{"type", "indicator"},
                     {"state", step % 10 == 0 ? "green" : "orange"},
                     {"reason", step % 10 == 0 ? "They are telling their story" : "Two questions at once"}});
    if (step % 10 == 0)
        out << text({{"type", "suggestion.show"},
                     {"id", QStringLiteral("q%1").arg(step / 10)},
                     {"text", QStringLiteral("What happened the last time that went wrong? (%1)").arg(step / 10)}});
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CoachStreamPeer coach;
    // A local session sends no hello; the coaching below starts on its own.
    coach.defaultPlan = StreamPlan::silent();
    LocalServerPeer server;
    server.briefs = {LocalServerPeer::brief(QStringLiteral("bench"), QStringLiteral("Bench call"))};
    server.streamUrl = coach.url().toString();
    std::printf("%s\n%s\n", qPrintable(server.url().toString()), qPrintable(coach.url().toString()));
    std::fflush(stdout);

    QMap<int, int> steps; // connection -> seconds of coaching sent
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (int connection = 1; connection <= coach.connections(); ++connection) {
            if (!coach.isOpen(connection))
                continue;
            if (!steps.contains(connection)) {
                std::printf("connection %d\n", connection);
                std::fflush(stdout);
            }
            const int step = steps.value(connection, 0);
            for (const QByteArray& message : coaching(step))
                coach.push(connection, message);
            steps[connection] = step + 1;
        }
    });
    tick.start(1000);
    return app.exec();
}
