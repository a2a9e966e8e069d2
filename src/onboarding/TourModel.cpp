/*
 * Plays a scripted practice call as a chain of phases. start() runs the timed introduction up to
 * the offer, and startCoaching() puts up the first question. From there said(), reveal(), react()
 * and next() carry each step from asking through answering to reacted, then on to the next step or
 * to done. The script itself is static data; what changes is the phase, the step index, the tip
 * and the two child models, which hold the conversation and the coach's display. Delays go through
 * later(), and the setters emit signals so that views can follow.
 */
#include "onboarding/TourModel.h"

#include "foundation/Analytics.h"
#include "indicator/CallPrompt.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

#include <QJsonObject>
#include <QPointer>

namespace lumaret {

namespace {

// The sample names: fictitious, and the same wherever they appear.
const QString kPersonaId = QStringLiteral("sample-rosa-tellwin");
const QString kPersonaName = QStringLiteral("Rosa Tellwin");
const QString kPersonaFirstName = QStringLiteral("Rosa");
const QString kPersonaInitials = QStringLiteral("RT");
const QString kCompany = QStringLiteral("Brightmeadow Foods");
const QString kDriver = QStringLiteral("Teo");
const QString kRestaurant = QStringLiteral("Larkspur");

// Used twice: as the coach's drift suggestion in the second step and as the user's question in the
// third. markAsked() compares texts, so sharing one constant is what turns that suggestion into
// "asked".
const QString kSteeringQuestion = QStringLiteral("What did those 45 minutes cost you that morning?");

} // namespace

PracticePersona TourModel::samplePersona()
{
    return PracticePersona{
        kPersonaId,
        kPersonaName,
        QStringLiteral("Operations manager, food distributor"),
        kPersonaInitials,
        QStringLiteral("How ") + kPersonaFirstName + QStringLiteral(" re-plans routes when a driver calls in sick"),
        QStringLiteral("Hey, how can I help you?"),
    };
}

QString TourModel::sampleCompany()
{
    return kCompany;
}

const std::vector<TourModel::Step>& TourModel::steps()
{
    // Fields are filled by position, in the order Step declares them. Title, tip, button and
    // question are all strings, so a swapped pair would still compile. The vector is built once
    // and never changed, so a reference to a step stays valid while the tour moves on.
    static const std::vector<Step> steps{
        Step{
            QStringLiteral("Ask Norvane’s question"),
            QStringLiteral("Norvane suggests what to ask."),
            QStringLiteral("Ask ") + kPersonaFirstName,
            QStringLiteral("Tell me about the last time a driver called in sick. What did you do?"),
            true,
            QStringLiteral("Last Tuesday. ") + kDriver
                + QStringLiteral(" texted me at 4:52 with the flu, and I split his fourteen stops across three "
                                 "drivers on the whiteboard. It took about 45 minutes."),
            std::nullopt,
            std::nullopt,
            std::nullopt,
        },
        Step{
            QStringLiteral("Go off script"),
            QStringLiteral("Now a common mistake: pitching your product."),
            QStringLiteral("Pitch it"),
            QStringLiteral("We built an app that re-plans routes for you. Would you use it?"),
            false,
            QStringLiteral("Hm. Maybe."),
            Reaction{Reaction::Kind::drift, kSteeringQuestion, QStringLiteral("Pitching instead of listening")},
            std::nullopt,
            QStringLiteral("Amber means you’re drifting from real insight. Norvane steers you back to the question."),
        },
        Step{
            QStringLiteral("Steer back"),
            QStringLiteral("Steer back with Norvane’s question."),
            QStringLiteral("Ask ") + kPersonaFirstName,
            kSteeringQuestion,
            true,
            QStringLiteral("Two restaurants got their delivery after the lunch rush. ") + kRestaurant
                + QStringLiteral(" got a $400 credit, and the chef called me to complain."),
            std::nullopt,
            Reaction{Reaction::Kind::nextQuestion, QStringLiteral("How often does a morning like that happen?"), {}},
            QStringLiteral("Hover to see earlier questions."),
        },
    };
    return steps;
}

const PracticeNote& TourModel::note()
{
    // The quotes in the findings repeat sentences from the first and third answers in steps(), and
    // the summary reuses their figures. Change the script and these texts together.
    static const PracticeNote note{
        QStringLiteral("Sick-day re-plans done by hand, a $400 credit"),
        QStringLiteral("One sick call: 45 minutes re-planning on a whiteboard, two late deliveries and a $400 credit."),
        QStringLiteral("How often drivers call in sick was never asked."),
        QStringLiteral("How many mornings last month did you re-plan routes because a driver was out?"),
        std::vector<PracticeNote::Finding>{
            {QStringLiteral("I split his fourteen stops across three drivers on the whiteboard."),
             QStringLiteral("The re-plan is done by hand, from memory.")},
            {kRestaurant + QStringLiteral(" got a $400 credit, and the chef called me to complain."),
             QStringLiteral("A late morning costs money and a customer’s goodwill.")},
        },
    };
    return note;
}

QStringList TourModel::otherMistakes()
{
    return {QStringLiteral("Leading question"), QStringLiteral("Hypothetical question"),
            QStringLiteral("Vague answer accepted"), QStringLiteral("Long monologue")};
}

QString TourModel::offerTip()
{
    return QStringLiteral("Norvane notices when a customer call starts and offers to coach it. It doesn’t join the "
                          "call: it appears on top of your meeting app.");
}

// persona_ is declared before conversation_, so it is already built when the practice model
// receives it. Both child models take the tour as parent and are deleted with it.
TourModel::TourModel(QString from, Analytics* analytics, QObject* parent)
    : QObject(parent)
    , persona_(samplePersona())
    , conversation_(new PracticeModel(persona_, this))
    , coach_(new IndicatorModel(this))
    , from_(std::move(from))
    , analytics_(analytics)
{
    // Read once, so that start and end lie exactly 1800 seconds, or 30 minutes, apart.
    const QDateTime now = Clock::shared().now();
    call_.key = QStringLiteral("tour");
    call_.title = kCompany + QStringLiteral(" discovery");
    call_.start = now;
    call_.end = now.addSecs(1800);
    call_.participant = persona_.name;
    call_.company = kCompany;
    call_.isCustomer = true;
    call_.series = QString();
    call_.repeats = false;
    call_.customerSource = QStringLiteral("rule");
    call_.calendar = QStringLiteral("mac");

    coach_->setConnection(Connection::online);
    coach_->setCustomerName(persona_.name);
    // The demonstration's questions have no pin or Next controls.
    coach_->questionControls = false;
}

TourModel::~TourModel() = default;

Analytics& TourModel::analytics() const
{
    // The shared instance is looked up at each use and not stored in the constructor.
    return analytics_ ? *analytics_ : Analytics::shared();
}

// ---- fields ----

void TourModel::setTip(const std::optional<QString>& value)
{
    // An unchanged value emits nothing, so views are woken by real changes alone.
    if (tip_ == value)
        return;
    tip_ = value;
    emit tipChanged();
    emit stateChanged();
}

void TourModel::setShowsNotes(bool value)
{
    if (showsNotes_ == value)
        return;
    showsNotes_ = value;
    emit showsNotesChanged();
    // The equality check above keeps a repeated true from reporting twice; going back to false and
    // then to true reports again.
    if (value)
        analytics().capture(QStringLiteral("norvane_tutorial_finished"));
}

void TourModel::setPhase(Phase value)
{
    if (phase_ == value)
        return;
    // Stored before the signals go out, because directly connected slots run inside emit and read
    // the new phase.
    phase_ = value;
    emit phaseChanged();
    emit stateChanged();
}

void TourModel::setIndex(int value)
{
    if (index_ == value)
        return;
    index_ = value;
    emit indexChanged();
    emit stateChanged();
}

// ---- derived ----

const TourModel::Step& TourModel::step() const
{
    // at() throws when the index is out of range; next() keeps index_ between 0 and the last step.
    return steps().at(size_t(index_));
}

bool TourModel::coaching() const
{
    // Starting already counts as coaching, so the title and the step number change as soon as the
    // user accepts the offer, before the first question appears.
    return phase_ != Phase::joining && phase_ != Phase::offered;
}

QString TourModel::stepTitle() const
{
    return coaching() ? step().title : QStringLiteral("Norvane spots your call");
}

int TourModel::completed() const
{
    if (!coaching())
        return 0;
    // The leading 1 stands for the call having been spotted. While the first step is being asked
    // this gives 0 + 1 + 0 = 1, once it has reacted 2, and when the last step is done 2 + 1 + 1 =
    // 4.
    return index_ + 1 + (phase_ == Phase::reacted || phase_ == Phase::done ? 1 : 0);
}

std::optional<QString> TourModel::tipButton() const
{
    switch (phase_) {
    case Phase::offered:
        // The offer is answered through startCoaching(), so its tip carries no button.
        return std::nullopt;
    case Phase::asking:
        return step().button;
    default:
        return QStringLiteral("Got it");
    }
}

int TourModel::stepNumber() const
{
    return coaching() ? index_ + 2 : 1;
}

PracticeResult TourModel::result() const
{
    // Built from the persona and the fixed note alone, so it is the same however far the tour has
    // come.
    return PracticeResult{persona_, persona_.goal, 2, note()};
}

// ---- the script ----

void TourModel::later(double seconds, std::function<void(TourModel&)> action)
{
    // With a zero delay the action runs before later() returns. Setting the public timings to 0
    // therefore plays those parts of the script synchronously, nested inside the calling method.
    if (seconds <= 0) {
        action(*this);
        return;
    }
    // The scheduled action may outlive the tour. QPointer turns null when the tour is destroyed,
    // and the action is then dropped.
    Scheduler::shared().after(seconds, [self = QPointer<TourModel>(this), action = std::move(action)] {
        if (self)
            action(*self);
    });
}

void TourModel::sendStep(int number)
{
    analytics().capture(QStringLiteral("norvane_tutorial_step"),
                        QJsonObject{{QStringLiteral("step"), number}, {QStringLiteral("from"), from_}});
}

void TourModel::start()
{
    if (started_)
        return;
    started_ = true;
    sendStep(1);
    // With beat at 0.8 the customer joins after 0.4 seconds and the greeting begins at 1.2. The
    // offer waits for the greeting's full duration plus one more beat.
    later(beat * 0.5, [](TourModel& tour) {
        tour.conversation_->setJoined(true);
        tour.later(tour.beat, [](TourModel& tour) {
            const QString greeting = tour.persona_.greeting.value_or(QString());
            tour.conversation_->reveal(greeting, tour.wps);
            tour.later(PracticeModel::duration(greeting, tour.wps) + tour.beat, [](TourModel& tour) {
                if (tour.phase_ != Phase::joining)
                    return;
                // The phase changes before the tip, so a view woken by tipChanged already finds
                // the offered phase and no button. Under joining, tipButton() would answer "Got
                // it".
                tour.setPhase(Phase::offered);
                tour.setTip(offerTip());
            });
        });
    });
}

void TourModel::startCoaching()
{
    if (phase_ != Phase::offered)
        return;
    setTip(std::nullopt);
    // Leaving the offered phase at once makes a second press during the beat return at the check
    // above.
    setPhase(Phase::starting);
    sendStep(2);
    later(beat, [](TourModel& tour) {
        if (tour.phase_ != Phase::starting)
            return;
        tour.coach_->setIndicatorNudge(QString());
        tour.coach_->setIndicatorReason(QString());
        tour.coach_->setColor(IndicatorColor::green);
        // The question goes up before the phase turns to asking, so views that react to the phase
        // find the suggestion in place.
        tour.put(tour.step().question);
        tour.setPhase(Phase::asking);
        tour.setTip(tour.step().tip);
    });
}

void TourModel::said()
{
    if (phase_ != Phase::asking)
        return;
    const Step& current = step();
    setTip(std::nullopt);
    // Set before the reply is scheduled, so pressing again cannot queue a second answer.
    setPhase(Phase::answering);
    conversation_->setLastQuestion(current.question);
    // Settles the history item on screen as asked. The off-script step skips this, as its question
    // did not come from the coach.
    if (current.followsCoach) {
        markAsked(current.question);
        coach_->markOnTrack(4);
    }
    // This reaction shows while the customer is still thinking: in the second step the coach turns
    // orange before the reply starts.
    if (current.onAsk)
        show(*current.onAsk);
    conversation_->setThinking(true);
    later(thinkingDelay, [](TourModel& tour) { tour.reveal(); });
}

void TourModel::reveal()
{
    const QString answer = step().answer;
    conversation_->reveal(answer, wps);
    // The wait is computed from the same text and pace as the reveal, so the reaction comes when
    // the reply has been fully shown.
    later(PracticeModel::duration(answer, wps), [](TourModel& tour) { tour.react(); });
}

void TourModel::react()
{
    if (phase_ != Phase::answering)
        return;
    const Step& current = step();
    if (current.afterAnswer)
        show(*current.afterAnswer);
    setPhase(Phase::reacted);
    // A note waits for the user to press the tip's button. Without a note, a coach reaction stays
    // up for `pause` seconds, and with neither the tour moves on at once. The first step has
    // neither; the second and third have notes.
    if (current.note)
        setTip(*current.note);
    else if (!current.afterAnswer)
        next();
    else
        later(pause, [](TourModel& tour) { tour.next(); });
}

void TourModel::next()
{
    if (phase_ != Phase::reacted)
        return;
    // With three steps, index 1 gives 2 > 2, which is false, so the last step follows. Index 2
    // gives 3 > 2, and the tour is done with index_ still on the last step.
    if (index_ + 1 > int(steps().size()) - 1) {
        setPhase(Phase::done);
        return;
    }
    setIndex(index_ + 1);
    // index_ has already advanced, so moving to the second step reports 1 + 2 = 3, the same number
    // stepNumber() gives.
    sendStep(index_ + 2);
    setPhase(Phase::asking);
    setTip(step().tip);
    // A step that follows the coach keeps the suggestion on screen, because that is the question
    // the user is about to ask.
    if (!step().followsCoach)
        listen();
}

void TourModel::listen()
{
    coach_->setOnTrackSince(std::nullopt);
    coach_->setIndicatorNudge(QString());
    coach_->setIndicatorReason(QString());
    coach_->setColor(IndicatorColor::green);
    // Takes down the suggestion but leaves the history, so earlier questions can still be looked
    // up.
    coach_->setSuggestion(std::nullopt);
}

void TourModel::show(const Reaction& reaction)
{
    // Every reaction starts from a plain green state, so the orange and the nudge of an earlier
    // drift do not linger under the next question.
    coach_->setIndicatorNudge(QString());
    coach_->setIndicatorReason(QString());
    coach_->setColor(IndicatorColor::green);
    switch (reaction.kind) {
    case Reaction::Kind::suggest:
        break;
    case Reaction::Kind::drift:
        // Drifting ends the on-track time; the next-question case below starts it afresh from now.
        coach_->setOnTrackSince(std::nullopt);
        coach_->setColor(IndicatorColor::orange);
        coach_->setIndicatorNudge(reaction.reason);
        coach_->setIndicatorReason(reaction.reason);
        break;
    case Reaction::Kind::nextQuestion:
        coach_->setOnTrackSince(Clock::shared().now());
        break;
    }
    put(reaction.question);
}

void TourModel::put(const QString& question)
{
    const auto& history = coach_->history();
    // Showing the question that is already up reuses its id, so the history does not grow and the
    // numbering does not move on.
    if (!history.empty() && history.back().text == question && history.back().status == QLatin1String("on screen")) {
        coach_->setSuggestion(Suggestion{history.back().id, question, std::nullopt, std::nullopt});
        return;
    }
    ++questions_;
    // The counter was raised first, so ids begin at "q1". The suggestion and its history item
    // share the id.
    const QString id = QStringLiteral("q%1").arg(questions_);
    coach_->setSuggestion(Suggestion{id, question, std::nullopt, std::nullopt});
    // Works on a copy and hands the whole list back through the setter.
    auto items = history;
    items.push_back(HistoryItem{id, question, std::nullopt, std::nullopt, QStringLiteral("on screen"), false});
    coach_->setHistory(items);
}

void TourModel::markAsked(const QString& question)
{
    auto items = coach_->history();
    // Searches from the newest item and settles just the first one still on screen. In the third
    // step that is the steering question put up by the drift, and as the texts match it becomes
    // "asked". With nothing on screen the history stays untouched.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->status != QLatin1String("on screen"))
            continue;
        it->status = it->text == question ? QStringLiteral("asked") : QStringLiteral("not asked");
        coach_->setHistory(items);
        return;
    }
}

