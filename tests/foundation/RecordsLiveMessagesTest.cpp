/*
 * Pins the live stream's JSON in both directions. Client messages are built through their factory
 * functions, compared byte for byte with expected texts and read back as their own record types;
 * server texts are decoded and compared with the expected value, or must throw DecodeError.
 * Further tests cover the bounds on what is kept: long lists, long texts and the log lines a cut
 * leaves. The list test clears and reads a log that is shared state, so its steps depend on their
 * order.
 */
#include "foundation/LiveMessages.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace lumaret;

namespace lumaret {
// Readable failures: the case index and the message's own JSON where there is one.
void PrintTo(const ServerMessage& m, std::ostream* os)
{
    *os << "ServerMessage(kind " << int(m.kind()) << ")";
}
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stand in the
// namespace of the message types. In the anonymous namespace below they would not be found and a
// failure would fall back to a default print.
void PrintTo(const ClientMessage& m, std::ostream* os)
{
    *os << m.json().toStdString();
}
} // namespace lumaret

namespace {

using SR = ServerMessage::SessionReady;

// Compares whole texts, so key order, spacing and escaping are all part of the contract. Keys come
// out sorted whatever the argument order, and a slash is written with a backslash before it.
TEST(ClientMessageJson, GoldenTexts)
{
    // Absent and empty differ: a nullopt goal leaves its key out, while an empty one is written as
    // "". For speakers, the mark now and partial false write no key, whereas last and true do.
    // Lists keep the order given (B before A), and a letter such as ë stays plain UTF-8. The hello
    // adds protocol 2, which is no argument of the factory.
    const std::pair<ClientMessage, const char*> cases[] = {
        {ClientMessage::control(ControlAction::pause), R"({"action":"pause","type":"control"})"},
        {ClientMessage::control(ControlAction::stop), R"({"action":"stop","type":"control"})"},
        {ClientMessage::hello("c/1", "grant", "1.2", "anon-1"),
         R"({"analytics_id":"anon-1","app_version":"1.2","call_id":"c\/1","protocol":2,"type":"hello","write_grant":"grant"})"},
        {ClientMessage::skip("s1"), R"({"id":"s1","type":"suggestion.skip"})"},
        {ClientMessage::pin("s1", true), R"({"id":"s1","pinned":true,"type":"suggestion.pin"})"},
        {ClientMessage::pin("s1", false), R"({"id":"s1","pinned":false,"type":"suggestion.pin"})"},
        {ClientMessage::captureHealth(AudioChannel::customer, false, ""),
         R"({"channel":"customer","detail":"","ok":false,"type":"capture.health"})"},
        {ClientMessage::captureHealth(AudioChannel::you, true, "a \"b\"\n"),
         R"({"channel":"you","detail":"a \"b\"\n","ok":true,"type":"capture.health"})"},
        {ClientMessage::callUpdate(std::nullopt, std::nullopt), R"({"type":"call.update"})"},
        {ClientMessage::callUpdate(QString("Ann"), std::nullopt), R"({"participant":"Ann","type":"call.update"})"},
        {ClientMessage::callUpdate(QString("Ann"), QString("")),
         R"({"goal":"","participant":"Ann","type":"call.update"})"},
        {ClientMessage::speakers("meet", {"B", "A"}, {}, SpeakerMark::now, false),
         R"({"app":"meet","present":["B","A"],"speaking":[],"type":"speakers"})"},
        {ClientMessage::speakers("meet", {}, {"Zoë"}, SpeakerMark::last, true),
         R"({"app":"meet","mark":"last","partial":true,"present":[],"speaking":["Zoë"],"type":"speakers"})"},
        {ClientMessage::speakersStatus("meet", SpeakerState::notFound),
         R"({"app":"meet","state":"not_found","type":"speakers.status"})"},
        {ClientMessage::speakersStatus("meet", SpeakerState::noPermission),
         R"({"app":"meet","state":"no_permission","type":"speakers.status"})"},
    };
    for (const auto& [message, text] : cases)
        EXPECT_EQ(message.json(), QByteArray(text));
}

