/*
 * Builds the main window on first show, places it on a connected screen and keeps its size in step
 * with the model's page and tour. Page and tour signals are answered one scheduler turn later, by
 * fit() and by makeRoom() or giveBackTourRoom(), which return early while there is no window.
 * Geometry is saved in Qt coordinates, but room is worked out on y-up rectangles, so
 * visibleFrame(), frameUp() and setFrameUp() convert between the two. The history timer starts
 * when the window becomes active and stops when it is hidden.
 */
#include "mainwindow/MainWindowController.h"

#include "indicator/ViewEngine.h"
#include "mainwindow/WindowRoom.h"
#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowSystem.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace lumaret {

namespace {

// Clear colour of the view, seen wherever the QML scene has painted nothing yet.
const QColor kBackground(29, 31, 36);

// The screen a rectangle (Qt space) mostly belongs to: the one holding its centre, else the
// primary, else the first.
std::optional<ScreenInfo> screenOf(const QList<ScreenInfo>& screens, const QRect& rect)
{
    // A null rectangle has its centre at (0, 0), so a caller without a frame gets the screen
    // covering the origin, if there is one, before the primary is considered.
    for (const ScreenInfo& s : screens)
        if (s.geometry.contains(rect.center()))
            return s;
    for (const ScreenInfo& s : screens)
        if (s.primary)
            return s;
    if (!screens.isEmpty())
        return screens.first();
    return std::nullopt;
}

} // namespace

MainWindowController::MainWindowController(MainWindowServices services, AuthSession* auth, QObject* parent)
    : QObject(parent)
    , model_(std::make_unique<MainWindowModel>(std::move(services)))
    , auth_(auth)
{
    // Sizing follows the published change on the next turn, after it has been stored.
    QPointer<MainWindowController> self(this);
    connect(model_.get(), &MainWindowModel::tourChanged, this, [self] {
        if (!self)
            return;
        const bool tour = self->model_->tour() != nullptr;
        // The controller may be destroyed before this turn runs, so `self` is tested again inside.
        // The flag is the tour state at the time of the signal; giveBackTourRoom() looks at the
        // model once more in case a new tour has begun meanwhile.
        Scheduler::shared().after(0, [self, tour] {
            if (self && tour)
                self->makeRoom(WindowRoom::kTourRoom.width(), WindowRoom::kTourRoom.height());
            else if (self)
                self->giveBackTourRoom();
        });
    });
    connect(model_.get(), &MainWindowModel::pageChanged, this, [self] {
        if (!self)
            return;
        const MainWindowPage page = self->model_->page();
        // The page is copied into the callback, so it doesn't depend on a reference into the model
        // staying unchanged until the next turn.
        Scheduler::shared().after(0, [self, page] {
            if (self)
                self->fit(page);
        });
    });
    connect(&days_, &DayWatcher::dayChanged, this, [this] {
        if (view_)
            view_->dayChanged();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                return;
            days_.check();
            if (view_)
                view_->applicationBecameActive();
        });
        // Any of our windows becoming key: the focus window is always one of ours.
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
            // Qt reports a null focus window when the focus leaves the program, and that must not
            // count as becoming key.
            if (focused && view_)
                view_->windowBecameKey();
        });
    }
}

MainWindowController::~MainWindowController()
{
    Scheduler::shared().cancel(recentTimer_);
    // The window goes before the view state because its scene was given view_ as "viewState"; in
    // the other order, bindings could reach a destroyed object. Both go while the remaining
    // members still exist for any handler that runs during the teardown.
    window_.reset();
    view_.reset();
}

bool MainWindowController::isOpen() const
{
    // A minimised QWindow still counts as visible, so this is true for it as well; isMinimized()
    // tells the two apart.
    return window_ && window_->isVisible();
}

bool MainWindowController::isMinimized() const
{
    return window_ && (window_->windowStates() & Qt::WindowMinimized);
}

void MainWindowController::show(const std::optional<MainWindowPage>& page, bool activating)
{
    // Read before anything below shows the window, since both the page report and pageOpened()
    // depend on the state before this call.
    const bool wasVisible = isOpen();
    // A different page is reported by setPage() itself. Reopening a hidden window on the same page
    // reports it here, while a repeated call on a visible window with the same page reports
    // nothing.
    const bool another = page && !(*page == model_->page());
    if (another)
        model_->setPage(*page);
    else if (!wasVisible)
        model_->reportPage();
    if (another && wasVisible && view_)
        emit view_->pageOpened();
    if (!window_)
        makeWindow();
    if (activating) {
        // show() leaves a minimised window minimised.
        window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
        window_->show();
        window_->raise();
        window_->requestActivate();
        WindowSystem::shared().activate(window_->winId());
    } else {
        // Behind the front program, without taking the keyboard.
        setRefusesFocus(*window_, true);
        window_->show();
        window_->lower();
        // Lifted once the window is shown and lowered, so that the user can still give it the
        // keyboard later.
        setRefusesFocus(*window_, false);
    }
    refreshHistory();
}

