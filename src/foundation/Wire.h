#pragma once

// The JSON coders. A record declares its fields once, in order, with LUMARET_FIELDS; the same
// declaration encodes and decodes it with either coder:
//
//   struct CallSummary {
//       QString callId;
//       std::optional<int> seq;
//       bool operator==(const CallSummary&) const = default;
//       LUMARET_FIELDS(CallSummary, callId, seq)
//   };
//   QByteArray text = Wire::encode(summary);          // {"call_id":"…","seq":2}
//   CallSummary s = Wire::decode<CallSummary>(bytes);  // throws DecodeError
//
// `Wire` writes snake_case keys and reads snake_case or camelCase ones; `Plain` (what the program
// stores) keeps the field names. Decoding is strict: a missing required field, a present field of
// the wrong JSON type, or an enum text outside its set fails the whole value; absent and null
// optional fields read as absent; unknown keys are ignored. Keys inside map-valued fields are
// never converted. Output is compact, keys sorted, and every "/" in a string is written "\/".
//
// A record may choose a tolerant or total reading (`static constexpr auto reading = ...`) and declare
// its fields with options instead of LUMARET_FIELDS (a nested "details" object, a fixed key, a
// required field in a tolerant record, an integer cut from any number, a list's length):
//
//   static auto fields() { return std::make_tuple(json::field("kind", &Insight::kind).required(),
//                                                 json::field("minute", &Insight::minute).in("details").truncating()); }
//
// A message names its kind with a fixed key and value among its fields, and may leave out a field
// that holds its default value:
//
//   static auto fields() { return std::make_tuple(json::fixed("type", "speakers"), json::field("app", &Speakers::app),
//                                                 json::field("partial", &Speakers::partial).omittingDefault()); }
//
// A list field may keep at most so many items (`.atMost(n)`): the items past it are skipped while
// the text is parsed, never built. `Plain::read` and `Wire::read` say in their result whether the
// reading cut any text or list to its bound.
// A record that needs rules beyond these specialises JsonCodec<T> (encode/decode) instead.

#include "foundation/OutsideText.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <array>
#include <cmath>
#include <concepts>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumaret {

// A failed decode; what() says what was wrong and where ("events[0].id: ...").
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const QString& description)
        : std::runtime_error(description.toStdString()) { }
    QString description() const { return QString::fromStdString(what()); }
};

namespace json {

// Every text read from outside is held to a length no view needs more than (OutsideText.h): a
// record may lower it for all its texts (`static constexpr qsizetype textLimit = ...`) or a field
// for its own (`.bounded(n)`); a longer text is cut with "…", and the first cut of each field logged.
inline constexpr qsizetype kDefaultTextLimit = TextBound::kNotes;
// The user's own words (goals, notes and edits they typed) are read whole, however long: a text
// that was cut and shown could be sent back or stored in place of the whole. The size of the
// answer or the stored value bounds them.
inline constexpr qsizetype kWhole = std::numeric_limits<qsizetype>::max();

// What a reading cut to its bounds.
struct Cuts {
    int texts = 0;
    int lists = 0;
    // The items the cut lists left out, by the lists' place ("insights", "insights.turnIds").
    std::map<QString, qsizetype> leftOut;
    bool any() const { return texts + lists > 0; }
    qsizetype leftOutOf(const QString& place) const
    {
        const auto it = leftOut.find(place);
        return it == leftOut.end() ? 0 : it->second;
    }
};

struct Coder {
    bool snakeKeys; // true: Wire; false: Plain
    qsizetype textLimit = kDefaultTextLimit; // of the texts being read; set per record and field
    qsizetype listLimit = 0; // of the list being read, 0 for none; set per field
    Cuts* cuts = nullptr; // counts the texts and lists the reading cut, when set

