/*
 * Turns outgoing messages into JSON bytes and received bytes into one typed value. Decoding parses
 * the bytes once, reads the type from the envelope, then reads the same parsed value again as the
 * record of that type. A failed read throws to the caller, except for the speaker settings, which
 * are dropped alone. Lists and maps that can grow are cut after reading, so the whole message has
 * been decoded by then.
 */
#include "foundation/LiveMessages.h"

#include "foundation/Log.h"

namespace lumaret {

namespace {

// Reports kListLimit as the kept count without checking, so call it only for a list that is over
// the limit.
void logCut(const QString& type, const QString& what, std::size_t sent)
{
    Log::write(QStringLiteral("%1: %2 %3 sent, kept %4").arg(type, QString::number(sent), what,
                                                              QString::number(ServerMessage::kListLimit)));
}

// The newest kListLimit items: the history lists them oldest first.
std::vector<HistoryItem> newest(std::vector<HistoryItem> items)
{
    const std::size_t limit = std::size_t(ServerMessage::kListLimit);
    if (items.size() > limit) {
        // Logged before the erase, while the size is still the number sent.
        logCut(QStringLiteral("suggestion.history"), QStringLiteral("items"), items.size());
        // With 305 items the first 5 are erased and the last 300 stay, still oldest first.
        items.erase(items.begin(), items.end() - qsizetype(limit));
    }
    return items;
}

// The first kListLimit entries of a map, in name order.
template <class V>
void firstEntries(std::map<QString, V>& map, const QString& what)
{
    const std::size_t limit = std::size_t(ServerMessage::kListLimit);
    if (map.size() <= limit)
        return;
    logCut(QStringLiteral("session.ready"), what, map.size());
    // The early return guarantees more than kListLimit entries, so std::next cannot step past the
    // end.
    map.erase(std::next(map.begin(), qsizetype(limit)), map.end());
}

} // namespace

QByteArray ClientMessage::json() const
{
    // Each alternative lists its own fixed "type" among its fields, so one generic call encodes
    // them all.
    return std::visit([](const auto& message) { return Wire::encode(message); }, value_);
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
    // A key already in the message is overwritten by the one passed in.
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
        // The call id stands in when no session id was sent.
        out.sessionId = ready.sessionId ? ready.sessionId : ready.callId;
        out.mode = ready.mode;
        out.participant = ready.participant;
        out.resumed = ready.resumed.value_or(false);
        out.purposeKnown = ready.purposeKnown;
        // Read with no key conversion: the reader names and setting names are the service's own.
        try {
            // Has its own try so that malformed settings cost only the speakers, not the whole
            // session-ready message.
            out.speakers = Plain::fromJson<Readers>(root).speakers;
        } catch (const DecodeError&) {
            out.speakers.reset();
        }
        if (out.speakers) {
            // The readers are cut first, so the loop below never walks or logs the settings of
            // dropped ones.
            firstEntries(*out.speakers, QStringLiteral("speaker readers"));
            for (auto& [reader, settings] : *out.speakers)
                firstEntries(settings, QStringLiteral("settings of a speaker reader"));
        }
        return out;
    }
    if (type == QLatin1String("call.purpose"))
        return CallPurpose{Wire::fromJson<Purpose>(root).known};
    if (type == QLatin1String("speaking")) {
        const auto speaking = Wire::fromJson<Speaking>(root);
        // Any channel text other than "you" counts as the customer; an unfamiliar one does not
        // throw.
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
        return newest(Wire::fromJson<SuggestionHistory>(root).items);
    if (type == QLatin1String("transcript"))
        return Wire::fromJson<TranscriptMessage>(root);
    if (type == QLatin1String("session.ended")) {
        const auto ended = Wire::fromJson<Ended>(root);
        return SessionEnded{ended.updateId, ended.boardUrl};
    }
    if (type == QLatin1String("error"))
        return Wire::fromJson<ErrorMessage>(root);
    // Keeps the type text, so the caller can still tell which message came.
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
