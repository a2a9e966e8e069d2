/*
 * Puts up a small card window that offers to coach a call, and turns the user's click or a timeout
 * into one recorded answer. Showing a prompt builds the QML card, gives it a window of its own,
 * places it and arms a timer. Start, skip and timeout each record first and then close, while a
 * direct close records nothing. A closed prompt leaves the current slot at once but may live on in
 * a list until its fade ends, so a new one can already be up beside it. Positions are kept and
 * chosen in y-up coordinates and converted where they meet Qt.
 */
#include "indicator/CallPrompt.h"

#include "foundation/Analytics.h"
#include "foundation/Log.h"
#include "indicator/AccessibleWhenShown.h"
#include "indicator/CardShape.h"
#include "indicator/PanelDrag.h"
#include "indicator/PointText.h"
#include "indicator/ViewEngine.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"

#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace lumaret {

namespace {

// Holds the last position as a y-up point in text form; savePosition writes it and topLeft reads
// it back.
const QString kTopLeftKey = QStringLiteral("callPromptTopLeft");
const QString kAnsweredEvent = QStringLiteral("norvane_call_offer_answered");
constexpr double kFrame = 1.0 / 60;

// The tab is tested by itself because Unicode files it under control characters, not space
// separators. Line breaks are control characters too, so they do not count as blank here.
bool blank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Moves a window's opacity from one value to another over a time, on the shared clock.
class WindowFade {
public:
    // Starts from the opacity the window has now, not from a fixed 0 or 1, so a prompt closed
    // halfway through its fade in goes on from there without a jump.
    WindowFade(QWindow& window, Scheduler& scheduler, double to, double seconds, std::function<void()> done)
        : window_(&window)
        , scheduler_(scheduler)
        , from_(window.opacity())
        , to_(to)
        , seconds_(seconds)
        , start_(Clock::shared().uptime())
        , done_(std::move(done))
    {
        timer_ = scheduler_.every(kFrame, [this] { step(); });
    }
    // The timer's callback holds this object's address, so it must not outlive it. After the last
    // step timer_ is 0 and there is nothing to cancel.
    ~WindowFade()
    {
        if (timer_)
            scheduler_.cancel(timer_);
    }
    WindowFade(const WindowFade&) = delete;
    WindowFade& operator=(const WindowFade&) = delete;

private:
    void step()
    {
        // Progress follows the clock, not the number of ticks: late ticks make the fade coarser,
        // not longer. Fading from 0 to 1 over 0.2 s, a tick at 0.05 s gives t = 0.25 and opacity
        // 0.25.
        const double elapsed = Clock::shared().uptime() - start_;
        // The frame that lands on the end (give or take rounding) is the last.
        const double t = elapsed >= seconds_ - 1e-6 ? 1.0 : std::clamp(elapsed / seconds_, 0.0, 1.0);
        // The window may be destroyed during the fade; the steps then run on without it, so that
        // done is still called.
        if (window_)
            window_->setOpacity(from_ + (to_ - from_) * t);
        if (t < 1)
            return;
        // The timer is stopped before done runs, because no member may be touched after that call.
        // The callback is moved into a temporary for the same reason: it must stay alive while it
        // destroys the fade that held it.
        scheduler_.cancel(timer_);
        timer_ = 0;
        // Last: `done` may destroy this fade.
        if (done_)
            std::function<void()>(std::move(done_))();
    }

    QPointer<QWindow> window_;
    Scheduler& scheduler_;
    double from_;
    double to_;
    double seconds_;
    double start_;
    std::function<void()> done_;
    TimerId timer_ = 0;
};

// Forwards the card's signals to the controller's actions.
class PromptActions final : public QObject {
    Q_OBJECT
public:
    std::function<void()> onStart;
    std::function<void()> onSkip;

public slots:
    // Copies: answering closes the prompt, which clears the actions while they run.
    void start()
    {
        if (auto action = onStart)
            action();
    }
    void skip()
    {
        if (auto action = onSkip)
            action();
    }
};

} // namespace

// All that one prompt owns. The window, view and actions are plain QObjects deleted by the
// destructor; the QPointers tell it when one is already gone.
struct CallPromptController::Shown {
    QPointer<QQuickWindow> window;
    QPointer<QQuickItem> view;
    std::unique_ptr<PanelDragFilter> drag;
    std::unique_ptr<CardShape> shape;
    QPointer<PromptActions> actions;
    std::unique_ptr<WindowFade> fade;
    // Deferred while an answer may be closing the prompt from inside the card's own click; at
    // once when the controller goes, before the engine the card was made by.
    bool deferred = true;

    ~Shown()
    {
        // These work on the window, so they go before it does.
        fade.reset();
        drag.reset();
        shape.reset();
        if (window)
            window->hide();
        for (QObject* object : {static_cast<QObject*>(actions.data()), static_cast<QObject*>(view.data()),
                                static_cast<QObject*>(window.data())}) {
            if (!object)
                continue;
            if (deferred)
                object->deleteLater();
            else
                delete object;
        }
    }
};