    constexpr Coder limitedTo(qsizetype limit) const { Coder c = *this; c.textLimit = limit; c.listLimit = 0; return c; }
    constexpr Coder listOf(qsizetype most) const { Coder c = *this; c.listLimit = most; return c; }
    void noteTextCut() const { if (cuts) ++cuts->texts; }
    void noteListCut(const QString& place, qsizetype left) const
    {
        if (cuts) {
            ++cuts->lists;
            cuts->leftOut[place] += left;
        }
    }
};
inline constexpr Coder kWire{true};
inline constexpr Coder kPlain{false};

// Key rules of the wire coder.
QString toSnakeCase(const QString& fieldName);
QString fromSnakeCase(const QString& wireKey);

// Compact JSON text: keys in the object's (sorted) order, "/" escaped as "\/", non-ASCII as UTF-8.
QByteArray serialize(const QJsonValue& value);

// A list that keeps at most `most` items, found by the field names that lead to it from the top
// ("insights", "turnIds": the turn ids of every insight); a map's entries are "*".
struct ListBound {
    std::vector<QString> path;
    qsizetype most = 0;
};
using ListBounds = std::vector<ListBound>;

// Any JSON text (a top-level scalar included); throws DecodeError when it is not JSON, or when it
// holds more than kMaxValues values (objects, lists, texts, numbers, literals; keys included): no
// answer the program reads comes near that, and a document of millions of empty objects, numbers
// or texts would take hundreds of megabytes to build before any record could turn it down. The
// lists named in `bounds` (keys matched by the Wire key rule when `snakeKeys`) keep their first
// items only: the rest is skipped before anything is built, and neither counts nor costs more than
// the reading of its bytes. `cuts`, when given, counts the lists cut.
QJsonValue parse(const QByteArray& bytes, const ListBounds& bounds = {}, bool snakeKeys = false, Cuts* cuts = nullptr);
inline constexpr qsizetype kMaxValues = 1000000;
// The number of values in a JSON text (as parse() counts them), counted without building it,
// stopping once past `stopAfter`.
qsizetype valueCount(const QByteArray& bytes, qsizetype stopAfter);

// Dates as seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(const QDateTime& date);
QDateTime dateFromReferenceSeconds(double seconds);

// Where a value sits inside the document, for error texts.
class Path {
public:
    Path() = default;
    Path(const Path* parent, QString key, bool named = true) : parent_(parent), key_(std::move(key)), named_(named) { }
    QString text() const;
    // The place without list positions and with map keys as "*" ("items.text"): the same for every
    // value of one field, and made only of this program's field names.
    QString kind() const;
    [[noreturn]] void fail(const QString& what) const;
    Path child(const QString& key) const { return Path(this, key); }
    Path index(qsizetype i) const { return Path(this, QStringLiteral("[%1]").arg(i), false); }
    // A value of a map, under a key from outside.
    Path entry(const QString& key) const { return Path(this, key, false); }

private:
    const Path* parent_ = nullptr;
    QString key_;
    bool named_ = true; // a field name, not a list position or a map key
};

// A text read from outside, cut to the coder's limit (logged once per kind of place).
QString boundedText(const QString& text, const Coder& c, const Path& p);
// Notes a list of `sent` items of which the first `kept` are read (logged once per kind of place).
void noteListCut(qsizetype sent, qsizetype kept, const Coder& c, const Path& p);

QString jsonTypeName(const QJsonValue& v);

template <class T, class = void>
struct JsonCodec; // specialised below, and by records with their own rules

// How a record is read (a record picks one with `static constexpr auto reading = ...`):
// - strict (the default): a missing required field or a present field of the wrong type fails;
// - tolerant: the value must be an object; each field is then read on its own, and a defective
//   field takes its default (absent, false, 0, empty) unless it is marked required();
// - total: any JSON value reads; whatever cannot be read takes its default.
enum class Reading { strict, tolerant, total };

// A field of a record: its name and member pointer, and the few options some records need.
template <class C, class M>
struct Field {
    const char* name;
    M C::*member;
    const char* parent = nullptr; // read from (and written into) the nested object under this field name
    const char* key = nullptr; // a fixed wire key, used as it stands (Plain still uses the name)
    bool isRequired = false; // in a tolerant record, a defect here fails the record
    bool truncates = false; // an integer read from any number, cut toward zero
    bool counts = false; // an integer: the length of a JSON list, 0 for anything else
    bool omitsDefault = false; // a Boolean, number or enum not written while it holds its type's default
                               // value (false, 0, the first enum value); read as that when missing
    qsizetype textLimit = 0; // its texts' bound instead of the record's (0: the record's)
    qsizetype most = 0; // a list: the most items kept (0: all)

