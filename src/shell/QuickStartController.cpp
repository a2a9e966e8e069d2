/*
 * Opens a floating card for starting a coached call, keeps it placed on screen and passes the
 * started session on. show() and startQuietly() both begin with close() and build a new model. A
 * quiet start keeps its model in quiet_; if it ends without a session, runQuiet() opens the panel
 * for the same call. Panels and models that are let go are renamed "retired" and deleted on a
 * later turn, and the destructor deletes those still waiting. Callbacks hold QPointers, since the
 * controller or a model may be gone when they run.
 */
#include "shell/QuickStartController.h"

#include "calendar/CalendarReader.h"
#include "foundation/AuthSession.h"
#include "foundation/Log.h"
#include "indicator/AccessibleWhenShown.h"
#include "foundation/LoggedTask.h"
#include "indicator/CardShape.h"
#include "indicator/PanelDrag.h"
#include "indicator/ViewEngine.h"
#include "platform/ScreenSpace.h"
#include "shell/QuickStartPanel.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <cmath>
#include <utility>

namespace lumaret {

namespace {

// Edges of a rectangle in y-up space (QRectF's top() is the smaller y, the bottom edge there).
double minX(const QRectF& r) { return r.x(); }
double maxX(const QRectF& r) { return r.x() + r.width(); }
double minY(const QRectF& r) { return r.y(); }
double maxY(const QRectF& r) { return r.y() + r.height(); }
double midX(const QRectF& r) { return r.x() + r.width() / 2; }

// The card with its shadow around it; the panel's size follows the card's.
const QByteArray kFrame = R"(
import QtQuick
import Lumaret.Shell

Item {
    id: frame
    required property QtObject model
    required property QtObject auth
    required property bool takesKeys
    property real margin: 10

    implicitWidth: view.implicitWidth + 2 * margin
    implicitHeight: view.implicitHeight + 2 * margin + view.menuRoom

    // A soft shadow: rings of faint black under the card, a little lower than it.
    Repeater {
        model: 5
        Rectangle {
            required property int index
            x: frame.margin - index - 1
            y: frame.margin - index + 1
            width: view.width + 2 * (index + 1)
            height: view.height + 2 * (index + 1)
            radius: 12 + index + 1
            color: Qt.rgba(0, 0, 0, 0.07)
        }
    }

    QuickStartView {
        id: view
        objectName: "quickStartView"
        x: frame.margin
        y: frame.margin
        model: frame.model
        auth: frame.auth
        takesKeys: frame.takesKeys
    }
}
)";

} // namespace

QuickStartController::QuickStartController(StartSessionModel::Started started, WindowSystem& windows, OutsideClicks& clicks)
    : onStarted(std::move(started))
    , windows_(windows)
    , clicks_(clicks)
    , scheduler_(Scheduler::shared())
{
}

