#include "indicator/IndicatorPanel.h"

#include "foundation/Log.h"
#include "indicator/AccessibleWhenShown.h"
#include "indicator/PointText.h"
#include "indicator/ViewEngine.h"
#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"
#include "session/IndicatorModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include <cmath>

namespace lumaret {

namespace {

const QString kCornerKey = QStringLiteral("indicatorCorner");
const QString kLegacyTopLeftKey = QStringLiteral("indicatorTopLeft");

// Edges of a rectangle in y-up space (QRectF's top() is the smaller y, the bottom edge there).
double minX(const QRectF& r) { return r.x(); }
double maxX(const QRectF& r) { return r.x() + r.width(); }
double minY(const QRectF& r) { return r.y(); }
double maxY(const QRectF& r) { return r.y() + r.height(); }
double midX(const QRectF& r) { return r.x() + r.width() / 2; }

// Half-open, as window systems test a point against a screen.
bool holds(const QRectF& r, QPointF p)
{
    return p.x() >= minX(r) && p.x() < maxX(r) && p.y() >= minY(r) && p.y() < maxY(r);
}

} // namespace

std::optional<PanelCorner> PanelCorner::fromSaved(const QString& text)
{
    // Split once at a space, empty pieces dropped: leading spaces are skipped, and what follows
    // the first word's space is the second piece as it stands.
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char(' '))
        ++start;
    const qsizetype space = text.indexOf(QLatin1Char(' '), start);
    if (start >= text.size() || space < 0 || space + 1 >= text.size())
        return std::nullopt;
    const QString word = text.mid(start, space - start);
    if (word != QLatin1String("right") && word != QLatin1String("left"))
        return std::nullopt;
    return PanelCorner{word == QLatin1String("right"), PointText::parse(text.mid(space + 1))};
}

QString PanelCorner::saved() const
{
    return (right ? QStringLiteral("right ") : QStringLiteral("left ")) + PointText::format(point);
}

QByteArray IndicatorPanelController::defaultRoot()
{
    return QByteArrayLiteral("import Lumaret.Indicator\nIndicatorView {}\n");
}

IndicatorPanelController::IndicatorPanelController(IndicatorModel& model, WindowSystem& windows, const QByteArray& rootQml,
                                                   Build build)
    : model_(model)
    , windows_(windows)
    , corner_{true, QPointF(0, 0)}
    , rootQml_(rootQml)
    , panel_(std::make_unique<AccessibleWhenShownWindow>())
    , scheduler_(&Scheduler::shared())
{
    // Frameless, above every window, no focus; the card's rounded shape and its shadow are all
    // that shows, which takes a window with an alpha channel.
    panel_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    QSurfaceFormat format = panel_->format();
    format.setAlphaBufferSize(8);
    panel_->setFormat(format);
    panel_->setColor(Qt::transparent);
    panel_->setObjectName(QStringLiteral("indicatorPanel"));
    // The name a screen reader gives the panel's window as the call's coaching appears in it.
    panel_->setTitle(QStringLiteral("Norvane coach"));
    AccessibleWhenShown::keep(*panel_);
    const ScreenSpace space = ScreenSpace::of(windows_.screens());
    panel_->setGeometry(space.toQt(QRectF(0, 0, 120, 32)).toRect());

    panel_->installEventFilter(this);
    drag_ = std::make_unique<PanelDragFilter>(*panel_, false, windows_);
    // The card as it is drawn: it takes its new size in the frame that lays it out, and the
    // window follows on a later turn; a card taller than its screen is cut at the window's edge.
    shape_ = std::make_unique<CardShape>(
        *panel_, windows_,
        [this] {
            if (!root_)
                return QRectF();
            return QRectF(root_->position(), root_->size()) & QRectF(QPointF(0, 0), QSizeF(panel_->size()));
        },
        [this] { return root_; });
    QPointer<IndicatorPanelController> self(this);
    drag_->onDragged = [self](bool ended) {
        if (self)
            self->dragged(ended);
    };
    model_.onEditingChanged = [self](bool editing) {
        if (self)
            self->editingChanged(editing);
    };
    // Queued, so the views have taken the change in before the panel measures them.
    connect(&model_, &IndicatorModel::changed, this, &IndicatorPanelController::modelChanged, Qt::QueuedConnection);

    if (build == Build::now)
        buildView();
    restorePosition();
}