    constexpr Field in(const char* parentField) const { Field f = *this; f.parent = parentField; return f; }
    constexpr Field keyed(const char* wireKey) const { Field f = *this; f.key = wireKey; return f; }
    constexpr Field required() const { Field f = *this; f.isRequired = true; return f; }
    constexpr Field truncating() const { Field f = *this; f.truncates = true; return f; }
    constexpr Field counting() const { Field f = *this; f.counts = true; return f; }
    constexpr Field omittingDefault() const { Field f = *this; f.omitsDefault = true; return f; }
    constexpr Field bounded(qsizetype limit) const { Field f = *this; f.textLimit = limit; return f; }
    constexpr Field whole() const { return bounded(kWhole); } // the user's own words
    constexpr Field atMost(qsizetype items) const { Field f = *this; f.most = items; return f; }
};
template <class C, class M>
constexpr Field<C, M> field(const char* name, M C::*member) { return {name, member}; }

// A key every encoding of the record carries with the same value, as it stands in either coder
// (a message's "type", its protocol number); reading requires it with that value.
struct Fixed {
    const char* key;
    QJsonValue value;
};
inline Fixed fixed(const char* key, QJsonValue value) { return Fixed{key, std::move(value)}; }

template <class T>
concept Record = requires { T::fields(); };

template <class T>
constexpr qsizetype textLimitOf()
{
    if constexpr (requires { T::textLimit; })
        return T::textLimit;
    else
        return kDefaultTextLimit;
}

template <class T>
constexpr Reading readingOf()
{
    if constexpr (requires { T::reading; })
        return T::reading;
    else
        return Reading::strict;
}

// An optional field that is written as null when absent (the few bodies that want that).
template <class T>
struct Nullable : std::optional<T> {
    using std::optional<T>::optional;
    using std::optional<T>::operator=;
    Nullable(const std::optional<T>& o) : std::optional<T>(o) { }
    bool operator==(const Nullable&) const = default;
};

template <class T> struct IsOptional : std::false_type { };
template <class T> struct IsOptional<std::optional<T>> : std::true_type { };
template <class T> struct IsOptional<Nullable<T>> : std::true_type { };

// Enums declare their wire texts with LUMARET_ENUM_TEXTS.
template <class E>
struct EnumTexts;

template <class E>
concept WireEnum = std::is_enum_v<E> && requires { EnumTexts<E>::values; };

template <WireEnum E>
QString enumText(E value)
{
    for (const auto& [v, text] : EnumTexts<E>::values)
        if (v == value)
            return QString::fromUtf8(text);
    return {};
}

template <WireEnum E>
std::optional<E> enumFromText(const QString& text)
{
    for (const auto& [v, t] : EnumTexts<E>::values)
        if (text == QLatin1String(t))
            return v;
    return std::nullopt;
}

// ---- scalars ----

template <>
struct JsonCodec<QString> {
    static QJsonValue encode(const QString& v, const Coder&) { return v; }
    static QString decode(const QJsonValue& j, const Coder& c, const Path& p)
    {
        if (!j.isString())
            p.fail(QStringLiteral("expected text, found %1").arg(jsonTypeName(j)));
        return boundedText(j.toString(), c, p);
    }
};

template <>
struct JsonCodec<bool> {
    static QJsonValue encode(bool v, const Coder&) { return v; }
    static bool decode(const QJsonValue& j, const Coder&, const Path& p)
    {
        if (!j.isBool())
            p.fail(QStringLiteral("expected a Boolean, found %1").arg(jsonTypeName(j)));
        return j.toBool();
    }
};

template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct JsonCodec<I> {
    static QJsonValue encode(I v, const Coder&) { return qint64(v); }
    static I decode(const QJsonValue& j, const Coder&, const Path& p)
    {
        if (!j.isDouble())
            p.fail(QStringLiteral("expected an integer, found %1").arg(jsonTypeName(j)));
        // Integers parse exactly; a real is accepted only when it is a whole number in range.
        const QVariant v = j.toVariant();
        if (v.typeId() == QMetaType::LongLong) {
            const qint64 n = v.toLongLong();
            if (n < qint64(std::numeric_limits<I>::min()) || (n > 0 && quint64(n) > quint64(std::numeric_limits<I>::max())))
                p.fail(QStringLiteral("integer out of range"));
            return I(n);
        }
        const double d = j.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<I>::min())
            || d >= double(std::numeric_limits<I>::max()))
            p.fail(QStringLiteral("expected an integer, found the number %1").arg(d));
        return I(d);
    }
};

