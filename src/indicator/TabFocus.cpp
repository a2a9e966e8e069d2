#include "indicator/TabFocus.h"

#include <QAccessible>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace lumaret {

namespace {

// The window each window's keyboard is going to, while it goes.
QHash<const QWindow*, QPointer<QWindow>>& keysGoingTo()
{
    static QHash<const QWindow*, QPointer<QWindow>> going;
    return going;
}

} // namespace

void TabFocus::keysGoTo(QWindow& from, QWindow& to)
{
    if (&from == &to)
        return;
    if (!keysGoingTo().contains(&from))
        QObject::connect(&from, &QObject::destroyed, [from = &from] { keysGoingTo().remove(from); });
    keysGoingTo().insert(&from, QPointer<QWindow>(&to));
    // Once `to` has the keyboard, or went without it, the keyboard is no longer on its way.
    const auto arrived = [from = &from, to = QPointer<QWindow>(&to)] {
        auto found = keysGoingTo().find(from);
        if (found != keysGoingTo().end() && (!to || *found == to) && (!to || to->isActive() || !to->isVisible()))
            keysGoingTo().erase(found);
    };
    QObject::connect(&to, &QWindow::activeChanged, &from, arrived);
    QObject::connect(&to, &QWindow::visibleChanged, &from, arrived);
}

// The window this one's keyboard is going to, while it has not taken it yet; none once it has,
// or went without.
QWindow* TabFocus::keysGoing()
{
    auto found = keysGoingTo().find(window_.data());
    if (found == keysGoingTo().end())
        return nullptr;
    QWindow* to = found->data();
    if (to && to->isVisible() && !to->isActive())
        return to;
    keysGoingTo().erase(found);
    return nullptr;
}

TabFocus::TabFocus(QObject* parent)
    : QObject(parent)
{
}

void TabFocus::setList(QQuickItem* list)
{
    if (list_ == list)
        return;
    if (list_)
        disconnect(list_, nullptr, this, nullptr);
    list_ = list;
    if (list_)
        connect(list_, &QQuickItem::windowChanged, this, &TabFocus::watch);
    watch(list_ ? list_->window() : nullptr);
    emit listChanged();
}

void TabFocus::setMargin(qreal margin)
{
    if (margin_ == margin)
        return;
    margin_ = margin;
    emit marginChanged();
}

void TabFocus::setHolder(QQuickItem* holder)
{
    if (holder_ == holder)
        return;
    holder_ = holder;
    emit holderChanged();
}

void TabFocus::watch(QQuickWindow* window)
{
    if (window_ == window)
        return;
    if (window_) {
        window_->removeEventFilter(this);
        disconnect(windowFocus_);
        disconnect(windowActive_);
        disconnect(owed_);
        disconnect(handedLaidOut_);
        disconnect(keysTaken_);
        disconnect(keysGone_);
    }
    window_ = window;
    if (window_) {
        window_->installEventFilter(this);
        windowFocus_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, &TabFocus::focused);
        // A control that went while the window was not active (it was being brought to the
        // front) is made up for once it is.
        windowActive_ = connect(window_, &QWindow::activeChanged, this, [this] {
            if (window_ && window_->isActive())
                QMetaObject::invokeMethod(this, &TabFocus::regain, Qt::QueuedConnection);
        });
    }
    followCaret(nullptr, false);
}

QQuickItem* TabFocus::content() const
{
    return list_ ? list_->property("contentItem").value<QQuickItem*>() : nullptr;
}