void MainWindowController::makeWindow()
{
    // The view state must exist before the window's QML loads, because it is handed over as an
    // initial property of the root object.
    view_ = std::make_unique<MainViewState>(*model_, auth_.data(), true);
    window_ = ViewEngine::view();
    window_->setTitle(QStringLiteral("Veltrana Norvane"));
    window_->setColor(kBackground);
    window_->setResizeMode(QQuickView::SizeRootObjectToView);
    window_->resize(int(WindowRoom::kInitialSize.width()), int(WindowRoom::kInitialSize.height()));
    window_->setMinimumSize(WindowRoom::kMinimumSize.toSize());
    // Initial properties take effect when the root object is created, so they have to be set
    // before setSource().
    window_->setInitialProperties({{"viewState", QVariant::fromValue(view_.get())}});
    window_->setSource(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Lumaret/MainWindow/MainView.qml")));
    // A load error is logged and nothing more: the window is kept and the set-up below still runs.
    if (window_->status() == QQuickView::Error) {
        for (const auto& error : window_->errors())
            qWarning("main window: %s", qPrintable(error.toString()));
    }

    // Placed before the geometry signals are connected, so neither the default size set above nor
    // the restored frame is written back as if the user had chosen it.
    restoreFrame();
    window_->installEventFilter(this);
    connect(window_.get(), &QWindow::xChanged, this, &MainWindowController::saveFrame);
    connect(window_.get(), &QWindow::yChanged, this, &MainWindowController::saveFrame);
    connect(window_.get(), &QWindow::widthChanged, this, &MainWindowController::saveFrame);
    connect(window_.get(), &QWindow::heightChanged, this, &MainWindowController::saveFrame);
    connect(window_.get(), &QWindow::activeChanged, this, [this] {
        if (window_->isActive())
            watchRecent();
    });
    // Closing only hides the window; its timer goes with it.
    connect(window_.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) {
            stopWatchingRecent();
            // The window manager frames it anew when it opens again.
            onScreen_ = false;
        }
    });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &MainWindowController::saveFrame);
    days_.start();
    view_->viewShown();
    // Applies the limits of the page already in the model; the pageChanged handler covers later
    // changes.
    fit(model_->page());
}

void MainWindowController::restoreFrame()
{
    const QList<ScreenInfo> screens = WindowSystem::shared().screens();
    restoring_ = true;
    const QVariantMap saved = Defaults::shared().map(kFrameKey).value_or(QVariantMap());
    const QRect frame(saved.value("x").toInt(), saved.value("y").toInt(), saved.value("width").toInt(),
                      saved.value("height").toInt());
    std::optional<QRect> placed;
    std::optional<QRect> area;
    // A missing entry reads as zeros, and zero width or height is taken as no saved frame.
    if (frame.width() > 0 && frame.height() > 0) {
        // Only onto a screen that is there now.
        for (const ScreenInfo& s : screens) {
            if (s.available.contains(frame.center())) {
                placed = frame;
                area = s.available;
                break;
            }
        }
    }
    if (!placed) {
        // Reached without a usable saved frame, or when its centre lies on no present screen, for
        // example after a monitor was unplugged. `area` is set together with `placed`, so it can
        // be dereferenced below.
        if (const auto screen = screenOf(screens, QRect())) {
            QRect centred(QPoint(), WindowRoom::kInitialSize.toSize());
            centred.moveCenter(screen->available.center());
            placed = centred;
            area = screen->available;
        }
    }
    if (placed) {
        // Within the screen's visible frame, whatever was saved and whatever the scale: a frame
        // saved on a larger screen, or the first one at a scale that leaves fewer points.
        window_->setMinimumSize(WindowRoom::kMinimumSize.toSize().boundedTo(area->size()));
        window_->setGeometry(boundedBy(*placed, *area));
    }
    restoring_ = false;
}

void MainWindowController::keepFrameOnScreen()
{
    // A window manager's title bar and borders lie outside the window's own frame and are known
    // only once it has framed the window: then the whole of it is brought within the screen.
    const QList<ScreenInfo> screens = WindowSystem::shared().screens();
    const auto screen = screenOf(screens, window_->geometry());
    if (!screen)
        return;
    // The margins are taken off the screen rather than added to the window. With 1920x1040
    // available from y = 0 and a 30 pixel title bar, the window's own frame may use 1920x1010
    // starting at y = 30.
    const QRect inner = screen->available.marginsRemoved(window_->frameMargins());
    window_->setMinimumSize(WindowRoom::minimumFor(model_->page(), ScreenSpace::of(screens).toYUp(QRectF(inner))).toSize());
    const QRect bounded = boundedBy(window_->geometry(), inner);
    // Skipped when nothing changes, so a window that already fits isn't moved or saved again.
    if (bounded != window_->geometry())
        window_->setGeometry(bounded);
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (window_ && watched == window_.get() && event->type() == QEvent::Expose && window_->isExposed() && !onScreen_) {
        // Set before the geometry changes, so an expose event caused by the move doesn't start the
        // correction again. Hiding the window clears it.
        onScreen_ = true;
        keepFrameOnScreen();
    }
    // The event is only observed; the window still has to receive it in order to draw.
    return QObject::eventFilter(watched, event);
}

