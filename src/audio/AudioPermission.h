#pragma once

#include <QString>

#include <functional>

namespace lumaret {

// The permissions the program asks of the system besides the microphone: recording other apps'
// audio ("call audio"), reading the accessibility tree, and the settings panes where the user
// grants them by hand. Main thread.
//
// This system has no permission for recording other apps' audio and nothing to ask: call audio
// reads as never asked and cannot be checked, and asking answers false at once.
namespace AudioPermission {

enum class Status { notAsked, granted, denied };

inline const QString microphonePane = QStringLiteral("Privacy_Microphone");
inline const QString audioCapturePane = QStringLiteral("Privacy_AudioCapture");
inline const QString calendarsPane = QStringLiteral("Privacy_Calendars");
inline const QString accessibilityPane = QStringLiteral("Privacy_Accessibility");

// The user default set once the system's accessibility prompt has been shown.
inline const QString accessibilityAskedKey = QStringLiteral("accessibilityAsked");

// The microphone's status as the capture reads it, afresh each time; never prompts.
Status microphone();
// Whether to offer speaker names: the setting is on, the user has not declined the offer, and
// the accessibility tree cannot be read yet.
bool asksSpeakerNames();

// The call-audio status, read afresh each time; never prompts.
Status callAudio();
// Whether the call-audio status can be read at all.
bool canCheckCallAudio();
// Asks for call audio; `completion` is called exactly once with the answer.
void requestCallAudio(std::function<void(bool granted)> completion);

// Brings the settings pane forward.
void openSettings(const QString& pane);

// The first time: shows the system's accessibility prompt and remembers it. Afterwards: opens
// the Accessibility pane instead.
void requestAccessibility();

} // namespace AudioPermission

} // namespace lumaret