void IndicatorPanelController::buildView()
{
    if (built_)
        return;
    built_ = true;
    QQmlComponent component(&ViewEngine::use(ownEngine_));
    component.setData(rootQml_, QUrl(QStringLiteral("qrc:/lumaret/IndicatorPanel.qml")));
    QObject* object = component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model_)}});
    root_ = qobject_cast<QQuickItem*>(object);
    if (!root_) {
        delete object;
        Log::write(QStringLiteral("indicator: the panel's view could not be built: ") + component.errorString());
        return;
    }
    root_->setParentItem(panel_->contentItem());
    QQmlComponent shadow(&ViewEngine::use(ownEngine_));
    shadow.setData("import Lumaret.Indicator\nCardShadow { anchors.fill: parent; z: -1; visible: false }\n",
                   QUrl(QStringLiteral("qrc:/lumaret/IndicatorPanelShadow.qml")));
    shadow_ = qobject_cast<QQuickItem*>(shadow.create());
    if (shadow_) {
        shadow_->setParentItem(root_);
        shadow_->setParent(root_); // goes with the card
        shadow_->setVisible(room_ > 0);
    }
    root_->setPosition(QPointF(room_, room_));
    // The card's own size changes (text wrapping, rows appearing) re-fit on the next turn.
    const auto refit = [this] { QMetaObject::invokeMethod(this, &IndicatorPanelController::fitToContent, Qt::QueuedConnection); };
    connect(root_, &QQuickItem::implicitWidthChanged, this, refit);
    connect(root_, &QQuickItem::implicitHeightChanged, this, refit);
    fitToContent();
}

IndicatorPanelController::~IndicatorPanelController()
{
    cancel(hoverOut_);
    cancel(shadowTimer_);
    model_.onEditingChanged = nullptr;
    drag_.reset();
    shape_.reset();
    panel_->removeEventFilter(this);
    delete root_;
    root_ = nullptr;
    shadow_ = nullptr;
}

void IndicatorPanelController::cancel(TimerId& id)
{
    if (id)
        scheduler_->cancel(id);
    id = 0;
}

void IndicatorPanelController::show()
{
    buildView();
    settleRoom();
    fitToContent();
    windows_.makeFloating(*panel_);
    shape_->settle(room_ > 0);
    panel_->show();
    panel_->raise();
    takeInputOnCard();
}

QRect IndicatorPanelController::cardGeometry() const
{
    return panel_->geometry().adjusted(room_, room_, -room_, -room_);
}

void IndicatorPanelController::settleRoom()
{
    // Asked at every showing: a compositor may have started or ended since the last one.
    const int room = windows_.hasCompositor() ? shadowRoom : 0;
    if (room == room_)
        return;
    const QRect card = cardGeometry();
    room_ = room;
    if (root_)
        root_->setPosition(QPointF(room_, room_));
    if (shadow_)
        shadow_->setVisible(room_ > 0);
    panel_->setGeometry(card.adjusted(-room_, -room_, room_, room_));
}

void IndicatorPanelController::takeInputOnCard()
{
    // Without a margin the whole window is the card: nothing to set, or only the last setting to undo.
    if (room_ == 0 && !inputOnCard_)
        return;
    inputOnCard_ = room_ > 0;
    const QRect card(QPoint(room_, room_), cardGeometry().size());
    windows_.setInputArea(*panel_, inputOnCard_ ? card : QRect());
}

std::optional<QRectF> IndicatorPanelController::visibleFrame(QPointF point) const
{
    const QList<ScreenInfo> screens = windows_.screens();
    const ScreenSpace space = ScreenSpace::of(screens);
    for (const ScreenInfo& s : screens) {
        const QRectF visible = space.toYUp(QRectF(s.available));
        const double t = screenTolerance;
        if (holds(visible.adjusted(-t, -t, t, t), point))
            return visible;
    }
    return std::nullopt;
}