QuickStartController::~QuickStartController()
{
    close();
    // close() leaves a quiet start alone, so that one is let go separately.
    dropQuiet();
    // What close() left for the next turn goes now, before the engine its view lives in.
    // The windows first: their views still watch the models.
    qDeleteAll(findChildren<QuickStartPanel*>(QStringLiteral("retired"), Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<QObject*>(QStringLiteral("retired"), Qt::FindDirectChildrenOnly));
    ownEngine_.reset();
}

bool QuickStartController::isStarting() const
{
    // quiet_ is set only from startQuietly() until dropQuiet(), so its presence is enough. The
    // panel's model also exists while idle and has to be asked.
    return quiet_ || (model_ && model_->busy());
}

void QuickStartController::show(const std::optional<CustomerCall>& call, bool /*autoStart*/, bool activate, bool byPointer)
{
    close();

    model_ = new StartSessionModel(this);
    model_->refreshSources(AudioProcessList::sources());
    // The caller's call comes first; with neither that nor a meeting now, the model is shown
    // without prefilling.
    const std::optional<CustomerCall> meeting = call ? call : CalendarReader::shared().meetingNow();
    if (meeting)
        model_->prefill(*meeting);
    QPointer<QuickStartController> self(this);
    model_->onStarted = [self](const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked,
                               const std::optional<QString>& key) {
        if (!self)
            return;
        // Closed before the session is passed on, so the receiver finds no panel held. close()
        // also clears the model's onStarted, which is this very lambda; startPilotCall runs a
        // copy, which keeps the captures alive until the call returns.
        self->close();
        if (self->onStarted)
            self->onStarted(target, source, mode, picked, key);
    };

    auto* panel = new QuickStartPanel;
    panel_ = panel;
    AccessibleWhenShown::keep(*panel);
    QQmlComponent component(&ViewEngine::use(ownEngine_));
    component.setData(kFrame, QUrl(QStringLiteral("qrc:/lumaret/QuickStartPanel.qml")));
    // Creating from a component that did not load would crash.
    QObject* object = !component.isReady() ? nullptr : component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model_.data())},
         {QStringLiteral("auth"), QVariant::fromValue<QObject*>(&AuthSession::shared())},
         {QStringLiteral("takesKeys"), activate && !byPointer}});
    auto* root = qobject_cast<QQuickItem*>(object);
    // Also reached when the component yields an object that is no item; deleting a null pointer
    // does nothing. The panel still opens, at the size cardSize() gives without a view.
    if (!root) {
        delete object;
        Log::write(QStringLiteral("start panel: the view could not be built: ") + component.errorString());
    } else {
        root->setParent(panel); // goes with the window
        // The parent item puts the view into the window's scene; the QObject parent set above only
        // decides its lifetime.
        root->setParentItem(panel->contentItem());
        view_ = root->findChild<QQuickItem*>(QStringLiteral("quickStartView"));
    }
    panel->onCancel = [self] {
        // A start under way cannot be called back: the backend may have made the call already,
        // and only the session it goes on to can coach it. The panel closes once it is there.
        if (self && !(self->model_ && self->model_->busy()))
            self->close();
    };

    // The card's background drags the panel; a press that a field or button took stays theirs.
    drag_ = std::make_unique<PanelDragFilter>(*panel, true, windows_);

    // Placed before it is shown. False makes it take its computed place, as a new window has no
    // corner worth keeping.
    fit(false);

    // The content's size changes (picker, error line, button label) re-fit one turn later, so
    // the view has taken in the model's change first.
    sizeWatch_ = std::make_unique<QObject>();
    if (root) {
        const auto refit = [self] {
            if (self)
                self->fit(true);
        };
        // sizeWatch_ is the receiver of both connections, so resetting it in close() ends them and
        // drops refits that are queued but have not run.
        connect(root, &QQuickItem::implicitWidthChanged, sizeWatch_.get(), refit, Qt::QueuedConnection);
        connect(root, &QQuickItem::implicitHeightChanged, sizeWatch_.get(), refit, Qt::QueuedConnection);
    }

    windows_.makeFloating(*panel);
    windows_.keepAboveFloating(*panel);
    QPointer<QQuickItem> view = view_;
    shape_ = std::make_unique<CardShape>(
        *panel, windows_, [this] { return QRectF(QPointF(kShadow, kShadow), cardSize()); },
        [view] { return view.data(); });
    shape_->settle(windows_.hasCompositor());
    // Read before the panel is shown, as afterwards the focus window may be the panel itself.
    // Without `activate` no keyboard is taken, so there is none to give back.
    if (QWindow* front = QGuiApplication::focusWindow(); activate && front)
        before_ = front;
    panel->show();
    panel->raise();
    if (activate)
        windows_.takeKeyboard(*panel);

    QPointer<StartSessionModel> model = model_;
    sourcesTimer_ = scheduler_.every(kSourceRefresh, [model] {
        if (model)
            model->refreshSources(AudioProcessList::sources());
    });

    // The same rule as for onCancel: while a start is busy, a click elsewhere leaves the panel
    // open.
    outsideClicks_ = clicks_.watch([self] {
        if (self && self->model_ && self->model_->busy())
            return;
        Log::write(QStringLiteral("start panel: closed by a click elsewhere"));
        if (self)
            self->close();
    });

    QString line = QStringLiteral("start panel: opened");
    // Only a call that has an app but no participant is logged as noticed by its microphone;
    // having a participant, or lacking an app, makes it a calendar call.
    if (call)
        line += !call->participant.isEmpty() || !call->app ? QStringLiteral(" for a calendar call")
                                                           : QStringLiteral(" for a call noticed by its microphone");
    if (model_->isCalendarCall())
        line += QStringLiteral(" (calendar call now)");
    Log::write(line);
}