// Sends each record through its JSON and back. The golden texts show what is written; here the
// reader must agree with the writer, including for the keys that are left out.
TEST(ClientMessageJson, RecordsReadBackAndKnowTheirType)
{
    const ClientMessage messages[] = {
        ClientMessage::hello("c/1", "grant", "1.2", "anon-1"),
        ClientMessage::control(ControlAction::resume),
        ClientMessage::skip("s1"),
        ClientMessage::pin("s1", true),
        ClientMessage::captureHealth(AudioChannel::customer, false, "no buffers"),
        ClientMessage::callUpdate(QString("Ann"), std::nullopt),
        ClientMessage::speakers("meet", {"A"}, {}, SpeakerMark::now, false),
        ClientMessage::speakers("meet", {}, {"B"}, SpeakerMark::last, true),
        ClientMessage::speakersStatus("meet", SpeakerState::failed),
    };
    for (const ClientMessage& message : messages) {
        // The lambda is instantiated for each alternative of the variant. decay_t strips the const
        // reference, so Wire::decode is asked for the plain record type that the message holds.
        std::visit(
            [&](const auto& value) {
                using Record = std::decay_t<decltype(value)>;
                EXPECT_EQ(Wire::decode<Record>(message.json()), value) << message.json().toStdString();
            },
            message.value());
    }
    // The fixed keys decide which message a text is.
    EXPECT_THROW(Wire::decode<ClientMessage::Skip>(R"({"id":"s1","type":"suggestion.pin"})"), DecodeError);
    // A missing type fails just like a wrong one; the reader does not fill in the fixed key by
    // itself.
    EXPECT_THROW(Wire::decode<ClientMessage::Skip>(R"({"id":"s1"})"), DecodeError);
    // Every field is present and well typed, and the text still fails because of protocol 3. The
    // number is matched like the type, so changing it in the writer must go along with the reader.
    EXPECT_THROW(Wire::decode<ClientMessage::Hello>(
                     R"({"analytics_id":"a","app_version":"1","call_id":"c","protocol":3,"type":"hello","write_grant":"g"})"),
                 DecodeError);
}

// Covers keys that are added to a message after it has been turned into text. The result must look
// as if it had been written in one go, with the new keys sorted in among the old.
TEST(ClientMessageJson, SocketKeysMergeSorted)
{
    const QByteArray hello = ClientMessage::hello("c", "g", "1", "a").json();
    // Both new keys land between call_id and protocol. A value of 0 is written too, so paused_ms
    // does not vanish when nothing was paused.
    EXPECT_EQ(ClientMessage::adding(hello, {{"kept_audio_ms", 1500}, {"paused_ms", 0}}),
              QByteArray(R"({"analytics_id":"a","app_version":"1","call_id":"c","kept_audio_ms":1500,"paused_ms":0,)"
                         R"("protocol":2,"type":"hello","write_grant":"g"})"));
    EXPECT_EQ(ClientMessage::adding(ClientMessage::control(ControlAction::resume).json(), {{"held_ms", 20}}),
              QByteArray(R"({"action":"resume","held_ms":20,"type":"control"})"));
    // Not an object: sent as it is.
    for (const char* text : {"[1]", "nope", ""})
        EXPECT_EQ(ClientMessage::adding(text, {{"held_ms", 1}}), QByteArray(text));
}

