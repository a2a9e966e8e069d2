/*
 * Runs one onboarding window and the model behind it, and renders onboarding screens to image
 * files. `show` builds the model first and hands it to the view before the QML loads. Closing by
 * button or by code ends in the event filter, which calls `windowWillClose` to record completion,
 * drop both objects and queue `onClose`. Model callbacks and timers hold a weak reference to
 * `self_`, so they may fire after the controller is gone. `walkThrough` drives the live window on
 * timers, while `writeSnapshot` needs no controller and builds its own models.
 */
#include "onboarding/OnboardingWindowController.h"

#include "audio/AudioProcesses.h"
#include "foundation/Analytics.h"
#include "indicator/CallPrompt.h"
#include "indicator/DemoMode.h"
#include "indicator/ViewEngine.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Scheduler.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowSystem.h"
#include "shell/StartSessionModel.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace lumaret {

namespace {

using Step = OnboardingFlow::Step;

const QSize kSize(420, 440);
const QColor kPanel(29, 31, 36);

const QUrl kViewUrl(QStringLiteral("qrc:/qt-project.org/imports/Lumaret/Onboarding/OnboardingView.qml"));

// The screens a walk restarts at, in order; the first image shows the welcome screen.
const std::vector<Step>& walkSteps()
{
    // Seven entries give `walkThrough` eight images, numbered 0 to 7, because the welcome screen
    // comes before them. The header states that count, so change both together.
    static const std::vector<Step> steps{Step::calendar(),    Step::findingCalls(), Step::calendarFound(),
                                         Step::microphone(),  Step::callAudio(),
                                         Step::turnedDown(OnboardingFlow::Permission::callAudio), Step::speakers()};
    return steps;
}

} // namespace

OnboardingWindowController::OnboardingWindowController(std::function<OnboardingServices()> services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , self_(std::make_shared<OnboardingWindowController*>(this))
{
    // Without a QGuiApplication the cast gives null and activation is not watched. `this` as the
    // context ends the connection along with the controller.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && model_)
                model_->activated();
        });
}

OnboardingWindowController::~OnboardingWindowController()
{
    // The filter goes first, so no event of the dying window reaches `windowWillClose`: destroying
    // the controller neither marks onboarding done nor calls `onClose`. The view is deleted here
    // because `model_` is destroyed only after this body, and the view's QML still refers to it.
    if (window_) {
        window_->removeEventFilter(this);
        delete window_.data();
    }
}

std::optional<OnboardingFlow::Step> OnboardingWindowController::stepNamed(const QString& name)
{
    // Each candidate is compared by its own `reported()` text, so there is no second table of
    // names to maintain. A step missing from this list cannot be found by name; an unknown name
    // gives nullopt.
    for (Step step : {Step::welcome(), Step::calendar(), Step::findingCalls(), Step::calendarFound(), Step::microphone(),
                      Step::callAudio(), Step::speakers(), Step::tour(), Step::finished(),
                      Step::turnedDown(OnboardingFlow::Permission::microphone),
                      Step::turnedDown(OnboardingFlow::Permission::callAudio)})
        if (step.reported() == name)
            return step;
    return std::nullopt;
}

bool OnboardingWindowController::isVisible() const
{
    return window_ && window_->isVisible();
}

