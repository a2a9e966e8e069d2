/*
 * Answers the backend's HTTP interface from plain data in memory, which a test can read and
 * replace. The constructor fills in an account and two calls and registers each route through one
 * wrapper that checks the bearer token first. Reads and edits of a single call meet in one
 * function: it builds a detail from the call's list row if none is stored, and stores the result
 * of an edit so that later reads see it. Other routes return fixed answers or note what was sent
 * for the test to inspect.
 */
#include "peers/BackendPeer.h"

#include <QDateTime>
#include <QUrlQuery>

namespace lumaret::testing {

namespace {

// Segments count from 0, so in /v1/norvane/calls/<id>/note the id is segment 3.
QString decodedSegment(const PeerRequest& r, int index)
{
    return QUrl::fromPercentEncoding(r.segment(index));
}

// The value of a query item, decoded.
std::optional<QString> queryValue(const PeerRequest& r, const QString& name)
{
    // An absent item and an empty one differ: the first gives no value, so the caller's default
    // applies, the second an empty string.
    const QUrlQuery query(QString::fromLatin1(r.query()));
    if (!query.hasQueryItem(name))
        return std::nullopt;
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

PeerAnswer noContent()
{
    return PeerAnswer::status(204);
}

} // namespace

QJsonObject BackendPeer::call(const QString& id, const QString& startedAt)
{
    QJsonObject row{{"call_id", id}, {"state", "complete"}, {"title", "Call " + id},
                    {"participant", "Grace Hopper"}, {"company", "Example Corp"},
                    {"board_url", "https://app.veltrana.test/calls/" + id}};
    // Without a start the row has neither time. A start that does not parse is still sent as
    // given, but then no end can be worked out.
    if (!startedAt.isEmpty()) {
        row.insert("started_at", startedAt);
        const QDateTime start = QDateTime::fromString(startedAt, Qt::ISODate);
        // Each call lasts half an hour: a start of 15:00:00.000Z gives an end of 15:30:00Z, in the
        // format without milliseconds.
        if (start.isValid())
            row.insert("ended_at", start.addSecs(1800).toString(Qt::ISODate));
    }
    return row;
}

// Rows run from newest to oldest, one minute apart: call-0 starts at 12:00, call-1 at 11:59,
// call-90 at 10:30. The times share one fixed-width UTC format, which lets the list route compare
// them as text.
QJsonArray BackendPeer::manyCalls(int count)
{
    QJsonArray rows;
    const QDateTime newest(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    for (int i = 0; i < count; ++i)
        rows.append(call(QStringLiteral("call-%1").arg(i), newest.addSecs(-60 * i).toString(Qt::ISODateWithMs)));
    return rows;
}

// A stored detail wins over the list row. An empty object means the call is unknown, which the
// caller turns into a 404.
QJsonObject BackendPeer::detailOf(const QString& callId) const
{
    if (auto it = details.find(callId); it != details.end())
        return it->second;
    for (const QJsonValue& row : calls) {
        QJsonObject call = row.toObject();
        if (call.value("call_id").toString() != callId)
            continue;
        // The id belongs to the row only; the rest of the row is carried over into the detail and
        // filled up with a sample goal and note.
        call.remove("call_id");
        call.insert("goal", "Learn what they need");
        call.insert("visibility", "only_me");
        call.insert("note", QJsonObject{{"call_type", "discovery"},
                                        {"summary", "They want a pilot."},
                                        {"next_call_question", "Who signs off on the pilot?"}});
        return QJsonObject{{"call", call}, {"insights", QJsonArray()}, {"events", QJsonArray()}, {"turns", QJsonArray()}};
    }
    return {};
}

PeerAnswer BackendPeer::detailAnswer(const QString& callId, const std::function<void(QJsonObject& call)>& change)
{
    // Tested before the lookup, so a deleted call answers 410 although its row or detail may still
    // exist.
    if (deletedCalls.contains(callId))
        return PeerAnswer::json(410, QByteArray(R"({"detail":"Call deleted"})"));
    QJsonObject detail = detailOf(callId);
    if (detail.isEmpty())
        return PeerAnswer::json(404, QByteArray(R"({"detail":"Call not found"})"));
    if (change) {
        // JSON values are copies, so the changed call has to be put back into the detail, and the
        // detail back into the store.
        QJsonObject call = detail.value("call").toObject();
        change(call);
        detail.insert("call", call);
        // From the first edit on, the stored detail is used in place of the row: later changes to
        // that row no longer reach it, and the list route does not show the edit.
        details[callId] = detail;
    }
    return PeerAnswer::json(200, detail);
}

// Each route of this peer is registered here, so none can miss the token check. The check is
// looked up per request: a test may set it after construction, and while it is unset requests pass
// without a token.
void BackendPeer::serve(const QByteArray& method, const QByteArray& pattern, PeerHandler handler)
{
    route(method, pattern, [this, handler = std::move(handler)](const PeerRequest& r) {
        if (acceptToken) {
            const QByteArray authorization = r.header("Authorization");
            // "Bearer " is 7 characters long, and the rest of the header is the token. Without
            // that prefix the checker is not asked at all.
            if (!authorization.startsWith("Bearer ") || !acceptToken(QString::fromUtf8(authorization.mid(7))))
                return PeerAnswer::unauthorized();
        }
        return handler(r);
    });
}

BackendPeer::BackendPeer(QObject* parent)
    : HttpPeer(parent)
{
    account = QJsonObject{{"uid", "user-1"},
                          {"email", "ada@example.com"},
                          {"name", "Ada Lovelace"},
                          {"access", "full"},
                          {"organization_name", "Example Corp"},
                          {"organization_emails", QJsonArray{"example.com"}}};
    // Newest first, because the list route hands rows out in array order and does not sort.
    calls = QJsonArray{call(QStringLiteral("call-2"), QStringLiteral("2026-03-01T15:00:00.000Z")),
                       call(QStringLiteral("call-1"), QStringLiteral("2026-02-27T09:30:00.000Z"))};

    // Reads the account when asked, so a test's later changes to it are served.
    serve("GET", "/v1/norvane/me", [this](const PeerRequest&) { return PeerAnswer::json(200, account); });

    serve("GET", "/v1/norvane/calls", [this](const PeerRequest& r) {
        // 50 rows unless the client says otherwise. Text that is not a number reads as 0 and gives
        // an empty page.
        const int limit = queryValue(r, "limit").value_or(QStringLiteral("50")).toInt();
        const std::optional<QString> before = queryValue(r, "before");
        QJsonArray page;
        for (const QJsonValue& row : calls) {
            // Only rows already taken count towards the limit, not those the cursor skipped.
            if (page.size() >= limit)
                break;
            const QString started = row.toObject().value("started_at").toString();
            // Strictly older, so a client can pass the start of its last row and not get that row
            // again: before=2026-03-01T15:00:00.000Z leaves only call-1 of the two sample calls.
            // The comparison is on text, so cursor and rows must use the same format.
            if (before && !(started < *before))
                continue;
            page.append(row);
        }
        return PeerAnswer::json(200, QJsonObject{{"calls", page}});
    });

    // Numbers the new calls but adds no row, so asking for the detail of one gives a 404 until a
    // test provides it.
    serve("POST", "/v1/norvane/calls", [this](const PeerRequest&) {
        const QString id = QStringLiteral("call-new-%1").arg(++created_);
        return PeerAnswer::json(200, QJsonObject{{"call_id", id},
                                                 {"write_grant", "grant-" + id},
                                                 {"write_grant_expires_at", "2026-03-02T10:00:00Z"},
                                                 {"state", "active"},
                                                 {"board_url", "https://app.veltrana.test/calls/" + id}});
    });

    serve("GET", "/v1/norvane/calls/*", [this](const PeerRequest& r) { return detailAnswer(decodedSegment(r, 3)); });

    serve("DELETE", "/v1/norvane/calls/*", [this](const PeerRequest& r) {
        // Marks the id only, and does so for unknown ids too. Its row stays in the list, while its
        // detail turns into a 410.
        deletedCalls.insert(decodedSegment(r, 3));
        return noContent();
    });

    serve("PUT", "/v1/norvane/calls/*/type", [this](const PeerRequest& r) {
        // Anything but a JSON true, including a missing field, counts as "other".
        const bool customer = r.json().object().value("customer").toBool();
        return detailAnswer(decodedSegment(r, 3), [customer](QJsonObject& call) {
            call.insert("type_question", QJsonObject{{"state", "answered"}, {"answer", customer ? "customer" : "other"}});
        });
    });

    serve("PUT", "/v1/norvane/calls/*/visibility", [this](const PeerRequest& r) {
        const QString visibility = r.json().object().value("visibility").toString();
        return detailAnswer(decodedSegment(r, 3), [visibility](QJsonObject& call) { call.insert("visibility", visibility); });
    });

    serve("PATCH", "/v1/norvane/calls/*/note", [this](const PeerRequest& r) {
        // Taken out of the request by value, as the change runs inside detailAnswer and only if
        // the call exists.
        const QJsonObject edit = r.json().object();
        return detailAnswer(decodedSegment(r, 3), [edit](QJsonObject& call) {
            QJsonObject note = call.value("note").toObject();
            // Merges field by field, so what the edit leaves out keeps its value. The goal belongs
            // to the call itself and interpretations are dropped: {"goal":"A","summary":"B"} sets
            // the call's goal and the note's summary and leaves next_call_question alone.
            for (auto it = edit.begin(); it != edit.end(); ++it) {
                if (it.key() == "goal")
                    call.insert("goal", it.value());
                else if (it.key() != "interpretations")
                    note.insert(it.key(), it.value());
            }
            call.insert("note", note);
            // A fixed time, which keeps the answer the same in each run.
            call.insert("versions", QJsonObject{{"note_edited_at", "2026-03-02T09:00:00Z"}});
        });
    });

    // This route and the reopen and share routes below do not look the call up, so they succeed
    // for an unknown or deleted id as well.
    serve("POST", "/v1/norvane/calls/*/grant", [](const PeerRequest& r) {
        return PeerAnswer::json(200, QJsonObject{{"write_grant", "grant-renewed-" + decodedSegment(r, 3)},
                                                 {"write_grant_expires_at", "2026-03-02T11:00:00Z"}});
    });

    serve("POST", "/v1/norvane/calls/*/reopen", [](const PeerRequest& r) {
        return PeerAnswer::json(200, QJsonObject{{"call_id", decodedSegment(r, 3)},
                                                 {"state", "active"},
                                                 {"part", 2},
                                                 {"write_grant", "grant-reopened"},
                                                 {"write_grant_expires_at", "2026-03-02T11:00:00Z"}});
    });

    serve("POST", "/v1/norvane/calls/*/share", [](const PeerRequest& r) {
        // The segment is used without decoding, since it goes straight back into a URL.
        return PeerAnswer::json(200, QJsonObject{{"share_url", "https://app.veltrana.test/share/" + QString::fromLatin1(r.segment(3))}});
    });

    serve("PUT", "/v1/norvane/calls/*/feedback", [](const PeerRequest&) { return PeerAnswer::json(200, QJsonObject()); });

    // Leaves the account as it is: a later request for it still reports the access set there.
    serve("POST", "/v1/norvane/full-access-request", [](const PeerRequest&) {
        return PeerAnswer::json(200, QJsonObject{{"access", "limited"}, {"full_access_requested_at", "2026-03-02T09:00:00Z"}});
    });

    serve("POST", "/v1/norvane/meetings/context/refresh", [](const PeerRequest&) { return PeerAnswer::json(202, QJsonObject()); });

    serve("POST", "/v1/norvane/meetings/context", [this](const PeerRequest& r) {
        // Scripted contexts are sent whole, whichever keys were asked for. Otherwise each
        // requested key is echoed in order with the state "none".
        if (contexts)
            return PeerAnswer::json(200, QJsonObject{{"contexts", *contexts}});
        QJsonArray answer;
        for (const QJsonValue& key : r.json().object().value("meeting_keys").toArray())
            answer.append(QJsonObject{{"meeting_key", key}, {"state", "none"}});
        return PeerAnswer::json(200, QJsonObject{{"contexts", answer}});
    });

    serve("PUT", "/v1/norvane/meetings", [this](const PeerRequest& r) {
        const QJsonArray sent = r.json().object().value("meetings").toArray();
        // The whole batch is checked before anything is stored: with one refused key among three
        // meetings the answer is 422 and none of the three is kept.
        for (const QJsonValue& m : sent)
            if (refusedMeetings.contains(m.toObject().value("meeting_key").toString()))
                return PeerAnswer::json(422, QJsonObject{{"detail", "invalid meeting"}});
        // Appended without looking for an earlier entry with the same key, so a meeting sent twice
        // appears twice.
        for (const QJsonValue& m : sent)
            meetings.append(m);
        return PeerAnswer::json(200, QJsonObject{{"saved", sent.size()}});
    });

    // Only notes the keys; the meetings saved before stay in their array.
    serve("POST", "/v1/norvane/meetings/delete", [this](const PeerRequest& r) {
        for (const QJsonValue& key : r.json().object().value("meeting_keys").toArray())
            deletedMeetingKeys << key.toString();
        return noContent();
    });
    serve("DELETE", "/v1/norvane/meetings", [this](const PeerRequest& r) {
        const QByteArray query = r.query();
        // Noted only when the query begins with the source, whose name follows these 7 characters:
        // "source=my%20calendar" is kept as "my calendar". Any other query is answered with 204
        // too but leaves no trace.
        if (query.startsWith("source="))
            deletedSources << QString::fromUtf8(QByteArray::fromPercentEncoding(query.mid(7)));
        return noContent();
    });
}

} // namespace lumaret::testing