bool TabFocus::eventFilter(QObject* watched, QEvent* event)
{
    // The window hands a key to the focused item, which moves the focus on a Tab it does not use
    // itself, at once; any other event ends that.
    tabbing_ = false;
    // A click on the page away from the control the program, not the keys, put the focus on (the
    // window's first stop as it opened, a step's) gives the page its keys again, Space above all.
    // A text field keeps it: its edit goes on while the page is moved.
    if (watched == window_ && event->type() == QEvent::MouseButtonRelease && list_ && !lastKeyed_) {
        QQuickItem* item = window_->activeFocusItem();
        const QPointF at = static_cast<QMouseEvent*>(event)->scenePosition();
        if (item && item == last_ && onPage(item) && item->metaObject()->indexOfProperty("cursorPosition") < 0
            && list_->contains(list_->mapFromScene(at)) && !item->contains(item->mapFromScene(at))) {
            // Off the control itself first: the list would hand the focus back down to it.
            item->setFocus(false);
            list_->forceActiveFocus(Qt::MouseFocusReason);
        }
    }
    if (watched == window_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            order();
            tabbing_ = true;
            // The window's only stop: Tab leaves the focus where it is, and shows it there.
            QQuickItem* item = window_->activeFocusItem();
            if (item && item != window_->contentItem() && !inPopup(item)
                && item->nextItemInFocusChain(key->key() == Qt::Key_Tab) == item)
                showKeyed(item);
        }
    }
    return false;
}

void TabFocus::showKeyed(QQuickItem* item)
{
    // An item's own "focusReason" (not a control's) tells only of a change: one that still says
    // Tab from before says so again.
    if (item->metaObject()->indexOfProperty("focusReason") < 0)
        item->setProperty("focusReason", QVariant());
    item->setProperty("focusReason", QVariant::fromValue(Qt::TabFocusReason));
}

// Qt's focus chain follows the order of an item's children; a list adds the rows it builds as it
// builds them, those coming into view above last. They are put back top to bottom.
void TabFocus::order()
{
    QQuickItem* parent = content();
    if (!parent)
        return;
    QList<QQuickItem*> rows = parent->childItems();
    const auto place = [](const QQuickItem* a, const QQuickItem* b) {
        return a->y() < b->y() || (a->y() == b->y() && a->x() < b->x());
    };
    if (std::is_sorted(rows.begin(), rows.end(), place))
        return;
    std::stable_sort(rows.begin(), rows.end(), place);
    for (qsizetype i = 1; i < rows.size(); ++i)
        rows[i]->stackAfter(rows[i - 1]);
}

void TabFocus::focused()
{
    if (!window_ || !list_)
        return;
    QQuickItem* item = window_->activeFocusItem();
    if (fallen(item)) {
        // Taken once the item's going is done.
        QMetaObject::invokeMethod(this, &TabFocus::regain, Qt::QueuedConnection);
        if (item == window_->contentItem())
            return;
    } else if (item == holding_) {
        // Holding it for the stop to come, ringed as the keys had the control that went.
        if (lastKeyed_ && !item->property("visualFocus").toBool())
            showKeyed(item);
    } else if (!inPopup(item)) {
        holding_ = nullptr;
        const bool keyed = item->property("visualFocus").toBool();
        if (item == last_ && lastKeyed_ && !keyed) {
            // Back on the control the keys had put it on (a menu or another window closed, the
            // window came to the front again): with its ring, as it was.
            showKeyed(item);
        } else {
            last_ = item;
            lastKeyed_ = keyed;
            note(item);
            // A hidden item keeps the focus Qt gave it, where no one can see or hear it.
            disconnect(lastHidden_);
            lastHidden_ = connect(item, &QQuickItem::visibleChanged, this, [this] {
                if (last_ && !last_->isVisible())
                    QMetaObject::invokeMethod(this, &TabFocus::regain, Qt::QueuedConnection);
            });
        }
    }
    QQuickItem* parent = content();
    const bool inList = item && parent && parent->isAncestorOf(item);
    followCaret(inList ? item : nullptr, tabbing_);
    if (!tabbing_ || !inList)
        return;
    bring(item, QRectF(0, 0, item->width(), item->height()), margin_);
}

QQuickItem* TabFocus::pageItem() const
{
    return list_ ? list_->property("pageItem").value<QQuickItem*>() : nullptr;
}

