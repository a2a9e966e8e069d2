#pragma once

#include "foundation/AppSettings.h"

#include "onboarding/OnboardingModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <QQuickView>

namespace lumaret {

// Owns the onboarding window: opens it at a step (or the first-run start), restarts an open one,
// closes it when the flow finishes, marks onboarding done, and tells the shell when the window
// closed and when the tour was accepted. Also the two render-and-quit switches. Main thread.
class OnboardingWindowController final : public QObject {
    Q_OBJECT

public:
    static inline const QString& kDoneKey = AppSettings::kOnboardingDoneKey;
    static constexpr double kWalkBeat = 0.8;

    explicit OnboardingWindowController(std::function<OnboardingServices()> services = &OnboardingServices::program,
                                        QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    void show(const std::optional<OnboardingFlow::Step>& step);
    // Closes the window as its close button does.
    void close();
    bool isOpen() const { return window_ != nullptr; }
    bool isVisible() const;
    OnboardingModel* model() const { return model_.get(); }
    QQuickView* window() const { return window_; }

    // Opens at `welcome`, writes "<prefix>-<i>.png" for eight screens 0.8 s apart, hides the
    // window and calls `done`. Images that cannot be written are simply missing.
    void walkThrough(const QString& prefix, std::function<void()> done);
    // The gallery of onboarding screens, the call prompt and quick-start panels at two pixels per
    // point. Writes nothing on failure.
    static void writeSnapshot(const QString& path);

    // The step of a reported name ("calendar", "turned_down_microphone", ...).
    static std::optional<OnboardingFlow::Step> stepNamed(const QString& name);

    // Called once, on the next turn, after the window closed; then cleared.
    std::function<void()> onClose;
    std::function<void()> onTour;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWillClose();
    void bringToFront();
    void capture(const QString& path);

    std::function<OnboardingServices()> services_;
    std::unique_ptr<OnboardingModel> model_;
    QPointer<QQuickView> window_;
    std::shared_ptr<OnboardingWindowController*> self_;
};

} // namespace lumaret
