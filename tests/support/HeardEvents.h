#pragma once

// What a screen reader is told while a test runs: the accessibility events the program sends
// (focus, alert, name and state changes, menus opening), each with the role and name its node
// had at that moment. One recorder at a time; it stops listening when it goes.
//
// Without a platform bridge (the offscreen platform has none) Qt's accessibility stays off and Qt
// sends no event at all; there the focus events are heard as Qt Quick makes them with a bridge:
// an item that takes the focus (its FocusIn) tells of itself.

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

namespace lumaret::testing {

struct HeardEvent {
    QAccessible::Event type = QAccessible::InvalidEvent;
    QPointer<QObject> object;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
};

class HeardEvents {
public:
    HeardEvents()
    {
        QAccessible::setActive(true);
        current() = this;
        QAccessible::installUpdateHandler(&HeardEvents::heard);
        if (!QAccessible::isActive())
            QCoreApplication::instance()->installEventFilter(&focusIn_);
    }
    ~HeardEvents()
    {
        QCoreApplication::instance()->removeEventFilter(&focusIn_);
        QAccessible::installUpdateHandler(nullptr);
        current() = nullptr;
    }
    HeardEvents(const HeardEvents&) = delete;
    HeardEvents& operator=(const HeardEvents&) = delete;

    void clear() { events_.clear(); }
    const std::vector<HeardEvent>& all() const { return events_; }

    // The names of the nodes that were told to have taken the focus, in order.
    QStringList focusNames() const
    {
        QStringList names;
        for (const HeardEvent& event : events_)
            if (event.type == QAccessible::Focus)
                names << event.name;
        return names;
    }

    // The last focus event, or none.
    const HeardEvent* lastFocus() const
    {
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->type == QAccessible::Focus)
                return &*it;
        return nullptr;
    }

    bool heardAny(QAccessible::Event type) const
    {
        for (const HeardEvent& event : events_)
            if (event.type == type)
                return true;
        return false;
    }

private:
    static HeardEvents*& current()
    {
        static HeardEvents* recorder = nullptr;
        return recorder;
    }

    static void heard(QAccessibleEvent* event)
    {
        HeardEvents* self = current();
        if (!self)
            return;
        self->record(event->type(), event->object(), event->accessibleInterface());
    }

    void record(QAccessible::Event type, QObject* object, QAccessibleInterface* node)
    {
        HeardEvent out;
        out.type = type;
        out.object = object;
        if (node) {
            out.role = node->role();
            out.name = node->text(QAccessible::Name);
            out.description = node->text(QAccessible::Description);
        }
        events_.push_back(std::move(out));
    }

    class FocusIn : public QObject {
    public:
        explicit FocusIn(HeardEvents* recorder)
            : recorder_(recorder)
        {
        }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::FocusIn && watched->inherits("QQuickItem"))
                recorder_->record(QAccessible::Focus, watched, QAccessible::queryAccessibleInterface(watched));
            return false;
        }

    private:
        HeardEvents* recorder_;
    };
    FocusIn focusIn_{this};

    std::vector<HeardEvent> events_;
};

} // namespace lumaret::testing
