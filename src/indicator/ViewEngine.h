#pragma once

#include <QQmlEngine>
#include <QQuickView>

#include <memory>

namespace lumaret {

// The program's one QML engine: made at launch, so every window's views share the modules it
// has loaded and compiled once. While one exists, window controllers build in it; a controller
// made without one (the view tests) builds in an engine of its own.
class ViewEngine {
public:
    ViewEngine();
    ~ViewEngine();
    ViewEngine(const ViewEngine&) = delete;
    ViewEngine& operator=(const ViewEngine&) = delete;

    QQmlEngine& engine() { return engine_; }

    // The program's engine, or null when none was made.
    static QQmlEngine* shared();
    // The engine a window controller builds in: the program's, else one made once in `own`.
    static QQmlEngine& use(std::unique_ptr<QQmlEngine>& own);
    // A window for a QML view: in the program's engine, else with an engine of its own. What it
    // hides stays out of its accessibility tree.
    static std::unique_ptr<QQuickView> view();

private:
    QQmlEngine engine_;
};

} // namespace lumaret
