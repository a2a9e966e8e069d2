/*
 * Escapes control characters in text meant for a log line, and writes lines to syslog at notice
 * level through an instance that can be replaced in a shared slot.
 */
#include "platform/SystemLog.h"

#include "platform/Shared.h"

#include <syslog.h>

namespace lumaret {

QString escapedForLog(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Surrogate halves fall outside this category, so characters beyond 16 bits pass
        // unchanged.
        const bool control = c.category() == QChar::Other_Control // C0, DEL and C1 (NEL included)
            || u == 0x2028 || u == 0x2029; // line and paragraph separators
        if (!control) {
            out += c;
            continue;
        }
        switch (u) {
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default: out += QLatin1String("\\u") + QString::number(uint(u), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        }
    }
    return out;
}

void Syslog::write(const QString& text)
{
    syslog(LOG_NOTICE, "Lumaret: %s", text.toUtf8().constData());
}

SystemLog& SystemLog::shared()
{
    if (auto* l = SharedSlot<SystemLog>::get())
        return *l;
    static Syslog system;
    return system;
}

SystemLog* SystemLog::setShared(SystemLog* log)
{
    return SharedSlot<SystemLog>::set(log);
}

} // namespace lumaret
