/*
 * Builds the start window from QML, ties a fresh model to it and keeps that model refreshed until
 * the window goes away. Opening takes the next generation number and hands it to a coroutine loop;
 * closing moves the number on, so a loop left from an earlier window stops at its next check. The
 * title bar's close button, close(), a successful start and the destructor all end in
 * windowWillClose(), which forgets window and model before it touches either. Two static helpers
 * work out the window's position and the rows of the source picker without using any controller
 * state.
 */
#include "shell/StartSessionWindowController.h"

#include "foundation/AppSettings.h"
#include "foundation/AuthSession.h"
#include "foundation/Log.h"
#include "indicator/AccessibleWhenShown.h"
#include "foundation/LoggedTask.h"
#include "indicator/ViewEngine.h"
#include "platform/Scheduler.h"
#include "platform/ScreenSpace.h"
#include "shell/QuickStartController.h"
#include "shell/QuickStartPanel.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace lumaret {

// Two seconds on the Scheduler; the controller cuts it short when the window closes.
struct StartSessionWindowController::Wait {
    QPointer<StartSessionWindowController> owner;
    // With the controller already gone there is nobody to keep the timer, so the loop goes on at
    // once and ends at its own check.
    bool await_ready() const noexcept { return !owner; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        owner->waiting_ = handle;
        owner->waitTimer_ = Scheduler::shared().after(kRefreshSeconds, [owner = owner, handle] {
            if (owner) {
                // Both fields are emptied before the resume, because the resumed loop may reach
                // its next wait and fill them again, and because a later close must not resume
                // this handle a second time.
                owner->waitTimer_ = 0;
                owner->waiting_ = {};
            }
            handle.resume();
        });
    }
    void await_resume() const noexcept { }
};

StartSessionWindowController::StartSessionWindowController(Started started, QObject* parent)
    : QObject(parent)
    , onStarted(std::move(started))
{
}

StartSessionWindowController::~StartSessionWindowController()
{
    // Runs while the members are still whole: a waiting loop is resumed inside this call and reads
    // generation_.
    close();
    if (window_)
        delete window_.data();
    ownEngine_.reset();
}

bool StartSessionWindowController::isOpen() const
{
    return window_ && window_->isVisible();
}