void QuickStartController::startQuietly(const CustomerCall& call, bool byPointer)
{
    close();
    auto* model = new StartSessionModel(this);
    model->refreshSources(AudioProcessList::sources());
    model->prefill(call);

    if (model->canStartQuietly()) {
        // A quiet start still under way is let go first: its onStarted is cleared, and its
        // runQuiet() later finds another model in quiet_ and ends.
        dropQuiet();
        quiet_ = model;
        QPointer<QuickStartController> self(this);
        model->onStarted = [self](const SessionTarget& target, const AudioSource& source, CoachMode mode, bool picked,
                                  const std::optional<QString>& key) {
            if (!self)
                return;
            // Clearing quiet_ is also the sign of success: runQuiet() looks at it once start()
            // returns and then opens no panel.
            self->dropQuiet();
            if (self->onStarted)
                self->onStarted(target, source, mode, picked, key);
        };
        Log::write(QStringLiteral("start: from a meeting’s page, without the panel"));
        // A QCoro task runs at once up to its first suspension, so quiet_ and onStarted have to be
        // set before this line.
        runLogged(runQuiet(QPointer<StartSessionModel>(model), call), QStringLiteral("start without the panel"));
        return;
    }

    QString reason;
    if (AuthSession::shared().state() != AuthSession::State::signedIn)
        reason = QStringLiteral("signed out");
    else if (const std::optional<AudioSource> source = model->selectedSource())
        reason = Log::outside(source->bundleID) + QStringLiteral(" isn’t a meeting app or browser");
    else
        reason = QStringLiteral("no call audio found");
    // Deleted directly, not retired: no start ever ran on this model, so no coroutine of its own
    // can still be using it. The reason above had to be read from it first.
    delete model;
    Log::write(QStringLiteral("start: the panel instead (") + reason + QStringLiteral(")"));
    show(call, false, true, byPointer);
}

QCoro::Task<> QuickStartController::runQuiet(QPointer<StartSessionModel> model, CustomerCall call)
{
    // The parameters are copies because this coroutine outlives startQuietly(), whose `call` is
    // only a reference. start() reports no result here; quiet_ still pointing at this model is
    // what tells that no session was handed over.
    QPointer<QuickStartController> self(this);
    co_await model->start();
    if (!self || !model || self->quiet_ != model)
        co_return; // handed over, or the controller went away
    // The start ended without a session: the panel opens for the same call and says why. It
    // keeps the attempt's call id, so that a retry cannot create the call twice on the backend
    // when the failed request did reach it.
    const std::optional<QString> error = model->error();
    // Taken out before dropQuiet(), which leaves the model waiting for deletion.
    const std::optional<QString> clientCallID = model->clientCallID;
    self->dropQuiet();
    self->show(call, false, true);
    // Only after show(), because that is what builds the model the id and the error go into.
    if (self->model_) {
        self->model_->clientCallID = clientCallID;
        self->model_->setError(error);
    }
}

