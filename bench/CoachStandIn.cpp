// The coach stand-in of bench/session: the local coach server (health, one ready brief, sessions)
// and the live stream on 127.0.0.1, built from the tests' peers. Every open stream gets live
// coaching now and then, as a coached call would: who speaks every second, a transcript line every
// 3 s, the dial's colour every 5 s and a new question every 10 s.
//
// It prints the server's address, then the stream's, one a line, then "connection N" as each
// stream connection opens, and every second "frames N T YOU YOU_SILENT CUSTOMER CUSTOMER_SILENT":
// the audio frames each side of connection N has sent so far (and how many of them were all
// zeros: padding) as of T seconds on the stand-in's clock. It runs until it is ended.

#include "peers/CoachStreamPeer.h"
#include "peers/LocalServerPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>

using lumaret::testing::CoachStreamPeer;
using lumaret::testing::LocalServerPeer;
using lumaret::testing::StreamMessage;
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
    // Connection -> per side (the frame's first byte) the frames and the all-zero ones.
    QMap<int, std::array<qint64, 4>> frames;
    qsizetype counted = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const QList<StreamMessage> received = coach.received();
        for (; counted < received.size(); ++counted) {
            const StreamMessage& m = received[counted];
            if (!m.binary || m.data.isEmpty() || quint8(m.data[0]) > 1)
                continue;
            const int side = quint8(m.data[0]);
            std::array<qint64, 4>& count = frames[m.connection];
            ++count[2 * side];
            if (std::all_of(m.data.cbegin() + 1, m.data.cend(), [](char byte) { return byte == 0; }))
                ++count[2 * side + 1];
        }
        for (int connection = 1; connection <= coach.connections(); ++connection) {
            if (!coach.isOpen(connection))
                continue;
            if (!steps.contains(connection))
                std::printf("connection %d\n", connection);
            const int step = steps.value(connection, 0);
            for (const QByteArray& message : coaching(step))
                coach.push(connection, message);
            steps[connection] = step + 1;
            const std::array<qint64, 4> count = frames.value(connection);
            std::printf("frames %d %.3f %lld %lld %lld %lld\n", connection, double(clock.nsecsElapsed()) / 1e9,
                        count[0], count[1], count[2], count[3]);
        }
        std::fflush(stdout);
    });
    tick.start(1000);
    return app.exec();
}