void OnboardingWindowController::show(const std::optional<OnboardingFlow::Step>& step)
{
    // An open window keeps its model, and `services_` is not called again. Without a step the flow
    // stays where it is and the window only comes forward.
    if (window_ && model_) {
        if (step)
            model_->restart(*step);
        bringToFront();
        return;
    }
    OnboardingServices services = services_();
    // Must run before `services` is moved into the model below, as it still asks for the sign-in
    // state. An explicit step wins over that state.
    const Step start = step ? *step
                            : services.authState() == AuthSession::State::signedIn ? Step::calendar() : Step::welcome();
    model_ = std::make_unique<OnboardingModel>(start, !step.has_value(), std::move(services));
    const std::weak_ptr<OnboardingWindowController*> weak = self_;
    // The callbacks capture a weak pointer, not `this`, because a closed window's model is deleted
    // later from the event loop and may outlive the controller.
    model_->onFinish = [weak] {
        Analytics::shared().capture(QStringLiteral("norvane_onboarding_finished"));
        // Set here whatever the sign-in state, since `windowWillClose` sets it only for a
        // signed-in model.
        Defaults::shared().set(kDoneKey, true);
        if (auto self = weak.lock())
            (*self)->close();
    };
    model_->onTour = [weak] {
        // `onTour` is looked up when the callback fires, so it can be assigned after `show`.
        if (auto self = weak.lock(); self && (*self)->onTour)
            (*self)->onTour();
    };
    model_->onBringToFront = [weak] {
        if (auto self = weak.lock())
            (*self)->bringToFront();
    };

    // The raw pointer is owned by this controller from here on: either the destructor or
    // `windowWillClose` deletes it.
    auto* window = ViewEngine::view().release();
    window->setTitle(QStringLiteral("Veltrana Norvane"));
    window->setColor(kPanel);
    window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes keep the window from being resized.
    window->setMinimumSize(kSize);
    window->setMaximumSize(kSize);
    window->resize(kSize);
    window->setResizeMode(QQuickView::SizeViewToRootObject);
    // Must come before `setSource`, which creates the root object and applies these values to it.
    window->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model_.get())}});
    window->setSource(kViewUrl);
    // A load error is only logged; the window is still installed and shown.
    for (const auto& error : window->errors())
        qWarning("onboarding: %s", qPrintable(error.toString()));
    window->installEventFilter(this);
    window_ = window;

    const QList<ScreenInfo> screens = WindowSystem::shared().screens();
    // Uses the primary screen, or the only one even if it is not marked primary. With several
    // screens and none primary, no position is set.
    for (const ScreenInfo& screen : screens)
        if (screen.primary || screens.size() == 1) {
            // On an available area of 1920 by 1040 at the origin, centring puts the top-left
            // corner at (750, 300).
            QRect frame(QPoint(), kSize);
            frame.moveCenter(screen.available.center());
            // A screen with fewer points than the window (a large scale) keeps its top on it.
            window->setPosition(boundedBy(frame, screen.available).topLeft());
            break;
        }
    bringToFront();
}

void OnboardingWindowController::bringToFront()
{
    // The model can ask for this after the window was dropped, when `window_` is already null.
    if (!window_)
        return;
    window_->show();
    window_->raise();
    window_->requestActivate();
    WindowSystem::shared().activate(window_->winId());
}

void OnboardingWindowController::close()
{
    // `QWindow::close` sends the Close event that `eventFilter` catches, so `window_` is normally
    // null once this call returns.
    if (window_)
        window_->close();
}

bool OnboardingWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base class returns false, so the window still handles its
    // own close.
    if (watched == window_.data() && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void OnboardingWindowController::windowWillClose()
{
    // Closing by hand after signing in counts as done; signed out, the next launch opens it again.
    if (model_ && model_->signedIn())
        Defaults::shared().set(kDoneKey, true);
    // The model's deletion is deferred, so the microphone is stopped now instead of staying tied
    // to the model's lifetime.
    if (model_)
        model_->mic()->stop();
    if (window_) {
        // Removing the filter keeps a second Close event from running this again. The window is in
        // the middle of delivering an event, so it must not be deleted directly.
        window_->removeEventFilter(this);
        window_->hide();
        window_->deleteLater();
    }
    // From here `isOpen` is false, and a `show` before the deferred deletion builds a fresh
    // window.
    window_.clear();
    // The view lets go of the model with the window.
    if (model_)
        model_.release()->deleteLater();
    // Taken out and cleared before it is queued, so it runs once and a handler set later is not
    // overwritten. Queuing lets the close finish first.
    std::function<void()> closed = std::move(onClose);
    onClose = nullptr;
    if (closed)
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(closed), Qt::QueuedConnection);
}

void OnboardingWindowController::capture(const QString& path)
{
    if (!window_)
        return;
    // A null grab is skipped, and a failed save is ignored.
    const QImage image = window_->grabWindow();
    if (!image.isNull())
        image.save(path, "PNG");
}

