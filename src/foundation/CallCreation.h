#pragma once

// Records of creating a coached call, of the signed-in account, and of the local coach server
// used in local development instead of the backend.

#include "foundation/LiveMessages.h"
#include "foundation/Wire.h"

#include <QHashFunctions>
#include <QString>

#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace lumaret {

// The preparation material sent with a new call; absent fields are left out (never null).
struct CallBrief {
    struct Person {
        QString name;
        QString role; // "customer", "prospect", "coworker" or "other"
        bool fromEmail = false; // the name was guessed from the address

        bool operator==(const Person&) const = default;
        LUMARET_FIELDS(Person, name, role, fromEmail)
    };

    std::optional<QString> callNote;
    std::optional<QString> notes;
    std::optional<QString> notesSource; // "norvane" or "user"
    std::optional<std::vector<Person>> people;
    std::optional<QString> goalSource;

    // The largest brief, in bytes of its compact JSON, that the backend takes.
    static constexpr qint64 kMaxBytes = 31488;

    // Length of the JSON as Wire writes it ("/" counts two bytes).
    qint64 bytes() const;
    // Small enough to send, or nothing when it cannot be made so or holds nothing.
    std::optional<CallBrief> fitted() const;
    // The text shortened by at least n UTF-8 bytes, back to a paragraph or line break, trimmed.
    static QString cut(const QString& text, qint64 n);
    // Every field absent: such a brief is never sent.
    bool isEmpty() const;

    bool operator==(const CallBrief&) const = default;
    LUMARET_FIELDS(CallBrief, callNote, notes, notesSource, people, goalSource)
};

// The body that creates a coached call. Named absent fields are written as null.
struct CreateCallRequest {
    QString clientCallId; // lower-case UUID, kept across retries of one creation
    QString participant;
    json::Nullable<QString> role;
    json::Nullable<QString> company;
    json::Nullable<QString> goal;
    json::Nullable<QString> objective;
    json::Nullable<QString> language; // absent: detected automatically
    CoachMode mode = CoachMode::full;
    json::Nullable<QString> productId; // never set by the program
    QString appVersion;
    qint64 protocolVersion = 2; // of the live stream
    std::optional<CallBrief> brief;
    std::optional<QString> meetingKey;
    std::optional<QString> title;

    bool operator==(const CreateCallRequest&) const = default;
    static auto fields()
    {
        using json::field;
        using R = CreateCallRequest;
        return std::make_tuple(field("clientCallId", &R::clientCallId), field("participant", &R::participant),
                               field("role", &R::role), field("company", &R::company), field("goal", &R::goal),
                               field("objective", &R::objective), field("language", &R::language),
                               field("mode", &R::mode), field("productId", &R::productId),
                               field("appVersion", &R::appVersion),
                               field("protocolVersion", &R::protocolVersion).keyed("protocol"),
                               field("brief", &R::brief), field("meetingKey", &R::meetingKey),
                               field("title", &R::title));
    }
};

struct CallCreated {
    QString callId;
    QString writeGrant;
    std::optional<QString> writeGrantExpiresAt;
    std::optional<QString> productId;
    std::optional<QString> state;
    std::optional<QString> boardUrl;

    bool operator==(const CallCreated&) const = default;
    LUMARET_FIELDS(CallCreated, callId, writeGrant, writeGrantExpiresAt, productId, state, boardUrl)
};

struct ReopenedCall {
    QString callId;
    QString state;
    qint64 part = 0; // the call part that the reopening starts
    QString writeGrant;
    std::optional<QString> writeGrantExpiresAt;

    bool operator==(const ReopenedCall&) const = default;
    LUMARET_FIELDS(ReopenedCall, callId, state, part, writeGrant, writeGrantExpiresAt)
};

struct WriteGrant {
    QString writeGrant;
    std::optional<QString> writeGrantExpiresAt;

    bool operator==(const WriteGrant&) const = default;
    LUMARET_FIELDS(WriteGrant, writeGrant, writeGrantExpiresAt)
};

struct BackendAccount {
    std::optional<QString> uid;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> access;
    std::optional<QString> fullAccessRequestedAt;
    std::optional<QString> organizationName;
    std::optional<std::vector<QString>> organizationEmails;

    bool operator==(const BackendAccount&) const = default;
    static constexpr qsizetype textLimit = TextBound::kName; // the account's label in the menu
    LUMARET_FIELDS(BackendAccount, uid, email, name, access, fullAccessRequestedAt, organizationName,
                   organizationEmails)
};

struct OrganisationAccess {
    std::optional<QString> access; // "limited" is the level from which full access can be requested
    std::optional<QString> fullAccessRequestedAt;

