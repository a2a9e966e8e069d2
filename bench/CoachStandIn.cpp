// The coach stand-in of bench/session: the local coach server (health, one ready brief, sessions)
// and the live stream on 127.0.0.1, built from the tests' peers. Every open stream gets live
// coaching now and then, as a coached call would: who speaks every second, a transcript line every
// 3 s, the dial's colour every 5 s (orange with the nudge "Slow down.") and a new question every 10 s.
//
// It prints the server's address, then the stream's, one a line, then "connection N" as each
// stream connection opens, and every second "frames N T YOU YOU_SILENT CUSTOMER CUSTOMER_SILENT":
// the audio frames each side of connection N has sent so far (and how many of them were all
// zeros: padding) as of T seconds on the stand-in's clock. It runs until it is ended.
//
// The microphone of bench/session can speak a time code: each sample holds 100 + 120 × k, k the
// whole second (of the system's monotonic clock, modulo 250) it was recorded in. Every tenth of a
// second the stand-in reads the code of each microphone frame it received since, and prints
// "ages N T FRAMES OLD MAXAGE": of connection N, as of monotonic T seconds, the frames that carried
// a code, how many of them were recorded more than 10 s before, and the oldest one's age.
//
// Both sides can instead speak a span code (bench/session --stalls): each 20 ms span j of what
// is recorded holds spanSample(j) in every sample, so that each frame tells where in the source it
// starts. The stand-in follows each side frame by frame: between two frames that are all code the
// code must move on by the code heard between them (silence the sound server made where nobody
// recorded takes none). Every second it prints per side "spans N T SIDE CODED SILENT KEPT_SILENT
// LOST AGAIN FAULTS": the frames that were all code and the all-zero ones, then in frames the code
// that came as silence instead (kept audio padded over), the code that never came (neither as
// audio nor as silence) and the code that came again or out of order, and how many places went
// wrong. Each place is also printed as it is found: "fault N T SIDE what".
//
// With `--link`, run as root in a private network namespace (bench/session --links does both), the
// stream is reached through an emulated network link (tests/peers/EmulatedLink): the program's own
// TCP connection crosses it with a set round trip and rate. A line "link ROUNDTRIP RATE" on the
// stand-in's input sets it from then on (seconds; bytes a second toward the coach, 0 for no limit,
// back always unlimited; a 0.2-s router queue each way). With both sides speaking the time code,
// every tenth of a second it also prints per side "sideages N T SIDE FRAMES MEDIANAGE MAXAGE" of the
// frames read since.
//
// With `--backend` the stream is the coach service's for a backend call (bench/session --drops): each
// connection's hello is answered with "session.ready" (taking kept audio), a stop control with
// "session.ended". Every message is printed as it is read (within 10 ms), T the system's monotonic
// seconds: "text N T JSON", and for each audio frame "f N T SIDE CODE", CODE the time code's second,
// -1 for an all-zero frame and -2 for another. A line "cut" on its input ends the newest open
// connection's TCP connection at once.

#include "peers/CoachStreamPeer.h"
#include "peers/EmulatedLink.h"
#include "peers/LocalServerPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <ctime>
#include <optional>
#include <vector>

using lumaret::testing::CoachStreamPeer;
using lumaret::testing::EmulatedLink;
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
    if (step % 5 == 0) {
        QJsonObject verdict{{"type", "indicator"},
                            {"state", step % 10 == 0 ? "green" : "orange"},
                            {"reason", step % 10 == 0 ? "They are telling their story" : "Two questions at once"}};
        if (step % 10 != 0)
            verdict.insert("nudge", "Slow down.");
        out << text(verdict);
    }
    if (step % 10 == 0)
        out << text({{"type", "suggestion.show"},
                     {"id", QStringLiteral("q%1").arg(step / 10)},
                     {"text", QStringLiteral("What happened the last time that went wrong? (%1)").arg(step / 10)}});
    return out;
}

constexpr int kCodeSeconds = 250;