void QuickStartController::dropQuiet()
{
    if (!quiet_)
        return;
    StartSessionModel* model = quiet_;
    quiet_ = nullptr;
    // Keeps a start that is still unwinding from handing over a session after it was let go.
    model->onStarted = nullptr;
    model->setObjectName(QStringLiteral("retired"));
    model->deleteLater(); // its start may still be unwinding
}

void QuickStartController::close()
{
    if (sourcesTimer_)
        scheduler_.cancel(sourcesTimer_);
    sourcesTimer_ = 0;
    // The helpers go before the window, since the drag filter and the shape were built on a
    // reference to it.
    sizeWatch_.reset();
    outsideClicks_.reset();
    drag_.reset();
    shape_.reset();
    // A plain pointer into the panel's content: unlike panel_ it does not clear itself when the
    // item is deleted.
    view_ = nullptr;
    if (QuickStartPanel* panel = panel_) {
        // Cleared before hide(), so that a close() coming from inside it finds no panel left to
        // handle.
        panel_ = nullptr;
        panel->onCancel = nullptr;
        // Closed while it had the keyboard: the keyboard goes back to the window that had it.
        const QWindow* focus = QGuiApplication::focusWindow();
        // Worked out before hide(), which can itself change the focus window.
        const bool keyboard = !focus || focus == panel;
        panel->hide();
        // before_ is emptied whether or not the keyboard goes back. An opening without `activate`
        // does not set it, and would otherwise keep the window of an earlier one.
        if (QWindow* before = std::exchange(before_, nullptr); keyboard && before && before->isVisible())
            windows_.handBack(*before);
        // The cast is needed because QWindow has a setParent of its own that takes a window. As a
        // child of the controller, the panel can be found by the destructor if the later deletion
        // has not happened by then.
        static_cast<QObject*>(panel)->setParent(this);
        panel->setObjectName(QStringLiteral("retired"));
        panel->deleteLater();
    }
    if (StartSessionModel* model = model_) {
        model_ = nullptr;
        model->onStarted = nullptr;
        model->setObjectName(QStringLiteral("retired"));
        model->deleteLater();
    }
}

QSizeF QuickStartController::cardSize() const
{
    if (!view_)
        return {290, 100};
    // Rounded up so that a fractional size is not cut off: a width of 289.2 becomes 290.
    return {std::ceil(view_->implicitWidth()), std::ceil(view_->implicitHeight())};
}

QRect QuickStartController::cardGeometry() const
{
    if (!panel_)
        return {};
    // The reverse of the margins fit() adds, so the two must change together.
    return panel_->geometry().adjusted(kShadow, kShadow, -kShadow, -kShadow - belowCard());
}

int QuickStartController::belowCard() const
{
    return view_ ? int(std::ceil(view_->property("menuRoom").toDouble())) : 0;
}

std::optional<QRectF> QuickStartController::anchorYUp(const QList<ScreenInfo>& screens) const
{
    if (!anchor)
        return std::nullopt;
    const std::optional<QRect> rect = anchor();
    if (!rect || rect->isEmpty())
        return std::nullopt;
    return ScreenSpace::of(screens).toYUp(QRectF(*rect));
}

QRectF QuickStartController::referenceArea(const std::optional<QRectF>& anchor, const QList<ScreenInfo>& screens)
{
    const ScreenSpace space = ScreenSpace::of(screens);
    if (anchor) {
        // Back to Qt's space, in which the screens' rectangles are given. The whole geometry is
        // searched because the anchor can lie in a bar that the available area leaves out; the
        // available area is what is returned.
        const QPointF centre = space.toQt(anchor->center());
        for (const ScreenInfo& s : screens)
            if (QRectF(s.geometry).contains(centre))
                return space.toYUp(QRectF(s.available));
    }
    for (const ScreenInfo& s : screens)
        if (s.primary)
            return space.toYUp(QRectF(s.available));
    if (!screens.isEmpty())
        return space.toYUp(QRectF(screens.first().available));
    return QRectF(0, 0, 0, 0);
}

