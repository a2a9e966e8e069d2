/*
 * Checks which onboarding step follows which: a flow is put in a known state, given an event, and
 * the step it reaches is compared. The flow is a plain value; next() tells the step an event leads
 * to, while advance() goes there and also records the answers the event carries. Those recorded
 * answers decide later steps, so the tests cover both the single transitions and what stays in the
 * flow afterwards. The last test is about a separate choice, which of the found meetings are
 * offered for marking.
 */
#include "onboarding/OnboardingFlow.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using Flow = OnboardingFlow;
using Step = Flow::Step;
using Event = Flow::Event;
using Status = AudioPermission::Status;
using P = Flow::Permission;

struct Case {
    const char* name;
    Flow flow;
    Event event;
    // An event that the current step ignores leaves the step as it was, so such rows expect the
    // step they started from.
    Step expected;
};

// By default no permission has been asked for, the speakers step is off and the flow ends on the
// tour. A row therefore names only the answers that decide its result.
Flow at(Step step, Status mic = Status::notAsked, Status audio = Status::notAsked, bool speakers = false,
        bool tour = true, bool skippedMic = false)
{
    Flow f;
    f.step = step;
    f.microphone = mic;
    f.callAudio = audio;
    f.asksSpeakers = speakers;
    f.endsOnTour = tour;
    f.skippedMicrophone = skippedMic;
    return f;
}

TEST(OnboardingFlow, TransitionTable)
{
    const Status G = Status::granted, D = Status::denied, N = Status::notAsked;
    // After the calendar the flow goes to the first setup step not yet settled, in the order
    // microphone, call audio, speakers, and then to the tour or the end. With call audio granted
    // and the microphone not asked, it goes to the microphone. A grant of call audio looks back in
    // the same way, but skipping call audio only moves on: with the microphone still unasked it
    // reaches the speakers step. The microphone step itself can't be skipped; only its turned-down
    // step can.
    const std::vector<Case> cases{
        {"welcome signs in", at(Step::welcome()), Event::signedIn(), Step::calendar()},
        {"welcome ignores calendar", at(Step::welcome()), Event::calendarConnected(), Step::welcome()},
        {"calendar connected", at(Step::calendar()), Event::calendarConnected(), Step::findingCalls()},
        {"signedIn elsewhere", at(Step::calendar()), Event::signedIn(), Step::calendar()},
        {"calendar skipped, mic granted", at(Step::calendar(), G, N), Event::calendarSkipped(), Step::callAudio()},
        {"calendar skipped, mic not", at(Step::calendar(), N, G), Event::calendarSkipped(), Step::microphone()},
        {"calls found", at(Step::findingCalls()), Event::callsFound(), Step::calendarFound()},
        {"finding timed out", at(Step::findingCalls(), G, G), Event::findingTimedOut(), Step::tour()},
        {"continued, all granted, tour", at(Step::calendarFound(), G, G), Event::continued(), Step::tour()},
        {"continued, all granted, no tour", at(Step::calendarFound(), G, G, false, false), Event::continued(),
         Step::finished()},
        {"continued, speakers asked", at(Step::calendarFound(), G, G, true), Event::continued(), Step::speakers()},
        {"mic granted", at(Step::microphone()), Event::microphone(G), Step::callAudio()},
        {"mic denied", at(Step::microphone()), Event::microphone(D), Step::turnedDown(P::microphone)},
        {"mic notAsked stays", at(Step::microphone()), Event::microphone(N), Step::microphone()},
        {"no skip on mic", at(Step::microphone()), Event::skipped(), Step::microphone()},
        {"refused mic granted", at(Step::turnedDown(P::microphone)), Event::microphone(G), Step::callAudio()},
        {"refused mic denied", at(Step::turnedDown(P::microphone)), Event::microphone(D), Step::turnedDown(P::microphone)},
        {"refused mic ignores call audio", at(Step::turnedDown(P::microphone)), Event::callAudio(G),
         Step::turnedDown(P::microphone)},
        {"call audio granted", at(Step::callAudio(), G), Event::callAudio(G), Step::tour()},
        {"call audio granted, mic unsettled", at(Step::callAudio()), Event::callAudio(G), Step::microphone()},
        {"call audio denied", at(Step::callAudio(), G), Event::callAudio(D), Step::turnedDown(P::callAudio)},
        {"call audio notAsked stays", at(Step::callAudio(), G), Event::callAudio(N), Step::callAudio()},
        {"call audio skipped", at(Step::callAudio(), N, N, true), Event::skipped(), Step::speakers()},
        {"refused call audio granted, mic unsettled", at(Step::turnedDown(P::callAudio)), Event::callAudio(G),
         Step::microphone()},
        {"refused call audio denied", at(Step::turnedDown(P::callAudio), G), Event::callAudio(D),
         Step::turnedDown(P::callAudio)},
        {"refused call audio skipped", at(Step::turnedDown(P::callAudio), N, N, false, false), Event::skipped(),
         Step::finished()},
        {"speakers trusted", at(Step::speakers()), Event::speakers(true), Step::tour()},
        {"speakers false stays", at(Step::speakers()), Event::speakers(false), Step::speakers()},
        {"speakers skipped, no tour", at(Step::speakers(), G, G, true, false), Event::skipped(), Step::finished()},
        {"tour skipped", at(Step::tour()), Event::skipped(), Step::finished()},
        {"tour started", at(Step::tour()), Event::tourStarted(), Step::finished()},
        {"tour ignores continued", at(Step::tour()), Event::continued(), Step::tour()},
    };
    for (const Case& c : cases) {
        // advance() changes the flow, so each row works on a copy of its own.
        Flow f = c.flow;
        f.advance(c.event);
        EXPECT_EQ(f.step, c.expected) << c.name << ": got " << f.step.reported().toStdString();
    }
}