template <class F>
    requires std::is_floating_point_v<F>
struct JsonCodec<F> {
    static QJsonValue encode(F v, const Coder&) { return double(v); }
    static F decode(const QJsonValue& j, const Coder&, const Path& p)
    {
        if (!j.isDouble())
            p.fail(QStringLiteral("expected a number, found %1").arg(jsonTypeName(j)));
        return F(j.toDouble());
    }
};

template <>
struct JsonCodec<QDateTime> {
    static QJsonValue encode(const QDateTime& v, const Coder&) { return secondsSinceReferenceDate(v); }
    static QDateTime decode(const QJsonValue& j, const Coder&, const Path& p)
    {
        if (!j.isDouble())
            p.fail(QStringLiteral("expected a date as a number, found %1").arg(jsonTypeName(j)));
        return dateFromReferenceSeconds(j.toDouble());
    }
};

template <>
struct JsonCodec<QUrl> {
    static QJsonValue encode(const QUrl& v, const Coder&) { return v.toString(QUrl::FullyEncoded); }
    static QUrl decode(const QJsonValue& j, const Coder&, const Path& p)
    {
        if (!j.isString())
            p.fail(QStringLiteral("expected a URL text, found %1").arg(jsonTypeName(j)));
        QUrl url(j.toString(), QUrl::StrictMode);
        if (!url.isValid() || j.toString().isEmpty())
            p.fail(QStringLiteral("invalid URL"));
        return url;
    }
};

