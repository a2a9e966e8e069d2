/*
 * Converts between QJsonValue trees and JSON text, and holds the untemplated helpers the record
 * codecs call. On the way out, serialize() walks the value recursively and appends to one byte
 * buffer. On the way in, parse() first runs a Scan over the raw bytes, which counts values and
 * cuts over-long lists, and only then lets QJsonDocument build what is left, so the limits apply
 * before memory is spent on a tree. Key lookup goes through valueFor(), which matches snake_case
 * and camelCase keys to field names. Path turns a chain of parent pointers into the place named in
 * errors and cut notes.
 */
#include "foundation/Wire.h"

#include "foundation/OutsideText.h"

#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <QTimeZone>

namespace lumaret::json {

QString toSnakeCase(const QString& name)
{
    // A capital starts a word; in a run of capitals followed by a lower-case letter, the last
    // capital starts the next word (myURLValue -> my_url_value).
    QString out;
    // Room for a few underscores, so that usual names need no second allocation.
    out.reserve(name.size() + 4);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (i > 0 && c.isUpper()) {
            const bool prevUpper = name.at(i - 1).isUpper();
            const bool nextLower = i + 1 < name.size() && name.at(i + 1).isLower();
            if (!prevUpper || nextLower)
                out.append(QLatin1Char('_'));
        }
        out.append(c.toLower());
    }
    return out;
}

// Leading and trailing underscores are kept and only the core between them is converted:
// "_call_id_" gives "_callId_". A core without an underscore comes back unchanged, which lets
// camelCase keys through with their capitals intact. Otherwise each piece is lower-cased apart
// from the first letter of the later ones, so "my_URL" gives "myUrl".
QString fromSnakeCase(const QString& key)
{
    qsizetype first = 0;
    while (first < key.size() && key.at(first) == QLatin1Char('_'))
        ++first;
    // An empty key or one made only of underscores has no core to convert; returning here also
    // keeps the backward search below in range.
    if (first == key.size())
        return key;
    qsizetype last = key.size() - 1;
    while (last > first && key.at(last) == QLatin1Char('_'))
        --last;
    const QString core = key.mid(first, last - first + 1);
    if (!core.contains(QLatin1Char('_')))
        return key;
    const QStringList pieces = core.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QString joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i == 0)
            joined += pieces.at(i).toLower();
        else
            joined += pieces.at(i).left(1).toUpper() + pieces.at(i).mid(1).toLower();
    }
    return key.left(first) + joined + key.mid(last + 1);
}

QString keyFor(const char* fieldName, const Coder& c)
{
    const QString name = QString::fromUtf8(fieldName);
    return c.snakeKeys ? toSnakeCase(name) : name;
}

// Finds a field by the spelling toSnakeCase() gives it, then by walking the object's keys. When an
// object holds both "call_id" and "callId", the first one therefore wins.
QJsonValue valueFor(const QJsonObject& o, const char* fieldName, const Coder& c)
{
    const QString name = QString::fromUtf8(fieldName);
    if (!c.snakeKeys)
        return o.value(name);
    // The common case first: the key as we write it.
    auto direct = o.constFind(toSnakeCase(name));
    // The hit must also convert back to the field name, so that this shortcut accepts no key the
    // loop below would refuse.
    if (direct != o.constEnd() && fromSnakeCase(direct.key()) == name)
        return direct.value();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (fromSnakeCase(it.key()) == name)
            return it.value();
    // Undefined, unlike Null, tells the caller that the key is missing; strict decoding depends on
    // the difference.
    return QJsonValue(QJsonValue::Undefined);
}

// A key that is present with an explicit null counts as having a value.
bool hasValueFor(const QJsonObject& o, const char* fieldName, const Coder& c)
{
    return !valueFor(o, fieldName, c).isUndefined();
}

