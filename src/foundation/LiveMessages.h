#pragma once

// The JSON messages of the live stream to the coach service, both ways, and the small
// enumerations that travel on it. Audio goes as binary frames elsewhere.

#include "foundation/Wire.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <concepts>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace lumaret {

// The two sides of a call. The raw value is the first byte of every audio frame.
enum class AudioChannel : quint8 { you = 0, customer = 1 };
enum class ControlAction { pause, resume, stop };
enum class CoachMode { full, questionsOnly };
enum class IndicatorColor { gray, green, orange };
enum class SpeakerMark { now, last };
enum class SpeakerState { ok, noPermission, unsupportedApp, notFound, failed };

LUMARET_ENUM_TEXTS(AudioChannel, {AudioChannel::you, "you"}, {AudioChannel::customer, "customer"})
LUMARET_ENUM_TEXTS(ControlAction, {ControlAction::pause, "pause"}, {ControlAction::resume, "resume"},
                   {ControlAction::stop, "stop"})
LUMARET_ENUM_TEXTS(CoachMode, {CoachMode::full, "full"}, {CoachMode::questionsOnly, "questions_only"})
LUMARET_ENUM_TEXTS(IndicatorColor, {IndicatorColor::gray, "gray"}, {IndicatorColor::green, "green"},
                   {IndicatorColor::orange, "orange"})
LUMARET_ENUM_TEXTS(SpeakerMark, {SpeakerMark::now, "now"}, {SpeakerMark::last, "last"})
LUMARET_ENUM_TEXTS(SpeakerState, {SpeakerState::ok, "ok"}, {SpeakerState::noPermission, "no_permission"},
                   {SpeakerState::unsupportedApp, "unsupported_app"}, {SpeakerState::notFound, "not_found"},
                   {SpeakerState::failed, "failed"})

// ---- what the program sends ----

class ClientMessage {
public:
    struct Hello {
        QString callId;
        QString writeGrant;
        QString appVersion;
        QString analyticsId;
        bool operator==(const Hello&) const = default;
        static auto fields()
        {
            return std::make_tuple(json::fixed("type", QStringLiteral("hello")), json::fixed("protocol", 2),
                                   json::field("callId", &Hello::callId), json::field("writeGrant", &Hello::writeGrant),
                                   json::field("appVersion", &Hello::appVersion),
                                   json::field("analyticsId", &Hello::analyticsId));
        }
    };
    struct Control {
        ControlAction action = ControlAction::pause;
        bool operator==(const Control&) const = default;
        LUMARET_MESSAGE_FIELDS(Control, "control", action)
    };
    struct Skip {
        QString suggestionId;
        bool operator==(const Skip&) const = default;
        static auto fields()
        {
            return std::make_tuple(json::fixed("type", QStringLiteral("suggestion.skip")),
                                   json::field("suggestionId", &Skip::suggestionId).keyed("id"));
        }
    };
    struct Pin {
        QString suggestionId;
        bool pinned = false;
        bool operator==(const Pin&) const = default;
        static auto fields()
        {
            return std::make_tuple(json::fixed("type", QStringLiteral("suggestion.pin")),
                                   json::field("suggestionId", &Pin::suggestionId).keyed("id"),
                                   json::field("pinned", &Pin::pinned));
        }
    };
    struct CaptureHealth {
        AudioChannel channel = AudioChannel::you;
        bool ok = false;
        QString detail;
        bool operator==(const CaptureHealth&) const = default;
        LUMARET_MESSAGE_FIELDS(CaptureHealth, "capture.health", channel, ok, detail)
    };
    // Absent means unchanged.
    struct CallUpdate {
        std::optional<QString> participant;
        std::optional<QString> goal;
        bool operator==(const CallUpdate&) const = default;
        LUMARET_MESSAGE_FIELDS(CallUpdate, "call.update", participant, goal)
    };
    struct Speakers {
        QString app;
        std::vector<QString> present;
        std::vector<QString> speaking;
        SpeakerMark mark = SpeakerMark::now;
        bool partial = false;
        bool operator==(const Speakers&) const = default;
        // Only a "last" mark and a partial reading reach the wire.
        static auto fields()
        {
            return std::make_tuple(json::fixed("type", QStringLiteral("speakers")), json::field("app", &Speakers::app),
                                   json::field("present", &Speakers::present), json::field("speaking", &Speakers::speaking),
                                   json::field("mark", &Speakers::mark).omittingDefault(),
                                   json::field("partial", &Speakers::partial).omittingDefault());
        }
    };
    struct SpeakersStatus {
        QString app;
        SpeakerState state = SpeakerState::ok;
        bool operator==(const SpeakersStatus&) const = default;
        LUMARET_MESSAGE_FIELDS(SpeakersStatus, "speakers.status", app, state)
    };

    using Value = std::variant<Hello, Control, Skip, Pin, CaptureHealth, CallUpdate, Speakers, SpeakersStatus>;

