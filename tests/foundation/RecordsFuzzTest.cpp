// Random and mutated input for the two readers that take whatever the network sends: the live
// stream's server messages and the call detail. Each must either decode or throw DecodeError;
// anything else (a crash, another exception) fails the test.
#include "foundation/CallRecords.h"
#include "foundation/LiveMessages.h"

#include <gtest/gtest.h>

#include <random>

using namespace lumaret;

namespace {

// One well-formed text for each of the twelve types these tests name. Starting from whole messages
// matters: a small edit often leaves valid JSON behind, so the damage lands in the field readers.
const char* const kServerSeeds[] = {
    R"({"type":"session.ready","session_id":"s","call_id":"c","mode":"full","resumed":true,"purpose_known":false,)"
    R"("speakers":{"meet":{"poll":"1"}},"takes_kept_audio":true})",
    R"({"type":"call.purpose","known":true})",
    R"({"type":"speaking","channel":"you","on":true})",
    R"({"type":"heartbeat"})",
    R"({"type":"status","state":"live","detail":"d","providers":{"transcription":"ok","indicator":"ok","coach":"ok"}})",
    R"({"type":"indicator","state":"green","reason":"r","source":"s","unavailable":false,"positive":true,"t":1.5,"nudge":"n"})",
    R"({"type":"suggestion.show","id":"s","text":"t","move":"m","reason":"r"})",
    R"({"type":"suggestion.clear","id":"s","why":"w"})",
    R"({"type":"suggestion.history","items":[{"id":"a","text":"b","move":"m","minute":2,"status":"asked","pinned":true}]})",
    R"({"type":"transcript","speaker":"you","text":"hi","final":true,"t":3})",
    R"({"type":"session.ended","update_id":"u","board_url":"https:\/\/b"})",
    R"({"type":"error","code":"grant_invalid","detail":"d","min_app_version":"2"})",
};

// Fills every section of a call detail, with nested objects, a fractional minute (3.7) and an odd
// people list, so that one edit can hit a reader at any depth.
const char* const kDetailSeed =
    R"({"call":{"note_error":"too little","state":"complete","title":"T","goal":"g","note":{"summary":"s",)"
    R"("next_call_question":"q","one_sided":false},"meeting_key":"k","paused_s":3.5,"versions":{"note_edited_at":"x"},)"
    R"("brief":{"people":[1,{}]},"type_question":{"state":"open","before":"customer"},"visibility":"org"},)"
    R"("insights":[{"id":"i","kind":"follow_up_question","turn_ids":["t"],"details":{"minute":3.7,"question":"Q",)"
    R"("key":true,"type":"bug","confirmed":true,"start_s":2}}],)"
    R"("events":[{"kind":"gap","details":{"reason":"transcriber_error","channel":"customer_side","start_s":1,"end_s":70}}],)"
    R"("turns":[{"id":"t","seq":1,"channel":"you","start_s":0.5,"text":"hi","speaker":"Ann"}]})";

// Pieces that break structure or sit at the edge of a range: 1e999 is too large for a double,
// 9223372036854775808 is one above the largest signed 64-bit integer, and the byte 0xff cannot
// occur in UTF-8. The escapes are spelled with a double backslash, so they enter the text as JSON
// escapes and no zero byte cuts the C string short.
const char* const kTokens[] = {"{", "}", "[", "]", "\"", ":", ",", "null", "true", "false", "0", "-1", "2.5",
                               "1e308", "1e999", "-0", "\"\"", "\\u0000", "\\ud800", "\xff", "\"type\"", "{}",
                               "[]", "\"details\"", "\"kind\"", "\"speakers\"", "\"session.ready\"", "9223372036854775808"};

const char* const kKeys[] = {"type", "call", "insights", "events", "turns", "details", "kind", "minute", "people",
                             "brief", "speakers", "items", "providers", "state", "id", "text", "pinned", "seq",
                             "session_id", "sessionId", "note", "type_question", "start_s", "end_s", "turn_ids"};

const char* const kTypes[] = {"session.ready", "call.purpose", "speaking", "heartbeat", "status", "indicator",
                              "suggestion.show", "suggestion.clear", "suggestion.history", "transcript",
                              "session.ended", "error", "other"};

// The generator starts from a fixed seed and is used for every choice, so a failing round comes
// back on the next run. Adding or reordering a draw changes all inputs after it.
class Fuzzer {
public:
    explicit Fuzzer(unsigned seed) : random_(seed) { }

