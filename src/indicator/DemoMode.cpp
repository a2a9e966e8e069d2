/*
 * Plays a looping script of prepared states on an indicator model, and separately draws a gallery
 * of fixed states to a PNG. For the script, start() puts its own handlers on the model and calls
 * advance(), which applies one step and asks the shared Scheduler to call it again after that
 * step's duration, until stop() cancels the timer and resets the model. For the gallery,
 * snapshotScene() fills one new model per cell and hands them to a QML scene, and saveScene()
 * draws that scene in an off-screen window and grabs it. writeSnapshot() joins the two and keeps
 * the QML engine alive for as long as the scene.
 */
#include "indicator/DemoMode.h"

#include "calendar/CustomerCall.h"
#include "indicator/NorvaneIcon.h"
#include "indicator/PickerMeetings.h"
#include "platform/Clock.h"
#include "session/IndicatorModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QtMath>

#include <algorithm>

namespace lumaret {

namespace {

// All four parameters are strings passed on by position, so two swapped arguments at a call still
// compile and only show up on screen.
Suggestion question(const QString& id, const QString& text, const QString& move, const QString& reason)
{
    return Suggestion{id, text, move, reason};
}

// `minute` is the item's place in the call. The gallery passes an empty status here and has
// Samples::item fill it in for each cell.
HistoryItem historyItem(const QString& id, const QString& text, const QString& move, double minute,
                        const QString& status, bool pinned = false)
{
    return HistoryItem{id, text, move, minute, status, pinned};
}

// Lives at namespace scope, so the script's captureless lambdas can use it; three steps share it
// and must show the same reason.
const QString kPastStory = QStringLiteral("Customer is telling a specific past story");

} // namespace

// Each step writes only what differs from the step before it, so the steps depend on their order:
// moving or removing one changes what the later ones show. The lambdas capture suggestions and
// history by value because they run long after this function has returned.
std::vector<DemoMode::Step> DemoMode::script()
{
    const Suggestion first = question(QStringLiteral("demo_1"),
                                      QStringLiteral("When did that last happen, and what did it cost the team?"),
                                      QStringLiteral("Quantify cost"), QStringLiteral("\"we lost a few weeks on it\""));
    const Suggestion second = question(
        QStringLiteral("demo_2"),
        QStringLiteral("Walk me through the last time you had to validate a feature before release. Who was involved and what did you look at first?"),
        QStringLiteral("Ask for the last time"), QStringLiteral("Answer was generic (\"we usually...\")"));
    const Suggestion third = question(QStringLiteral("demo_3"), QStringLiteral("Which opportunity last failed your discovery gate?"),
                                      QStringLiteral("Past specifics"), QStringLiteral("\"it's not going to get approved\""));
    // Shown together with `third`, so the entry marked "on screen" carries that suggestion's id
    // and text. The others give the list one entry each of asked, skipped and pinned but not
    // shown.
    const std::vector<HistoryItem> history{
        historyItem(QStringLiteral("demo_1"), first.text, QStringLiteral("Quantify cost"), 3.1, QStringLiteral("asked")),
        historyItem(QStringLiteral("demo_2"), QStringLiteral("Walk me through the last time you had to validate a feature before release."),
                    QStringLiteral("Past specifics"), 4.0, QStringLiteral("skipped")),
        historyItem(QStringLiteral("demo_4"), QStringLiteral("What did the research agency charge per interview?"),
                    QStringLiteral("Money and budget"), 5.2, QStringLiteral("not shown"), true),
        historyItem(QStringLiteral("demo_3"), third.text, QStringLiteral("Past specifics"), 6.0, QStringLiteral("on screen")),
    };

    // The twelve durations add up to 37, in the unit Scheduler::after takes, before the script
    // begins again.
    return {
        {1.5, [](IndicatorModel& m) {
             // The loop comes back here straight from the offline step, so the reset goes before
             // the new connection state, which would otherwise be written first and then reset.
             m.reset(false);
             m.setConnection(Connection::connecting);
         }},
        {2.5, [](IndicatorModel& m) {
             m.setConnection(Connection::online);
             m.setColor(IndicatorColor::gray);
             m.setIndicatorReason(QStringLiteral("Not enough signal yet"));
         }},
        {2.5, [](IndicatorModel& m) {
             m.setColor(IndicatorColor::green);
             m.setIndicatorReason(kPastStory);
         }},
        {2.5, [](IndicatorModel& m) {
             m.setColor(IndicatorColor::orange);
             m.setIndicatorReason(QStringLiteral("Customer is speculating about future behaviour"));
         }},
        {4, [first](IndicatorModel& m) {
             m.setColor(IndicatorColor::green);
             m.setIndicatorReason(kPastStory);
             m.markOnTrack(4);
             m.setSuggestion(first);
         }},
        {1.5, [](IndicatorModel& m) { m.setSuggestion(std::nullopt); }},
        {4, [second](IndicatorModel& m) { m.setSuggestion(second); }},
        {8, [third, history](IndicatorModel& m) {
             // The question, the list that names it as on screen and the hover that opens the list
             // belong to one step, so no moment shows them disagreeing. This step lasts longest,
             // 8, as it has the most to read.
             m.setSuggestion(third);
             m.setHistory(history);
             m.setIsHovering(true);
         }},
        {2.5, [](IndicatorModel& m) {
             // Takes back the three writes of the hovered step before pausing, so the paused state
             // appears without a question, a list or hover.
             m.setSuggestion(std::nullopt);
             m.setIsHovering(false);
             m.setHistory({});
             m.setPaused(true);
         }},
        {2.5, [](IndicatorModel& m) {
             m.setPaused(false);
             m.setColor(IndicatorColor::gray);
             // Stays set until the next step clears it; a step put in between would show as
             // unavailable too.
             m.setUnavailable(true);
             m.setIndicatorReason(QStringLiteral("Attribution unavailable: colleague on the call"));
         }},
        {2.5, [](IndicatorModel& m) {
             m.setUnavailable(false);
             m.setColor(IndicatorColor::green);
             m.setIndicatorReason(kPastStory);
             // `auto` makes a copy: the customer's entry is added or replaced in it and the whole
             // map is written back, so a problem on another channel would be kept.
             auto problems = m.captureProblems();
             problems[AudioChannel::customer] = QStringLiteral("Zoom stopped producing audio");
             m.setCaptureProblems(problems);
         }},
        {3, [](IndicatorModel& m) {
             // Clears the audio problem of the step before, so that going offline is shown by
             // itself.
             m.setCaptureProblems({});
             m.markOffline();
         }},
    };
}

// Builds the steps but writes nothing to the model until start(). `self_` holds a pointer to this
// object and is its sign of life: callbacks keep a weak reference to it and find it expired once
// the object is gone.
DemoMode::DemoMode(IndicatorModel& model)
    : model_(model)
    , steps_(script())
    , self_(std::make_shared<DemoMode*>(this))
{
}

// Cancels the pending step but, unlike stop(), leaves the model's state as it is. Handlers still
// set on the model do nothing from then on, because their weak reference to `self_` no longer
// locks.
DemoMode::~DemoMode()
{
    if (timer_)
        Scheduler::shared().cancel(timer_);
}

// A second call while running does nothing, so there is one chain of timers at a time. Handlers
// already on the model for skip, pause and stop are replaced, and that happens before the first
// step is applied.
void DemoMode::start()
{
    if (isRunning_)
        return;
    isRunning_ = true;
    // Weak, so that handlers held by the model neither keep the token alive nor reach a destroyed
    // demo.
    const std::weak_ptr<DemoMode*> weak = self_;
    // Clears the question at once; the timer runs on, so the next step comes at its usual time.
    model_.onSkipSuggestion = [weak](const Suggestion&) {
        if (auto demo = weak.lock())
            (*demo)->model_.setSuggestion(std::nullopt);
    };
    // Flips the model's flag only. The script is not held up, and its own pause steps overwrite
    // whatever was chosen here.
    model_.onTogglePause = [weak] {
        if (auto demo = weak.lock())
            (*demo)->model_.setPaused(!(*demo)->model_.paused());
    };
    model_.onStop = [weak] {
        if (auto demo = weak.lock())
            (*demo)->stop();
    };
    // A restart after stop() begins with the first step, not where the last run ended.
    step_ = 0;
    advance();
}

// Applies the current step and arms the timer for the next, so the script drives itself one timer
// at a time. `timer_` holds the pending one, which stop() and the destructor need in order to
// cancel it.
void DemoMode::advance()
{
    // Ends the chain if a call arrives after stop().
    if (!isRunning_)
        return;
    // `step_` keeps counting and the remainder picks the step: with twelve steps, 11 is the last,
    // 12 is the first again and 13 the second. The size is made signed so that the remainder is
    // taken between signed numbers.
    const Step& step = steps_[size_t(step_ % qint64(steps_.size()))];
    step.apply(model_);
    ++step_;
    const std::weak_ptr<DemoMode*> weak = self_;
    timer_ = Scheduler::shared().after(step.duration, [weak] {
        // The timer that has just fired is forgotten before advance() arms a new one, so `timer_`
        // never names a spent timer that stop() would then try to cancel.
        if (auto demo = weak.lock()) {
            (*demo)->timer_ = 0;
            (*demo)->advance();
        }
    });
}

// Can be called at any time, also from the model's own stop handler. The timer goes first, so no
// step can write to the model after the reset.
void DemoMode::stop()
{
    if (timer_) {
        Scheduler::shared().cancel(timer_);
        timer_ = 0;
    }
    // The model is reset only when the demo was running, so a stop() without a start(), or a
    // second one, leaves the model's state alone. The flag falls before the reset, so a stop()
    // reached from within it would find nothing to do.
    if (isRunning_) {
        isRunning_ = false;
        model_.reset(false);
    }
}

// ---- the snapshot gallery ----

namespace {

// The first name below is part of this one and is used in the coach's sentences, so the two have
// to be changed together.
const QString kCustomer = QStringLiteral("Maya Lindqvist");
const QString kCustomerFirst = QStringLiteral("Maya");

// The data the cells share. `now` is read once, so the call starts and the picker's meetings are
// all placed around the same moment.
struct Samples {
    QDateTime now;
    Suggestion s3;
    Suggestion s5;
    QUrl board;
    std::map<QString, HistoryItem> history;

