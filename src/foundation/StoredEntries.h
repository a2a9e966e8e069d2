#pragma once

// Queues and ledgers that are stored as one map are read entry by entry: an entry that cannot be
// read (of an older shape, or damaged) costs only itself, and the others are kept.

#include "foundation/Log.h"
#include "foundation/Wire.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <map>

namespace lumaret::StoredEntries {

// The entries of a stored JSON object that read as T, and whether reading them cut any text or
// list; `dropped` counts the entries that could not be read. Throws DecodeError when the value is
// not an object at all.
template <class T>
json::Decoded<std::map<QString, T>> readable(const QJsonValue& value, qsizetype& dropped)
{
    if (!value.isObject())
        throw DecodeError(QStringLiteral("not a map"));
    const QJsonObject object = value.toObject();
    json::Decoded<std::map<QString, T>> out;
    json::Coder coder = json::kPlain;
    coder.cuts = &out.cuts;
    for (auto it = object.begin(); it != object.end(); ++it) {
        try {
            out.value.emplace(it.key(), json::fromJson<T>(it.value(), coder));
        } catch (const DecodeError&) {
            ++dropped;
        }
    }
    return out;
}

// One log line for the entries `what` lost, when it lost any.
inline void logDropped(const QString& what, qsizetype dropped)
{
    if (dropped > 0)
        Log::write(QStringLiteral("%1: %2 unreadable entries dropped").arg(what).arg(dropped));
}

// The readable entries of stored map data, with one log line for those dropped, and whether
// reading them cut anything. Throws DecodeError when the data is not a JSON object.
template <class T>
json::Decoded<std::map<QString, T>> read(const QByteArray& bytes, const QString& what)
{
    qsizetype dropped = 0;
    auto out = readable<T>(json::parse(bytes), dropped);
    logDropped(what, dropped);
    return out;
}

} // namespace lumaret::StoredEntries