    // Returns 0 to n - 1, both included. n must be at least 1, since the distribution needs its
    // lower bound not above its upper one.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    QByteArray mutate(QByteArray text)
    {
        const int edits = 1 + below(4);
        for (int i = 0; i < edits; ++i) {
            // Each edit works on the result of the one before, so the text may already be empty
            // here; below(0) is not allowed, hence the 0.
            const int at = text.isEmpty() ? 0 : below(int(text.size()));
            switch (below(5)) {
            case 0:
                if (!text.isEmpty())
                    text[at] = char(below(256));
                break;
            case 1:
                // A length that runs past the end removes just what is left.
                text.remove(at, 1 + below(8));
                break;
            case 2:
                text.insert(at, kTokens[below(std::size(kTokens))]);
                break;
            case 3:
                // Copies up to 16 bytes of the text into itself, which can repeat keys or
                // brackets. The + 1 lets the copy start at the very end and keeps the argument
                // valid for an empty text.
                text.insert(at, text.mid(below(int(text.size()) + 1), 1 + below(16)));
                break;
            default:
                text.truncate(at);
            }
        }
        return text;
    }

    // At depth 0 the draw stops at case 5, so just scalars come out and the recursion ends. Lists
    // and objects pass on depth - 1.
    QJsonValue value(int depth)
    {
        switch (below(depth > 0 ? 8 : 6)) {
        case 0: return QJsonValue(QJsonValue::Null);
        case 1: return below(2) == 0;
        // Either a whole number from -100 to 99 or a fraction in sevenths, from about -142.9 to
        // 142.7.
        case 2: return below(2) ? double(below(200) - 100) : (below(2000) - 1000) / 7.0;
        case 3: return QString::fromUtf8(kTypes[below(std::size(kTypes))]);
        case 4: return QStringLiteral("text/%1").arg(below(10));
        case 5: return below(4) == 0 ? 1e300 : 0.5;
        case 6: {
            QJsonArray list;
            for (int i = below(4); i > 0; --i)
                list.append(value(depth - 1));
            return list;
        }
        default: return object(depth - 1);
        }
    }

    QJsonObject object(int depth)
    {
        QJsonObject o;
        // Makes up to five inserts; a key drawn twice replaces its earlier value.
        for (int i = below(6); i > 0; --i)
            o.insert(QString::fromUtf8(kKeys[below(std::size(kKeys))]), value(depth));
        return o;
    }

private:
    std::mt19937 random_;
};

// Decodes or throws DecodeError; returns whether it decoded.
template <class F>
bool survives(F&& decode)
{
    try {
        decode();
        return true;
    } catch (const DecodeError&) {
        return false;
    }
}

TEST(RecordsFuzz, ServerMessagesNeverCrash)
{
    Fuzzer fuzz(20240501);
    int decoded = 0;
    for (int round = 0; round < 6000; ++round) {
        QByteArray input;
        switch (round % 3) {
        case 0: input = fuzz.mutate(kServerSeeds[fuzz.below(std::size(kServerSeeds))]); break;
        case 1: {
            QJsonObject o = fuzz.object(3);
            // Set last so that it overwrites a random "type" and the text gets past the envelope.
            o.insert(QStringLiteral("type"), QString::fromUtf8(kTypes[fuzz.below(std::size(kTypes))]));
            input = json::serialize(o);
            break;
        }
        default:
            for (int i = fuzz.below(40); i > 0; --i)
                input.append(char(fuzz.below(256)));
        }
        // Adds 1 for a decoded input. The takesKeptAudio call below stands outside survives, so
        // there even a DecodeError fails the test.
        decoded += survives([&] {
            const ServerMessage first = ServerMessage::decode(input);
            EXPECT_EQ(first, ServerMessage::decode(input)) << input.toStdString();
        });
        (void)ServerMessage::takesKeptAudio(input);
    }
    // The mutations must also reach the readers behind the envelope, not only the JSON parser.
    EXPECT_GT(decoded, 600);
}

TEST(RecordsFuzz, CallDetailsNeverCrash)
{
    Fuzzer fuzz(777);
    int decoded = 0;
    for (int round = 0; round < 6000; ++round) {
        QByteArray input;
        if (round % 2 == 0) {
            input = fuzz.mutate(kDetailSeed);
        } else {
            QJsonObject o = fuzz.object(4);
            // Replaces a random "call" of another shape, so the reader gets an object here.
            o.insert(QStringLiteral("call"), fuzz.object(2));
            input = json::serialize(o);
        }
        // The calls at the end discard their results; they run to show that odd but decoded values
        // do not make them throw anything else.
        decoded += survives([&] {
            const auto detail = Wire::decode<CallDetail>(input);
            // What was read writes back and reads the same (after one pass, which turns a lone
            // surrogate, unwritable in UTF-8, into a replacement character).
            const auto once = Wire::decode<CallDetail>(Wire::encode(detail));
            EXPECT_EQ(Wire::decode<CallDetail>(Wire::encode(once)), once) << input.toStdString();
            (void)detail.askNext();
            (void)detail.noNoteReason();
            (void)detail.applying(NoteEdit{.summary = "s", .interpretations = std::map<QString, QString>{{"i", "x"}}});
        });
    }
    EXPECT_GT(decoded, 600);
}

} // namespace
