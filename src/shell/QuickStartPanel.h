#pragma once

#include <QQuickWindow>

#include <functional>

namespace lumaret {

// The quick-start panel's window: frameless, transparent (the view draws its rounded card and
// its shadow), a tool window kept above the others. Esc runs onCancel whatever field has the
// keyboard; the fields never see it. An open menu takes its own Esc, which closes only the menu.
class QuickStartPanel final : public QQuickWindow {
    Q_OBJECT
public:
    QuickStartPanel();

    std::function<void()> onCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace lumaret