// Pairs each text with the exact value it must give, including the lenient cases: extra keys are
// ignored, null counts as absent, and an unfamiliar type becomes Unknown instead of an error.
TEST(ServerMessageDecode, Shapes)
{
    // The text further down sends minute as 3 and no move, so they are expected as 3.0 and
    // nullopt.
    HistoryItem item{"q1", "Why?", std::nullopt, 3.0, "asked", true};
    // Two kinds of text matching meet here. The type is matched exactly, so "Heartbeat" is Unknown
    // and keeps its text. The channel has a fallback: "you" gives you, while "Customer", "You" and
    // the empty text all give customer. A new channel name would therefore not show up as an
    // error.
    const std::pair<const char*, ServerMessage> cases[] = {
        {R"({"type":"heartbeat","x":1})", ServerMessage::Heartbeat{}},
        {R"({"type":"Heartbeat"})", ServerMessage::Unknown{"Heartbeat"}},
        {R"({"type":"brand.new","known":"x"})", ServerMessage::Unknown{"brand.new"}},
        {R"({"type":"call.purpose","known":true})", ServerMessage::CallPurpose{true}},
        {R"({"type":"speaking","channel":"you","on":true})", ServerMessage::SpeakingChange{AudioChannel::you, true}},
        {R"({"type":"speaking","channel":"customer","on":false})",
         ServerMessage::SpeakingChange{AudioChannel::customer, false}},
        {R"({"type":"speaking","channel":"Customer","on":true})",
         ServerMessage::SpeakingChange{AudioChannel::customer, true}},
        {R"({"type":"speaking","channel":"","on":true})", ServerMessage::SpeakingChange{AudioChannel::customer, true}},
        {R"({"type":"speaking","channel":"You","on":true})", ServerMessage::SpeakingChange{AudioChannel::customer, true}},
        {R"({"type":"status","state":"live","providers":{"coach":"ok","transcription":null}})",
         StatusMessage{"live", std::nullopt, ProviderStatus{std::nullopt, std::nullopt, QString("ok")}}},
        {R"({"type":"indicator","state":"green"})", IndicatorMessage{.state = IndicatorColor::green}},
        {R"({"type":"indicator","state":"orange","t":12,"positive":false,"nudge":"slow down","reason":null})",
         IndicatorMessage{IndicatorColor::orange, std::nullopt, std::nullopt, std::nullopt, false, 12.0,
                          QString("slow down")}},
        {R"({"type":"suggestion.show","id":"s","text":"Ask","move":"dig"})",
         Suggestion{"s", "Ask", QString("dig"), std::nullopt}},
        {R"({"type":"suggestion.clear","id":"s","why":"asked"})", SuggestionClear{"s", QString("asked")}},
        {R"({"type":"suggestion.history","items":[]})", std::vector<HistoryItem>{}},
        {R"({"type":"suggestion.history","items":[{"id":"q1","text":"Why?","minute":3,"status":"asked","pinned":true}]})",
         std::vector<HistoryItem>{item}},
        {R"({"type":"transcript","speaker":"you","text":"hi","final":true,"t":1.5})",
         TranscriptMessage{"you", "hi", true, 1.5}},
        {R"({"type":"session.ended","board_url":"https:\/\/x"})",
         ServerMessage::SessionEnded{std::nullopt, QString("https://x")}},
        {R"({"type":"session.ended"})", ServerMessage::SessionEnded{}},
        {R"({"type":"error","code":"update_required","min_app_version":"2.0"})",
         ErrorMessage{"update_required", std::nullopt, QString("2.0")}},
        // Camel-case keys read the same.
        {R"({"type":"error","code":"x","minAppVersion":"2.0"})", ErrorMessage{"x", std::nullopt, QString("2.0")}},
        {R"({"type":"session.ended","updateId":"u"})", ServerMessage::SessionEnded{QString("u"), std::nullopt}},
    };
    for (const auto& [text, expected] : cases) {
        // Adds the message text to any failure reported in this round, since the comparison itself
        // prints just the kind of a ServerMessage.
        SCOPED_TRACE(text);
        // A DecodeError would otherwise leave the test at the first bad case. Caught here, it
        // counts as a failure of its own case and the loop goes on.
        try {
            EXPECT_EQ(ServerMessage::decode(text), expected);
        } catch (const DecodeError& e) {
            ADD_FAILURE() << "failed: " << e.what();
        }
    }
}