namespace {

// Escapes byte by byte over the UTF-8 form. Bytes of multi-byte characters are all 0x80 or above,
// so they match no case and are copied as they stand.
void writeString(QByteArray& out, const QString& s)
{
    out.append('"');
    const QByteArray utf8 = s.toUtf8();
    for (char ch : utf8) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the test for
        // control characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out.append(buf);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

// Tries the forms in order: exact 64-bit integer, null for what JSON cannot express, plain digits
// for a whole double, and last the shortest text that reads back as the same double.
void writeNumber(QByteArray& out, const QJsonValue& v)
{
    const QVariant var = v.toVariant();
    // A value stored as an integer is written from the integer, because going through a double
    // would lose digits beyond 2^53.
    if (var.typeId() == QMetaType::LongLong) {
        out.append(QByteArray::number(var.toLongLong()));
        return;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    // Below 2^53 the conversion to qint64 is exact, so 3.0 is written as 3 and large whole numbers
    // get no exponent.
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        out.append(QByteArray::number(qint64(d)));
        return;
    }
    out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

// Recurses once per nesting level. An Undefined value is written as null, so the output stays
// valid JSON at any position.
void write(QByteArray& out, const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        break;
    case QJsonValue::Bool:
        out.append(v.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        writeNumber(out, v);
        break;
    case QJsonValue::String:
        writeString(out, v.toString());
        break;
    case QJsonValue::Array: {
        out.append('[');
        bool first = true;
        for (const QJsonValue& e : v.toArray()) {
            if (!first)
                out.append(',');
            first = false;
            write(out, e);
        }
        out.append(']');
        break;
    }
    case QJsonValue::Object: {
        out.append('{');
        const QJsonObject o = v.toObject();
        bool first = true;
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            writeString(out, it.key());
            out.append(':');
            write(out, it.value());
        }
        out.append('}');
        break;
    }
    }
}

} // namespace

QByteArray serialize(const QJsonValue& value)
{
    QByteArray out;
    write(out, value);
    return out;
}

namespace {

// The bounded lists as a tree of field names: a node per name on a path, with the bound of the
// list that ends there.
struct BoundNode {
    std::vector<std::pair<QString, int>> children; // field name (or "*") -> node
    qsizetype most = 0;
    QString kind; // the path for the log: "insights.turnIds"
};

// Paths with a common start share nodes: bounds on "insights" and on "insights", "turnIds" give
// the root, one node for "insights" and one child under it. Nodes refer to each other by index
// because push_back() may move the vector's storage.
std::vector<BoundNode> boundTree(const ListBounds& bounds)
{
    std::vector<BoundNode> tree(1);
    for (const ListBound& bound : bounds) {
        int node = 0;
        for (const QString& name : bound.path) {
            const auto& children = tree[size_t(node)].children;
            const auto found = std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.first == name; });
            if (found != children.end()) {
                node = found->second;
                continue;
            }
            const int child = int(tree.size());
            BoundNode made;
            // The place is built before the push_back() below, and the parent is indexed afresh
            // after it, since a reference taken earlier may no longer hold.
            made.kind = tree[size_t(node)].kind.isEmpty() ? name : tree[size_t(node)].kind + QLatin1Char('.') + name;
            tree.push_back(std::move(made));
            tree[size_t(node)].children.emplace_back(name, child);
            node = child;
        }
        // Only the node at the end of a path gets a bound; a node merely passed through keeps 0,
        // which means unbounded. A repeated path takes the later bound.
        tree[size_t(node)].most = bound.most;
    }
    return tree;
}

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

bool endsScalar(char ch)
{
    return isSpace(ch) || ch == ',' || ch == ':' || ch == ']' || ch == '}' || ch == '[' || ch == '{' || ch == '"';
}

// The index just past the string that opens at `at` (its closing quote), or the end.
qsizetype pastString(const char* p, qsizetype size, qsizetype at)
{
    // A backslash as the last byte moves the index past the end, which ends the loop and returns
    // the size.
    for (qsizetype i = at + 1; i < size; ++i) {
        if (p[i] == '\\')
            ++i; // the escaped character, a quote included
        else if (p[i] == '"')
            return i + 1;
    }
    return size;
}

// The key text of the string at [from, to) (quotes included).
QString keyText(const QByteArray& bytes, qsizetype from, qsizetype to)
{
    const QByteArray raw = bytes.mid(from, to - from);
    // A lone quote at the end of the text would give a length of -1, which fromUtf8() takes as "up
    // to the terminating zero"; hence the floor of 0.
    if (!raw.contains('\\'))
        return QString::fromUtf8(raw.constData() + 1, std::max<qsizetype>(raw.size() - 2, 0));
    // A key with escapes is decoded by the real parser, so that an escaped spelling of a field
    // name still finds its bound. A key that does not parse gives an empty text.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + raw + "]");
    return doc.isArray() ? doc.array().at(0).toString() : QString();
}

// One walk over a JSON text, without building it: counts its values and cuts the bounded lists.
// The grammar is left to the parser that builds what is kept.
class Scan {
public:
    // The bounds are turned into the tree here and not needed afterwards, but the bytes are held
    // by reference and must outlive the scan.
    Scan(const QByteArray& bytes, const ListBounds& bounds, bool snakeKeys, qsizetype stopAfter)
        : bytes_(bytes), tree_(boundTree(bounds)), snakeKeys_(snakeKeys), stopAfter_(stopAfter) { }

    qsizetype values = 0;
    int cuts = 0;
    std::map<QString, qsizetype> leftOut; // by the lists' place
    QByteArray kept; // the text with the bounded lists cut; empty when nothing was cut

