#pragma once

// The "Start coaching" window of local development: owns the window and its StartSessionModel,
// creates both together and forgets both when the window closes. While the window is open it
// loads the local coach server's state and briefs, then every 2 s re-reads the audio sources
// and rechecks the server, one pass at a time. Main thread only.

#include "audio/AudioProcesses.h"
#include "calendar/CustomerCall.h"
#include "platform/WindowSystem.h"
#include "session/SessionTarget.h"
#include "shell/StartSessionModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace lumaret {

class StartSessionWindowController final : public QObject {
    Q_OBJECT
public:
    using Started = std::function<void(const SessionTarget&, const AudioSource&, CoachMode, bool userPickedSource)>;

    static constexpr int kWidth = 460;
    static constexpr double kRefreshSeconds = 2;

    explicit StartSessionWindowController(Started started, QObject* parent = nullptr);
    ~StartSessionWindowController() override;

    // Opens the window for a meeting (or none), or brings the open one to the front; a meeting
    // handed to an open window fills its model and the sources are read once more.
    void show(const std::optional<CustomerCall>& call);
    // Closes the open window, if any.
    void close();

    QQuickWindow* window() const { return window_.data(); }
    StartSessionModel* model() const { return model_.data(); }
    QQuickItem* view() const { return view_.data(); }
    // Open: the window exists and is visible.
    bool isOpen() const;

    Started onStarted;
    // The status-bar item the window opens under, in Qt's screen space; none or an empty
    // rectangle (what StatusNotifier hosts report) means the window opens centred on the screen
    // with the pointer. Set by the status-bar menu.
    std::function<std::optional<QRect>()> anchor;

    // Where a window of `size` opens, its top-left corner in Qt's space: under `anchor` on its
    // screen (above it when the tray sits at the bottom), else centred on the available area of
    // the screen with the pointer, else of the main screen.
    static QPoint placement(QSize size, const std::optional<QRect>& anchor, const std::optional<QPoint>& pointer,
                            const QList<ScreenInfo>& screens);

    // For the view: the source picker's rows, the titled groups in order, each entry's text
    // (a browser as its short name + " (web calls)") and value (its bundle identifier).
    Q_INVOKABLE static QVariantList pickerEntries(const QVariantList& playing, const QVariantList& browsers,
                                                  const QVariantList& callApps, const QVariantList& others);
    // The local coach server's address as the badge shows it.
    Q_INVOKABLE static QString serverAddress();

private:
    // The window went away: forget it and the model.
    void windowWillClose();
    QCoro::Task<> refreshLoop(QPointer<StartSessionModel> model, quint64 generation);
    struct Wait;

    // Only where the program has no engine of its own (the view tests).
    std::unique_ptr<QQmlEngine> ownEngine_;
    QPointer<QQuickWindow> window_;
    QPointer<StartSessionModel> model_;
    QPointer<QQuickItem> view_;
    quint64 generation_ = 0;
    // The refresh loop's pending 2-second wait, cut short when the window closes.
    quint64 waitTimer_ = 0;
    std::coroutine_handle<> waiting_;
};

} // namespace lumaret