// The counterpart of Shapes: each text must throw DecodeError. An unknown type is missing from the
// list because it decodes to Unknown; a type that is absent, null or not a text does fail.
TEST(ServerMessageDecode, Failures)
{
    // The groups run from a broken envelope (no object, cut short, empty, invalid bytes) to wrong
    // field types and nested defects. Note the contrast for channel: an unfamiliar text is
    // accepted elsewhere, but the number 0 fails. In the history case the first item is whole and
    // the second lacks pinned, and that one gap rejects the whole list.
    const char* cases[] = {
        R"({"kind":"heartbeat"})",
        R"({"type":null})",
        R"({"type":5})",
        R"(["type","heartbeat"])",
        R"("heartbeat")",
        R"({"type":"heartbeat")",
        "",
        "\xff\xfe",
        // Strict types: Booleans are not 0/1, enum texts stay in their set.
        R"({"type":"call.purpose","known":1})",
        R"({"type":"call.purpose"})",
        R"({"type":"speaking","channel":"you"})",
        R"({"type":"speaking","channel":0,"on":true})",
        R"({"type":"indicator","state":"red"})",
        R"({"type":"indicator","state":"green","t":"12"})",
        R"({"type":"indicator","state":"green","unavailable":0})",
        R"({"type":"session.ready","mode":"turbo"})",
        R"({"type":"session.ready","resumed":"yes"})",
        R"({"type":"session.ready","session_id":7})",
        // Nested defects fail the whole message.
        R"({"type":"status","state":"live","providers":{"coach":1}})",
        R"({"type":"status","state":"live","providers":"all good"})",
        R"({"type":"status"})",
        R"({"type":"suggestion.history","items":[{"id":"a","text":"b","status":"asked","pinned":true},)"
        R"({"id":"c","text":"d","status":"asked"}]})",
        R"({"type":"suggestion.history","items":[{"id":"a","text":"b","status":"asked","pinned":true,"minute":"3"}]})",
        R"({"type":"suggestion.history"})",
        R"({"type":"suggestion.history","items":{}})",
        R"({"type":"suggestion.show","id":"s"})",
        R"({"type":"suggestion.clear","why":"x"})",
        R"({"type":"transcript","speaker":"you","text":"x","final":"true"})",
        R"({"type":"error","detail":"no code"})",
        R"({"type":"session.ended","board_url":false})",
    };
    for (const char* text : cases)
        EXPECT_THROW(ServerMessage::decode(text), DecodeError) << text;
}

