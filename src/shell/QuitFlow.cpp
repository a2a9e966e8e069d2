/*
 * Turns a quit request into one ordered sequence: commit the edits, stop a coached call if there
 * is one, then run the quit hook. That last step comes at once, after a short delay, or once the
 * stop has completed. Delayed steps hold only a weak reference to a shared flag, so they do
 * nothing if this object is gone by then.
 */
#include "shell/QuitFlow.h"

#include "platform/Scheduler.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWidget>

#include <memory>

namespace lumaret {

QuitFlow::QuitFlow(Hooks h) : hooks(std::move(h)) { }

QuitFlow::~QuitFlow()
{
    *alive_ = false;
}

void QuitFlow::requestQuit()
{
    if (pending_)
        return;
    // Set before any hook runs, so a request made from inside one returns at once. It is not reset
    // afterwards.
    pending_ = true;
    const bool committed = hooks.commitEdits();
    std::weak_ptr<bool> alive = alive_;
    auto later = [this, alive] {
        if (auto a = alive.lock(); a && *a)
            finish();
    };
    if (hooks.coaching()) {
        hooks.clearUpdateFlags();
        // The completion may come from inside the controller's own work: quit on the next turn.
        hooks.stop([later] { Scheduler::shared().after(0, later); });
        return;
    }
    if (committed) {
        Scheduler::shared().after(kAfterEdit, later);
        return;
    }
    finish();
}

void QuitFlow::finish()
{
    hooks.quit();
}

bool QuitFlow::commitTextEdits()
{
    bool committed = false;
    // Comes before the focus changes below, while the field being composed in can still receive
    // the text.
    if (QInputMethod* input = QGuiApplication::inputMethod())
        input->commit();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick)
            continue;
        QQuickItem* item = quick->activeFocusItem();
        if (item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))) {
            item->setFocus(false);
            // Clearing the item's focus may leave it with the active focus; moving that to the
            // window's root item ends the editing.
            if (item->hasActiveFocus())
                quick->contentItem()->forceActiveFocus();
            committed = true;
        }
    }
    // Widgets exist only under a QApplication; with a plain QGuiApplication this part is skipped.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus->inherits("QLineEdit") || focus->inherits("QTextEdit") || focus->inherits("QPlainTextEdit"))) {
            focus->clearFocus();
            committed = true;
        }
    }
    return committed;
}

} // namespace lumaret