template <>
struct JsonCodec<QByteArray> {
    static QJsonValue encode(const QByteArray& v, const Coder&) { return QString::fromLatin1(v.toBase64()); }
    static QByteArray decode(const QJsonValue& j, const Coder&, const Path& p)
    {
        if (!j.isString())
            p.fail(QStringLiteral("expected base64 text, found %1").arg(jsonTypeName(j)));
        auto r = QByteArray::fromBase64Encoding(j.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            p.fail(QStringLiteral("invalid base64"));
        return *r;
    }
};

// Any JSON value, kept as it is (null included).
template <>
struct JsonCodec<QJsonValue> {
    static QJsonValue encode(const QJsonValue& v, const Coder&) { return v; }
    static QJsonValue decode(const QJsonValue& j, const Coder&, const Path&) { return j; }
};

template <WireEnum E>
struct JsonCodec<E> {
    static QJsonValue encode(E v, const Coder&) { return enumText(v); }
    static E decode(const QJsonValue& j, const Coder&, const Path& p)
    {
        if (!j.isString())
            p.fail(QStringLiteral("expected text, found %1").arg(jsonTypeName(j)));
        auto v = enumFromText<E>(j.toString());
        if (!v)
            p.fail(QStringLiteral("unknown value \"%1\"").arg(j.toString()));
        return *v;
    }
};

// ---- containers ----

template <class T>
struct JsonCodec<std::vector<T>> {
    static QJsonValue encode(const std::vector<T>& v, const Coder& c)
    {
        QJsonArray a;
        for (const T& e : v)
            a.append(JsonCodec<T>::encode(e, c));
        return a;
    }
    static std::vector<T> decode(const QJsonValue& j, const Coder& c, const Path& p)
    {
        if (!j.isArray())
            p.fail(QStringLiteral("expected a list, found %1").arg(jsonTypeName(j)));
        const QJsonArray a = j.toArray();
        qsizetype kept = a.size();
        if (c.listLimit > 0 && kept > c.listLimit) {
            kept = c.listLimit;
            noteListCut(a.size(), kept, c, p);
        }
        const Coder items = c.listOf(0);
        std::vector<T> out;
        out.reserve(size_t(kept));
        for (qsizetype i = 0; i < kept; ++i)
            out.push_back(JsonCodec<T>::decode(a.at(i), items, p.index(i)));
        return out;
    }
};

// Maps keep their keys exactly as they stand, in both directions.
template <class T>
struct JsonCodec<std::map<QString, T>> {
    static QJsonValue encode(const std::map<QString, T>& v, const Coder& c)
    {
        QJsonObject o;
        for (const auto& [k, e] : v)
            o.insert(k, JsonCodec<T>::encode(e, c));
        return o;
    }
    static std::map<QString, T> decode(const QJsonValue& j, const Coder& c, const Path& p)
    {
        if (!j.isObject())
            p.fail(QStringLiteral("expected a map, found %1").arg(jsonTypeName(j)));
        const QJsonObject o = j.toObject();
        const Coder entries = c.listOf(0);
        std::map<QString, T> out;
        for (auto it = o.begin(); it != o.end(); ++it)
            out.emplace(it.key(), JsonCodec<T>::decode(it.value(), entries, p.entry(it.key())));
        return out;
    }
};

// ---- records ----

QString keyFor(const char* fieldName, const Coder& c);
// The object's keys matched to field names by the coder's key rule (first match wins).
QJsonValue valueFor(const QJsonObject& o, const char* fieldName, const Coder& c);
bool hasValueFor(const QJsonObject& o, const char* fieldName, const Coder& c);

template <class M>
void encodeField(QJsonObject& o, const char* name, const M& v, const Coder& c)
{
    if constexpr (IsOptional<M>::value) {
        using Inner = typename M::value_type;
        if (v)
            o.insert(keyFor(name, c), JsonCodec<Inner>::encode(*v, c));
        else if constexpr (!std::is_same_v<M, std::optional<Inner>>)
            o.insert(keyFor(name, c), QJsonValue(QJsonValue::Null));
    } else {
        o.insert(keyFor(name, c), JsonCodec<M>::encode(v, c));
    }
}

template <class M>
void decodeField(const QJsonObject& o, const char* name, M& out, const Coder& c, const Path& p)
{
    const QJsonValue j = valueFor(o, name, c);
    const Path here = p.child(QString::fromUtf8(name));
    if constexpr (IsOptional<M>::value) {
        using Inner = typename M::value_type;
        if (j.isUndefined() || j.isNull())
            out = std::nullopt;
        else
            out = JsonCodec<Inner>::decode(j, c, here);
    } else if constexpr (std::is_same_v<M, QJsonValue>) {
        if (j.isUndefined())
            here.fail(QStringLiteral("missing"));
        out = j;
    } else {
        if (j.isUndefined())
            here.fail(QStringLiteral("missing"));
        out = JsonCodec<M>::decode(j, c, here);
    }
}

// ---- fields with options ----

template <class C, class M>
QString fieldKey(const Field<C, M>& f, const Coder& c)
{
    return f.key && c.snakeKeys ? QString::fromUtf8(f.key) : keyFor(f.name, c);
}

// The field's value in the object (Undefined when missing); a nested parent that is missing or
// null hides the field, one of another type fails.
template <class C, class M>
QJsonValue lookupField(const QJsonObject& o, const Field<C, M>& f, const Coder& c, const Path& p)
{
    QJsonObject from = o;
    if (f.parent) {
        const QJsonValue parent = valueFor(o, f.parent, c);
        if (parent.isUndefined() || parent.isNull())
            return QJsonValue(QJsonValue::Undefined);
        if (!parent.isObject())
            p.child(QString::fromUtf8(f.parent))
                .fail(QStringLiteral("expected an object, found %1").arg(jsonTypeName(parent)));
        from = parent.toObject();
    }
    if (f.key && c.snakeKeys)
        return from.value(QString::fromUtf8(f.key));
    return valueFor(from, f.name, c);
}

template <class V, class C, class M>
V decodeFieldValue(const QJsonValue& j, const Field<C, M>& f, const Coder& c, const Path& p)
{
    if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>) {
        if (f.truncates) {
            if (!j.isDouble())
                p.fail(QStringLiteral("expected a number, found %1").arg(jsonTypeName(j)));
            const QVariant exact = j.toVariant();
            if (exact.typeId() == QMetaType::LongLong)
                return JsonCodec<V>::decode(j, c, p);
            const double d = std::trunc(j.toDouble());
            if (!std::isfinite(d) || d < double(std::numeric_limits<V>::min())
                || d >= double(std::numeric_limits<V>::max()))
                p.fail(QStringLiteral("number out of range"));
            return V(d);
        }
        if (f.counts)
            return j.isArray() ? V(j.toArray().size()) : V(0);
    }
    return JsonCodec<V>::decode(j, c, p);
}

