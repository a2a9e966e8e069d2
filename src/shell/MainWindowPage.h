#pragma once

#include "foundation/Wire.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace lumaret {

// A page of the main window: the whole program opens the window on one of these, and an update
// restart saves the open one as JSON to come back to it. The JSON form is an object with exactly
// one member named after the case; its value is an object, holding the meeting key or call id
// under "_0" for the two pages that carry one: {"home":{}}, {"meeting":{"_0":"KEY"}}.
struct MainWindowPage {
    enum class Kind { home, settings, practice, meeting, call };

    Kind kind = Kind::home;
    // The meeting's key or the past call's id; empty for the pages without one.
    QString id;

    static MainWindowPage home() { return {Kind::home, {}}; }
    static MainWindowPage settings() { return {Kind::settings, {}}; }
    static MainWindowPage practice() { return {Kind::practice, {}}; }
    static MainWindowPage meeting(const QString& key) { return {Kind::meeting, key}; }
    static MainWindowPage call(const QString& callId) { return {Kind::call, callId}; }

    bool operator==(const MainWindowPage& other) const
    {
        return kind == other.kind && (!hasId() || id == other.id);
    }

    bool hasId() const { return kind == Kind::meeting || kind == Kind::call; }
    // The JSON member name of the case: "home", "settings", "practice", "meeting", "call".
    QString caseName() const;
    // The page's name in page-view analytics ("tutorial" for the practice page).
    QString analyticsName() const;

    QJsonValue toJson() const;
    QByteArray toJsonText() const;
    // Throws DecodeError when the value is not a page.
    static MainWindowPage fromJson(const QJsonValue& value);
    // The page of stored JSON text, or none when it cannot be read.
    static std::optional<MainWindowPage> read(const QByteArray& text);
};

namespace json {
template <>
struct JsonCodec<MainWindowPage> {
    static QJsonValue encode(const MainWindowPage& v, const Coder&) { return v.toJson(); }
    static MainWindowPage decode(const QJsonValue& j, const Coder&, const Path& p);
};
} // namespace json

} // namespace lumaret
