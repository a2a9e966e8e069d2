#include "foundation/LiveMessages.h"

#include <QJsonArray>

namespace lumaret {

namespace {

QJsonArray texts(const std::vector<QString>& list)
{
    QJsonArray out;
    for (const QString& text : list)
        out.append(text);
    return out;
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

QByteArray ClientMessage::json() const
{
    // Literal keys; the object keeps them sorted and the serialiser writes them in that order.
    const QJsonObject object = std::visit(
        Overloaded{
            [](const Hello& m) {
                return QJsonObject{{QStringLiteral("analytics_id"), m.analyticsId},
                                   {QStringLiteral("app_version"), m.appVersion},
                                   {QStringLiteral("call_id"), m.callId},
                                   {QStringLiteral("protocol"), 2},
                                   {QStringLiteral("type"), QStringLiteral("hello")},
                                   {QStringLiteral("write_grant"), m.writeGrant}};
            },
            [](const Control& m) {
                return QJsonObject{{QStringLiteral("action"), json::enumText(m.action)},
                                   {QStringLiteral("type"), QStringLiteral("control")}};
            },
            [](const Skip& m) {
                return QJsonObject{{QStringLiteral("id"), m.suggestionId},
                                   {QStringLiteral("type"), QStringLiteral("suggestion.skip")}};
            },
            [](const Pin& m) {
                return QJsonObject{{QStringLiteral("id"), m.suggestionId},
                                   {QStringLiteral("pinned"), m.pinned},
                                   {QStringLiteral("type"), QStringLiteral("suggestion.pin")}};
            },
            [](const CaptureHealth& m) {
                return QJsonObject{{QStringLiteral("channel"), json::enumText(m.channel)},
                                   {QStringLiteral("detail"), m.detail},
                                   {QStringLiteral("ok"), m.ok},
                                   {QStringLiteral("type"), QStringLiteral("capture.health")}};
            },
            [](const CallUpdate& m) {
                QJsonObject o{{QStringLiteral("type"), QStringLiteral("call.update")}};
                if (m.goal)
                    o.insert(QStringLiteral("goal"), *m.goal);
                if (m.participant)
                    o.insert(QStringLiteral("participant"), *m.participant);
                return o;
            },
            [](const Speakers& m) {
                QJsonObject o{{QStringLiteral("app"), m.app},
                              {QStringLiteral("present"), texts(m.present)},
                              {QStringLiteral("speaking"), texts(m.speaking)},
                              {QStringLiteral("type"), QStringLiteral("speakers")}};
                // Only a "last" mark and a partial reading reach the wire.
                if (m.mark == SpeakerMark::last)
                    o.insert(QStringLiteral("mark"), json::enumText(m.mark));
                if (m.partial)
                    o.insert(QStringLiteral("partial"), true);
                return o;
            },
            [](const SpeakersStatus& m) {
                return QJsonObject{{QStringLiteral("app"), m.app},
                                   {QStringLiteral("state"), json::enumText(m.state)},
                                   {QStringLiteral("type"), QStringLiteral("speakers.status")}};
            },
        },
        value_);
    return json::serialize(object);
}

QByteArray ClientMessage::adding(const QByteArray& text, const QJsonObject& keys)
{
    QJsonValue parsed;
    try {
        parsed = json::parse(text);
    } catch (const DecodeError&) {
        return text;
    }
    if (!parsed.isObject())
        return text;
    QJsonObject object = parsed.toObject();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        object.insert(it.key(), it.value());
    return json::serialize(object);
}

ServerMessage ServerMessage::decode(const QByteArray& bytes)
{
    const QJsonValue root = json::parse(bytes);
    const QString type = Wire::fromJson<Envelope>(root).type;

    if (type == QLatin1String("session.ready")) {
        const auto ready = Wire::fromJson<Ready>(root);
        SessionReady out;
        out.sessionId = ready.sessionId ? ready.sessionId : ready.callId;
        out.mode = ready.mode;
        out.participant = ready.participant;
        out.resumed = ready.resumed.value_or(false);
        out.purposeKnown = ready.purposeKnown;
        // Read with no key conversion: the reader names and setting names are the service's own.
        try {
            out.speakers = Plain::fromJson<Readers>(root).speakers;
        } catch (const DecodeError&) {
            out.speakers.reset();
        }
        return out;
    }
    if (type == QLatin1String("call.purpose"))
        return CallPurpose{Wire::fromJson<Purpose>(root).known};
    if (type == QLatin1String("speaking")) {
        const auto speaking = Wire::fromJson<Speaking>(root);
        return SpeakingChange{speaking.channel == QLatin1String("you") ? AudioChannel::you : AudioChannel::customer,
                              speaking.on};
    }
    if (type == QLatin1String("heartbeat"))
        return Heartbeat{};
    if (type == QLatin1String("status"))
        return Wire::fromJson<StatusMessage>(root);
    if (type == QLatin1String("indicator"))
        return Wire::fromJson<IndicatorMessage>(root);
    if (type == QLatin1String("suggestion.show"))
        return Wire::fromJson<Suggestion>(root);
    if (type == QLatin1String("suggestion.clear"))
        return Wire::fromJson<SuggestionClear>(root);
    if (type == QLatin1String("suggestion.history"))
        return Wire::fromJson<SuggestionHistory>(root).items;
    if (type == QLatin1String("transcript"))
        return Wire::fromJson<TranscriptMessage>(root);
    if (type == QLatin1String("session.ended")) {
        const auto ended = Wire::fromJson<Ended>(root);
        return SessionEnded{ended.updateId, ended.boardUrl};
    }
    if (type == QLatin1String("error"))
        return Wire::fromJson<ErrorMessage>(root);
    return Unknown{type};
}

bool ServerMessage::takesKeptAudio(const QByteArray& bytes)
{
    try {
        return Wire::decode<KeptAudioFlag>(bytes).takesKeptAudio.value_or(false);
    } catch (const DecodeError&) {
        return false;
    }
}

} // namespace lumaret
