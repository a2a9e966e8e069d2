#pragma once

// Rows and sources the card's tests show.

#include "audio/AudioProcesses.h"
#include "foundation/LiveMessages.h"

#include <QString>

namespace lumaret::testing {

inline HistoryItem item(const QString& id, const QString& text, const QString& status, bool pinned = false)
{
    HistoryItem h;
    h.id = id;
    h.text = text;
    h.status = status;
    h.pinned = pinned;
    return h;
}

// Zoom, playing sound: a meeting app in a call.
inline AudioSource zoom()
{
    AudioSource app;
    app.bundleID = QStringLiteral("us.zoom.xos");
    app.name = QStringLiteral("zoom.us");
    app.isPlayingAudio = true;
    app.isMeetingApp = true;
    return app;
}

} // namespace lumaret::testing