TEST(OnboardingFlow, FinishedAbsorbsEveryEvent)
{
    // One event of each kind used in the table above, with some payload where it takes one. A new
    // kind has to be added here by hand to be covered.
    const std::vector<Event> all{Event::microphone(Status::granted), Event::callAudio(Status::denied), Event::speakers(true),
                                 Event::signedIn(), Event::calendarConnected(), Event::calendarSkipped(),
                                 Event::callsFound(), Event::findingTimedOut(), Event::continued(), Event::skipped(),
                                 Event::tourStarted()};
    for (const Event& e : all)
        EXPECT_EQ(at(Step::finished()).next(e), Step::finished());
}

TEST(OnboardingFlow, AdvanceRecordsPayloadsAndTheMicrophoneSkip)
{
    Flow f = at(Step::welcome());
    f.advance(Event::microphone(Status::denied)); // ignored for the step, recorded all the same
    // The answer counts even when the step does not react to it: the flow reads it later to choose
    // the next setup step.
    EXPECT_EQ(f.microphone, Status::denied);
    EXPECT_EQ(f.step, Step::welcome());

    // Assigning a fresh flow also clears the denied answer recorded above.
    f = at(Step::turnedDown(P::microphone));
    f.advance(Event::skipped());
    // Skipping the turned-down microphone is remembered in its own flag, since the microphone's
    // status does not become granted by it.
    EXPECT_TRUE(f.skippedMicrophone);
    EXPECT_EQ(f.step, Step::callAudio());
    // A later next setup step no longer returns to the microphone.
    f.advance(Event::callAudio(Status::granted));
    // The table has the opposite case: with the microphone unasked and not skipped, the same grant
    // leads back to the microphone step. Here the flag alone makes the difference, and the flow
    // goes on to the tour.
    EXPECT_EQ(f.step, Step::tour());

    Flow g = at(Step::callAudio());
    g.advance(Event::skipped());
    // Skipping call audio must not set the microphone's flag, or the flow would pass over a
    // question it never asked. The status of call audio stays notAsked, because a skip is no
    // answer.
    EXPECT_FALSE(g.skippedMicrophone);
    EXPECT_EQ(g.callAudio, Status::notAsked);
}

TEST(OnboardingFlow, StepsEqualByPermissionAndReportNames)
{
    EXPECT_NE(Step::turnedDown(P::microphone), Step::turnedDown(P::callAudio));
    // The permission counts only for a turned-down step. A welcome step equals another whatever
    // permission it happens to carry.
    EXPECT_EQ(Step::welcome(), (Step{Step::Kind::welcome, P::callAudio}));
    // The names are in snake case, and a turned-down step adds its permission, so the two refusals
    // can be told apart in what is reported.
    EXPECT_EQ(Step::turnedDown(P::microphone).reported(), "turned_down_microphone");
    EXPECT_EQ(Step::turnedDown(P::callAudio).reported(), "turned_down_call_audio");
    EXPECT_EQ(Step::findingCalls().reported(), "finding_calls");
    EXPECT_EQ(Step::calendarFound().reported(), "calendar_found");
    EXPECT_EQ(Step::callAudio().reported(), "call_audio");
}

CustomerCall meeting(const QString& key, bool customer, bool guests, const QString& participant,
                     std::optional<QString> app = std::nullopt)
{
    CustomerCall c;
    c.key = key;
    c.isCustomer = customer;
    // One guest is enough: the cases differ only in whether there are guests at all.
    if (guests)
        c.guests.push_back({QStringLiteral("g@x.com"), QStringLiteral("G"), true, true});
    c.participant = participant;
    c.app = std::move(app);
    return c;
}

TEST(OnboardingFlow, MeetingsToMark)
{
    // The first three are left out: one is a customer already, one has no guests, and one came
    // from an app without a participant's name. An empty name alone does not exclude a meeting, as
    // "a" shows, nor does an app with a name, as "b" shows. That leaves a, b, c and d.
    const std::vector<CustomerCall> calls{
        meeting("customer", true, true, "Ann"),
        meeting("no guests", false, false, "Ann"),
        meeting("noticed", false, true, "", QStringLiteral("us.zoom.xos")),
        meeting("a", false, true, ""),
        meeting("b", false, true, "Bo", QStringLiteral("us.zoom.xos")),
        meeting("c", false, true, "Cy"),
        meeting("d", false, true, "Di"),
    };
    const auto kept = Flow::meetingsToMark(calls);
    // At most three are kept, in the order given, so "d" falls away although it qualifies. The
    // size is asserted because the entries are indexed next.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].key, "a");
    EXPECT_EQ(kept[1].key, "b");
    EXPECT_EQ(kept[2].key, "c");
    EXPECT_TRUE(Flow::meetingsToMark({}).empty());
}

} // namespace
} // namespace lumaret