QRectF IndicatorPanelController::frameYUp() const
{
    return ScreenSpace::of(windows_.screens()).toYUp(QRectF(cardGeometry()));
}

std::optional<QRectF> IndicatorPanelController::panelScreenFrame() const
{
    const QList<ScreenInfo> screens = windows_.screens();
    const ScreenSpace space = ScreenSpace::of(screens);
    const QRect frame = cardGeometry();
    std::optional<QRectF> best;
    qint64 bestArea = 0;
    for (const ScreenInfo& s : screens) {
        const QRect shared = s.geometry.intersected(frame);
        const qint64 area = qint64(shared.width()) * shared.height();
        if (area > bestArea) {
            bestArea = area;
            best = space.toYUp(QRectF(s.available));
        }
    }
    return best;
}

std::optional<QRect> IndicatorPanelController::screenArea() const
{
    // The corner says where the panel is, drawn yet or not.
    const std::optional<QRectF> visible = visibleFrame(corner_.point);
    if (!visible)
        return std::nullopt;
    return ScreenSpace::of(windows_.screens()).toQt(*visible).toRect();
}

QPointF IndicatorPanelController::home(const QRectF& visible, bool right) const
{
    return {right ? maxX(visible) - margin : minX(visible) + margin, maxY(visible) - margin};
}

void IndicatorPanelController::fitToContent()
{
    if (!root_)
        return;
    double w = root_->implicitWidth();
    double h = root_->implicitHeight();
    if (!(w > 0) || !(h > 0)) {
        w = root_->width();
        h = root_->height();
    }
    if (!(w > 0) || !(h > 0))
        return;
    // Windows are whole points; round the card up so nothing of it is cut.
    w = std::ceil(w);
    h = std::ceil(h);
    const std::optional<QRectF> visible = visibleFrame(corner_.point);
    if (!visible)
        return;
    double x = corner_.right ? corner_.point.x() - w : corner_.point.x();
    if (x <= minX(*visible) + margin)
        x = minX(*visible) + margin;
    // Applied last, so it wins when the card is wider than the space between the margins.
    if (maxX(*visible) - margin - w < x)
        x = maxX(*visible) - margin - w;
    // It grows downwards from its top edge, but never past its screen: it is never taller than
    // the visible frame less the margins, and where it would reach below the bottom margin it
    // moves up (the corner stays where the user put it).
    h = std::min(h, std::max(1.0, std::floor(visible->height() - 2 * margin)));
    double top = std::min(maxY(*visible) - margin, corner_.point.y());
    if (top - h < minY(*visible) + margin)
        top = minY(*visible) + margin + h;
    const QRectF frame = ScreenSpace::of(windows_.screens()).toQt(QRectF(x, top - h, w, h));
    const QRect card(int(std::lround(frame.x())), int(std::lround(frame.y())), int(w), int(h));
    const QRect target = card.adjusted(-room_, -room_, room_, room_);
    if (target == panel_->geometry())
        return;
    const bool resized = target.size() != panel_->geometry().size();
    panel_->setGeometry(target);
    if (resized)
        takeInputOnCard();
    settleShadow();
}