// The system's monotonic clock, in seconds: what the printed times count.
double monotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The second (modulo kCodeSeconds) a time-coded microphone frame was recorded in; none for
// another frame (padding, a tone).
std::optional<int> codeOf(const QByteArray& frame)
{
    if (frame.size() < 3)
        return std::nullopt;
    std::vector<qint16> samples((frame.size() - 1) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(quint16(quint8(frame[1 + 2 * qsizetype(i)])) | quint16(quint8(frame[2 + 2 * qsizetype(i)])) << 8);
    std::nth_element(samples.begin(), samples.begin() + qsizetype(samples.size() / 2), samples.end());
    const int middle = samples[samples.size() / 2];
    const int k = int(std::lround((middle - 100) / 120.0));
    if (k < 0 || k >= kCodeSeconds || std::abs(middle - (100 + 120 * k)) > 40)
        return std::nullopt;
    return k;
}

// The span code: 48 s of 20 ms spans, 25 apart, the upper half 40 higher so that none is near
// the silence's 0.
constexpr int kSpans = 2400;
constexpr int kSpanStep = 25;
constexpr int kSpanBase = -29987;
constexpr int kSpanSkip = 40;
constexpr qint64 kCodeLength = qint64(kSpans) * 480; // in samples at 24 kHz

int sampleOf(const QByteArray& frame, int i)
{
    return qint16(quint16(quint8(frame[1 + 2 * i])) | quint16(quint8(frame[2 + 2 * i])) << 8);
}
bool silentSample(int sample) { return std::abs(sample) < 10; }

// Where in the span code a frame starts, in samples modulo the code's length; none for a frame
// that is not all code. A frame starting r samples into span c holds c for 480 - r samples and c + 1
// for the rest: r is read from how many samples hold each of the two, whatever the few samples at
// the step (and the ringing where the code starts over) read as.
std::optional<qint64> spanPosition(const QByteArray& frame)
{
    if (frame.size() != 961)
        return std::nullopt;
    std::map<int, int> counts;
    for (int i = 0; i < 480; ++i) {
        const int v = sampleOf(frame, i);
        if (silentSample(v))
            return std::nullopt;
        const int code = int(std::lround((v - (v > kSpanSkip / 2 ? kSpanSkip : 0) - kSpanBase) / double(kSpanStep)));
        if (code >= 0 && code < kSpans)
            ++counts[code];
    }
    if (counts.empty())
        return std::nullopt;
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    const int c = most->first;
    const auto count = [&](int code) {
        const auto it = counts.find((code + kSpans) % kSpans);
        return it == counts.end() ? 0 : it->second;
    };
    // The span the frame starts in, and the share of the frame that holds the next one.
    const int before = count(c - 1), after = count(c + 1);
    const int starts = after >= before ? c : c - 1;
    const double next = after >= before ? double(after) / (most->second + after) : double(most->second) / (most->second + before);
    return ((qint64(starts) * 480 + std::llround(next * 480)) % kCodeLength + kCodeLength) % kCodeLength;
}

// One side of one connection, read frame by frame.
struct SpanReader {
    std::optional<qint64> last; // where the last frame that was all code started
    qint64 heard = 0; // samples of code since it, it included
    qint64 silentSince = 0; // all-zero frames since it
    qint64 coded = 0, silent = 0, keptSilent = 0, lost = 0, again = 0, faults = 0; // the last three in samples
    // Takes the next frame; a line saying what went wrong, or empty.
    QString read(const QByteArray& frame)
    {
        const std::optional<qint64> position = spanPosition(frame);
        if (!position) {
            for (int s = 0; s < 480 && 1 + 2 * s + 1 < frame.size(); ++s)
                heard += silentSample(sampleOf(frame, s)) ? 0 : 1;
            if (std::all_of(frame.cbegin() + 1, frame.cend(), [](char byte) { return byte == 0; })) {
                ++silent;
                ++silentSince;
            }
            return {};
        }
        ++coded;
        QString fault;
        if (last) {
            qint64 moved = (*position - *last - heard) % kCodeLength;
            if (moved > kCodeLength / 2)
                moved -= kCodeLength;
            else if (moved < -kCodeLength / 2)
                moved += kCodeLength;
            if (moved > 240) {
                // Code that never came as audio: as far as silence came instead, it was padded over.
                const qint64 padded = std::min(moved, silentSince * 480);
                keptSilent += padded;
                lost += moved - padded;
                ++faults;
                fault = QStringLiteral("%1 s of code never came as audio (%2 s of it came as silence, %3 silent frames)")
                            .arg(double(moved) / 24000, 0, 'f', 3)
                            .arg(double(padded) / 24000, 0, 'f', 3)
                            .arg(silentSince);
            } else if (moved < -240) {
                again += -moved;
                ++faults;
                fault = QStringLiteral("%1 s of code came again or out of order (after %2 silent frames)")
                            .arg(double(-moved) / 24000, 0, 'f', 3)
                            .arg(silentSince);
            }
        }
        last = position;
        heard = 480;
        silentSince = 0;
        return fault;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CoachStreamPeer coach;
    const bool backend = app.arguments().contains(QStringLiteral("--backend"));
    // A local session sends no hello; the coaching below starts on its own.
    coach.defaultPlan = backend ? StreamPlan::ready() : StreamPlan::silent();
    LocalServerPeer server;
    server.briefs = {LocalServerPeer::brief(QStringLiteral("bench"), QStringLiteral("Bench call"))};
    server.streamUrl = coach.url().toString();
    std::optional<EmulatedLink> link;
    std::optional<QSocketNotifier> input;
    if (app.arguments().contains(QStringLiteral("--link"))) {
        if (const auto reason = EmulatedLink::unavailable()) {
            std::fprintf(stderr, "bench_coach_standin: %s\n", qPrintable(*reason));
            return 1;
        }
        link.emplace(coach.port(), 24 * 3600);
        server.streamUrl = link->url(coach.url().path()).toString();
    }
    if (link || backend) {
        input.emplace(0, QSocketNotifier::Read);
        QObject::connect(&*input, &QSocketNotifier::activated, [&] {
            char line[256];
            if (!std::fgets(line, sizeof line, stdin)) {
                input->setEnabled(false);
                return;
            }
            double roundTrip = 0;
            double rate = 0;
            if (link && std::sscanf(line, "link %lf %lf", &roundTrip, &rate) == 2)
                link->set({rate, roundTrip / 2, 0.2}, {0, roundTrip / 2, 0.2});
            if (QByteArray(line).trimmed() == "cut") {
                for (int connection = coach.connections(); connection > 0; --connection) {
                    if (coach.isOpen(connection)) {
                        coach.cut(connection);
                        break;
                    }
                }
            }
        });
    }
    std::printf("%s\n%s\n", qPrintable(server.url().toString()), qPrintable(server.streamUrl));
    std::fflush(stdout);

    QMap<int, int> steps; // connection -> seconds of coaching sent
    // Connection -> per side (the frame's first byte) the frames and the all-zero ones.
    QMap<int, std::array<qint64, 4>> frames;
    qsizetype counted = 0;
    QMap<int, std::array<SpanReader, 2>> spans; // connection -> each side read frame by frame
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
            const QString fault = spans[m.connection][size_t(side)].read(m.data);
            if (!fault.isEmpty())
                std::printf("fault %d %.3f %d %s\n", m.connection, double(clock.nsecsElapsed()) / 1e9, side,
                            qPrintable(fault));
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
            for (int side = 0; side < 2; ++side) {
                const SpanReader& r = spans[connection][size_t(side)];
                std::printf("spans %d %.3f %d %lld %lld %.2f %.2f %.2f %lld\n", connection,
                            double(clock.nsecsElapsed()) / 1e9, side, r.coded, r.silent, double(r.keptSilent) / 480,
                            double(r.lost) / 480, double(r.again) / 480, r.faults);
            }
        }
        std::fflush(stdout);
    });
    tick.start(1000);

    // The ages of what the microphone's side sent, as each frame is read.
    qsizetype aged = 0;
    QTimer ages;
    QObject::connect(&ages, &QTimer::timeout, [&] {
        const QList<StreamMessage> received = coach.received();
        const double now = monotonicNow();
        QMap<int, std::array<double, 3>> seen; // connection -> frames, old ones, oldest age
        QMap<std::pair<int, int>, std::vector<double>> sideAges; // (connection, side) -> ages
        for (; aged < received.size(); ++aged) {
            const StreamMessage& m = received[aged];
            if (!m.binary || m.data.isEmpty() || quint8(m.data[0]) > 1)
                continue;
            const std::optional<int> code = codeOf(m.data);
            if (!code)
                continue;
            // Recorded in the middle of its second, give or take half a second.
            double age = std::fmod(std::fmod(now, kCodeSeconds) - (*code + 0.5) + kCodeSeconds, kCodeSeconds);
            if (age > kCodeSeconds - 5) // the second now under way, read within it
                age -= kCodeSeconds;
            sideAges[{m.connection, quint8(m.data[0])}].push_back(age);
            if (quint8(m.data[0]) != 0)
                continue;
            std::array<double, 3>& count = seen[m.connection];
            count[0] += 1;
            count[1] += age > 10 ? 1 : 0;
            count[2] = std::max(count[2], age);
        }
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            std::printf("ages %d %.3f %.0f %.0f %.1f\n", it.key(), now, it.value()[0], it.value()[1], it.value()[2]);
        for (auto it = sideAges.begin(); it != sideAges.end(); ++it) {
            std::vector<double>& a = it.value();
            std::sort(a.begin(), a.end());
            std::printf("sideages %d %.3f %d %zu %.2f %.2f\n", it.key().first, now, it.key().second, a.size(),
                        a[a.size() / 2], a.back());
        }
        std::fflush(stdout);
    });
    ages.start(100);

    // A backend call's messages as they are read, and the coach's answer to a stop.
    qsizetype shown = 0;
    QTimer messages;
    QObject::connect(&messages, &QTimer::timeout, [&] {
        const QList<StreamMessage> received = coach.received();
        if (shown == received.size())
            return;
        const double now = monotonicNow();
        for (; shown < received.size(); ++shown) {
            const StreamMessage& m = received[shown];
            if (!m.binary) {
                std::printf("text %d %.3f %s\n", m.connection, now, m.data.constData());
                const QJsonObject object = QJsonDocument::fromJson(m.data).object();
                if (object.value("type") == QLatin1String("control") && object.value("action") == QLatin1String("stop"))
                    coach.push(m.connection, text({{"type", "session.ended"}}));
                continue;
            }
            if (m.data.isEmpty() || quint8(m.data[0]) > 1)
                continue;
            const bool silent = std::all_of(m.data.cbegin() + 1, m.data.cend(), [](char byte) { return byte == 0; });
            std::printf("f %d %.3f %d %d\n", m.connection, now, quint8(m.data[0]), silent ? -1 : codeOf(m.data).value_or(-2));
        }
        std::fflush(stdout);
    });
    if (backend)
        messages.start(10);
    return app.exec();
}