bool CallPromptText::calendarLike(const CustomerCall& call)
{
    return !call.participant.isEmpty() || !call.app;
}

QString CallPromptText::title(const CustomerCall& call)
{
    // Only the ends are trimmed; blanks inside the title stay. For a tab, a space, "Sync" and a
    // space, start stops at 2 and end at 6, which leaves the four letters. A title of blanks alone
    // gives an empty string and falls back to the label.
    const QString& t = call.title;
    qsizetype start = 0;
    qsizetype end = t.size();
    while (start < end && blank(t.at(start)))
        ++start;
    while (end > start && blank(t.at(end - 1)))
        --end;
    const QString trimmed = t.mid(start, end - start);
    return trimmed.isEmpty() ? call.label() : trimmed;
}

QString CallPromptText::subtitle(const CustomerCall& call)
{
    // Whether the caller is a customer matters only for a calendar-like call; a detected one reads
    // the same either way.
    if (!calendarLike(call))
        return QStringLiteral("Started just now");
    return call.isCustomer ? QStringLiteral("Customer call") : QStringLiteral("Starting now");
}

QString CallPromptText::source(const CustomerCall& call)
{
    return calendarLike(call) ? QStringLiteral("calendar") : QStringLiteral("detected");
}

CallPromptController::CallPromptController(WindowSystem& windows, Analytics* analytics, LedgerHook* ledger)
    : windows_(windows)
    , analytics_(analytics)
    , ledger_(ledger)
    , scheduler_(&Scheduler::shared())
{
}

CallPromptController::~CallPromptController()
{
    if (expiry_)
        scheduler_->cancel(expiry_);
    // Deleted now rather than later: the component and the engine are members, and they go right
    // after this body.
    for (auto& shown : closing_)
        shown->deferred = false;
    if (shown_)
        shown_->deferred = false;
    closing_.clear();
    shown_.reset();
}

QQuickWindow* CallPromptController::panel() const
{
    return shown_ ? shown_->window.data() : nullptr;
}

QQuickItem* CallPromptController::view() const
{
    return shown_ ? shown_->view.data() : nullptr;
}

void CallPromptController::show(const CustomerCall& call, std::function<void()> onStart)
{
    // Also cancels the old prompt's timer, which would otherwise record "expired" for a call no
    // longer offered. It runs before the new card is built, so a failed build leaves no prompt up.
    close();

    // The answer goes to analytics and the ledger, once per prompt: every way out closes it.
    const QString key = call.key;
    // The values are copied so that recording needs neither the call nor the controller later on.
    const QString source = CallPromptText::source(call);
    Analytics* analytics = analytics_;
    LedgerHook* ledger = ledger_;
    const auto record = [key, source, analytics, ledger](const QString& answer) {
        (analytics ? *analytics : Analytics::shared())
            .capture(kAnsweredEvent, QJsonObject{{QStringLiteral("answer"), answer}, {QStringLiteral("source"), source}});
        (ledger ? *ledger : LedgerHook::shared()).answer(key, answer);
    };

    // Built at the first prompt and kept for the later ones.
    if (!component_) {
        component_ = std::make_unique<QQmlComponent>(&ViewEngine::use(ownEngine_));
        component_->setData("import Lumaret.Indicator\nCallPromptView {}\n", QUrl(QStringLiteral("qrc:/lumaret/CallPrompt.qml")));
    }
    QObject* object = component_->createWithInitialProperties({
        {QStringLiteral("title"), CallPromptText::title(call)},
        {QStringLiteral("subtitle"), CallPromptText::subtitle(call)},
        {QStringLiteral("skippable"), true},
    });
    auto* view = qobject_cast<QQuickItem*>(object);
    if (!view) {
        delete object;
        Log::write(QStringLiteral("call prompt: the card could not be built: ") + component_->errorString());
        return;
    }

    auto shown = std::make_unique<Shown>();
    shown->view = view;
    shown->actions = new PromptActions();
    QPointer<CallPromptController> self(this);
    // The caller's action runs last: if it shows another prompt, the close here has already
    // happened and cannot take that one down.
    shown->actions->onStart = [self, record, onStart = std::move(onStart)] {
        record(QStringLiteral("coach"));
        if (self)
            self->close();
        if (onStart)
            onStart();
    };
    shown->actions->onSkip = [self, record] {
        record(QStringLiteral("skip"));
        if (self)
            self->close();
    };
    // The signals are declared in QML, so they can only be connected by name.
    QObject::connect(view, SIGNAL(start()), shown->actions.data(), SLOT(start()));
    QObject::connect(view, SIGNAL(skip()), shown->actions.data(), SLOT(skip()));

    // Its own frameless window that never takes focus; the first click on a button acts.
    auto* window = new QQuickWindow();
    shown->window = window;
    window->setObjectName(QStringLiteral("callPrompt"));
    AccessibleWhenShown::keep(*window);
    // Named for the offer it makes, as the menu's item for the same call is, not as the main window.
    window->setTitle(QStringLiteral("Start coaching: ") + CallPromptText::title(call));
    window->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window->setColor(Qt::transparent);
    view->setParentItem(window->contentItem());
    // Rounded up so that a fractional size does not clip the card: 320.4 becomes 321.
    const QSizeF size(std::ceil(view->implicitWidth()), std::ceil(view->implicitHeight()));
    const QPointF topLeft = ScreenSpace::of(windows_.screens()).toQt(this->topLeft(size));
    window->setGeometry(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())), int(size.width()), int(size.height()));
    shown->drag = std::make_unique<PanelDragFilter>(*window, true, windows_);

    // Every move, by the user or the window manager, keeps its top-left for the next prompt.
    connect(window, &QWindow::xChanged, this, &CallPromptController::savePosition);
    connect(window, &QWindow::yChanged, this, &CallPromptController::savePosition);

    const bool fades = windows_.hasCompositor();
    window->setOpacity(fades ? 0 : 1);
    windows_.makeFloating(*window);
    windows_.keepAboveFloating(*window);
    // The card is the whole window.
    QPointer<QQuickItem> card = view;
    shown->shape = std::make_unique<CardShape>(
        *window, windows_, [window] { return QRectF(QPointF(0, 0), QSizeF(window->size())); },
        [card] { return card.data(); });
    shown->shape->settle(fades);
    window->show();
    window->raise();
    QMetaObject::invokeMethod(view, "announce");
    if (fades)
        shown->fade = std::make_unique<WindowFade>(*window, *scheduler_, 1.0, fadeIn, nullptr);
    // Until here panel() is null, so savePosition ignores moves made while the window is set up.
    shown_ = std::move(shown);

    expiry_ = scheduler_->after(expiry, [self, record] {
        if (!self)
            return;
        // The timer has fired, so close() must find no id to cancel.
        self->expiry_ = 0;
        record(QStringLiteral("expired"));
        self->close();
    });
}