void IndicatorPanelController::restorePosition()
{
    Defaults& defaults = Defaults::shared();
    if (const auto text = defaults.string(kCornerKey)) {
        if (const auto saved = PanelCorner::fromSaved(*text)) {
            if (const auto visible = visibleFrame(saved->point)) {
                const QPointF h = home(*visible, saved->right);
                const bool near = std::abs(saved->point.x() - h.x()) <= snapDistance
                    && std::abs(saved->point.y() - h.y()) <= snapDistance;
                corner_ = PanelCorner{saved->right, near ? h : saved->point};
                fitToContent();
                return;
            }
        }
    }
    if (const auto text = defaults.string(kLegacyTopLeftKey)) {
        const QPointF p = PointText::parse(*text);
        if (const auto visible = visibleFrame(p)) {
            const bool oldDefault = std::abs(p.x() - (maxX(*visible) - legacyOffset)) <= legacyMatch
                && std::abs(p.y() - (maxY(*visible) - margin)) <= legacyMatch;
            if (!oldDefault) {
                // The old setting kept the card's top-left: the card's size places the corner.
                buildView();
                const QSizeF size = cardGeometry().size();
                const QRectF r(p.x(), p.y() - size.height(), size.width(), size.height());
                const bool right = midX(r) > midX(*visible);
                corner_ = PanelCorner{right, QPointF(right ? maxX(r) : minX(r), maxY(r))};
                save();
                fitToContent();
                return;
            }
        }
    }
    const QList<ScreenInfo> screens = windows_.screens();
    if (screens.isEmpty()) {
        fitToContent();
        return;
    }
    ScreenInfo main = screens.first();
    for (const ScreenInfo& s : screens)
        if (s.primary) {
            main = s;
            break;
        }
    const QRectF visible = ScreenSpace::of(screens).toYUp(QRectF(main.available));
    corner_ = PanelCorner{true, home(visible, true)};
    fitToContent();
}

void IndicatorPanelController::save()
{
    Defaults::shared().set(kCornerKey, corner_.saved());
}

void IndicatorPanelController::dragged(bool ended)
{
    const QRectF frame = frameYUp();
    std::optional<QRectF> visible = panelScreenFrame();
    if (!visible)
        visible = visibleFrame(frame.topLeft()); // the frame's origin: its bottom-left corner
    if (!visible)
        return;
    // A centre exactly on the screen's centre counts as left.
    const bool right = midX(frame) > midX(*visible);
    corner_ = PanelCorner{right, QPointF(right ? maxX(frame) : minX(frame), maxY(frame))};
    if (!ended)
        return;
    const QPointF h = home(*visible, right);
    if (std::abs(corner_.point.x() - h.x()) <= snapDistance && std::abs(corner_.point.y() - h.y()) <= snapDistance)
        corner_.point = h;
    save();
    fitToContent();
}

void IndicatorPanelController::hoverChanged(bool hovering)
{
    cancel(hoverOut_);
    if (hovering) {
        model_.setIsHovering(true);
        return;
    }
    // Coming back within the delay cancels this, so a brief exit never flickers the details.
    QPointer<IndicatorPanelController> self(this);
    hoverOut_ = scheduler_->after(settleDelay, [self] {
        if (!self)
            return;
        self->hoverOut_ = 0;
        self->model_.setIsHovering(false);
    });
}

void IndicatorPanelController::modelChanged()
{
    fitToContent();
    // Once more when the views' own animations and layout have settled; every change gets its own.
    QPointer<IndicatorPanelController> self(this);
    scheduler_->after(settleDelay, [self] {
        if (self)
            self->fitToContent();
    });
}

void IndicatorPanelController::settleShadow()
{
    cancel(shadowTimer_);
    QPointer<IndicatorPanelController> self(this);
    shadowTimer_ = scheduler_->after(settleDelay, [self] {
        if (!self)
            return;
        self->shadowTimer_ = 0;
        self->panel_->update();
        emit self->shadowSettled();
    });
}

void IndicatorPanelController::editingChanged(bool editing)
{
    if (editing) {
        appBeforeTyping_ = windows_.frontWindow();
        if (!panel_->isVisible())
            show();
        windows_.takeKeyboard(*panel_);
        return;
    }
    windows_.returnKeyboard(*panel_);
    if (appBeforeTyping_ && !windows_.isOwnWindow(*appBeforeTyping_))
        windows_.activate(*appBeforeTyping_);
    appBeforeTyping_.reset();
}

bool IndicatorPanelController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panel_.get()) {
        if (event->type() == QEvent::Enter)
            hoverChanged(true);
        else if (event->type() == QEvent::Leave)
            hoverChanged(false);
    }
    return false;
}

} // namespace lumaret
