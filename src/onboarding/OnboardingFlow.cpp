/*
 * Decides which onboarding step follows an event. advance is the way in: it records what the event
 * says about permissions, then has next pick the step from the current one and those records.
 * Paths out of the calendar steps and granted permissions meet in nextSetupStep, which passes over
 * what is already settled. An event that the current step has no use for leaves the step as it is.
 */
#include "onboarding/OnboardingFlow.h"

namespace lumaret {

QString OnboardingFlow::Step::reported() const
{
    switch (kind) {
    case Kind::turnedDown:
        return permission == Permission::microphone ? QStringLiteral("turned_down_microphone")
                                                    : QStringLiteral("turned_down_call_audio");
    case Kind::welcome: return QStringLiteral("welcome");
    case Kind::calendar: return QStringLiteral("calendar");
    case Kind::findingCalls: return QStringLiteral("finding_calls");
    case Kind::calendarFound: return QStringLiteral("calendar_found");
    case Kind::microphone: return QStringLiteral("microphone");
    case Kind::callAudio: return QStringLiteral("call_audio");
    case Kind::speakers: return QStringLiteral("speakers");
    case Kind::tour: return QStringLiteral("tour");
    case Kind::finished: return QStringLiteral("finished");
    }
    return {};
}

void OnboardingFlow::advance(const Event& event)
{
    // Recorded whatever the step, and before next runs, because nextSetupStep reads these fields.
    // A microphone granted during the calendar step is thus not asked for later.
    if (event.kind == Event::Kind::microphone)
        microphone = event.status;
    else if (event.kind == Event::Kind::callAudio)
        callAudio = event.status;
    // Counts only on the turned-down microphone step, and must be set before next: otherwise
    // nextSetupStep would lead straight back to the microphone.
    if (event.kind == Event::Kind::skipped && step == Step::turnedDown(Permission::microphone))
        skippedMicrophone = true;
    step = next(event);
}

OnboardingFlow::Step OnboardingFlow::afterSpeakers() const
{
    return endsOnTour ? Step::tour() : Step::finished();
}

// The speakers and the tour are each optional: with asksSpeakers false and endsOnTour true this
// gives the tour, and with both false it finishes.
OnboardingFlow::Step OnboardingFlow::afterAudio() const
{
    return asksSpeakers ? Step::speakers() : afterSpeakers();
}

// Goes by the permissions and not by the step it is called from. With the microphone skipped and
// call audio not granted it gives call audio; with both granted it goes on to afterAudio.
OnboardingFlow::Step OnboardingFlow::nextSetupStep() const
{
    if (microphone == Status::granted || skippedMicrophone)
        return callAudio != Status::granted ? Step::callAudio() : afterAudio();
    return Step::microphone();
}

OnboardingFlow::Step OnboardingFlow::next(const Event& event) const
{
    using E = Event::Kind;
    using S = Step::Kind;
    const E e = event.kind;
    switch (step.kind) {
    case S::welcome:
        return e == E::signedIn ? Step::calendar() : step;
    case S::calendar:
        if (e == E::calendarConnected)
            return Step::findingCalls();
        return e == E::calendarSkipped ? nextSetupStep() : step;
    case S::findingCalls:
        if (e == E::callsFound)
            return Step::calendarFound();
        return e == E::findingTimedOut ? nextSetupStep() : step;
    case S::calendarFound:
        return e == E::continued ? nextSetupStep() : step;
    case S::microphone:
        if (e == E::microphone && event.status == Status::granted)
            return nextSetupStep();
        // Only a grant or a denial moves on; any other status is recorded by advance and the step
        // waits.
        if (e == E::microphone && event.status == Status::denied)
            return Step::turnedDown(Permission::microphone);
        return step;
    case S::callAudio:
        if (e == E::callAudio && event.status == Status::granted)
            return nextSetupStep();
        if (e == E::callAudio && event.status == Status::denied)
            return Step::turnedDown(Permission::callAudio);
        // A skip goes directly to afterAudio, since nextSetupStep would return call audio again
        // while it is not granted.
        return e == E::skipped ? afterAudio() : step;
    case S::turnedDown:
        if (step.permission == Permission::microphone) {
            // Both ways out can share nextSetupStep because advance has already stored the grant
            // or the skip that lets it pass the microphone.
            if ((e == E::microphone && event.status == Status::granted) || e == E::skipped)
                return nextSetupStep();
            return step;
        }
        if (e == E::callAudio && event.status == Status::granted)
            return nextSetupStep();
        return e == E::skipped ? afterAudio() : step;
    case S::speakers:
        return (e == E::speakers && event.trusted) || e == E::skipped ? afterSpeakers() : step;
    case S::tour:
        return e == E::skipped || e == E::tourStarted ? Step::finished() : step;
    case S::finished:
        return step;
    }
    return step;
}

// Keeps the first three matches in the order given, so the caller's sorting decides which they
// are. A match is not yet a customer call, has guests, and has either a named participant or no
// app; one with an app but an empty participant is left out.
std::vector<CustomerCall> OnboardingFlow::meetingsToMark(const std::vector<CustomerCall>& calls)
{
    std::vector<CustomerCall> kept;
    for (const CustomerCall& call : calls) {
        if (kept.size() == 3)
            break;
        if (!call.isCustomer && !call.guests.empty() && (!call.participant.isEmpty() || !call.app))
            kept.push_back(call);
    }
    return kept;
}

} // namespace lumaret