template <class C, class M>
void decodeRecordField(const QJsonObject& o, const Field<C, M>& f, M& out, const Coder& recordCoder, const Path& p)
{
    const Coder c = (f.textLimit > 0 ? recordCoder.limitedTo(f.textLimit) : recordCoder).listOf(f.most);
    const Path here = p.child(QString::fromUtf8(f.name));
    const QJsonValue j = lookupField(o, f, c, p);
    if constexpr (IsOptional<M>::value) {
        using Inner = typename M::value_type;
        if (j.isUndefined() || j.isNull())
            out = std::nullopt;
        else
            out = decodeFieldValue<Inner>(j, f, c, here);
    } else {
        if (j.isUndefined() && f.omitsDefault) {
            out = M{};
            return;
        }
        if (j.isUndefined() && !f.counts)
            here.fail(QStringLiteral("missing"));
        out = decodeFieldValue<M>(j, f, c, here);
    }
}

template <class V, class C, class M>
QJsonValue encodeFieldValue(const V& v, const Field<C, M>& f, const Coder& c)
{
    if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>) {
        if (f.counts) { // a list of that many elements reads back as the same count
            QJsonArray list;
            for (V i = 0; i < v; ++i)
                list.append(QJsonValue(QJsonValue::Null));
            return list;
        }
    }
    return JsonCodec<V>::encode(v, c);
}

template <class C, class M>
void encodeRecordField(QJsonObject& o, const Field<C, M>& f, const M& v, const Coder& c)
{
    QJsonValue value;
    if constexpr (IsOptional<M>::value) {
        using Inner = typename M::value_type;
        if (v)
            value = encodeFieldValue<Inner>(*v, f, c);
        else if constexpr (!std::is_same_v<M, std::optional<Inner>>)
            value = QJsonValue(QJsonValue::Null);
        else
            return;
    } else {
        if constexpr (std::is_scalar_v<M>) {
            if (f.omitsDefault && v == M{})
                return;
        }
        value = encodeFieldValue<M>(v, f, c);
    }
    if (f.parent) {
        const QString parentKey = keyFor(f.parent, c);
        QJsonObject sub = o.value(parentKey).toObject();
        sub.insert(fieldKey(f, c), value);
        o.insert(parentKey, sub);
    } else {
        o.insert(fieldKey(f, c), value);
    }
}

// A record's entries: its fields and its fixed keys.
template <class T, class C, class M>
void encodeEntry(QJsonObject& o, const Field<C, M>& f, const T& v, const Coder& c)
{
    encodeRecordField(o, f, v.*(f.member), c);
}
template <class T>
void encodeEntry(QJsonObject& o, const Fixed& f, const T&, const Coder&)
{
    o.insert(QString::fromUtf8(f.key), f.value);
}
inline void checkFixed(const QJsonObject& o, const Fixed& f, const Path& p)
{
    const QJsonValue j = o.value(QString::fromUtf8(f.key));
    if (j != f.value)
        p.child(QString::fromUtf8(f.key))
            .fail(QStringLiteral("expected %1, found %2")
                      .arg(QString::fromUtf8(serialize(f.value)), j.isUndefined() ? QStringLiteral("nothing")
                                                                                  : QString::fromUtf8(serialize(j))));
}