    template <class T>
        requires(!std::same_as<std::remove_cvref_t<T>, ClientMessage> && std::constructible_from<Value, T>)
    ClientMessage(T&& value) : value_(std::forward<T>(value)) { }

    static ClientMessage hello(QString callId, QString writeGrant, QString appVersion, QString analyticsId)
    {
        return Hello{std::move(callId), std::move(writeGrant), std::move(appVersion), std::move(analyticsId)};
    }
    static ClientMessage control(ControlAction action) { return Control{action}; }
    static ClientMessage skip(QString suggestionId) { return Skip{std::move(suggestionId)}; }
    static ClientMessage pin(QString suggestionId, bool pinned) { return Pin{std::move(suggestionId), pinned}; }
    static ClientMessage captureHealth(AudioChannel channel, bool ok, QString detail)
    {
        return CaptureHealth{channel, ok, std::move(detail)};
    }
    static ClientMessage callUpdate(std::optional<QString> participant, std::optional<QString> goal)
    {
        return CallUpdate{std::move(participant), std::move(goal)};
    }
    static ClientMessage speakers(QString app, std::vector<QString> present, std::vector<QString> speaking,
                                  SpeakerMark mark, bool partial)
    {
        return Speakers{std::move(app), std::move(present), std::move(speaking), mark, partial};
    }
    static ClientMessage speakersStatus(QString app, SpeakerState state) { return SpeakersStatus{std::move(app), state}; }

    const Value& value() const { return value_; }
    template <class T>
    const T* get() const { return std::get_if<T>(&value_); }

    // The Wire encoding of the message: compact UTF-8 JSON with sorted keys and "/" escaped.
    QByteArray json() const;

    // The text with extra keys merged in, re-serialised in the same form; the text unchanged when
    // it is not a JSON object. The live socket adds its durations this way.
    static QByteArray adding(const QByteArray& text, const QJsonObject& keys);

    bool operator==(const ClientMessage&) const = default;

private:
    Value value_;
};

// ---- what the coach service says ----

struct ProviderStatus {
    std::optional<QString> transcription;
    std::optional<QString> indicator;
    std::optional<QString> coach;
    bool operator==(const ProviderStatus&) const = default;
    static constexpr qsizetype textLimit = TextBound::kName;
    LUMARET_FIELDS(ProviderStatus, transcription, indicator, coach)
};

struct StatusMessage {
    QString state;
    std::optional<QString> detail;
    std::optional<ProviderStatus> providers;
    bool operator==(const StatusMessage&) const = default;
    static constexpr qsizetype textLimit = TextBound::kLine;
    LUMARET_FIELDS(StatusMessage, state, detail, providers)
};

struct IndicatorMessage {
    IndicatorColor state = IndicatorColor::gray;
    std::optional<QString> reason;
    std::optional<QString> source;
    std::optional<bool> unavailable;
    std::optional<bool> positive;
    std::optional<double> t;
    std::optional<QString> nudge;
    bool operator==(const IndicatorMessage&) const = default;
    static constexpr qsizetype textLimit = TextBound::kLine;
    LUMARET_FIELDS(IndicatorMessage, state, reason, source, unavailable, positive, t, nudge)
};

// Also the question that the indicator shows.
struct Suggestion {
    QString id;
    QString text;
    std::optional<QString> move;
    std::optional<QString> reason;
    bool operator==(const Suggestion&) const = default;
    static constexpr qsizetype textLimit = TextBound::kLine;
    LUMARET_FIELDS(Suggestion, id, text, move, reason)
};

struct SuggestionClear {
    QString id;
    std::optional<QString> why;
    bool operator==(const SuggestionClear&) const = default;
    static constexpr qsizetype textLimit = TextBound::kLine;
    LUMARET_FIELDS(SuggestionClear, id, why)
};

// Also one entry of the indicator's question history. Statuses the program itself uses:
// "waiting", "on screen", "asked", "skipped", "not shown", "not asked".
struct HistoryItem {
    QString id;
    QString text;
    std::optional<QString> move;
    std::optional<double> minute;
    QString status;
    bool pinned = false;
    bool operator==(const HistoryItem&) const = default;
    static constexpr qsizetype textLimit = TextBound::kLine;
    LUMARET_FIELDS(HistoryItem, id, text, move, minute, status, pinned)
};

struct SuggestionHistory {
    std::vector<HistoryItem> items;
    bool operator==(const SuggestionHistory&) const = default;
    LUMARET_FIELDS(SuggestionHistory, items)
};

struct TranscriptMessage {
    QString speaker;
    QString text;
    std::optional<bool> final;
    std::optional<double> t;
    bool operator==(const TranscriptMessage&) const = default;
    static auto fields()
    {
        return std::make_tuple(json::field("speaker", &TranscriptMessage::speaker).bounded(TextBound::kName),
                               json::field("text", &TranscriptMessage::text), json::field("final", &TranscriptMessage::final),
                               json::field("t", &TranscriptMessage::t));
    }
};