// Where a control that took the focus stands: what finds its successor once it goes.
void TabFocus::note(QQuickItem* item)
{
    place_ = Place{};
    place_.noted = true;
    place_.page = pageItem();
    QQuickItem* parent = content();
    for (QQuickItem* at = item; at && parent; at = at->parentItem()) {
        if (at->parentItem() != parent)
            continue;
        // The header and the footer are there too, at no index.
        int index = -1;
        QMetaObject::invokeMethod(list_, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, at->x() + at->width() / 2),
                                  Q_ARG(qreal, at->y() + at->height() / 2));
        place_.row = index;
        place_.rowTop = at->y();
        place_.rowBottom = at->y() + at->height();
        break;
    }
    if (parent && parent->isAncestorOf(item)) {
        place_.inContent = true;
        place_.rect = item->mapRectToItem(parent, QRectF(0, 0, item->width(), item->height()));
    }
    place_.objectName = item->objectName();
    if (QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item))
        place_.name = node->text(QAccessible::Name);
    place_.before = item->nextItemInFocusChain(false);
    place_.after = item->nextItemInFocusChain(true);
    // The window's other stops as they stand.
    QQuickItem* at = place_.after;
    for (int i = 0; at && at != item && i < 10000; ++i) {
        place_.shown.append(at);
        at = at->nextItemInFocusChain(true);
        if (at == place_.after)
            break;
    }
}

bool TabFocus::usable(const QQuickItem* item) const
{
    return item && item->window() == window_ && item->isVisible() && item->isEnabled();
}

bool TabFocus::onPage(const QQuickItem* item) const
{
    return item != list_ && list_->isAncestorOf(item) && usable(item);
}

QQuickItem* TabFocus::firstStop() const
{
    QQuickItem* first = list_->nextItemInFocusChain(true);
    return onPage(first) ? first : nullptr;
}

// The first stop after the list that the window did not offer while the lost control had the
// focus (that control itself, shown again, counts as new): what its step led to.
QQuickItem* TabFocus::newStop() const
{
    QQuickItem* first = list_->nextItemInFocusChain(true);
    QQuickItem* at = first;
    for (int i = 0; at && i < 10000; ++i) {
        const bool shown = std::any_of(place_.shown.begin(), place_.shown.end(),
                                       [at](const QPointer<QQuickItem>& stop) { return stop == at; });
        if (!shown && usable(at) && !inPopup(at))
            return at;
        at = at->nextItemInFocusChain(true);
        if (at == first)
            break;
    }
    return nullptr;
}

// The named control that takes the place of the one that went: see the class's comment.
QQuickItem* TabFocus::successor() const
{
    QQuickItem* page = pageItem();
    if (!page || page != place_.page)
        return firstStop();
    if (place_.row >= 0) {
        // A row the list let go as it moved out of view took nothing with it: the list keeps the
        // keys, as it does after a click on the page.
        const qreal top = list_->property("contentY").toReal();
        if (place_.rowBottom <= top || place_.rowTop >= top + list_->height())
            return nullptr;
        const int count = list_->property("count").toInt();
        if (count == 0) {
            QQuickItem* heading = page->property("heading").value<QQuickItem*>();
            return usable(heading) ? heading : firstStop();
        }
        // The row now in its place is in view too, or about to be: the list is not moved.
        const int index = std::min(place_.row, count - 1);
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        if (row && row->activeFocusOnTab() && usable(row))
            return row;
        QQuickItem* inRow = row ? row->nextItemInFocusChain(true) : nullptr;
        return inRow && row->isAncestorOf(inRow) && usable(inRow) ? inRow : firstStop();
    }
    // Built anew under its own name (a check box whose row a toggle rebuilt).
    if (!place_.objectName.isEmpty()) {
        QQuickItem* first = firstStop();
        QQuickItem* at = first;
        for (int i = 0; at && onPage(at) && i < 10000; ++i) {
            if (at->objectName() == place_.objectName) {
                QAccessibleInterface* node = QAccessible::queryAccessibleInterface(at);
                if (node && node->text(QAccessible::Name) == place_.name)
                    return at;
            }
            at = at->nextItemInFocusChain(true);
            if (at == first)
                break;
        }
    }
    // What now stands where it stood in the Tab order (the button shown instead of one hidden).
    if (usable(place_.before)) {
        QQuickItem* next = place_.before->nextItemInFocusChain(true);
        if (onPage(next))
            return next;
    }
    if (usable(place_.after)) {
        QQuickItem* previous = place_.after->nextItemInFocusChain(false);
        if (onPage(previous))
            return previous;
    }
    // A page of steps (the tour) with no stop left: the control the step brought, if it is there.
    QQuickItem* first = firstStop();
    return first ? first : newStop();
}