template <Record T>
struct JsonCodec<T> {
    static QJsonValue encode(const T& v, const Coder& c)
    {
        QJsonObject o;
        std::apply([&](const auto&... f) { (encodeEntry(o, f, v, c), ...); }, T::fields());
        return o;
    }
    static T decode(const QJsonValue& j, const Coder& c, const Path& p)
    {
        constexpr Reading reading = readingOf<T>();
        if (!j.isObject()) {
            if constexpr (reading == Reading::total)
                return T{};
            p.fail(QStringLiteral("expected an object, found %1").arg(jsonTypeName(j)));
        }
        const QJsonObject o = j.toObject();
        // Each record holds its texts to its own bound, whatever record it sits in.
        const Coder inner = c.limitedTo(textLimitOf<T>());
        T out{};
        std::apply([&](const auto&... f) { (decodeEntry(o, f, out, inner, p), ...); }, T::fields());
        return out;
    }

private:
    template <class C, class M>
    static void decodeEntry(const QJsonObject& o, const Field<C, M>& f, T& out, const Coder& c, const Path& p)
    {
        if constexpr (readingOf<T>() == Reading::strict)
            decodeRecordField(o, f, out.*(f.member), c, p);
        else
            decodeLeniently(o, f, out.*(f.member), c, p);
    }
    // The fixed keys say what the record is: a total reading is the only one that takes anything.
    static void decodeEntry(const QJsonObject& o, const Fixed& f, T&, const Coder&, const Path& p)
    {
        if constexpr (readingOf<T>() != Reading::total)
            checkFixed(o, f, p);
    }

    template <class C, class M>
    static void decodeLeniently(const QJsonObject& o, const Field<C, M>& f, M& out, const Coder& c, const Path& p)
    {
        if (f.isRequired) {
            decodeRecordField(o, f, out, c, p);
            return;
        }
        try {
            M value{};
            decodeRecordField(o, f, value, c, p);
            out = std::move(value);
        } catch (const DecodeError&) {
            // The field keeps its default; the record still reads.
        }
    }
};

template <class T>
QJsonValue toJson(const T& v, const Coder& c) { return JsonCodec<T>::encode(v, c); }

template <class T>
T fromJson(const QJsonValue& j, const Coder& c)
{
    Path root;
    return JsonCodec<T>::decode(j, c, root);
}

// ---- the list bounds a type declares, for the parser ----

template <class T> struct ListItem { using type = void; };
template <class T> struct ListItem<std::vector<T>> { using type = T; };
template <class T> struct MapValue { using type = void; };
template <class T> struct MapValue<std::map<QString, T>> { using type = T; };

template <class T>
void collectListBounds(ListBounds& out, std::vector<QString>& at)
{
    if constexpr (IsOptional<T>::value) {
        collectListBounds<typename T::value_type>(out, at);
    } else if constexpr (!std::is_void_v<typename ListItem<T>::type>) {
        collectListBounds<typename ListItem<T>::type>(out, at);
    } else if constexpr (!std::is_void_v<typename MapValue<T>::type>) {
        at.push_back(QStringLiteral("*"));
        collectListBounds<typename MapValue<T>::type>(out, at);
        at.pop_back();
    } else if constexpr (Record<T> && !std::is_same_v<T, QJsonValue>) {
        const auto entry = [&](const auto& f) {
            if constexpr (requires { f.member; }) {
                using M = std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>;
                const std::size_t depth = at.size();
                if (f.parent)
                    at.push_back(QString::fromUtf8(f.parent));
                at.push_back(QString::fromUtf8(f.name));
                if (f.most > 0)
                    out.push_back(ListBound{at, f.most});
                collectListBounds<M>(out, at);
                at.resize(depth);
            }
        };
        std::apply([&](const auto&... f) { (entry(f), ...); }, T::fields());
    }
}

// The lists the fields of T and of the records inside it keep at most.
template <class T>
const ListBounds& listBoundsOf()
{
    static const ListBounds bounds = [] {
        ListBounds out;
        std::vector<QString> at;
        collectListBounds<T>(out, at);
        return out;
    }();
    return bounds;
}

// A value read, and whether the reading cut any of its texts or lists to their bounds.
template <class T>
struct Decoded {
    T value;
    Cuts cuts;
};

// A record that says on its page how much of its lists was left out takes the reading's cuts
// (`void keepCuts(const json::Cuts&)`).
template <class T>
Decoded<T> read(const QByteArray& bytes, Coder c)
{
    Decoded<T> out{};
    c.cuts = &out.cuts;
    out.value = fromJson<T>(parse(bytes, listBoundsOf<T>(), c.snakeKeys, c.cuts), c);
    if constexpr (requires(T& v, const Cuts& k) { v.keepCuts(k); })
        out.value.keepCuts(out.cuts);
    return out;
}

} // namespace json