    bool operator==(const OrganisationAccess&) const = default;
    LUMARET_FIELDS(OrganisationAccess, access, fullAccessRequestedAt)
};

// ---- the local coach server ----

struct Health {
    bool ok = false;
    std::optional<std::map<QString, bool>> providers; // provider names as sent
    std::optional<bool> objectiveSet;

    bool operator==(const Health&) const = default;
    LUMARET_FIELDS(Health, ok, providers, objectiveSet)
};

// One prepared brief of the local server.
struct Brief {
    QString id;
    QString title;
    std::optional<QString> participant;
    std::optional<QString> company;
    std::optional<QString> startsAt;
    bool ready = false;
    std::optional<bool> hasGoal;

    bool operator==(const Brief&) const = default;
    LUMARET_FIELDS(Brief, id, title, participant, company, startsAt, ready, hasGoal)
};
size_t qHash(const Brief& brief, size_t seed = 0);

struct BriefList {
    std::vector<Brief> briefs;

    bool operator==(const BriefList&) const = default;
    LUMARET_FIELDS(BriefList, briefs)
};

struct QuickBriefRequest {
    QString title;
    QString participant;
    json::Nullable<QString> role;
    json::Nullable<QString> company;
    json::Nullable<QString> objective;
    bool colleaguePresent = false;

    bool operator==(const QuickBriefRequest&) const = default;
    LUMARET_FIELDS(QuickBriefRequest, title, participant, role, company, objective, colleaguePresent)
};

struct ObjectiveRequest {
    QString objective;

    bool operator==(const ObjectiveRequest&) const = default;
    LUMARET_FIELDS(ObjectiveRequest, objective)
};

struct SessionRequest {
    QString briefId;
    CoachMode mode = CoachMode::full;
    std::optional<QString> language;
    std::optional<QString> goal;

    bool operator==(const SessionRequest&) const = default;
    LUMARET_FIELDS(SessionRequest, briefId, mode, language, goal)
};

// A local session and the address of its live stream (no hello handshake).
struct SessionCreated {
    QString sessionId;
    QString wsUrl;

    bool operator==(const SessionCreated&) const = default;
    LUMARET_FIELDS(SessionCreated, sessionId, wsUrl)
};

struct ServerErrorBody {
    QString error;

    bool operator==(const ServerErrorBody&) const = default;
    LUMARET_FIELDS(ServerErrorBody, error)
};

// The failure of a local coach-server request; what() is the text the start window shows.
class ServerError : public std::exception {
public:
    enum class Kind { offline, http, badResponse, objectiveRequired, briefNotReady };

    static ServerError offline(QString message) { return ServerError(Kind::offline, 0, std::move(message)); }
    static ServerError http(int status, QString message) { return ServerError(Kind::http, status, std::move(message)); }
    static ServerError badResponse(QString message) { return ServerError(Kind::badResponse, 0, std::move(message)); }
    static ServerError objectiveRequired() { return ServerError(Kind::objectiveRequired, 0, {}); }
    static ServerError briefNotReady() { return ServerError(Kind::briefNotReady, 0, {}); }

    // A refusal (status outside 200..299) with its body: the two known codes, else `http` with the
    // error code, or the body's first 200 bytes when it carries none.
    static ServerError refused(int status, const QByteArray& body);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    const QString& message() const { return message_; }
    QString errorDescription() const;
    const char* what() const noexcept override { return what_.constData(); }

    bool operator==(const ServerError& other) const
    {
        return kind_ == other.kind_ && status_ == other.status_ && message_ == other.message_;
    }

private:
    ServerError(Kind kind, int status, QString message);

    Kind kind_;
    int status_;
    QString message_;
    QByteArray what_;
};

// ---- the practice call ----

struct PracticePersona {
    QString id;
    QString name;
    QString about;
    QString initials;
    QString goal;
    std::optional<QString> greeting;

    bool operator==(const PracticePersona&) const = default;
    LUMARET_FIELDS(PracticePersona, id, name, about, initials, goal, greeting)
};
size_t qHash(const PracticePersona& persona, size_t seed = 0);

struct PracticeNote {
    struct Finding {
        QString quote;
        QString interpretation;

        bool operator==(const Finding&) const = default;
        LUMARET_FIELDS(Finding, quote, interpretation)
    };

    std::optional<QString> headline;
    std::optional<QString> strongestEvidence;
    std::optional<QString> biggestMissedThread;
    std::optional<QString> nextCallQuestion;
    std::optional<std::vector<Finding>> findings;

    bool operator==(const PracticeNote&) const = default;
    LUMARET_FIELDS(PracticeNote, headline, strongestEvidence, biggestMissedThread, nextCallQuestion, findings)
};

} // namespace lumaret