// Most fields of this message may be absent, so the bare type gives a default record. What needs
// care is the session id with its fallback and the speakers map, whose defects do not fail the
// message.
TEST(ServerMessageDecode, SessionReady)
{
    // The session id comes from session_id, and from call_id when the first is absent or null;
    // with both, session_id wins. One setting that is no text, such as poll_ms as the number 250,
    // drops the whole speakers map while the session id stays. Inside the map the names are data,
    // so poll_ms and Mode keep their spelling. An empty map is kept as a map and differs from
    // none.
    const std::pair<const char*, SR> cases[] = {
        {R"({"type":"session.ready"})", SR{}},
        {R"({"type":"session.ready","call_id":"c"})", SR{.sessionId = "c"}},
        {R"({"type":"session.ready","call_id":"c","session_id":"s"})", SR{.sessionId = "s"}},
        {R"({"type":"session.ready","session_id":null,"call_id":"c"})", SR{.sessionId = "c"}},
        {R"({"type":"session.ready","mode":"questions_only","participant":"Ann","resumed":true,"purpose_known":false})",
         SR{.mode = CoachMode::questionsOnly, .participant = "Ann", .resumed = true, .purposeKnown = false}},
        {R"({"type":"session.ready","sessionId":"s","purposeKnown":true})",
         SR{.sessionId = "s", .purposeKnown = true}},
        // The speakers map: kept exactly as sent, or lost on its own.
        {R"({"type":"session.ready","speakers":{"meet_app":{"poll_ms":"250","Mode":"x"}}})",
         SR{std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
            ServerMessage::SpeakerSettings{{"meet_app", {{"poll_ms", "250"}, {"Mode", "x"}}}}}},
        {R"({"type":"session.ready","call_id":"c","speakers":{"meet":{"poll_ms":250}}})", SR{.sessionId = "c"}},
        {R"({"type":"session.ready","call_id":"c","speakers":{"meet":"x"}})", SR{.sessionId = "c"}},
        {R"({"type":"session.ready","call_id":"c","speakers":[1]})", SR{.sessionId = "c"}},
        {R"({"type":"session.ready","call_id":"c","speakers":null})", SR{.sessionId = "c"}},
        // Only the exact key "speakers" names the map.
        {R"({"type":"session.ready","Speakers":{"meet":{"a":"b"}}})", SR{}},
        {R"({"type":"session.ready","speakers":{}})",
         SR{std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, ServerMessage::SpeakerSettings{}}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const ServerMessage m = ServerMessage::decode(text);
        // Fatal on purpose, because the next line dereferences what get returns for this kind.
        ASSERT_EQ(m.kind(), ServerMessage::Kind::sessionReady);
        EXPECT_EQ(*m.get<SR>(), expected);
    }
}

// One message under the size limit can carry thousands of entries; only what a view can show is
// kept, with one log line, so the panel never walks or draws the rest.
TEST(ServerMessageDecode, LongListsAreCutToTheLimit)
{
    using lumaret::testing::systemLog;
    // The loops follow this constant, but the log texts and the keys r298 and s00299 below spell
    // out 300. A change of kListLimit needs those changed as well.
    const qsizetype limit = ServerMessage::kListLimit;

    // The log is shared, and the checks below compare all of its lines, so anything logged earlier
    // has to go first.
    systemLog().clear();
    QJsonArray items;
    for (int i = 0; i < 10000; ++i)
        items.append(QJsonObject{{"id", QString::number(i)}, {"text", "Q"}, {"status", "waiting"}, {"pinned", false}});
    const QByteArray history
        = QJsonDocument(QJsonObject{{"type", "suggestion.history"}, {"items", items}}).toJson(QJsonDocument::Compact);
    // Keeps this a test of the count and not of the size: an item takes at most 59 bytes with its
    // comma, so 10000 of them stay near 590,000 bytes, well below 1,048,576.
    ASSERT_LT(history.size(), 1024 * 1024);
    const ServerMessage m = ServerMessage::decode(history);
    // A reference into m, so m has to stay alive for the checks that follow.
    const auto& kept = *m.get<std::vector<HistoryItem>>();
    ASSERT_EQ(qsizetype(kept.size()), limit);
    // With 10000 items and a limit of 300, the first one kept is number 9700.
    EXPECT_EQ(kept.front().id, QString::number(10000 - limit)); // the newest, in the order sent
    EXPECT_EQ(kept.back().id, QStringLiteral("9999"));
    // The whole log is compared, which shows one line for the message and not one for each dropped
    // item.
    EXPECT_EQ(systemLog().lines(), QStringList{QStringLiteral("suggestion.history: 10000 items sent, kept 300")});

    // At the limit nothing goes and nothing is logged.
    systemLog().clear();
    // Removes from the front until exactly 300 are left, the largest list that must pass uncut. An
    // off-by-one in the comparison with the limit would show here.
    while (items.size() > limit)
        items.removeFirst();
    const ServerMessage whole = ServerMessage::decode(
        QJsonDocument(QJsonObject{{"type", "suggestion.history"}, {"items", items}}).toJson(QJsonDocument::Compact));
    EXPECT_EQ(qsizetype(whole.get<std::vector<HistoryItem>>()->size()), limit);
    EXPECT_TRUE(systemLog().lines().isEmpty());

    // The speaker readers and the settings of each.
    systemLog().clear();
    QJsonObject readers;
    QJsonObject many;
    // Five digits with leading zeros make the sorted order of the keys equal to their numeric
    // order. Without them s10 would come before s2 and the last key kept would be hard to foresee.
    for (int i = 0; i < 10000; ++i)
        many.insert(QStringLiteral("s%1").arg(i, 5, 10, QLatin1Char('0')), "1");
    readers.insert("a_many", many);
    // These 400 sort after a_many, which makes 401 readers and keeps a_many, with its 10000
    // settings, inside the part that survives the cut.
    for (int i = 0; i < 400; ++i)
        readers.insert(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), QJsonObject{{"k", "v"}});
    const ServerMessage ready = ServerMessage::decode(
        QJsonDocument(QJsonObject{{"type", "session.ready"}, {"speakers", readers}}).toJson(QJsonDocument::Compact));
    const ServerMessage::SpeakerSettings& speakers = *ready.get<SR>()->speakers;
    ASSERT_EQ(qsizetype(speakers.size()), limit);
    // Here the first keys in sorted order stay, unlike the history, which keeps its end. a_many
    // takes one place and r000 to r298 the other 299.
    EXPECT_EQ(speakers.rbegin()->first, QStringLiteral("r298"));
    ASSERT_EQ(qsizetype(speakers.at("a_many").size()), limit);
    // The inner map is cut by the same rule: s00000 to s00299 are 300 settings.
    EXPECT_EQ(speakers.at("a_many").rbegin()->first, QStringLiteral("s00299"));
    // The order of the lines is checked too: first the readers, then the settings of a_many. The
    // other readers have one setting each and log nothing.
    EXPECT_EQ(systemLog().lines(), (QStringList{QStringLiteral("session.ready: 401 speaker readers sent, kept 300"),
                                               QStringLiteral("session.ready: 10000 settings of a speaker reader sent, kept 300")}));
}