// A text field's caret is followed while the field holds the focus. One the keys reached may take
// another size as it takes the focus (a cut text shown whole), and the page's column moves with
// it only as the window lays it out: its caret is brought into view again once that is done.
void TabFocus::followCaret(QQuickItem* item, bool keyed)
{
    const bool text = item && item->metaObject()->indexOfProperty("cursorRectangle") >= 0;
    if (caretOf_ == item && text)
        return;
    disconnect(caretMoved_);
    disconnect(laidOut_);
    caretOf_ = text ? item : nullptr;
    if (!caretOf_)
        return;
    caretMoved_ = connect(item, SIGNAL(cursorRectangleChanged()), this, SLOT(caretMoved()));
    if (keyed && window_)
        laidOut_ = connect(window_, &QQuickWindow::afterAnimating, this, [this] {
            disconnect(laidOut_);
            showCaret(margin_);
        });
}

// Only as far as it takes as the user types or moves the caret.
void TabFocus::caretMoved()
{
    showCaret(0);
}

void TabFocus::showCaret(qreal margin)
{
    QQuickItem* item = caretOf_;
    if (!item || !item->hasActiveFocus() || !list_ || list_->property("moving").toBool())
        return;
    bring(item, item->property("cursorRectangle").toRectF(), margin);
}

// Moves the list so that `rect` of `item` shows, with `margin` round it where there is room.
void TabFocus::bring(QQuickItem* item, const QRectF& rect, qreal margin)
{
    QQuickItem* parent = content();
    // Where the item lies in the list's content, whose top is at contentY when in view.
    const QRectF at = item->mapRectToItem(parent, rect);
    const qreal top = list_->property("contentY").toReal();
    const qreal height = list_->height();
    qreal to = top;
    if (at.top() - margin < top || at.height() + 2 * margin > height)
        to = at.top() - margin;
    else if (at.bottom() + margin > top + height)
        to = at.bottom() + margin - height;
    if (to == top)
        return;
    // Within the list's bounds: its length may be an estimate, which its own end call settles.
    const qreal first = list_->property("originY").toReal();
    const qreal last = first + list_->property("contentHeight").toReal() - height;
    to = std::max(first, std::min(to, std::max(first, last)));
    list_->setProperty("contentY", to);
}

// The focus fell to the window, or to what only holds its controls' focus (the list, the page's
// loader, the tour's corner) rather than to a control: a focus scope without a name of its own.
bool TabFocus::fallen(QQuickItem* item) const
{
    if (!item || item == window_->contentItem())
        return true;
    if (!item->isFocusScope() || item->activeFocusOnTab() || inPopup(item))
        return false;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
    return !node || node->text(QAccessible::Name).isEmpty();
}

bool TabFocus::waiting(QQuickItem* item) const
{
    return fallen(item) || (item && item == holding_);
}