void OnboardingWindowController::walkThrough(const QString& prefix, std::function<void()> done)
{
    show(Step::welcome());
    const std::weak_ptr<OnboardingWindowController*> weak = self_;
    const auto file = [prefix](size_t i) { return prefix + QLatin1Char('-') + QString::number(i) + QStringLiteral(".png"); };
    const std::vector<Step>& steps = walkSteps();
    // Each timer captures the current screen before switching to the next, which gives every
    // screen one beat to render. Image 0 is taken at 0.8 s and shows welcome; image 1, at 1.6 s,
    // shows the calendar step.
    for (size_t i = 0; i < steps.size(); ++i)
        Scheduler::shared().after(double(i + 1) * kWalkBeat, [weak, path = file(i), step = steps[i]] {
            auto self = weak.lock();
            if (!self)
                return;
            (*self)->capture(path);
            if ((*self)->window_ && (*self)->model_)
                (*self)->model_->restart(step);
        });
    // Fires at 8 × 0.8 = 6.4 s for the last screen. `done` runs even if the controller is gone, so
    // a caller waiting on it is not left hanging.
    Scheduler::shared().after(double(steps.size() + 1) * kWalkBeat, [weak, path = file(steps.size()), done = std::move(done)] {
        if (auto self = weak.lock()) {
            (*self)->capture(path);
            // Hiding sends no Close event, so the walk itself does not mark onboarding done or
            // trigger `onClose`.
            if ((*self)->window_)
                (*self)->window_->hide();
        }
        if (done)
            done();
    });
}

void OnboardingWindowController::writeSnapshot(const QString& path)
{
    // Read once, so the sample meeting lasts exactly 1800 s, half an hour.
    const QDateTime now = Clock::shared().now();
    CustomerCall meeting;
    meeting.key = QStringLiteral("demo");
    meeting.title = QStringLiteral("Harbor Lane Foods discovery");
    meeting.start = now;
    meeting.end = now.addSecs(1800);
    meeting.participant = QStringLiteral("Dana Whitfield");
    meeting.company = QStringLiteral("Harbor Lane Foods");
    meeting.isCustomer = true;
    meeting.repeats = false;
    meeting.customerSource = QStringLiteral("rule");
    meeting.calendar = QStringLiteral("mac");

    // Parent of all the models below. Declared before the scene, it is destroyed after it, so the
    // QML never outlives the objects it is bound to.
    QObject owner;
    OnboardingServices services = OnboardingServices::program();
    auto* welcome = new OnboardingModel(Step::welcome(), true, services, &owner);
    auto* calendar = new OnboardingModel(Step::calendar(), true, services, &owner);

    const std::vector<AudioSource> sources{
        {QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome"), 3, true, true},
        {QStringLiteral("us.zoom.xos"), QStringLiteral("zoom.us"), 1, false, true},
    };
    const QString who = QStringLiteral("Priya Raman, Larchmont Labs");
    QVariantList starts;
    // Four variants of the start panel: prefilled from the meeting, second source chosen, person
    // and objective filled in, and a person with an emptied source list.
    for (int i = 0; i < 4; ++i) {
        auto* start = new StartSessionModel(&owner);
        start->refreshSources(sources);
        start->selectSource(QStringLiteral("com.google.Chrome"));
        starts << QVariant::fromValue(static_cast<QObject*>(start));
        switch (i) {
        case 0: start->prefill(meeting); break;
        case 1: start->selectSource(QStringLiteral("us.zoom.xos")); break;
        case 2:
            start->setWho(who);
            start->setObjective(QStringLiteral("How Larchmont Labs picks its research tools"));
            start->selectSource(QStringLiteral("us.zoom.xos"));
            break;
        default:
            start->setWho(who);
            start->refreshSources({});
            start->selectSource(QString());
            break;
        }
    }

    // Declared before the component and the scene, so an engine stored here outlives both.
    std::unique_ptr<QQmlEngine> ownEngine;
    QQmlEngine& engine = ViewEngine::use(ownEngine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Lumaret/Onboarding/OnboardingGallery.qml")));
    const QVariantMap properties{
        {QStringLiteral("models"), QVariantList{QVariant::fromValue(static_cast<QObject*>(welcome)),
                                                QVariant::fromValue(static_cast<QObject*>(calendar))}},
        {QStringLiteral("starts"), starts},
        {QStringLiteral("auth"), QVariant::fromValue(static_cast<QObject*>(&AuthSession::shared()))},
        {QStringLiteral("promptTitle"), CallPromptText::title(meeting)},
        {QStringLiteral("promptSubtitle"), CallPromptText::subtitle(meeting)},
    };
    // If creation fails, the object is null, the cast below gives null too, and no image is saved.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    for (const auto& error : component.errors())
        qWarning("onboarding gallery: %s", qPrintable(error.toString()));
    if (auto* scene = qobject_cast<QQuickItem*>(object.get()))
        DemoMode::saveScene(*scene, path);
}

} // namespace lumaret
