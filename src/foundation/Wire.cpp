#include "foundation/Wire.h"

#include "foundation/OutsideText.h"

#include <QJsonDocument>
#include <QTimeZone>

namespace lumaret::json {

QString toSnakeCase(const QString& name)
{
    // A capital starts a word; in a run of capitals followed by a lower-case letter, the last
    // capital starts the next word (myURLValue -> my_url_value).
    QString out;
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

QString fromSnakeCase(const QString& key)
{
    qsizetype first = 0;
    while (first < key.size() && key.at(first) == QLatin1Char('_'))
        ++first;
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

QJsonValue valueFor(const QJsonObject& o, const char* fieldName, const Coder& c)
{
    const QString name = QString::fromUtf8(fieldName);
    if (!c.snakeKeys)
        return o.value(name);
    // The common case first: the key as we write it.
    auto direct = o.constFind(toSnakeCase(name));
    if (direct != o.constEnd() && fromSnakeCase(direct.key()) == name)
        return direct.value();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (fromSnakeCase(it.key()) == name)
            return it.value();
    return QJsonValue(QJsonValue::Undefined);
}

bool hasValueFor(const QJsonObject& o, const char* fieldName, const Coder& c)
{
    return !valueFor(o, fieldName, c).isUndefined();
}

namespace {

void writeString(QByteArray& out, const QString& s)
{
    out.append('"');
    const QByteArray utf8 = s.toUtf8();
    for (char ch : utf8) {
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

void writeNumber(QByteArray& out, const QJsonValue& v)
{
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong) {
        out.append(QByteArray::number(var.toLongLong()));
        return;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        out.append(QByteArray::number(qint64(d)));
        return;
    }
    out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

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

qsizetype containerCount(const QByteArray& bytes, qsizetype stopAfter)
{
    qsizetype count = 0;
    bool inString = false;
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    for (; p < end; ++p) {
        const char ch = *p;
        if (inString) {
            if (ch == '\\')
                ++p; // the escaped character, a quote included
            else if (ch == '"')
                inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if ((ch == '{' || ch == '[') && ++count > stopAfter) {
            break;
        }
    }
    return count;
}

QJsonValue parse(const QByteArray& bytes)
{
    if (containerCount(bytes, kMaxContainers) > kMaxContainers)
        throw DecodeError(QStringLiteral("the data holds more than %1 objects and lists").arg(kMaxContainers));
    // Wrapped in a list so that a top-level scalar parses too.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + bytes + QByteArray("]"), &error);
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

double secondsSinceReferenceDate(const QDateTime& date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

QString Path::text() const
{
    QStringList keys;
    for (const Path* p = this; p && p->parent_; p = p->parent_)
        keys.prepend(p->key_);
    QString s;
    for (const QString& k : keys) {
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
        if (p->named_)
            keys.prepend(p->key_);
        else if (!p->key_.startsWith(QLatin1Char('[')))
            keys.prepend(QStringLiteral("*"));
    }
    return keys.join(QLatin1Char('.'));
}

QString boundedText(const QString& text, const Coder& c, const Path& p)
{
    if (text.size() <= c.textLimit)
        return text;
    return OutsideText::bounded(text, c.textLimit, p.kind());
}

void Path::fail(const QString& what) const
{
    const QString where = text();
    throw DecodeError(where.isEmpty() ? what : where + QStringLiteral(": ") + what);
}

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