void TabFocus::regain()
{
    if (!window_ || !list_ || !window_->isActive() || !list_->isVisible())
        return;
    QQuickItem* item = window_->activeFocusItem();
    const bool hidden = item && item == last_ && !item->isVisible();
    if (!fallen(item) && !hidden)
        return;
    // The keyboard is on its way to another window (a menu's item opened an alert): the window
    // gets the focus back as it takes the keyboard again, else as soon as that one went without.
    if (QWindow* to = keysGoing()) {
        disconnect(keysTaken_);
        disconnect(keysGone_);
        const auto again = [this] {
            disconnect(keysTaken_);
            disconnect(keysGone_);
            QMetaObject::invokeMethod(this, &TabFocus::regain, Qt::QueuedConnection);
        };
        keysTaken_ = connect(to, &QWindow::activeChanged, this, again);
        keysGone_ = connect(to, &QWindow::visibleChanged, this, again);
        return;
    }
    const bool toList = item && item != window_->contentItem() && !hidden;
    QQuickItem* before = last_;
    const Qt::FocusReason reason = lastKeyed_ ? Qt::TabFocusReason : Qt::OtherFocusReason;
    if (before && (before == list_ || usable(before))) {
        if (toList) {
            // Given to the list or another holder on purpose, as a click on the page does.
            last_ = item;
            lastKeyed_ = false;
        } else {
            hand(before, reason);
        }
        return;
    }
    // Qt leaves the focus with a control hidden with its block: the scope that holds it (the
    // list, a page) would give it back to it when handed the focus.
    if (hidden)
        item->setFocus(false);
    // The control went: what takes its place has the focus, as the keys had put it there or not.
    // A window that opens, before any control of it had the focus, starts at its first stop.
    QQuickItem* next = place_.noted ? successor() : firstStop();
    // What takes the place of a control the user had scrolled away from takes the focus where it
    // is: the page stays where the user put it.
    const bool samePage = place_.noted && pageItem() == place_.page;
    if (next) {
        hand(next, reason, !samePage || placeInView());
        return;
    }
    // A new page still loading, or a window opening on one, has no stop yet: its first one takes
    // the focus as it is built. A step of a page that left no stop (the tour between its tips)
    // hands it to the control its next step brings. Either waits on the holder, heard meanwhile,
    // unless the user moves it first. A row the list let go leaves the keys with the list.
    const bool newPage = !place_.noted || pageItem() != place_.page;
    const bool owed = newPage || (place_.row < 0 && !firstStop());
    if (owed && usable(holder_)) {
        holding_ = holder_;
        hand(holder_, reason, false);
    } else if (!toList) {
        list_->forceActiveFocus(Qt::OtherFocusReason);
    }
    if (!owed)
        return;
    disconnect(owed_);
    owed_ = connect(window_, &QQuickWindow::afterAnimating, this, [this, reason, newPage] {
        QQuickItem* item = window_ ? window_->activeFocusItem() : nullptr;
        QQuickItem* first = nullptr;
        if (waiting(item))
            first = newPage ? firstStop() : successor();
        if (first || !waiting(item))
            disconnect(owed_);
        if (first)
            hand(first, reason, newPage || placeInView());
    });
}

// Whether the control that went lay in view as the list stands.
bool TabFocus::placeInView() const
{
    if (!place_.inContent)
        return true;
    const qreal top = list_->property("contentY").toReal();
    return place_.rect.bottom() > top && place_.rect.top() < top + list_->height();
}

void TabFocus::focusFirstStop()
{
    if (!window_ || !list_)
        return;
    QQuickItem* at = window_->activeFocusItem();
    if (at && list_->isAncestorOf(at) && !fallen(at))
        return;
    // Taken as soon as the page has a stop, unless the focus moves on its own first (the user
    // moved it, or the control it had went and what took its place has it); ringed when the
    // keys had put it where it was.
    const Qt::FocusReason reason = lastKeyed_ ? Qt::TabFocusReason : Qt::OtherFocusReason;
    const auto take = [this, reason, from = QPointer<QQuickItem>(at)] {
        QQuickItem* item = window_ ? window_->activeFocusItem() : nullptr;
        if (item != from && !fallen(item))
            return true;
        QQuickItem* first = firstStop();
        if (first)
            hand(first, reason);
        return first != nullptr;
    };
    disconnect(owed_);
    if (!take())
        owed_ = connect(window_, &QQuickWindow::afterAnimating, this, [this, take] {
            if (take())
                disconnect(owed_);
        });
}

// The focus handed on by the program: the control shows where the user can see it, once the
// change that moved it (a block shown in place of another, a new page) is laid out.
void TabFocus::hand(QQuickItem* item, Qt::FocusReason reason, bool show)
{
    item->forceActiveFocus(reason);
    QQuickItem* parent = content();
    if (!show || !window_ || !parent || !parent->isAncestorOf(item))
        return;
    disconnect(handedLaidOut_);
    handedLaidOut_ = connect(window_, &QQuickWindow::afterAnimating, this, [this, handed = QPointer<QQuickItem>(item)] {
        disconnect(handedLaidOut_);
        if (handed && handed->hasActiveFocus() && list_ && !list_->property("moving").toBool())
            bring(handed, QRectF(0, 0, handed->width(), handed->height()), margin_);
    });
    window_->update();
}

bool TabFocus::inPopup(const QQuickItem* item)
{
    for (; item; item = item->parentItem())
        if (item->inherits("QQuickPopupItem"))
            return true;
    return false;
}

} // namespace lumaret