// takesKeptAudio reads its flag straight from the raw text, apart from decode, and answers false
// where decode would throw.
TEST(ServerMessageDecode, TakesKeptAudio)
{
    // Just the JSON value true counts, under either spelling of the key. The number 1, the text
    // "true", null, a list and a text that is not JSON all give false, so a defect reads as a
    // server that does not take kept audio.
    const std::pair<const char*, bool> cases[] = {
        {R"({"type":"session.ready","takes_kept_audio":true})", true},
        {R"({"type":"session.ready","takesKeptAudio":true})", true},
        {R"({"type":"session.ready","takes_kept_audio":false})", false},
        {R"({"type":"session.ready"})", false},
        {R"({"type":"session.ready","takes_kept_audio":null})", false},
        {R"({"type":"session.ready","takes_kept_audio":1})", false},
        {R"({"type":"session.ready","takes_kept_audio":"true"})", false},
        {"not json", false},
        {"[true]", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ServerMessage::takesKeptAudio(text), expected) << text;
    // Its defects never touch the message itself.
    EXPECT_EQ(ServerMessage::decode(R"({"type":"session.ready","takes_kept_audio":1})").kind(),
              ServerMessage::Kind::sessionReady);
}

// Enum texts are matched exactly in both directions; "Full" with a capital gives nullopt here and
// no exception.
TEST(LiveEnums, WireTextsAndFrameByte)
{
    EXPECT_EQ(json::enumText(CoachMode::questionsOnly), "questions_only");
    EXPECT_EQ(json::enumText(SpeakerState::unsupportedApp), "unsupported_app");
    EXPECT_EQ(json::enumText(IndicatorColor::gray), "gray");
    // The numbers themselves are pinned, so reordering the enumerators or putting a new one in
    // front would fail here.
    EXPECT_EQ(quint8(AudioChannel::you), 0);
    EXPECT_EQ(quint8(AudioChannel::customer), 1);
    EXPECT_EQ(json::enumFromText<SpeakerState>("not_found"), SpeakerState::notFound);
    EXPECT_EQ(json::enumFromText<CoachMode>("Full"), std::nullopt);
}

} // namespace

