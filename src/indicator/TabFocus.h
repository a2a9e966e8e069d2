#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumaret {

// Tab and Shift+Tab through a scrolled list as through a desktop scroll area: the rows a list has
// built are reached in reading order (it builds them in the order they come into view, which Qt's
// focus chain would follow), and the item the keys focus is brought into view. Focus that comes
// by a click or from the page's own code moves nothing: what was clicked is where the user is.
// When the control with the focus goes (a refresh drops its row, a toggle or a sign-out rebuilds
// or hides it, the page is replaced), the focus goes to the named control that takes its place: a
// row's next row, else the one before, else the list's heading (the page's `heading`); a control
// built anew under the same name; the control now where it stood in the Tab order; on a new page
// its first stop; on a page of steps left with no stop (the tour between its tips), the control
// the next step brings. A window opening starts at its first stop. While the stop the focus is
// owed is still to come (a page being built, a step before its control shows), a named control
// (`holder`) holds it rather than nothing, and hands it on as the stop comes. It shows its ring
// when the keys had put the lost one there, a screen reader is told of it, and it is brought into
// view as the page stands once laid out. When the focus only fell to the window (a menu or an
// alert closed), it goes back to the control that had it before, as it was shown. A text field in
// the list keeps its caret in view while it holds the focus, as the caret moves and once a field
// the keys reached has taken its new size.
class TabFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The Flickable (a ListView) whose content is walked and moved, or a Loader of a flow's steps
    // (nothing to move). Either has `pageItem`, the page or step shown.
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)
    // Room kept between a focused item and the list's edges.
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
    // The named control that holds the focus while the page has no stop for it yet: the page's
    // own item in the window's navigation. None: the list holds it, unheard.
    Q_PROPERTY(QQuickItem* holder READ holder WRITE setHolder NOTIFY holderChanged)
public:
    explicit TabFocus(QObject* parent = nullptr);

    QQuickItem* list() const { return list_; }
    void setList(QQuickItem* list);
    qreal margin() const { return margin_; }
    void setMargin(qreal margin);
    QQuickItem* holder() const { return holder_; }
    void setHolder(QQuickItem* holder);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The page's first stop takes the focus, now or as soon as the page being built has one, and
    // is brought into view: for a page the program opened while the focus was outside it.
    Q_INVOKABLE void focusFirstStop();

    // `to`, a window the program opened from `from` (an alert), takes the keyboard: until it is
    // active, or gone without, `from` hands no focus on, which it would lose again at once, so
    // that only the control `to` opens on is heard. `from` makes up for it once it is active again.
    static void keysGoTo(QWindow& from, QWindow& to);

signals:
    void listChanged();
    void marginChanged();
    void holderChanged();

private:
    void watch(QQuickWindow* window);
    void order();
    // `item` holds the focus as the keys put it there: with its ring.
    static void showKeyed(QQuickItem* item);
    void focused();
    void regain();
    QWindow* keysGoing();
    // `show`: brought into view too (not when the control it stands for lay out of view).
    void hand(QQuickItem* item, Qt::FocusReason reason, bool show = true);
    bool placeInView() const;
    bool fallen(QQuickItem* item) const;
    // The focus still waits for a control: fallen, or on the holder meanwhile.
    bool waiting(QQuickItem* item) const;
    void note(QQuickItem* item);
    QQuickItem* successor() const;
    QQuickItem* firstStop() const;
    QQuickItem* newStop() const;
    QQuickItem* pageItem() const;
    bool usable(const QQuickItem* item) const;
    bool onPage(const QQuickItem* item) const;
    void bring(QQuickItem* item, const QRectF& rect, qreal margin);
    void followCaret(QQuickItem* item, bool keyed);
    Q_SLOT void caretMoved();
    void showCaret(qreal margin);
    QQuickItem* content() const;
    static bool inPopup(const QQuickItem* item);

    QPointer<QQuickItem> list_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowFocus_;
    QMetaObject::Connection windowActive_;
    // Waits for the window the keyboard goes to (keysGoTo) to take it, or to go.
    QMetaObject::Connection keysTaken_;
    QMetaObject::Connection keysGone_;
    // Waits for a new page's first stop while the focus is owed to it.
    QMetaObject::Connection owed_;
    // Brings the control the focus was handed to into view once the window is laid out.
    QMetaObject::Connection handedLaidOut_;
    // The last control of the window's own that held the focus (never one in a popup), and
    // whether the keyboard put it there.
    QPointer<QQuickItem> last_;
    bool lastKeyed_ = false;
    QMetaObject::Connection lastHidden_;
    QPointer<QQuickItem> holder_;
    // The holder while it holds the focus for a stop still to come: the place and the keys of the
    // control that went stand meanwhile.
    QPointer<QQuickItem> holding_;
    // Where that control stood, to find what takes its place once it goes: the page it was on,
    // its row of the list (-1: none) and where that lay in the list's content, its name, and the
    // Tab stops on either side of it.
    struct Place {
        bool noted = false;
        // Gone with its page when another replaced it.
        QPointer<QQuickItem> page;
        int row = -1;
        qreal rowTop = 0;
        qreal rowBottom = 0;
        // Where the control itself lay in the list's content, when it is in there.
        bool inContent = false;
        QRectF rect;
        QString objectName;
        QString name;
        QPointer<QQuickItem> before;
        QPointer<QQuickItem> after;
        // The window's other Tab stops at the time.
        QList<QPointer<QQuickItem>> shown;
    };
    Place place_;
    qreal margin_ = 8;
    // The text field whose caret is kept in view, and its connections.
    QPointer<QQuickItem> caretOf_;
    QMetaObject::Connection caretMoved_;
    QMetaObject::Connection laidOut_;
    bool tabbing_ = false;
};

} // namespace lumaret
