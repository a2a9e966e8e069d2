#include "indicator/AccessibleFields.h"

#include "indicator/AccessibleOff.h"
#include "indicator/CharacterOffsets.h"
#include "indicator/TextBoundaries.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <utility>

namespace lumaret {

namespace {

bool inherits(const QObject* object, const char* className)
{
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass())
        if (qstrcmp(meta->className(), className) == 0)
            return true;
    return false;
}

// Where two texts part: the units both start with and end with, no surrogate pair cut in two.
struct Parting {
    qsizetype start = 0;
    qsizetype end = 0; // units after the edit, the same in both
};
Parting partingOf(const QString& was, const QString& now)
{
    const qsizetype shorter = std::min(was.size(), now.size());
    Parting p;
    while (p.start < shorter && was[p.start] == now[p.start])
        ++p.start;
    if (p.start > 0 && was[p.start - 1].isHighSurrogate())
        --p.start;
    while (p.end < shorter - p.start && was[was.size() - 1 - p.end] == now[now.size() - 1 - p.end])
        ++p.end;
    if (p.end > 0 && was[was.size() - p.end].isLowSurrogate())
        --p.end;
    return p;
}

// Tells a reader what changes in a field while it holds the keys that Qt Quick leaves untold, in
// the node's characters. Each edit of its text, as what went and what came where: Qt Quick tells a
// one-line field's text only as it is set from outside (that it keeps telling) and an editor's
// never, so a reader heard nothing of what BackSpace or Delete took, nor of what typing over a
// selection replaced. Each change of its selection: Qt Quick tells none, and a reader that learns
// of one only as the caret moves heard nothing of Ctrl+A with the caret already at the end (where
// Tab leaves it), nor of any in an editor, whose caret moves untold then. An edit is told before
// the selection it ends, as a reader takes it for the selection's deletion.
class FieldTeller final : public QObject {
    Q_OBJECT
public:
    FieldTeller(QQuickItem* field, bool editor)
        : field_(field)
        , editor_(editor)
        , said_(text())
    {
        // An item notifies a change in steps (one end of a selection before the other is set, a
        // one-line field's text before it says it was typed): the field is read once it is whole.
        for (const char* change :
             {SIGNAL(textChanged()), SIGNAL(selectionStartChanged()), SIGNAL(selectionEndChanged())})
            connect(field, change, this, SLOT(changed()));
        if (!editor)
            connect(field, SIGNAL(textEdited()), this, SLOT(typed()));
    }

private slots:
    void changed()
    {
        if (!pending_)
            QMetaObject::invokeMethod(this, &FieldTeller::read, Qt::QueuedConnection);
        pending_ = true;
    }
    void typed() { typed_ = true; }

private:
    QString text() const { return field_->property("text").toString(); }
    void read()
    {
        pending_ = false;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(field_);
        QAccessibleTextInterface* text = node ? node->textInterface() : nullptr;
        const bool heard = text && field_->hasActiveFocus();
        const bool typed = std::exchange(typed_, false);
        const QString was = std::exchange(said_, this->text());
        if (heard && (editor_ || typed) && was != said_)
            tellEdit(node, was);
        if (text)
            readSelection(*text, heard ? node : nullptr);
    }
    void tellEdit(QAccessibleInterface* node, const QString& was)
    {
        const Parting p = partingOf(was, said_);
        const int at = CharacterOffsets::fromUnits(was, p.start);
        if (const QString went = was.mid(p.start, was.size() - p.end - p.start); !went.isEmpty()) {
            QAccessibleTextRemoveEvent event(node, at, went);
            QAccessible::updateAccessibility(&event);
        }
        if (const QString came = said_.mid(p.start, said_.size() - p.end - p.start); !came.isEmpty()) {
            QAccessibleTextInsertEvent event(node, at, came);
            QAccessible::updateAccessibility(&event);
        }
    }
    // A caret that moves with nothing selected changes no selection; nothing selected is told as
    // a selection at the caret. `node`: where the change is heard, else null.
    void readSelection(QAccessibleTextInterface& text, QAccessibleInterface* node)
    {
        int start = -1;
        int end = -1;
        if (text.selectionCount() == 1)
            text.selection(0, &start, &end);
        if (start == selectionStart_ && end == selectionEnd_)
            return;
        selectionStart_ = start;
        selectionEnd_ = end;
        if (!node)
            return;
        if (start < 0)
            start = end = text.cursorPosition();
        QAccessibleTextSelectionEvent event(node, start, end);
        QAccessible::updateAccessibility(&event);
    }

    QQuickItem* const field_;
    const bool editor_;
    bool pending_ = false;
    bool typed_ = false;
    // The text and the selection as last read (-1 for none).
    QString said_;
    int selectionStart_ = -1;
    int selectionEnd_ = -1;
};

class FieldNode final : public QAccessibleObject, public QAccessibleTextInterface, public QAccessibleActionInterface {
public:
    FieldNode(QQuickItem* item, bool multiLine)
        : QAccessibleObject(item)
        , multiLine_(multiLine)
        , teller_(std::make_unique<FieldTeller>(item, multiLine))
    {
    }

    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
    QVariant said(const char* property) const
    {
        QObject* a = item() ? AccessibleOff::attachedOf(item()) : nullptr;
        return a ? a->property(property) : QVariant();
    }
    QString content() const { return item() ? item()->property("text").toString() : QString(); }