namespace {

// Each message type with free text gets one far beyond its bound. The message must still decode,
// with the text shortened, because a long text is no defect.
TEST(ServerMessageDecode, LongTextsAreCutToWhatTheViewsShow)
{
    const QString megabyte(1024 * 1024, QChar('w'));
    const QString ellipsis = QStringLiteral("\u2026");
    const auto decode = [](const QJsonObject& o) {
        return ServerMessage::decode(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    // The bound includes the ellipsis: for a limit of 10 the result would be nine letters and the
    // one ellipsis character, ten in all.
    const auto cutTo = [&](qsizetype limit) { return QString(limit - 1, QChar('w')) + ellipsis; };
    const QString line = cutTo(TextBound::kLine);
    const QString name = cutTo(TextBound::kName);

    const ServerMessage show = decode({{"type", "suggestion.show"}, {"id", "s1"}, {"text", megabyte}, {"reason", megabyte}});
    EXPECT_EQ(show.get<Suggestion>()->text, line);
    EXPECT_EQ(show.get<Suggestion>()->reason, line);
    EXPECT_EQ(show.get<Suggestion>()->id, QStringLiteral("s1"));

    // Bounds belong to the field, not to the message: state and detail are cut as lines, the
    // provider's text as a name.
    const ServerMessage status = decode({{"type", "status"}, {"state", megabyte}, {"detail", megabyte},
                                         {"providers", QJsonObject{{"coach", megabyte}}}});
    EXPECT_EQ(status.get<StatusMessage>()->state, line);
    EXPECT_EQ(status.get<StatusMessage>()->detail, line);
    EXPECT_EQ(status.get<StatusMessage>()->providers->coach, name);

    const ServerMessage indicator = decode({{"type", "indicator"}, {"state", "green"}, {"reason", megabyte}, {"nudge", megabyte}});
    EXPECT_EQ(indicator.get<IndicatorMessage>()->reason, line);
    EXPECT_EQ(indicator.get<IndicatorMessage>()->nudge, line);

    const ServerMessage history = decode({{"type", "suggestion.history"},
                                          {"items", QJsonArray{QJsonObject{{"id", "h"}, {"text", megabyte}, {"status", "asked"},
                                                                           {"pinned", false}}}}});
    EXPECT_EQ(history.get<std::vector<HistoryItem>>()->at(0).text, line);

    // The speaker is cut as a name and the text by the bound for notes. The message also leaves
    // out final and t, which a transcript may do.
    const ServerMessage transcript = decode({{"type", "transcript"}, {"speaker", megabyte}, {"text", megabyte}});
    EXPECT_EQ(transcript.get<TranscriptMessage>()->speaker, name);
    EXPECT_EQ(transcript.get<TranscriptMessage>()->text, cutTo(TextBound::kNotes));

    const ServerMessage error = decode({{"type", "error"}, {"code", "x"}, {"detail", megabyte}});
    EXPECT_EQ(error.get<ErrorMessage>()->detail, line);

    const ServerMessage ready = decode({{"type", "session.ready"}, {"participant", megabyte}});
    EXPECT_EQ(ready.get<SR>()->participant, name);

    // A text at its bound arrives whole.
    const QString whole(TextBound::kLine, QChar('w'));
    // Exactly kLine characters must come back without an ellipsis; a check with "at least" in
    // place of "more than" would cut the last letter.
    EXPECT_EQ(decode({{"type", "suggestion.show"}, {"id", "s"}, {"text", whole}}).get<Suggestion>()->text, whole);
}

} // namespace