    void run()
    {
        const char* p = bytes_.constData();
        const qsizetype size = bytes_.size();
        qsizetype copied = 0;
        // Each step adds at most one value, so the scan stops with the count at stopAfter + 1 at
        // the latest. For [1,2,3] with a stopAfter of 2 it ends at 3, before reading the last
        // number.
        for (qsizetype i = 0; i < size && values <= stopAfter_;) {
            const char ch = p[i];
            if (isSpace(ch) || ch == ':') {
                ++i;
            } else if (ch == '{' || ch == '[') {
                ++values;
                open(ch == '{');
                ++i;
            } else if (ch == '}' || ch == ']') {
                // A stray closing bracket must not pop an empty stack; rejecting it is left to the
                // parser.
                if (!stack_.empty())
                    stack_.pop_back();
                ++i;
            } else if (ch == ',') {
                if (!stack_.empty() && stack_.back().object) {
                    // Commas are counted, not items, so a list of exactly the permitted length is
                    // never cut. With a bound of 2, [1,2,3,4] is cut at its second comma: "[1,2"
                    // is kept and copying resumes at the "]".
                    stack_.back().expectingKey = true;
                } else if (!stack_.empty() && stack_.back().most > 0 && ++stack_.back().items == stack_.back().most) {
                    // The item after the last one kept starts here: up to the list's end, nothing is read.
                    const qsizetype end = skipList(p, size, i);
                    kept.append(p + copied, i - copied);
                    copied = end;
                    // The closing bracket itself is read by the next turn of the loop, which pops
                    // the list's frame.
                    i = end;
                    continue;
                }
                ++i;
            } else if (ch == '"') {
                const qsizetype end = pastString(p, size, i);
                ++values;
                // A string is a key only right after "{" or a comma in an object. Clearing the
                // flag makes the next string a value.
                if (!stack_.empty() && stack_.back().object && stack_.back().expectingKey) {
                    Frame& frame = stack_.back();
                    frame.expectingKey = false;
                    // The key's text is decoded only where a bound can lie below this object, so a
                    // scan without bounds does no key conversion.
                    frame.keyNode = frame.node >= 0 && !tree_[size_t(frame.node)].children.empty()
                        ? child(frame.node, keyText(bytes_, i, end))
                        : -1;
                }
                i = end;
            } else {
                ++values;
                // The first byte was none of those handled above, so this moves on by at least one
                // and the outer loop cannot stall.
                while (i < size && !endsScalar(p[i]))
                    ++i;
            }
        }
        // The rest of the text after the last cut. Without a cut, kept stays empty and the caller
        // uses the original bytes.
        if (copied > 0)
            kept.append(p + copied, size - copied);
    }

private:
    struct Frame {
        bool object = false;
        int node = -1; // where in the tree of bounds, -1 outside it
        bool expectingKey = false;
        int keyNode = -1; // the node of the current key's value
        qsizetype items = 0; // of a bounded list, the items read so far less one
        qsizetype most = 0;
    };

    int child(int node, const QString& key) const
    {
        const QString name = snakeKeys_ ? fromSnakeCase(key) : key;
        // "*" accepts whatever key a map holds; the first child that matches decides.
        for (const auto& [field, child] : tree_[size_t(node)].children)
            if (field == name || field == QLatin1String("*"))
                return child;
        return -1;
    }

    // Places the new object or list in the tree of bounds: the top value at the root, a member
    // where its key led, a list item where its list is.
    void open(bool object)
    {
        Frame frame;
        frame.object = object;
        frame.expectingKey = object;
        if (stack_.empty()) {
            frame.node = 0;
        } else if (stack_.back().object) {
            frame.node = stack_.back().keyNode;
            // Only a list that is directly the value of a key takes the bound. A list inside that
            // list shares the node, but its most stays 0.
            if (!object && frame.node >= 0)
                frame.most = tree_[size_t(frame.node)].most;
        } else {
            frame.node = stack_.back().node; // the items of a list sit where the list does
        }
        stack_.push_back(frame);
    }

    // From the "," at `at` to the list's closing "]" (returned), skipping what lies between.
    qsizetype skipList(const char* p, qsizetype size, qsizetype at)
    {
        const Frame& frame = stack_.back();
        // Counting starts from the items already kept, and each comma at depth 0, the one at the
        // start included, announces one more. In [1,2,3,4] with a bound of 2, that gives 4 sent
        // and 2 left out.
        qsizetype sent = frame.most;
        int depth = 0;
        qsizetype i = at;
        for (; i < size; ++i) {
            const char ch = p[i];
            if (ch == '"') {
                // One less than the index past the string, because the loop adds one itself.
                i = pastString(p, size, i) - 1;
            } else if (ch == '[' || ch == '{') {
                ++depth;
            } else if (ch == ']' || ch == '}') {
                // At depth 0 the bracket closes the bounded list, so the index stays on it;
                // otherwise it closes something nested.
                if (depth-- == 0)
                    break;
            } else if (ch == ',' && depth == 0) {
                ++sent;
            }
        }
        ++cuts;
        const QString& kind = tree_[size_t(frame.node)].kind;
        leftOut[kind] += sent - frame.most;
        OutsideText::listCut(kind, sent, frame.most);
        return i;
    }

