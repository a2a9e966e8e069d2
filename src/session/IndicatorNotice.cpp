/*
 * Sorts a note-error text into a reason, and reads a notice's payload by asking its variant for
 * one alternative, giving nullopt when it holds another.
 */
#include "session/IndicatorNotice.h"

namespace lumaret {

NoNote noNoteFromError(const QString& noteError)
{
    if (noteError.contains(QLatin1String("not transcribed")))
        return NoNote::notTranscribed;
    if (noteError.contains(QLatin1String("too little")) || noteError.contains(QLatin1String("no customer speech")))
        return NoNote::tooShort;
    return NoNote::failed;
}

std::optional<QUrl> Notice::boardURL() const
{
    // nullopt can also mean a saved call without a page, so only kind() tells the two cases apart.
    if (const auto* saved = get<CallSaved>())
        return saved->boardURL;
    return std::nullopt;
}

std::optional<NoNote> Notice::noNoteReason() const
{
    if (const auto* none = get<NoNoteReason>())
        return none->reason;
    return std::nullopt;
}

std::optional<QString> Notice::minVersion() const
{
    if (const auto* update = get<UpdateRequired>())
        return update->minVersion;
    return std::nullopt;
}

} // namespace lumaret