void MainWindowController::saveFrame()
{
    if (!window_ || restoring_)
        return;
    const QRect g = window_->geometry();
    // These are Qt coordinates, and the four keys must match those read in restoreFrame().
    Defaults::shared().set(kFrameKey, QVariantMap{{"x", g.x()}, {"y", g.y()}, {"width", g.width()}, {"height", g.height()}});
}

std::optional<QRectF> MainWindowController::visibleFrame() const
{
    const QList<ScreenInfo> screens = WindowSystem::shared().screens();
    const auto screen = screenOf(screens, window_ ? window_->geometry() : QRect());
    if (!screen)
        return std::nullopt;
    // Less the window manager's title bar and borders, once it has framed the window: they
    // must stay on the screen too.
    const QRect inner = window_ ? screen->available.marginsRemoved(window_->frameMargins()) : screen->available;
    return ScreenSpace::of(screens).toYUp(QRectF(inner));
}

// Needs an existing window, as does setFrameUp(); the callers check window_ first.
QRectF MainWindowController::frameUp() const
{
    return ScreenSpace::of(WindowSystem::shared().screens()).toYUp(QRectF(window_->geometry()));
}

void MainWindowController::setFrameUp(const QRectF& frame)
{
    window_->setGeometry(ScreenSpace::of(WindowSystem::shared().screens()).toQt(frame).toRect());
}

void MainWindowController::makeRoom(double width, double height)
{
    if (!window_)
        return;
    const auto visible = visibleFrame();
    if (!visible)
        return;
    const auto grown = WindowRoom::grown(frameUp(), *visible, QSizeF(width, height));
    if (!grown)
        return;
    // Room made while a tour plays is the tour's: the size before it comes back after it.
    if (model_->tour()) {
        // Recorded on the first growth of a tour only. If a window of 900x600 grows to 1000x700
        // and then to 1100x700, 900x600 stays the size to return to, while tourSize_ follows to
        // 1100x700.
        if (!beforeTour_)
            beforeTour_ = window_->size();
        tourSize_ = grown->size().toSize();
    }
    setFrameUp(*grown);
}

void MainWindowController::giveBackTourRoom()
{
    // Taken out before the checks, so a remembered size is used at most once and the next tour
    // records its own.
    const std::optional<QSize> before = std::exchange(beforeTour_, std::nullopt);
    if (!before || !window_ || model_->tour())
        return;
    // A window the user has resized since keeps the user's size.
    if (window_->size() != tourSize_)
        return;
    const auto visible = visibleFrame();
    if (!visible)
        return;
    const QSizeF minimum = WindowRoom::minimumFor(model_->page(), *visible);
    window_->setMinimumSize(minimum.toSize());
    // The top-left corner stays where it is.
    const QRectF frame = frameUp();
    // The old size may be too small for the page now shown: 900x600 with a page minimum of
    // 1000x560 gives 1000x600.
    const QSizeF size(std::max(double(before->width()), minimum.width()), std::max(double(before->height()), minimum.height()));
    // In y-up space y is the bottom edge, so it has to rise as the height shrinks. With y = 100
    // and height 800 the top is at 900; a new height of 600 gives y = 300 and the same top.
    setFrameUp(QRectF(frame.x(), frame.y() + frame.height() - size.height(), size.width(), size.height()));
}

void MainWindowController::fit(const MainWindowPage& page)
{
    if (!window_)
        return;
    const auto visible = visibleFrame();
    if (!visible)
        return;
    const QSizeF minimum = WindowRoom::minimumFor(page, *visible);
    // The limit is replaced on every page change, so a page with a smaller minimum lets the user
    // shrink the window again.
    window_->setMinimumSize(minimum.toSize());
    makeRoom(minimum.width(), minimum.height());
}

void MainWindowController::watchRecent()
{
    // The window can become active many times while it is open; this keeps a single timer running.
    if (recentTimer_)
        return;
    QPointer<MainWindowController> self(this);
    recentTimer_ = Scheduler::shared().every(kRecentInterval, [self] {
        // Minimising doesn't stop the timer: its ticks are skipped, and refreshing resumes once
        // the window is restored.
        if (!self || !self->window_ || !self->window_->isVisible()
            || self->window_->visibility() == QWindow::Minimized)
            return;
        self->refreshHistory();
    });
}

void MainWindowController::stopWatchingRecent()
{
    Scheduler::shared().cancel(recentTimer_);
    // Zero means no timer, which watchingRecent() reports and watchRecent() needs before it can
    // start another.
    recentTimer_ = 0;
}

void MainWindowController::refreshHistory()
{
    if (view_)
        view_->refreshHistory();
}

} // namespace lumaret