    const QByteArray& bytes_;
    const std::vector<BoundNode> tree_;
    const bool snakeKeys_;
    const qsizetype stopAfter_;
    std::vector<Frame> stack_;
};

} // namespace

// Returns at most stopAfter + 1, so a result above stopAfter means "more than that", not the full
// number.
qsizetype valueCount(const QByteArray& bytes, qsizetype stopAfter)
{
    Scan scan(bytes, {}, false, stopAfter);
    scan.run();
    return scan.values;
}

QJsonValue parse(const QByteArray& bytes, const ListBounds& bounds, bool snakeKeys, Cuts* cuts)
{
    Scan scan(bytes, bounds, snakeKeys, kMaxValues);
    scan.run();
    // Must come before the parser below: a scan that stopped early has seen only part of the text,
    // and its cuts are of no use.
    if (scan.values > kMaxValues)
        throw DecodeError(QStringLiteral("the data holds more than %1 values").arg(kMaxValues));
    if (cuts) {
        // Added to what is there, not assigned, because decoding the parsed value may count
        // further cuts in the same object.
        cuts->lists += scan.cuts;
        for (const auto& [place, left] : scan.leftOut)
            cuts->leftOut[place] += left;
    }
    const QByteArray& text = scan.cuts > 0 ? scan.kept : bytes;
    // Wrapped in a list so that a top-level scalar parses too.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + QByteArray("]"), &error);
    // The size check turns down what the added brackets would otherwise make valid: an empty text
    // gives no items, and "1,2" gives two. The offset in the message is lowered by one for the
    // added "[" and, after a cut, counts in the shortened text.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw DecodeError(QStringLiteral("the data is not valid JSON")
                          + (error.error != QJsonParseError::NoError
                                 ? QStringLiteral(" (%1 at offset %2)").arg(error.errorString()).arg(error.offset - 1)
                                 : QString()));
    return doc.array().at(0);
}

namespace {
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}
} // namespace

// Resolution is one millisecond, and dates before 2001 give negative numbers.
double secondsSinceReferenceDate(const QDateTime& date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

// Rounds to the nearest millisecond, so a product that falls just short of a whole one is not cut
// down to the one before. 86400.5 gives 2001-01-02 00:00:00.500 UTC.
QDateTime dateFromReferenceSeconds(double seconds)
{
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

// Walks from the value up to the root, whose missing parent ends the loop and keeps its empty key
// out. The parents are plain pointers, so each Path in the chain must still exist when this is
// called.
QString Path::text() const
{
    QStringList keys;
    for (const Path* p = this; p && p->parent_; p = p->parent_)
        keys.prepend(p->key_);
    QString s;
    for (const QString& k : keys) {
        // List positions attach without a dot: "events", "[0]" and "id" give "events[0].id".
        if (!s.isEmpty() && !k.startsWith(QLatin1Char('[')))
            s += QLatin1Char('.');
        s += k;
    }
    return s;
}

QString Path::kind() const
{
    QStringList keys;
    for (const Path* p = this; p && p->parent_; p = p->parent_) {
        // An unnamed step is either a list position, which is dropped, or a map key, which becomes
        // "*". So "events[0].id" has the kind "events.id".
        if (p->named_)
            keys.prepend(p->key_);
        else if (!p->key_.startsWith(QLatin1Char('[')))
            keys.prepend(QStringLiteral("*"));
    }
    return keys.join(QLatin1Char('.'));
}

// The limit counts UTF-16 units, as QString::size() does, and a text of exactly that length is
// returned untouched.
QString boundedText(const QString& text, const Coder& c, const Path& p)
{
    if (text.size() <= c.textLimit)
        return text;
    c.noteTextCut();
    return OutsideText::bounded(text, c.textLimit, p.kind());
}

// Called when a decoded list exceeds its limit. A list that parse() has already cut arrives at its
// limit and is not counted again; this covers values that did not lose their surplus there.
void noteListCut(qsizetype sent, qsizetype kept, const Coder& c, const Path& p)
{
    c.noteListCut(p.kind(), sent - kept);
    OutsideText::listCut(p.kind(), sent, kept);
}

void Path::fail(const QString& what) const
{
    const QString where = text();
    // At the root the place is empty, so the message stands without a leading colon.
    throw DecodeError(where.isEmpty() ? what : where + QStringLiteral(": ") + what);
}

// The wording is made to follow "found" in the decoders' messages, hence the articles.
QString jsonTypeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("text");
    case QJsonValue::Array: return QStringLiteral("a list");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: return QStringLiteral("nothing");
    }
    return QStringLiteral("nothing");
}

} // namespace lumaret::json