void CallPromptController::close()
{
    if (expiry_)
        scheduler_->cancel(expiry_);
    expiry_ = 0;
    if (!shown_)
        return;
    std::unique_ptr<Shown> shown = std::move(shown_);
    // A window on its way out no longer changes the saved position.
    if (shown->window)
        disconnect(shown->window, nullptr, this, nullptr);
    // The card can still be clicked while it fades; without its actions a second click records
    // nothing.
    if (shown->actions) {
        shown->actions->onStart = nullptr;
        shown->actions->onSkip = nullptr;
    }
    if (!shown->window || !windows_.hasCompositor())
        return; // gone at once: without a compositor a fade would not show
    Shown* raw = shown.get();
    closing_.push_back(std::move(shown));
    QPointer<CallPromptController> self(this);
    // The new fade reads the opacity before it replaces a fade in that is still running, whose
    // timer goes with it. Closed 0.1 s into the 0.2 s fade in, the window goes from about 0.5 to
    // 0.
    raw->fade = std::make_unique<WindowFade>(*raw->window, *scheduler_, 0.0, fadeOut, [self, raw] {
        if (self)
            self->finishClosing(raw);
    });
}

void CallPromptController::finishClosing(Shown* shown)
{
    const auto it = std::find_if(closing_.begin(), closing_.end(), [shown](const auto& s) { return s.get() == shown; });
    if (it == closing_.end())
        return;
    // The fade calling this goes with it; it touches nothing of itself afterwards.
    closing_.erase(it);
}

void CallPromptController::savePosition()
{
    const QQuickWindow* window = panel();
    if (!window)
        return;
    const QPointF topLeft = ScreenSpace::of(windows_.screens()).toYUp(QPointF(window->position()));
    Defaults::shared().set(kTopLeftKey, PointText::format(topLeft));
}

QPointF CallPromptController::topLeft(QSizeF size) const
{
    const QList<ScreenInfo> screens = windows_.screens();
    const ScreenSpace space = ScreenSpace::of(screens);
    if (const auto text = Defaults::shared().string(kTopLeftKey)) {
        const QPointF p = PointText::parse(*text);
        for (const ScreenInfo& s : screens) {
            // Grown by one point each way because a card flush with the top edge has a y equal to
            // v.y() + v.height(), which the strict comparison would refuse. Only the card's
            // top-left corner is tested, not its whole size.
            const QRectF v = space.toYUp(QRectF(s.available)).adjusted(-1, -1, 1, 1);
            if (p.x() >= v.x() && p.x() < v.x() + v.width() && p.y() >= v.y() && p.y() < v.y() + v.height())
                return p;
        }
    }
    const auto main = std::find_if(screens.begin(), screens.end(), [](const ScreenInfo& s) { return s.primary; });
    if (main == screens.end())
        return {0, 0};
    const QRectF v = space.toYUp(QRectF(main->available));
    // In y-up coordinates the top edge is y plus height. For an available area of 1920 by 1040 at
    // (0, 0) and a card 320 wide this gives (1586, 1030): 14 points from the right edge, 10 below
    // the top.
    return {v.x() + v.width() - size.width() - 14, v.y() + v.height() - 10};
}

} // namespace lumaret

#include "CallPrompt.moc"
