#pragma once

#include "platform/Scheduler.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlListProperty>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace lumaret {

// Where a control's tip shows: beside the control (above it, else below it), never over it, so
// it neither hides what it explains nor takes the click meant for it, and always within the
// available area of the control's screen. Inside the control's window when it fits there, drawn
// over everything else and taking no pointer; otherwise in a window of its own beside the control
// on the screen, as desktop tooltips are, which the pointer passes through. A tip is made no
// larger than `room`, the larger side's space. The control is the item the tip is declared in.
//
// As desktop tips do, it comes only once the pointer, moved onto the control, has rested there a
// moment (`kRestSeconds`, on the platform clock and scheduler): while the pointer moves, or the
// control moves under it (a list or page scrolling), it waits; the wheel or a move of the control
// hides it again until the pointer moves. A control that comes under a resting pointer (a panel
// appearing, a list scrolling) shows its tip only once the pointer moves. The keyboard's focus on
// the control (shown as its ring: Tab, not a click) brings its tip after the same rest, so what a
// tip says (a cut title's whole text) reaches a keyboard user too; it waits while the control
// moves into view.
class TipAnchor : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_CLASSINFO("DefaultProperty", "data")
    Q_PROPERTY(QQmlListProperty<QObject> data READ data CONSTANT)
    Q_PROPERTY(QQuickItem* control READ control NOTIFY controlChanged)
    // The fill of the tip's own window, behind the tip.
    Q_PROPERTY(QColor windowColor READ windowColor WRITE setWindowColor NOTIFY windowColorChanged)
    // Where the tip is drawn while placed: the item to draw it in and its top-left there.
    Q_PROPERTY(QQuickItem* layer READ layer NOTIFY placed)
    Q_PROPERTY(QPointF position READ position NOTIFY placed)
    // The tip shows in a window of its own.
    Q_PROPERTY(bool apart READ apart NOTIFY placed)
    // The pointer is on the control and there is a tip to show.
    Q_PROPERTY(bool wanted READ wanted WRITE setWanted NOTIFY wantedChanged)
    // Wanted or keyed, and the pointer and the control have held still for the rest delay since.
    Q_PROPERTY(bool rested READ rested NOTIFY restedChanged)
    // The largest tip that shows beside the control on its screen, as measure() last found it.
    Q_PROPERTY(QSizeF room READ room NOTIFY roomChanged)
public:
    // Space between the control and its tip.
    static constexpr qreal kGap = 4;
    // How long the pointer rests on a control before its tip shows.
    static constexpr double kRestSeconds = 0.7;

    explicit TipAnchor(QObject* parent = nullptr);
    ~TipAnchor() override;

    QQmlListProperty<QObject> data();
    QQuickItem* control() const { return control_; }
    QColor windowColor() const { return windowColor_; }
    void setWindowColor(const QColor& color);
    QQuickItem* layer() const { return layer_; }
    QPointF position() const { return position_; }
    bool apart() const { return apart_; }
    bool wanted() const { return wanted_; }
    void setWanted(bool wanted);
    bool rested() const { return rested_; }
    QSizeF room() const { return room_; }

    // A tip of `size` beside `control` inside `area`, `kGap` away: above it, else below it,
    // centred on it and moved sideways to stay inside; none when neither fits.
    static std::optional<QRectF> beside(const QRectF& control, QSizeF size, const QRectF& area);

    // The room of a tip beside `control` inside `area`: the area's width, and the height of the
    // larger of the spaces above and below the control, less the gap.
    static QSizeF roomBeside(const QRectF& control, const QRectF& area);

    // Sets `room` for where the control is now.
    Q_INVOKABLE void measure();
    // Shows a tip of `size` beside the control: sets layer and position.
    Q_INVOKABLE void place(QSizeF size);
    // Hides the tip's own window; the tip is then nowhere.
    Q_INVOKABLE void release();
    // The tip's own window while it shows there (tests look at it).
    QQuickWindow* ownWindow() const { return own_.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controlChanged();
    void windowColorChanged();
    void placed();
    void wantedChanged();
    void restedChanged();
    void roomChanged();

private:
    // Starts the rest delay afresh, hiding the tip.
    void restAgain();
    // Hides the tip and waits for the pointer to move.
    void stop();
    // Follows the keyboard's focus in the control's window.
    void watchFocus();
    void focusMoved();
    void setKeyed(bool keyed);
    void setRested(bool rested);
    // Follows the pointer's moves and, while wanted, every frame of the control's window.
    void watch(bool on);
    void frameDrawn();
    void pointerMoved();
    QPointF controlPlace() const;
    // The control on the screen, and the available area of the screen it is on (the window
    // system's screens; none known: unbounded).
    QRectF controlOnScreen() const;
    QRectF screenArea(const QRectF& onScreen) const;

    static void appendData(QQmlListProperty<QObject>* list, QObject* object);
    static qsizetype dataCount(QQmlListProperty<QObject>* list);
    static QObject* dataAt(QQmlListProperty<QObject>* list, qsizetype index);
    static void clearData(QQmlListProperty<QObject>* list);

    QList<QObject*> data_;
    QPointer<QQuickItem> control_;
    QPointer<QQuickItem> layer_;
    QPointF position_;
    bool apart_ = false;
    QColor windowColor_;
    QSizeF room_{1e6, 1e6};
    std::unique_ptr<QQuickWindow> own_;

    bool wanted_ = false;
    // The keyboard's focus, shown, is on the control, inside it or on a control that holds it.
    bool keyed_ = false;
    bool rested_ = false;
    TimerId rest_ = 0;
    // Where the control was when the delay last started.
    QPointF restPlace_;
    QPointer<QQuickWindow> watched_;
    QMetaObject::Connection frames_;
    QMetaObject::Connection moves_;
    QMetaObject::Connection wheels_;
    QMetaObject::Connection focus_;
};

} // namespace lumaret