// Codes reacted to during the handshake: "update_required", "grant_invalid", "call_deleted".
struct ErrorMessage {
    QString code;
    std::optional<QString> detail;
    std::optional<QString> minAppVersion;
    bool operator==(const ErrorMessage&) const = default;
    static constexpr qsizetype textLimit = TextBound::kLine;
    LUMARET_FIELDS(ErrorMessage, code, detail, minAppVersion)
};

class ServerMessage {
public:
    using SpeakerSettings = std::map<QString, std::map<QString, QString>>;

    enum class Kind {
        sessionReady,
        callPurpose,
        speaking,
        status,
        indicator,
        suggestionShow,
        suggestionClear,
        suggestionHistory,
        transcript,
        sessionEnded,
        error,
        unknown,
        heartbeat,
    };

    // ---- the values of the cases that carry more than one record ----
    struct SessionReady {
        std::optional<QString> sessionId;
        std::optional<CoachMode> mode;
        std::optional<QString> participant;
        bool resumed = false;
        std::optional<bool> purposeKnown;
        // Reader app name -> its settings, exactly as sent.
        std::optional<SpeakerSettings> speakers;
        bool operator==(const SessionReady&) const = default;
    };
    struct CallPurpose {
        bool known = false;
        bool operator==(const CallPurpose&) const = default;
    };
    struct SpeakingChange {
        AudioChannel channel = AudioChannel::you;
        bool on = false;
        bool operator==(const SpeakingChange&) const = default;
    };
    struct SessionEnded {
        std::optional<QString> updateId;
        std::optional<QString> boardUrl;
        bool operator==(const SessionEnded&) const = default;
    };
    struct Unknown {
        QString type;
        bool operator==(const Unknown&) const = default;
    };
    struct Heartbeat {
        bool operator==(const Heartbeat&) const = default;
    };

    // ---- records read only while decoding ----
    struct Envelope {
        QString type;
        static constexpr qsizetype textLimit = TextBound::kName;
        LUMARET_FIELDS(Envelope, type)
    };
    struct Ready {
        std::optional<QString> sessionId;
        std::optional<CoachMode> mode;
        std::optional<QString> participant;
        std::optional<QString> callId;
        std::optional<bool> resumed;
        std::optional<bool> purposeKnown;
        static constexpr qsizetype textLimit = TextBound::kName;
        LUMARET_FIELDS(Ready, sessionId, mode, participant, callId, resumed, purposeKnown)
    };
    struct Readers {
        std::optional<SpeakerSettings> speakers;
        static constexpr qsizetype textLimit = TextBound::kLine;
        LUMARET_FIELDS(Readers, speakers)
    };
    struct Purpose {
        bool known = false;
        LUMARET_FIELDS(Purpose, known)
    };
    struct Speaking {
        QString channel;
        bool on = false;
        static constexpr qsizetype textLimit = TextBound::kName;
        LUMARET_FIELDS(Speaking, channel, on)
    };
    struct Ended {
        std::optional<QString> updateId;
        std::optional<QString> boardUrl;
        static constexpr qsizetype textLimit = TextBound::kLine;
        LUMARET_FIELDS(Ended, updateId, boardUrl)
    };
    struct KeptAudioFlag {
        std::optional<bool> takesKeptAudio;
        LUMARET_FIELDS(KeptAudioFlag, takesKeptAudio)
    };

    // In the order of Kind.
    using Value = std::variant<SessionReady, CallPurpose, SpeakingChange, StatusMessage, IndicatorMessage, Suggestion,
                               SuggestionClear, std::vector<HistoryItem>, TranscriptMessage, SessionEnded,
                               ErrorMessage, Unknown, Heartbeat>;

    ServerMessage() : value_(Heartbeat{}) { }
    template <class T>
        requires(!std::same_as<std::remove_cvref_t<T>, ServerMessage> && std::constructible_from<Value, T>)
    ServerMessage(T&& value) : value_(std::forward<T>(value)) { }

    Kind kind() const { return Kind(value_.index()); }
    const Value& value() const { return value_; }
    template <class T>
    const T* get() const { return std::get_if<T>(&value_); }

    // The most entries kept of any list or map a message carries, far more than a view shows:
    // one message under the size limit could otherwise hold many thousands. A longer history
    // keeps its newest items (the last ones); a larger reader map its first names.
    static constexpr qsizetype kListLimit = 300;

    // One received message (a text message's UTF-8 bytes, a binary one unchanged); throws
    // DecodeError when it is not a message of a known shape. An unknown type is not a failure.
    // Lists longer than kListLimit are cut to it, with one log line.
    static ServerMessage decode(const QByteArray& bytes);

    // Whether a session-ready object says the service takes the audio held during an outage:
    // false when missing, null, mistyped or undecodable.
    static bool takesKeptAudio(const QByteArray& bytes);

    bool operator==(const ServerMessage&) const = default;

private:
    Value value_;
};

} // namespace lumaret
