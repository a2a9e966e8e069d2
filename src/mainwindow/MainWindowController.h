#pragma once

#include "mainwindow/MainViewState.h"
#include "mainwindow/MainWindowModel.h"
#include "platform/DayWatcher.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>

#include <memory>
#include <optional>

class QQuickView;
class QWindow;

namespace lumaret {



// Owns the program's main window: made on first use and kept for good (closing only hides it),
// shown on a requested page with or without activation, kept large enough for its page and the
// guided tour, its frame saved under "NorvaneMainWindow", and the call history refreshed when
// it is shown and every 20 s while it is open and not minimised. Main thread only.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    static inline const QString kFrameKey = QStringLiteral("NorvaneMainWindow");
    static constexpr double kRecentInterval = 20;

    explicit MainWindowController(MainWindowServices services = MainWindowServices::program(),
                                  AuthSession* auth = nullptr, QObject* parent = nullptr);
    ~MainWindowController() override;

    MainWindowModel& model() { return *model_; }
    // The main view's state; made with the window.
    MainViewState* view() const { return view_.get(); }
    QQuickView* window() const { return window_.get(); }
    bool isOpen() const;
    bool isMinimized() const;

    // Brings the window up, on `page` when given.
    void show(const std::optional<MainWindowPage>& page, bool activating);
    // Grows the window to at least this size, within its screen.
    void makeRoom(double width, double height);
    // Writes the frame to the user defaults now (also done on every move and resize).
    void saveFrame();

    bool watchingRecent() const { return recentTimer_ != 0; }
    // Days change through this watcher; started with the window.
    DayWatcher& days() { return days_; }

private:
    void makeWindow();
    void fit(const MainWindowPage& page);
    void watchRecent();
    void stopWatchingRecent();
    void refreshHistory();
    // The visible frame of the window's screen in y-up space, less what the window manager
    // frames the window with.
    std::optional<QRectF> visibleFrame() const;
    QRectF frameUp() const;
    void setFrameUp(const QRectF& frame);
    void restoreFrame();
    // Brings the window, with what the window manager framed it in, within its screen.
    void keepFrameOnScreen();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // After the tour: the window's size from before the tour made room for it.
    void giveBackTourRoom();

    std::unique_ptr<MainWindowModel> model_;
    QPointer<AuthSession> auth_;
    std::unique_ptr<MainViewState> view_;
    std::unique_ptr<QQuickView> window_;
    DayWatcher days_;
    TimerId recentTimer_ = 0;
    bool restoring_ = false;
    // The window manager's frame has been brought within the screen since the window last opened.
    bool onScreen_ = false;
    // The size before the tour first made room, and the size it made last.
    std::optional<QSize> beforeTour_;
    QSize tourSize_;
};

} // namespace lumaret