void TourModel::skip()
{
    // Leaving before coaching begins reports step 1; leaving during the first question reports 2.
    analytics().capture(QStringLiteral("norvane_tutorial_skipped"),
                        QJsonObject{{QStringLiteral("step"), stepNumber()}, {QStringLiteral("from"), from_}});
}

void TourModel::tipAction()
{
    switch (phase_) {
    case Phase::asking:
        said();
        break;
    case Phase::reacted:
        // Cleared before moving on, because next() may set the following step's tip, which a later
        // clear would wipe out.
        setTip(std::nullopt);
        next();
        break;
    default:
        break;
    }
}

// ---- the forms QML reads ----

QString TourModel::phaseText(Phase phase)
{
    // There is no default case, so a compiler can warn when a new phase has no text here. The
    // empty string after the switch covers values outside the enum.
    switch (phase) {
    case Phase::joining:
        return QStringLiteral("joining");
    case Phase::offered:
        return QStringLiteral("offered");
    case Phase::starting:
        return QStringLiteral("starting");
    case Phase::asking:
        return QStringLiteral("asking");
    case Phase::answering:
        return QStringLiteral("answering");
    case Phase::reacted:
        return QStringLiteral("reacted");
    case Phase::done:
        return QStringLiteral("done");
    }
    return {};
}

QVariant TourModel::tipForView() const
{
    return tip_ ? QVariant(*tip_) : QVariant();
}

QVariant TourModel::tipButtonForView() const
{
    const auto button = tipButton();
    // An invalid QVariant reaches QML as undefined, which lets a view tell "no button" from an
    // empty label.
    return button ? QVariant(*button) : QVariant();
}

QString TourModel::callTitle() const
{
    return CallPromptText::title(call_);
}

QString TourModel::callSubtitle() const
{
    return CallPromptText::subtitle(call_);
}

QVariantMap TourModel::resultForView() const
{
    // Goes through JSON to turn the nested structs into maps and lists that QML can read by key.
    return Plain::toJson(result()).toObject().toVariantMap();
}

} // namespace lumaret