    // Returns a copy with the status and pin a cell wants, leaving the stored entry as it was:
    // "s3" is "on screen" in one cell and "asked" in another. An id that is not in the map makes
    // at() throw std::out_of_range.
    HistoryItem item(const QString& id, const QString& status, bool pinned = false) const
    {
        HistoryItem h = history.at(id);
        h.status = status;
        h.pinned = pinned;
        return h;
    }
};

Samples samples()
{
    Samples s;
    s.now = Clock::shared().now();
    s.s3 = question(QStringLiteral("s3"), QStringLiteral("What did your CPO need to see before approving the six grand?"),
                    QStringLiteral("Money and budget"), QStringLiteral("“our CPO signed it off”"));
    s.s5 = question(QStringLiteral("s5"), QStringLiteral("When did a client last pick a cheaper method?"),
                    QStringLiteral("Past specifics"), QStringLiteral("“we'd consider cheaper options”"));
    s.board = QUrl(QStringLiteral("https://app.veltrana.com/boards/5f0c2a9e-7b41-4d2a-9c3e-1a8b6d4e2f70"));
    const QString past = QStringLiteral("Past specifics");
    const QString money = QStringLiteral("Money and budget");
    // The entries go into a map by id, so their order here has no effect; each cell lists its
    // items in the order it wants. The text of "s3" is taken from the suggestion itself, so the
    // list and the question always match.
    for (const HistoryItem& h : {
             historyItem(QStringLiteral("s1"), QStringLiteral("What happened after launch with the Roundup feature?"), past, 3.1, {}),
             historyItem(QStringLiteral("s2"), QStringLiteral("Walk me through the last time you validated a feature."), past, 4.0, {}),
             historyItem(QStringLiteral("s4"), QStringLiteral("What did the research agency charge per interview?"), money, 5.2, {}),
             historyItem(QStringLiteral("s3"), s.s3.text, money, 6.0, {}),
             historyItem(QStringLiteral("s6"), QStringLiteral("When does the budgeting dashboard go to your CPO?"),
                         QStringLiteral("Commitment"), 6.8, {}),
             historyItem(QStringLiteral("s7"), QStringLiteral("With only 30 posters, how did you decide the correlation result was trustworthy?"),
                         past, 12.3, {}),
             historyItem(QStringLiteral("s8"), QStringLiteral("What's the last dashboard or report you built yourself?"), past, 3.4, {}),
         })
        s.history.emplace(h.id, h);
    return s;
}

// The two sample meetings of the picker: 0.6 h before now and 0.4 h after.
std::vector<CustomerCall> sampleMeetings(const QDateTime& now)
{
    std::vector<CustomerCall::Guest> guests;
    // Both meetings get these same guests, each marked as named and from outside.
    for (const auto& [first, last] : {std::pair{"Ines", "Carvalho"}, std::pair{"Ruben", "Ortiz"}, std::pair{"Hanna", "Kovac"}}) {
        CustomerCall::Guest guest;
        guest.name = QStringLiteral("%1 %2").arg(QLatin1String(first), QLatin1String(last));
        guest.email = QStringLiteral("%1.%2@orbitfield.com").arg(QLatin1String(first), QLatin1String(last)).toLower();
        guest.named = true;
        guest.outside = true;
        guests.push_back(guest);
    }
    std::vector<CustomerCall> meetings;
    // An offset in hours becomes milliseconds: -0.6 is -2,160,000, or 36 minutes before now, and
    // 0.4 is 1,440,000, or 24 minutes after. Each meeting lasts 1200 seconds, so the first ended
    // 16 minutes ago and the second ends 44 minutes from now.
    for (const double offset : {-0.6, 0.4}) {
        CustomerCall call;
        // The shortest form that reads back as the same number gives "-0.6" and "0.4": different
        // for the two meetings and the same on every run.
        call.key = QString::number(offset, 'g', QLocale::FloatingPointShortest);
        call.title = QStringLiteral("Sending Veltrana to the moon");
        call.start = now.addMSecs(qint64(offset * 3600 * 1000));
        call.end = call.start.addSecs(1200);
        // The participant is worked out from the guest list, so it follows any change to the names
        // above.
        call.participant = CustomerCall::who(guests);
        call.guests = guests;
        call.isCustomer = true;
        call.repeats = false;
        call.customerSource = QStringLiteral("rule");
        call.calendar = QStringLiteral("mac");
        meetings.push_back(call);
    }
    return meetings;
}

// A state cell: its own new model, online with a sample customer, then the cell's writes.
class Cells {
public:
    explicit Cells(QObject* owner) : owner_(owner) { }

