#pragma once

// The call prompt: a small frameless card above every window near the top-right corner that
// offers to coach a starting call, takes one answer ("coach", "skip", or "expired" after 30 s),
// sends it to analytics and the meeting ledger, and on "coach" runs the caller's start action.

#include "calendar/CustomerCall.h"
#include "indicator/LedgerHook.h"
#include "platform/Scheduler.h"
#include "platform/WindowSystem.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace lumaret {

class Analytics;

// What the card says about a call; also for other views that draw the card.
struct CallPromptText {
    // Calendar-like: someone is named, or no meeting app noticed it.
    static bool calendarLike(const CustomerCall& call);
    // The title without blanks (Unicode spaces and tabs) at its ends, else the call's label.
    static QString title(const CustomerCall& call);
    // "Customer call", "Starting now" or "Started just now".
    static QString subtitle(const CustomerCall& call);
    // The analytics source: "calendar" or "detected".
    static QString source(const CustomerCall& call);
};

class CallPromptController final : public QObject {
    Q_OBJECT
public:
    static constexpr double expiry = 30;
    static constexpr double fadeIn = 0.2;
    static constexpr double fadeOut = 0.15;

    // Analytics and the ledger hook default to the program's shared ones.
    explicit CallPromptController(WindowSystem& windows = WindowSystem::shared(), Analytics* analytics = nullptr,
                                  LedgerHook* ledger = nullptr);
    ~CallPromptController() override;

    // Replaces any prompt shown (which then records no answer) with one for `call`.
    void show(const CustomerCall& call, std::function<void()> onStart);
    // Removes the prompt, if any, without recording an answer.
    void close();

    // The prompt on screen, or nullptr.
    QQuickWindow* panel() const;
    QQuickItem* view() const;
    // Where a prompt of `size` goes (y-up top-left): the saved point when it lies on a screen,
    // else near the main screen's top-right corner, else (0, 0).
    QPointF topLeft(QSizeF size) const;

private:
    struct Shown;
    void savePosition();
    void finishClosing(Shown* shown);

    WindowSystem& windows_;
    Analytics* analytics_;
    LedgerHook* ledger_;
    Scheduler* scheduler_;
    // Only where the program has no engine of its own (the view tests).
    std::unique_ptr<QQmlEngine> ownEngine_;
    std::unique_ptr<QQmlComponent> component_;
    std::unique_ptr<Shown> shown_;
    // Closed prompts still fading out.
    std::vector<std::unique_ptr<Shown>> closing_;
    TimerId expiry_ = 0;
};

} // namespace lumaret
