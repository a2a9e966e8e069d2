#pragma once

// What a screen reader is told while a test runs: the accessibility events the program sends
// (focus, alert, name, state, selection and text changes, menus opening), each with the role and
// name its node had at that moment. One recorder at a time; it stops listening when it goes. Qt
// sends those events only while the platform says an assistive tool listens, which no platform
// says offscreen: the recorder says so for the platform while it listens.

#include <QAccessible>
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
    // Of a state change: which states changed.
    QAccessible::State changed;
    // Of a selection change: the selection told, from its start to its end (both at the caret
    // when nothing is selected).
    int selectionStart = -1;
    int selectionEnd = -1;
    // Of a text change: where, what went and what came.
    int changePosition = -1;
    QString removed;
    QString inserted;
};

class HeardEvents {
public:
    HeardEvents()
        : wasListening_(listening(true))
    {
        current() = this;
        QAccessible::installUpdateHandler(&HeardEvents::heard);
    }
    ~HeardEvents()
    {
        QAccessible::installUpdateHandler(nullptr);
        current() = nullptr;
        listening(wasListening_);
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

    // What was told of the focus, in order: each node's name, marked "(gone)" where the item it
    // stood for is no longer there to be read.
    QString focusTold() const
    {
        QStringList told;
        for (const HeardEvent& event : events_)
            if (event.type == QAccessible::Focus)
                told << event.name + (event.object ? QString() : QStringLiteral(" (gone)"));
        return told.join(QStringLiteral(" | "));
    }

    // The focus moved once, to `object`: one focus event was heard, and it was on `object`.
    bool focusMovedOnceTo(const QObject* object) const
    {
        int events = 0;
        for (const HeardEvent& event : events_)
            if (event.type == QAccessible::Focus && (++events > 1 || !object || event.object != object))
                return false;
        return events == 1;
    }

    // Whether `object` was told to have the focus before any move of its caret was told: a reader
    // takes a caret moving in a field it was not told has the focus for the focus going there, and
    // then says nothing of the field.
    bool focusBeforeCaret(const QObject* object) const
    {
        for (const HeardEvent& event : events_)
            if (event.object == object && (event.type == QAccessible::Focus || event.type == QAccessible::TextCaretMoved))
                return event.type == QAccessible::Focus;
        return false;
    }

    // The texts of the notifications told as they showed (what a screen reader speaks unprompted),
    // in order.
    QStringList notified() const
    {
        QStringList texts;
        for (const HeardEvent& event : events_)
            if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification)
                texts << event.name;
        return texts;
    }

    // How many times `object` was told to be checked or unchecked.
    int checkedChanges(const QObject* object) const
    {
        int changes = 0;
        for (const HeardEvent& event : events_)
            if (event.type == QAccessible::StateChanged && event.object == object && event.changed.checked)
                ++changes;
        return changes;
    }

    // The selections `object` was told to have, in order, each as "start..end".
    QStringList selectionsTold(const QObject* object) const
    {
        QStringList told;
        for (const HeardEvent& event : events_)
            if (event.type == QAccessible::TextSelectionChanged && event.object == object)
                told << QStringLiteral("%1..%2").arg(event.selectionStart).arg(event.selectionEnd);
        return told;
    }

    // The changes of `object`'s text told, in order: "-at 'what went'", "+at 'what came'".
    QStringList editsTold(const QObject* object) const
    {
        QStringList told;
        for (const HeardEvent& event : events_) {
            if (event.object != object)
                continue;
            if (!event.removed.isEmpty())
                told << QStringLiteral("-%1 '%2'").arg(event.changePosition).arg(event.removed);
            if (!event.inserted.isEmpty())
                told << QStringLiteral("+%1 '%2'").arg(event.changePosition).arg(event.inserted);
        }
        return told;
    }

    bool heardAny(QAccessible::Event type) const
    {
        for (const HeardEvent& event : events_)
            if (event.type == type)
                return true;
        return false;
    }

private:
    // Tells Qt whether an assistive tool listens; returns whether one did.
    static bool listening(bool on);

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
        HeardEvent out;
        out.type = event->type();
        out.object = event->object();
        if (QAccessibleInterface* node = event->accessibleInterface()) {
            out.role = node->role();
            out.name = node->text(QAccessible::Name);
            out.description = node->text(QAccessible::Description);
        }
        if (event->type() == QAccessible::StateChanged)
            out.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
        if (event->type() == QAccessible::TextSelectionChanged) {
            const auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
            out.selectionStart = selection->selectionStart();
            out.selectionEnd = selection->selectionEnd();
        }
        if (event->type() == QAccessible::TextRemoved) {
            const auto* change = static_cast<QAccessibleTextRemoveEvent*>(event);
            out.changePosition = change->changePosition();
            out.removed = change->textRemoved();
        }
        if (event->type() == QAccessible::TextInserted) {
            const auto* change = static_cast<QAccessibleTextInsertEvent*>(event);
            out.changePosition = change->changePosition();
            out.inserted = change->textInserted();
        }
        if (event->type() == QAccessible::TextUpdated) {
            const auto* change = static_cast<QAccessibleTextUpdateEvent*>(event);
            out.changePosition = change->changePosition();
            out.removed = change->textRemoved();
            out.inserted = change->textInserted();
        }
        self->events_.push_back(std::move(out));
    }

    bool wasListening_ = false;
    std::vector<HeardEvent> events_;
};

} // namespace lumaret::testing