    // The defaults come first and `writes` after them, so a cell can replace either one, as the
    // idle cells do with the connection and cell 3d with the name. Hover is looked at last,
    // because it is `writes` that turns it on. The function is called here and not kept.
    QVariantMap operator()(const QString& caption, const std::function<void(IndicatorModel&)>& writes = {}) const
    {
        auto* model = new IndicatorModel(owner_);
        model->setConnection(Connection::online);
        model->setCustomerName(kCustomer);
        if (writes)
            writes(*model);
        // The hover details show Pause, Stop and the talk share only when Stop has somewhere to
        // go; a hovered cell wires them to nothing so it looks as the live panel does.
        if (model->isHovering()) {
            model->onTogglePause = [] { };
            model->onStop = [] { };
        }
        // The model goes in as a plain QObject pointer, which QML can read properties from; the
        // map does not own it.
        return {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)}, {QStringLiteral("caption"), caption}};
    }

private:
    // Parent of each model made here, not owned by this class; it has to be alive whenever a cell
    // is made.
    QObject* owner_;
};

// With no operations the card is the unanswered one. Otherwise they run in order on a new card, as
// a person's clicks would, and the result is returned by value.
CoachFeedback card(const std::function<void(CoachFeedback&)>& operations = {})
{
    CoachFeedback feedback = CoachFeedback::forCall(QStringLiteral("c_demo"));
    if (operations)
        operations(feedback);
    return feedback;
}