QPointF QuickStartController::origin(QSizeF size, const std::optional<QRectF>& anchor, const QRectF& area)
{
    const double w = size.width();
    const double h = size.height();
    // The larger y is the upper edge here. A card of 290 by 100 in an area of 1920 by 1040 at 0,0
    // goes to x = 1920 - 290 - 14 = 1616 and y = 1040 - 100 - 10 = 930.
    if (!anchor)
        return {maxX(area) - w - kCornerRight, maxY(area) - h - kCornerTop};
    // Centred under the anchor, then kept off the sides. For the same card and area, an anchor
    // centred at 1892 gives 1892 - 145 = 1747, which the right-hand limit brings back to 1920 -
    // 290 - 8 = 1622.
    double x = midX(*anchor) - w / 2;
    x = std::max(x, minX(area) + kAnchorMargin);
    x = std::min(x, maxX(area) - w - kAnchorMargin); // applied last: the right-hand limit wins
    return {x, minY(*anchor) - h - kAnchorGap};
}

QPointF QuickStartController::clearOf(QPointF origin, QSizeF size, const QRectF& other, const QRectF& area)
{
    const double w = size.width();
    const double h = size.height();
    // The gap is part of the rectangle to avoid, so the places tried below already include it.
    // Edges that merely touch do not intersect, so a card moved clear once is not moved again for
    // the same window.
    const QRectF room = other.adjusted(-kAnchorGap, -kAnchorGap, kAnchorGap, kAnchorGap);
    if (!QRectF(origin, size).intersects(room))
        return origin;
    const auto fits = [&](QPointF p) {
        return p.x() >= minX(area) && p.y() >= minY(area) && p.x() + w <= maxX(area) && p.y() + h <= maxY(area);
    };
    // Tried in order of preference. A card of 290 by 100 at (1616, 930) against a window at (1600,
    // 900) of 300 by 130 has room starting at y = 894, so it goes under it at y = 794 if that is
    // still inside the area.
    for (const QPointF p : {QPointF(origin.x(), minY(room) - h), QPointF(origin.x(), maxY(room)),
                            QPointF(minX(room) - w, origin.y())})
        if (fits(p))
            return p;
    return origin;
}

std::function<std::optional<QRect>()> QuickStartController::keepClearOf;

void QuickStartController::fit(bool keepTopLeft)
{
    if (!panel_)
        return;
    const QSizeF size = cardSize();
    const QList<ScreenInfo> screens = windows_.screens();
    const std::optional<QRectF> anchored = anchorYUp(screens);
    const QRectF area = referenceArea(anchored, screens);
    // In y-up space topLeft() is the bottom-left corner. Converting the card's present top-left
    // together with its new size therefore gives an origin at which the upper edge stays put and
    // the added height goes downwards.
    const ScreenSpace space = ScreenSpace::of(screens);
    // Growing downwards, the top and left edges stay; opening, the card takes its place.
    const QPointF corner = keepTopLeft
        ? space.toYUp(QRectF(QPointF(panel_->geometry().topLeft() + QPoint(kShadow, kShadow)), size)).topLeft()
        : origin(size, anchored, area);
    // Whichever showed first, neither covers the other.
    QPointF placed = corner;
    if (keepClearOf)
        if (const std::optional<QRect> other = keepClearOf(); other && !other->isEmpty())
            placed = clearOf(corner, size, space.toYUp(QRectF(*other)), area);
    const QRectF frame = space.toQt(QRectF(placed, size));
    const QRect card(int(std::lround(frame.x())), int(std::lround(frame.y())), int(size.width()), int(size.height()));
    // A card of 290 by 100 with 40 of menu room gets a window of 310 by 160: the shadow margin on
    // each side, and the menu's room below only.
    const QRect window = card.adjusted(-kShadow, -kShadow, kShadow, kShadow + belowCard());
    if (window != panel_->geometry())
        panel_->setGeometry(window);
}

} // namespace lumaret