void StartSessionWindowController::show(const std::optional<CustomerCall>& call)
{
    // An open window keeps its running refresh loop, so this path returns without starting a
    // second one.
    if (window_ && model_) {
        if (call)
            model_->prefill(*call);
        window_->show();
        window_->raise();
        window_->requestActivate();
        if (call)
            model_->refreshSources(AudioProcessList::sources());
        return;
    }

    auto* model = new StartSessionModel(this);
    model_ = model;
    if (call)
        model->prefill(*call);
    QPointer<StartSessionWindowController> self(this);
    model->onStarted = [self](const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked,
                              const std::optional<QString>&) {
        if (!self)
            return;
        // The model's own start is what calls this. Closing only schedules the model's deletion,
        // so the model and this callback outlive the call.
        self->close();
        if (self->onStarted)
            self->onStarted(target, source, mode, picked);
    };

    QQmlEngine& engine = ViewEngine::use(ownEngine_);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/lumaret/shell/StartSessionView.qml")));
    // Parented to the model, so the context the view's bindings use lasts as long as the model
    // does.
    auto* context = new QQmlContext(&engine, model);
    context->setContextProperty(QStringLiteral("starter"), this);
    // Creation is split in two so that model and auth are set before completeCreate() finishes the
    // bindings. A component that is not ready gives null and leads to the empty window below.
    QObject* made = !component.isReady() ? nullptr : component.beginCreate(context);
    auto* root = qobject_cast<QQuickItem*>(made);
    auto* window = new QQuickWindow;
    window_ = window;
    window->setTitle(QStringLiteral("Start coaching"));
    AccessibleWhenShown::keep(*window);
    window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (!root) {
        delete made;
        Log::write(QStringLiteral("start window: the view could not be built: ") + component.errorString());
        window->resize(kWidth, 480);
    } else {
        root->setProperty("model", QVariant::fromValue<QObject*>(model));
        root->setProperty("auth", QVariant::fromValue<QObject*>(&AuthSession::shared()));
        root->setParentItem(window->contentItem());
        // The parent item only places the view in the scene; this parent makes the window own it
        // and delete it.
        root->setParent(window);
        component.completeCreate();
        view_ = root;
        // As tall as the content, never resized by hand.
        const auto fit = [window, root] {
            // Rounded up so that no content is cut off: an implicit height of 512.3 gives 513, and
            // a height of 0 gives 1.
            const QSize size(kWidth, qMax(1, int(std::ceil(root->implicitHeight()))));
            // Loosened first: a window that grows must not be held by its old maximum.
            window->setMinimumSize(QSize(0, 0));
            window->setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1));
            window->setMinimumSize(size);
            window->setMaximumSize(size);
            window->resize(size);
            root->setSize(size);
        };
        fit();
        connect(root, &QQuickItem::implicitHeightChanged, window, fit);
    }
    connect(window, &QWindow::visibleChanged, this, [self, window](bool visible) {
        // windowWillClose() clears window_ before it hides the window, so the signal from that
        // hide fails this test and does not enter it again.
        if (!visible && self && self->window_ == window)
            self->windowWillClose();
    });

    // Placed once, at its size: a window that grows later keeps its top edge.
    WindowSystem& windows = WindowSystem::shared();
    if (windows.placesWindows())
        window->setPosition(placement(window->size(), anchor ? anchor() : std::nullopt, windows.pointer(), windows.screens()));
    window->show();
    window->raise();
    window->requestActivate();
    // The first window's loop gets 1, closing it makes the number 2, and the next window's loop
    // gets 3. The first loop therefore stops even if its server reply arrives while the second
    // window is open.
    runLogged(refreshLoop(model_, ++generation_), QStringLiteral("start window refresh"));
    if (call)
        model->refreshSources(AudioProcessList::sources());
}

void StartSessionWindowController::close()
{
    // Closing a visible window already runs windowWillClose() through visibleChanged, which leaves
    // both pointers empty for the test below.
    if (window_)
        window_->close();
    // A window that was never shown (or already hidden) closes here too.
    if (window_ || model_)
        windowWillClose();
}

void StartSessionWindowController::windowWillClose()
{
    QQuickWindow* window = window_.data();
    StartSessionModel* model = model_.data();
    window_.clear();
    model_.clear();
    view_.clear();
    ++generation_;
    if (window) {
        window->hide();
        window->deleteLater();
    }
    if (model) {
        // A start still awaiting the server goes on: the model stays until it has ended.
        if (model->busy()) {
            connect(model, &StartSessionModel::busyChanged, model, [model] {
                if (!model->busy())
                    model->deleteLater();
            });
        } else {
            model->deleteLater();
        }
    }
    // The refresh loop's wait ends now; the loop sees the window gone and stops.
    if (waitTimer_) {
        // Cancelled before the handle is taken, so the timer cannot resume it as well. If the loop
        // is awaiting the server instead, there is no timer, and it ends at its loop condition
        // after the reply.
        Scheduler::shared().cancel(waitTimer_);
        waitTimer_ = 0;
        std::coroutine_handle<> waiting = std::exchange(waiting_, {});
        if (waiting)
            waiting.resume();
    }
}

// Each pass starts only after the previous server check has ended, so the interval is two seconds
// plus the time of that check. Controller and model are held weakly, since either may be destroyed
// during an await.
QCoro::Task<> StartSessionWindowController::refreshLoop(QPointer<StartSessionModel> model, quint64 generation)
{
    QPointer<StartSessionWindowController> self(this);
    if (!model)
        co_return;
    // Awaited values are kept in named locals: the compiler mishandles temporaries that live
    // across a suspension.
    QCoro::Task<> loading = model->load();
    co_await std::move(loading);
    while (self && model && self->generation_ == generation) {
        Wait wait{self};
        co_await wait;
        // The wait also ends early on closing. The model may still exist then, as its deletion is
        // deferred, so it is the changed generation that stops the loop.
        if (!self || !model || self->generation_ != generation)
            co_return;
        model->refreshSources(AudioProcessList::sources());
        QCoro::Task<> check = model->recheckServer();
        co_await std::move(check);
    }
}