// The coders of the backend, the coach service and the live stream.
namespace Wire {
template <class T>
QByteArray encode(const T& v) { return json::serialize(json::toJson(v, json::kWire)); }
// The value, and whether the reading cut any of its texts or lists.
template <class T>
json::Decoded<T> read(const QByteArray& bytes) { return json::read<T>(bytes, json::kWire); }
template <class T>
T decode(const QByteArray& bytes) { return Wire::read<T>(bytes).value; }
template <class T>
QJsonValue toJson(const T& v) { return json::toJson(v, json::kWire); }
template <class T>
T fromJson(const QJsonValue& j) { return json::fromJson<T>(j, json::kWire); }
} // namespace Wire

// The coders of what the program stores: field names as keys, dates as seconds since 2001.
namespace Plain {
template <class T>
QByteArray encode(const T& v) { return json::serialize(json::toJson(v, json::kPlain)); }
// The value, and whether the reading cut any of its texts or lists.
template <class T>
json::Decoded<T> read(const QByteArray& bytes) { return json::read<T>(bytes, json::kPlain); }
template <class T>
T decode(const QByteArray& bytes) { return Plain::read<T>(bytes).value; }
template <class T>
QJsonValue toJson(const T& v) { return json::toJson(v, json::kPlain); }
template <class T>
T fromJson(const QJsonValue& j) { return json::fromJson<T>(j, json::kPlain); }
} // namespace Plain

} // namespace lumaret

// ---- declaration macros ----

#define LUMARET_FIELD_(Type, name) ::lumaret::json::field(#name, &Type::name)

#define LUMARET_PARENS ()
#define LUMARET_EXPAND(...) LUMARET_EXPAND4(LUMARET_EXPAND4(LUMARET_EXPAND4(LUMARET_EXPAND4(__VA_ARGS__))))
#define LUMARET_EXPAND4(...) LUMARET_EXPAND3(LUMARET_EXPAND3(LUMARET_EXPAND3(LUMARET_EXPAND3(__VA_ARGS__))))
#define LUMARET_EXPAND3(...) LUMARET_EXPAND2(LUMARET_EXPAND2(LUMARET_EXPAND2(LUMARET_EXPAND2(__VA_ARGS__))))
#define LUMARET_EXPAND2(...) LUMARET_EXPAND1(LUMARET_EXPAND1(LUMARET_EXPAND1(LUMARET_EXPAND1(__VA_ARGS__))))
#define LUMARET_EXPAND1(...) __VA_ARGS__
#define LUMARET_FOR_EACH(macro, Type, ...) __VA_OPT__(LUMARET_EXPAND(LUMARET_FOR_EACH_HELPER(macro, Type, __VA_ARGS__)))
#define LUMARET_FOR_EACH_HELPER(macro, Type, a1, ...) \
    macro(Type, a1) __VA_OPT__(, LUMARET_FOR_EACH_AGAIN LUMARET_PARENS(macro, Type, __VA_ARGS__))
#define LUMARET_FOR_EACH_AGAIN() LUMARET_FOR_EACH_HELPER

// Inside a record: its fields, in order.
#define LUMARET_FIELDS(Type, ...) \
    static auto fields() { return std::make_tuple(LUMARET_FOR_EACH(LUMARET_FIELD_, Type, __VA_ARGS__)); }

// Inside a message record: the fixed "type" key with the message's type text, then its fields.
#define LUMARET_MESSAGE_FIELDS(Type, typeText, ...)                                                       \
    static auto fields()                                                                                  \
    {                                                                                                     \
        return std::make_tuple(::lumaret::json::fixed("type", QStringLiteral(typeText))                   \
                                   __VA_OPT__(, LUMARET_FOR_EACH(LUMARET_FIELD_, Type, __VA_ARGS__)));    \
    }

// At namespace lumaret scope: an enum's wire texts, e.g.
//   LUMARET_ENUM_TEXTS(AudioChannel, {AudioChannel::you, "you"}, {AudioChannel::customer, "customer"})
#define LUMARET_ENUM_TEXTS(Enum, ...)                                                       \
    template <>                                                                             \
    struct json::EnumTexts<Enum> {                                                          \
        static constexpr std::pair<Enum, const char*> values[] = {__VA_ARGS__};             \
    };