    QWindow* window() const override { return item() ? item()->window() : nullptr; }
    QAccessibleInterface* parent() const override { return item() ? AccessibleOff::parentOf(item()) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QRect rect() const override { return item() ? AccessibleOff::screenRect(item()) : QRect(); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            const QString name = said("name").toString();
            return name.isEmpty() && role() == QAccessible::StaticText ? content() : name;
        }
        case QAccessible::Description:
            return said("description").toString();
        case QAccessible::Value:
            return content();
        default:
            return {};
        }
    }
    QAccessible::Role role() const override
    {
        const QVariant r = said("role");
        return r.isValid() ? QAccessible::Role(r.toInt()) : QAccessible::NoRole;
    }
    bool readsAsText() const
    {
        const QAccessible::Role r = role();
        return r == QAccessible::EditableText || r == QAccessible::StaticText;
    }
    QAccessible::State state() const override
    {
        QQuickItem* self = item();
        if (!self)
            return {};
        QAccessible::State st = AccessibleOff::seenState(self);
        st.disabled = !self->isEnabled();
        st.focusable = self->activeFocusOnTab() || said("focusable").toBool();
        st.readOnly = self->property("readOnly").toBool();
        st.editable = role() == QAccessible::EditableText && !st.readOnly;
        st.multiLine = multiLine_;
        st.selectableText = readsAsText();
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && readsAsText())
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Every offset below is a reader's, in characters; the item, its layout and the pieces found
    // in its text count UTF-16 units, turned to and from characters only through `units` and
    // `characters`.

    // The text, as one run: Orca reads a line only through the runs it is told cover it.
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = content();
        const qsizetype from = units(all, startOffset);
        return all.mid(from, units(all, endOffset) - from);
    }
    int characterCount() const override { return CharacterOffsets::count(content()); }
    // Every piece a reader asks for is found here: Qt's own walk for a word or a sentence never
    // returns at the text's end, and its lines are paragraphs, not the lines drawn.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const override
    {
        const QString all = content();
        return told(all, TextBoundaries::at(all, units(all, offset), type, lines(all)), startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const override
    {
        const QString all = content();
        return told(all, TextBoundaries::before(all, units(all, offset), type, lines(all)), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const override
    {
        const QString all = content();
        return told(all, TextBoundaries::after(all, units(all, offset), type, lines(all)), startOffset, endOffset);
    }
    int cursorPosition() const override { return characters(content(), itemOffset("cursorPosition")); }
    void setCursorPosition(int position) override
    {
        if (item())
            item()->setProperty("cursorPosition", int(units(content(), position)));
    }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && selectionCount() == 1) {
            const QString all = content();
            *startOffset = characters(all, itemOffset("selectionStart"));
            *endOffset = characters(all, itemOffset("selectionEnd"));
        }
    }
    int selectionCount() const override
    {
        return item() && item()->property("selectionStart") != item()->property("selectionEnd") ? 1 : 0;
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override
    {
        if (item())
            QMetaObject::invokeMethod(item(), "deselect");
    }
    void setSelection(int, int startOffset, int endOffset) override
    {
        if (!item())
            return;
        const QString all = content();
        QMetaObject::invokeMethod(item(), "select", Q_ARG(int, int(units(all, startOffset))),
                                  Q_ARG(int, int(units(all, endOffset))));
    }
    QRect characterRect(int offset) const override
    {
        QQuickItem* self = item();
        QQuickWindow* window = self ? self->window() : nullptr;
        QRectF at;
        if (!window || !QMetaObject::invokeMethod(self, "positionToRectangle", Q_RETURN_ARG(QRectF, at),
                                                  Q_ARG(int, int(units(content(), offset)))))
            return {};
        const QRectF scene = self->mapRectToScene(at);
        return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}

    QStringList actionNames() const override { return {setFocusAction()}; }
    void doAction(const QString& name) override
    {
        if (name == setFocusAction() && item())
            item()->forceActiveFocus(Qt::OtherFocusReason);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    static qsizetype units(const QString& all, int offset) { return CharacterOffsets::toUnits(all, offset); }
    static int characters(const QString& all, qsizetype offset) { return CharacterOffsets::fromUnits(all, offset); }
    // An offset the item gives, in its units.
    int itemOffset(const char* property) const { return item() ? item()->property(property).toInt() : 0; }
    // A piece found in the text, told in characters.
    static QString told(const QString& all, TextBoundaries::Span span, int* startOffset, int* endOffset)
    {
        *startOffset = characters(all, span.start);
        *endOffset = characters(all, span.end);
        return all.mid(span.start, span.end - span.start);
    }
    // An editor's lines as it lays them out; a one-line field's line is its text.
    TextBoundaries::LineAt lines(const QString& all) const
    {
        const auto* document = multiLine_ && item() ? item()->property("textDocument").value<QQuickTextDocument*>() : nullptr;
        const QTextDocument* laidOut = document ? document->textDocument() : nullptr;
        // The document holds the text the reader is given (the editors are plain text).
        if (!laidOut || laidOut->characterCount() != all.size() + 1)
            return {};
        return TextBoundaries::linesOf(*laidOut);
    }

    const bool multiLine_;
    // Goes with the node, which goes with its item.
    const std::unique_ptr<FieldTeller> teller_;
};

QAccessibleInterface* fieldNodes(const QString&, QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item)
        return nullptr;
    const bool line = inherits(item, "QQuickTextInput");
    const bool editor = !line && inherits(item, "QQuickTextEdit");
    if (!line && !editor)
        return nullptr;
    // Asked for as the item's Accessible properties are first set, before its role is: it reads
    // its role as it is now whenever asked. An item that says nothing of itself a reader does not
    // list.
    if (!AccessibleOff::attachedOf(item))
        return nullptr;
    return new FieldNode(item, editor);
}

} // namespace

void AccessibleFields::install()
{
    // Asked before Qt Quick's own: the factory installed last is asked first. Qt keeps a factory
    // installed once, however often it is installed.
    QAccessible::installFactory(fieldNodes);
}

} // namespace lumaret

#include "AccessibleFields.moc"