QPoint StartSessionWindowController::placement(QSize size, const std::optional<QRect>& anchor,
                                               const std::optional<QPoint>& pointer, const QList<ScreenInfo>& screens)
{
    if (anchor && !anchor->isEmpty()) {
        // Under the icon as the quick-start panel hangs there, worked out in the same y-up space.
        const ScreenSpace space = ScreenSpace::of(screens);
        const QRectF icon = space.toYUp(QRectF(*anchor));
        const QRectF area = QuickStartController::referenceArea(icon, screens);
        QPointF corner = QuickStartController::origin(QSizeF(size), icon, area);
        // In y-up space the corner is the window's bottom left, so a value below the area's y
        // means it would reach under the usable area. It then goes above the icon: with an icon at
        // y 10 and 24 high, its bottom edge lies kAnchorGap above 34.
        if (corner.y() < area.y())
            corner.setY(icon.y() + icon.height() + QuickStartController::kAnchorGap);
        return space.toQt(QRectF(corner, QSizeF(size))).topLeft().toPoint();
    }
    const ScreenInfo* screen = nullptr;
    // The first match wins in each step: the screen with the pointer, then the primary one, then
    // the first listed.
    for (const ScreenInfo& s : screens)
        if (!screen && pointer && s.geometry.contains(*pointer))
            screen = &s;
    for (const ScreenInfo& s : screens)
        if (!screen && s.primary)
            screen = &s;
    if (!screen && !screens.isEmpty())
        screen = &screens.first();
    if (!screen)
        return {0, 0};
    // Centred; a window taller or wider than the area keeps its title bar on the screen.
    const QRect area = screen->available;
    // On an area of 1920 by 1040 at (0, 40), a window of 460 by 600 opens at (730, 260). One 1200
    // high would get an offset of -80, which becomes 0, so its top stays at 40.
    return {area.x() + std::max(0, (area.width() - size.width()) / 2),
            area.y() + std::max(0, (area.height() - size.height()) / 2)};
}

QVariantList StartSessionWindowController::pickerEntries(const QVariantList& playing, const QVariantList& browsers,
                                                         const QVariantList& callApps, const QVariantList& others)
{
    QVariantList rows;
    // An empty group adds no heading. Heading rows carry an empty value, and a source passed in
    // two groups gets a row in both.
    const auto group = [&rows](const QString& title, const QVariantList& sources) {
        if (sources.isEmpty())
            return;
        rows << QVariantMap{{QStringLiteral("header"), true}, {QStringLiteral("text"), title},
                            {QStringLiteral("value"), QString()}};
        for (const QVariant& entry : sources) {
            const QVariantMap source = entry.toMap();
            const QString id = source.value(QStringLiteral("bundleID")).toString();
            // Decided by the identifier and not by the group, so a browser that is playing is also
            // labelled as web calls, for example "Firefox (web calls)".
            const QString text = AudioProcessList::isBrowser(id)
                                     ? source.value(QStringLiteral("shortName")).toString() + QStringLiteral(" (web calls)")
                                     : source.value(QStringLiteral("name")).toString();
            rows << QVariantMap{{QStringLiteral("header"), false}, {QStringLiteral("text"), text},
                                {QStringLiteral("value"), id}};
        }
    };
    group(QStringLiteral("Playing now"), playing);
    group(QStringLiteral("Google Meet and web calls"), browsers);
    group(QStringLiteral("Call apps"), callApps);
    group(QStringLiteral("Other apps"), others);
    return rows;
}

QString StartSessionWindowController::serverAddress()
{
    return AppSettings::serverBaseURL().toString(QUrl::FullyEncoded);
}

} // namespace lumaret