// Building and drawing a scene is most of the work: a file whose folder is not there gets
// nothing, drawn or not.
bool folderExists(const QString& path)
{
    // Looks at the folder only; the file itself need not exist. A relative path is taken from the
    // current directory.
    return QFileInfo(path).absoluteDir().exists();
}

// A small document held in memory: it does no more than create the gallery type from its QML
// module, and the cells reach it as initial properties.
const char* kGalleryQml = "import Lumaret.Indicator\nSnapshotGallery {}\n";

} // namespace

// Returns a scene the caller owns, or null when the QML could not be created or its root is not an
// item. The engine has to outlive the scene. Captions are numbered by hand and have no effect on
// the order, which is that of the lists.
QQuickItem* DemoMode::snapshotScene(QQmlEngine& engine)
{
    // The check lets the same engine be used for more than one scene without its provider being
    // replaced. The engine takes ownership of the provider.
    if (!engine.imageProvider(QLatin1String(NorvaneIconProvider::name)))
        engine.addImageProvider(QLatin1String(NorvaneIconProvider::name), new NorvaneIconProvider);
    // Models are parented to this holder until the scene takes them over.
    auto owner = std::make_unique<QObject>();
    const Cells cell(owner.get());
    const Samples s = samples();
    const QDateTime now = s.now;
    using C = Connection;
    using Col = IndicatorColor;
    using Ch = AudioChannel;

    // cell() runs each lambda before it returns, so capturing `s` and `now` by reference is
    // enough, here and in the columns below.
    const QVariantList column1Top{
        cell(QStringLiteral("1. Not in a call: grey, still"), [](IndicatorModel& m) { m.setConnection(C::idle); }),
        cell(QStringLiteral("2. Connecting: grey, spins"), [](IndicatorModel& m) { m.setConnection(C::connecting); }),
        cell(QStringLiteral("3. Listening, quiet: drifts")),
        cell(QStringLiteral("3b. No purpose given: until Norvane has worked it out"),
             [](IndicatorModel& m) { m.setPurposeKnown(false); }),
        cell(QStringLiteral("3c. Start of a call, hover: who and what for, click to change"), [&](IndicatorModel& m) {
            m.setStartedAt(now);
            m.setCustomerName(QStringLiteral("Jonas Ferreira"));
            m.setCallPurpose(QStringLiteral("Whether they’re ready for a test pilot, and what it would need to show"));
            m.setIsHovering(true);
        }),
        cell(QStringLiteral("3c2. A group: three by name, more as a count (all on hover and to edit)"), [&](IndicatorModel& m) {
            m.setStartedAt(now);
            // Five names against the three the caption speaks of, so two are left for the count.
            m.setCustomerName(QStringLiteral("Priya Raman, Tomas Berg, Aiko Sato, Lena Novak, Omar Haddad"));
            m.setCallPurpose(QStringLiteral("Agree on the top priorities for growing Veltrana and who owns each next step"));
            m.setIsHovering(true);
        }),
    };
    const QVariantList column1Rest{
        cell(QStringLiteral("3d. Nothing known, first minute, hover: type either, or leave it"), [&](IndicatorModel& m) {
            m.setStartedAt(now);
            // An empty name replaces the sample customer that each cell starts with; without this
            // line the cell would not show an unknown customer.
            m.setCustomerName(QString());
            m.setPurposeKnown(false);
            m.setIsHovering(true);
        }),
        cell(QStringLiteral("4. Someone speaking: drifts, gentle ripples"), [](IndicatorModel& m) { m.setSpeaking(Ch::customer, true); }),
        cell(QStringLiteral("5. Colleague in the room"), [](IndicatorModel& m) {
            m.setUnavailable(true);
            m.setIndicatorReason(QStringLiteral("Attribution unavailable: colleague on the call"));
            m.setSpeaking(Ch::you, true);
        }),
        cell(QStringLiteral("6. Paused: the card dims"), [](IndicatorModel& m) { m.setPaused(true); }),
        cell(QStringLiteral("6b. Stop pressed: saving and analysing"), [&](IndicatorModel& m) {
            m.setSuggestion(s.s3);
            m.setColor(Col::orange);
            m.setStopping(true);
        }),
        cell(QStringLiteral("11. Lost connection: grey, spins"), [](IndicatorModel& m) { m.setConnection(C::offline); }),
        cell(QStringLiteral("12a. Transcription down: said plainly, reconnecting"), [](IndicatorModel& m) { m.setNotHearing(true); }),
        cell(QStringLiteral("12. Audio problem"), [](IndicatorModel& m) {
            // Sets the whole map, as a new model has no other problems to keep, where the script
            // edits a copy.
            m.setCaptureProblems({{Ch::customer, QStringLiteral("Zoom stopped producing audio")}});
        }),
        cell(QStringLiteral("12b. Nothing heard, Chrome plays: one click to listen there"), [](IndicatorModel& m) {
            m.setCaptureProblems({{Ch::customer, QStringLiteral("No audio from ") + QStringLiteral("Zoom")
                                                    + QStringLiteral(" yet — is the call running?")}});
            m.setAudioOffer(AudioSource{QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome"), 3, true, true});
        }),
        cell(QStringLiteral("14. Pilot, signed out: sign in from the panel"), [](IndicatorModel& m) {
            m.setConnection(C::idle);
            m.setSignedOut(true);
        }),
        cell(QStringLiteral("15. Update required: the coach needs a newer app"), [](IndicatorModel& m) {
            m.setConnection(C::idle);
            m.setNotice(Notice::updateRequired(QStringLiteral("0.9.0")));
        }),
        cell(QStringLiteral("16. Call saved: the link opens its page, Resume carries on with the call, × dismisses"),
             [&](IndicatorModel& m) {
                 m.setConnection(C::idle);
                 m.setNotice(Notice::callSaved(s.board));
                 m.setCanResume(true);
             }),
        cell(QStringLiteral("16b. Call saved, no page yet"), [](IndicatorModel& m) {
            m.setConnection(C::idle);
            m.setNotice(Notice::callSaved());
            m.setCanResume(true);
        }),
        cell(QStringLiteral("16c. Resume couldn't go ahead: why, under the line"), [](IndicatorModel& m) {
            m.setConnection(C::idle);
            m.setNotice(Notice::analyzing());
            m.setCanResume(true);
            m.setResumeError(QStringLiteral("Join the call first: Norvane listens to the meeting app or browser it’s in."));
        }),
    };

    const QVariantList column2{
        cell(QStringLiteral("7. Going well: upright, the question"), [&](IndicatorModel& m) {
            m.setColor(Col::green);
            m.setIndicatorReason(QStringLiteral("The customer is telling a specific story."));
            m.setSuggestion(s.s3);
        }),
        cell(QStringLiteral("7b. Back on track: teal needle, the ring pulses twice"), [&](IndicatorModel& m) {
            m.setColor(Col::green);
            m.setIndicatorReason(QStringLiteral("You asked the suggested follow-up"));
            m.setSuggestion(s.s3);
            m.setOnTrackSince(now);
        }),
        cell(QStringLiteral("7c. Pinned, a newer question waiting"), [&](IndicatorModel& m) {
            m.setColor(Col::green);
            m.setSuggestion(s.s3);
            // The question on screen is also in the list, pinned, under the same id; the second
            // entry is the newer one that waits behind it.
            m.setHistory({s.item(QStringLiteral("s3"), QStringLiteral("on screen"), true), s.item(QStringLiteral("s6"), QStringLiteral("waiting"))});
        }),
        cell(QStringLiteral("8. A warning: swings to amber, the label above its question"), [&](IndicatorModel& m) {
            m.setColor(Col::orange);
            m.setIndicatorReason(QStringLiteral("You asked a hypothetical about paying."));
            m.setSpeaking(Ch::you, true);
            m.setSuggestion(s.s5);
        }),
        cell(QStringLiteral("9. Up next: written while they talk, dimmed until their pause"), [&](IndicatorModel& m) {
            m.setColor(Col::green);
            m.setSpeaking(Ch::customer, true);
            // No suggestion is set here: the waiting entry alone, with the customer speaking, is
            // what makes this the up-next state.
            m.setHistory({s.item(QStringLiteral("s7"), QStringLiteral("waiting"))});
        }),
        cell(QStringLiteral("9b. A warning while you talk, its question up next"), [&](IndicatorModel& m) {
            m.setColor(Col::orange);
            m.setIndicatorReason(QStringLiteral("You are describing the role at length; the candidate is speaking in generalities."));
            m.setSpeaking(Ch::you, true);
            m.setHistory({s.item(QStringLiteral("s8"), QStringLiteral("waiting"))});
        }),
        cell(QStringLiteral("9c. A warning with no question: not shown"), [](IndicatorModel& m) {
            m.setColor(Col::orange);
            m.setIndicatorReason(QStringLiteral("You drifted into banter about the coach."));
        }),
        cell(QStringLiteral("9d. The coach's own words above its question"), [](IndicatorModel& m) {
            m.setColor(Col::orange);
            m.setIndicatorReason(QStringLiteral("You have talked almost five minutes; ") + kCustomerFirst + QStringLiteral(" has barely spoken."));
            // The nudge is a separate field from the reason, so both are set; cell 9e does the
            // same but without a question.
            m.setIndicatorNudge(QStringLiteral("Hand over to ") + kCustomerFirst);
            m.setSpeaking(Ch::you, true);
            m.setSuggestion(question(QStringLiteral("demo_9d"),
                                     QStringLiteral("Tell me about a recent project where you built reports or segmented an audience."),
                                     QStringLiteral("Past specifics"), QString()));
        }),
        cell(QStringLiteral("9e. The coach's own words, alone"), [](IndicatorModel& m) {
            m.setColor(Col::orange);
            m.setIndicatorReason(QStringLiteral("Your answer on benefits has drifted into a long talk on growth."));
            m.setIndicatorNudge(QStringLiteral("Wrap up the benefits answer"));
            m.setSpeaking(Ch::you, true);
        }),
        cell(QStringLiteral("13. Hover: words on Pin and Next, the list, Pause, Stop, customer share"), [&](IndicatorModel& m) {
            m.setColor(Col::green);
            m.setIndicatorReason(QStringLiteral("The customer is telling a specific story."));
            m.setSuggestion(s.s3);
            // The amounts add up to 1080, so the customer's part is 790 of 1080, about 73 percent.
            m.addTalk(Ch::you, 290);
            m.addTalk(Ch::customer, 790);
            m.setHistory({s.item(QStringLiteral("s1"), QStringLiteral("asked")), s.item(QStringLiteral("s2"), QStringLiteral("skipped")),
                          s.item(QStringLiteral("s4"), QStringLiteral("not shown"), true), s.item(QStringLiteral("s3"), QStringLiteral("on screen"))});
            m.setIsHovering(true);
        }),
        cell(QStringLiteral("17. Call saved, hover: its questions and the same link"), [&](IndicatorModel& m) {
            m.setConnection(C::idle);
            m.setNotice(Notice::callSaved(s.board));
            // The same four entries as in cell 13 with the statuses of a finished call: the pinned
            // one is now "not asked", and the one that was on screen is "asked".
            m.setHistory({s.item(QStringLiteral("s1"), QStringLiteral("asked")), s.item(QStringLiteral("s2"), QStringLiteral("skipped")),
                          s.item(QStringLiteral("s4"), QStringLiteral("not asked"), true), s.item(QStringLiteral("s3"), QStringLiteral("asked"))});
            m.setIsHovering(true);
        }),
    };

    using R = CoachFeedback::Reason;
    using Up = CoachFeedback::Rating;
    const QVariantList column3{
        cell(QStringLiteral("18. After Stop: how was the coach?"), [](IndicatorModel& m) {
            m.setStopping(true);
            // Called without operations, so the card has neither rating nor reasons yet.
            m.setFeedback(card());
        }),
        cell(QStringLiteral("18b. A thumb: saved, then what helped"), [](IndicatorModel& m) {
            m.setConnection(C::idle);
            m.setNotice(Notice::analyzing());
            m.setFeedback(card([](CoachFeedback& f) {
                f.rate(Up::up);
                f.toggle(R::goodQuestions);
            }));
        }),
        cell(QStringLiteral("18c. Thumbs down, two reasons and a few words"), [](IndicatorModel& m) {
            m.setConnection(C::idle);
            m.setNotice(Notice::analyzing());
            m.setFeedback(card([](CoachFeedback& f) {
                f.rate(Up::down);
                f.toggle(R::tooLate);
                f.toggle(R::distracting);
                f.text = QStringLiteral("Questions arrived after I’d moved on");
            }));
        }),
        cell(QStringLiteral("18d. Sent: thanks, for a moment"), [](IndicatorModel& m) {
            m.setConnection(C::idle);
            m.setNotice(Notice::analyzing());
            m.setFeedback(card([](CoachFeedback& f) {
                f.rate(Up::up);
                f.toggle(R::keptOnGoal);
                // Comes last, after the rating and the reason, so the card is sent with both in
                // it. Cell 18e leaves this call out to show the details still open.
                f.send();
            }));
        }),
        cell(QStringLiteral("18e. Notes ready while the details are open"), [&](IndicatorModel& m) {
            m.setConnection(C::idle);
            m.setNotice(Notice::callSaved(s.board));
            m.setFeedback(card([](CoachFeedback& f) {
                f.rate(Up::up);
                f.toggle(R::keptOnGoal);
                f.text = QStringLiteral("Pulled me back from the demo");
            }));
        }),
        cell(QStringLiteral("18f. Notes ready, not answered: the ask stays until dismissed"), [&](IndicatorModel& m) {
            m.setConnection(C::idle);
            m.setNotice(Notice::callSaved(s.board));
            m.setFeedback(card());
        }),
    };

    QQmlComponent component(&engine);
    // The source is compiled from memory; the URL is the base for relative names in it and the
    // place that error messages give.
    component.setData(QByteArray(kGalleryQml), QUrl(QStringLiteral("qrc:/lumaret/SnapshotScene.qml")));
    // Passed as initial properties so that they are in place before the scene's bindings are first
    // evaluated; set afterwards, the gallery would first be built from empty lists.
    const QVariantMap properties{
        {QStringLiteral("column1Top"), column1Top},
        {QStringLiteral("column1Rest"), column1Rest},
        {QStringLiteral("column2"), column2},
        {QStringLiteral("column3"), column3},
        {QStringLiteral("meetings"), PickerMeetings::toView(sampleMeetings(now))},
        {QStringLiteral("pickerCaption"),
         QStringLiteral("3c3. Typing a name or meeting under With: today's two meetings before now and two after that match")},
    };
    QObject* object = component.createWithInitialProperties(properties);
    auto* scene = qobject_cast<QQuickItem*>(object);
    // Covers both failures: creation gave null, for which the delete does nothing, or it gave an
    // object that is not an item, which is deleted here. The models are then deleted with their
    // holder.
    if (!scene) {
        delete object;
        return nullptr;
    }
    for (QObject* model : owner->children())
        model->setParent(scene);
    return scene;
}

// Writes nothing, and reports nothing, when the folder is missing or the scene cannot be built.
// The folder is checked before the engine is created, as that and the scene are the costly part.
void DemoMode::writeSnapshot(const QString& path)
{
    if (!folderExists(path))
        return;
    // Declared before the scene so that it is destroyed after it; the scene's bindings need their
    // engine to the end.
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> scene(snapshotScene(engine));
    if (scene)
        saveScene(*scene, path);
}

// Borrows the scene: it is moved into a temporary window, drawn, and left without a parent item,
// whatever parent it had before. Events are processed on the way, so other handlers can run during
// the call. An empty scene, a missing folder or a failed grab ends it without a file.
void DemoMode::saveScene(QQuickItem& sceneItem, const QString& path)
{
    QQuickItem* scene = &sceneItem;
    if (scene->width() <= 0 || scene->height() <= 0)
        return;
    if (!folderExists(path))
        return;
    // The size the file must have in pixels: a scene of 300 by 200 points gives 600 by 400, on any
    // screen.
    const QSize imageSize(qRound(scene->width() * 2), qRound(scene->height() * 2));

    // Two pixels per point whatever the screen's own ratio: the scene is drawn scaled into a
    // window whose pixels are exactly twice its points. Turned shapes (the dial's needle) paint
    // themselves antialiased, so they need no oversampling.
    constexpr double kDrawn = 2.0;
    QQuickWindow window;
    // Keeps the window from taking the focus and from having a frame while it is briefly shown.
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    // The window is cleared to the scene's own colour, so places where no item paints match the
    // rest.
    window.setColor(scene->property("color").value<QColor>());
    // The fallback to 1 keeps the division below from meeting a zero.
    const double ratio = window.effectiveDevicePixelRatio() > 0 ? window.effectiveDevicePixelRatio() : 1.0;
    // At ratio 1 the factor is 2, at ratio 2 it is 1 and at 1.5 about 1.33. A scene 300 points
    // wide then gets a window of 600, 300 or 400 points, which is 600 pixels each time.
    const double factor = kDrawn / ratio;
    // The scale sits on this extra item, so the scene's own scale and size stay untouched. Its
    // origin is the top left because items scale about their centre by default, which would push
    // part of the scene out of the window. The window's content item owns it and deletes it.
    auto* holder = new QQuickItem(window.contentItem());
    holder->setTransformOrigin(QQuickItem::TopLeft);
    holder->setScale(factor);
    // Sets the visual parent only, not the owner, so destroying the window does not delete the
    // scene.
    scene->setParentItem(holder);
    // A painted item draws into a texture of its own size in points; scaled up it would show
    // its pixels, so each draws at the pixels it covers here. Items come and go while the window
    // comes up (a loader switches, a model answers): each is held weakly, and the scene is walked
    // again before the picture, for those made or resized meanwhile.
    std::vector<std::pair<QPointer<QQuickPaintedItem>, QSize>> painted;
    // Held in a std::function because the lambda calls itself for the children.
    const std::function<void(QQuickItem*)> sharpen = [&](QQuickItem* item) {
        if (auto* p = qobject_cast<QQuickPaintedItem*>(item)) {
            // The size is noted only the first time an item is met. The second walk would
            // otherwise note the enlarged size, and the restoring below would put that back. An
            // item deleted meanwhile reads as null here, so it cannot be mistaken for a new one at
            // the same address.
            if (std::none_of(painted.begin(), painted.end(), [p](const auto& known) { return known.first == p; }))
                painted.emplace_back(p, p->textureSize());
            // Rounded up so that a fraction of a pixel is still covered: at factor 2, a width of
            // 33.3 needs 66.6 and gets 67.
            p->setTextureSize(QSize(qCeil(p->width() * factor), qCeil(p->height() * factor)));
            p->update();
        }
        for (QQuickItem* child : item->childItems())
            sharpen(child);
    };
    // A first walk before the window is shown, so the first frame is already painted at the larger
    // sizes.
    sharpen(scene);
    // Rounding to whole points can miss the wanted size: at ratio 1.5, a width of 301 needs 401.33
    // points and gets 401, which is 601.5 pixels and not 602. The scaling after the grab evens
    // that out.
    window.resize(QSize(qRound(scene->width() * factor), qRound(scene->height() * factor)));
    // Far outside any usual screen, as the window has to be shown to be drawn but is not meant to
    // be seen.
    window.setPosition(-100000, -100000);
    window.show();
    // Waits for the window to be exposed, but for five rounds at most, so a platform that never
    // exposes it cannot hang the call.
    for (int i = 0; i < 5 && !window.isExposed(); ++i)
        QCoreApplication::processEvents();
    // One more round lets work queued by the showing finish before the items are walked for the
    // last time.
    QCoreApplication::processEvents();
    sharpen(scene);
    QImage image = window.grabWindow();
    window.hide();
    // Puts the noted texture sizes back, as the scene belongs to the caller and may be shown
    // again; items that are gone are passed over.
    for (const auto& [item, size] : painted)
        if (item)
            item->setTextureSize(size);
    // Before the check for an empty image, so the scene is let go of on both ways out, while the
    // window still exists.
    scene->setParentItem(nullptr);
    if (image.isNull())
        return;
    // Only a screen ratio that does not divide the points evenly leaves a pixel to spare.
    if (image.size() != imageSize)
        image = image.scaled(imageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The grab carries the window's ratio; at 1 the image's size is counted in plain pixels, as
    // `imageSize` is.
    image.setDevicePixelRatio(1);
    // Not atomic: a failed write leaves what it left.
    image.save(path, "PNG");
}

} // namespace lumaret
