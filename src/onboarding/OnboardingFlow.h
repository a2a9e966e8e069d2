#pragma once

#include "audio/AudioPermission.h"
#include "calendar/CustomerCall.h"

#include <QString>

#include <optional>
#include <vector>

namespace lumaret {

// The first-run onboarding as a small state machine: which screen shows, what is known of the two
// audio permissions, and which optional steps belong to this run. A pure value: the onboarding
// model turns what happens into events and runs the side effects of each new step.
struct OnboardingFlow {
    using Status = AudioPermission::Status;

    // The permission of a refused-permission screen.
    enum class Permission { microphone, callAudio };

    // One onboarding screen. Two `turnedDown` steps are equal only with equal permissions.
    struct Step {
        enum class Kind { turnedDown, welcome, calendar, findingCalls, calendarFound, microphone, callAudio, speakers, tour, finished };
        Kind kind = Kind::welcome;
        Permission permission = Permission::microphone; // only meaningful for `turnedDown`

        static Step turnedDown(Permission p) { return {Kind::turnedDown, p}; }
        static Step welcome() { return {Kind::welcome}; }
        static Step calendar() { return {Kind::calendar}; }
        static Step findingCalls() { return {Kind::findingCalls}; }
        static Step calendarFound() { return {Kind::calendarFound}; }
        static Step microphone() { return {Kind::microphone}; }
        static Step callAudio() { return {Kind::callAudio}; }
        static Step speakers() { return {Kind::speakers}; }
        static Step tour() { return {Kind::tour}; }
        static Step finished() { return {Kind::finished}; }

        bool operator==(const Step& other) const
        {
            return kind == other.kind && (kind != Kind::turnedDown || permission == other.permission);
        }
        // The name under which the step is reported to analytics.
        QString reported() const;
    };

    // What happens on a screen or in the system.
    struct Event {
        enum class Kind { microphone, callAudio, speakers, signedIn, calendarConnected, calendarSkipped, callsFound,
                          findingTimedOut, continued, skipped, tourStarted };
        Kind kind = Kind::skipped;
        Status status = Status::notAsked; // for `microphone` and `callAudio`
        bool trusted = false;             // for `speakers`

        static Event microphone(Status s) { return {Kind::microphone, s, false}; }
        static Event callAudio(Status s) { return {Kind::callAudio, s, false}; }
        static Event speakers(bool trusted) { return {Kind::speakers, Status::notAsked, trusted}; }
        static Event signedIn() { return {Kind::signedIn}; }
        static Event calendarConnected() { return {Kind::calendarConnected}; }
        static Event calendarSkipped() { return {Kind::calendarSkipped}; }
        static Event callsFound() { return {Kind::callsFound}; }
        static Event findingTimedOut() { return {Kind::findingTimedOut}; }
        static Event continued() { return {Kind::continued}; }
        static Event skipped() { return {Kind::skipped}; }
        static Event tourStarted() { return {Kind::tourStarted}; }
    };

    Step step = Step::welcome();
    Status microphone = Status::notAsked;
    Status callAudio = Status::notAsked;
    bool skippedMicrophone = false; // the refused-microphone screen was skipped
    bool endsOnTour = false;        // the run ends with the tour offer (first run only)
    bool asksSpeakers = false;      // the speaker-names step belongs to this run

    bool operator==(const OnboardingFlow&) const = default;

    // Records what the event says about the permissions, then moves the step.
    void advance(const Event& event);
    // The step the event leads to from here; changes nothing.
    Step next(const Event& event) const;

    // The meetings offered for marking as customer calls: the first three that are not customer
    // calls, have guests, and either name a participant or were not noticed from a meeting app.
    static std::vector<CustomerCall> meetingsToMark(const std::vector<CustomerCall>& calls);

private:
    Step afterSpeakers() const;
    Step afterAudio() const;
    Step nextSetupStep() const;
};

} // namespace lumaret
