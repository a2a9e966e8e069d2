#pragma once

#include <QList>

#include <functional>
#include <memory>

namespace lumaret {

class WindowSystem;

// Left and right mouse-button presses anywhere on the desktop outside this program's windows,
// for panels that close when the user clicks elsewhere. Main thread only; the callback runs on
// the main thread.
class OutsideClicks {
public:
    // Watching lasts as long as the watch lives.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~OutsideClicks() = default;
    // Starts watching; `pressed` runs for each press outside. Where the system offers no way to
    // see other programs' presses the watch never fires.
    virtual std::unique_ptr<Watch> watch(std::function<void()> pressed) = 0;

    static OutsideClicks& shared();
    static OutsideClicks* setShared(OutsideClicks* clicks);
};

// For tests: press() acts as a press in another program reaching every live watch.
class FakeOutsideClicks final : public OutsideClicks {
public:
    FakeOutsideClicks();
    ~FakeOutsideClicks() override;
    std::unique_ptr<Watch> watch(std::function<void()> pressed) override;

    void press();
    int watching() const { return int(watches_.size()); }

private:
    class FakeWatch;
    std::shared_ptr<bool> alive_;
    QList<FakeWatch*> watches_;
};

} // namespace lumaret
