/*
 * Answers permission questions from live state rather than a cached copy and sends requests on to
 * the system prompt or a settings pane; the one thing it stores is that the accessibility prompt
 * was shown.
 */
#include "audio/AudioPermission.h"

#include "audio/MicCapture.h"
#include "foundation/AppSettings.h"
#include "platform/Accessibility.h"
#include "platform/Defaults.h"
#include "platform/SettingsPanes.h"

namespace lumaret::AudioPermission {

Status microphone()
{
    switch (MicCapture::authorizationStatus()()) {
    case MicCapture::Authorization::authorized: return Status::granted;
    case MicCapture::Authorization::notDetermined: return Status::notAsked;
    // Any state other than the two above reads as denied.
    default: return Status::denied;
    }
}

bool asksSpeakerNames()
{
    // An absent declined flag counts as not declined.
    return AppSettings::speakerNames() && !Defaults::shared().boolean(AppSettings::kSpeakerNamesDeclinedKey).value_or(false)
           && !Accessibility::shared().isTrusted();
}

Status callAudio()
{
    return Status::notAsked;
}

bool canCheckCallAudio()
{
    return false;
}

void requestCallAudio(std::function<void(bool granted)> completion)
{
    // Nothing to ask: answered at once, on the calling thread.
    if (completion)
        completion(false);
}

void openSettings(const QString& pane)
{
    SettingsPanes::shared().open(pane);
}

void requestAccessibility()
{
    Defaults& defaults = Defaults::shared();
    if (!defaults.boolean(accessibilityAskedKey).value_or(false)) {
        // Set before prompting, so a call made while the prompt is still up already goes to the
        // settings pane.
        defaults.set(accessibilityAskedKey, true);
        Accessibility::shared().prompt();
        return;
    }
    openSettings(accessibilityPane);
}

} // namespace lumaret::AudioPermission
