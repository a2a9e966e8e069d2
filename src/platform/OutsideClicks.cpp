/*
 * Hands out the process-wide source of outside presses, and provides a fake that is pressed by
 * hand. shared() prefers the object placed by setShared() and otherwise builds the X11 one on
 * first use. A fake watch enters itself in its owner's list and leaves it when destroyed, so
 * press() reaches just the live ones.
 */
#include "platform/OutsideClicks.h"

#include "platform/Shared.h"
#include "platform/WindowSystem.h"
#include "platform/X11OutsideClicks.h"

namespace lumaret {

OutsideClicks& OutsideClicks::shared()
{
    if (auto* c = SharedSlot<OutsideClicks>::get())
        return *c;
    static X11OutsideClicks clicks(WindowSystem::shared());
    return clicks;
}

OutsideClicks* OutsideClicks::setShared(OutsideClicks* clicks)
{
    return SharedSlot<OutsideClicks>::set(clicks);
}

class FakeOutsideClicks::FakeWatch final : public Watch {
public:
    FakeWatch(FakeOutsideClicks& owner, std::function<void()> pressed)
        : owner_(owner), alive_(owner.alive_), pressed_(std::move(pressed))
    {
        owner_.watches_.append(this);
    }
    ~FakeWatch() override
    {
        // The flag is shared with the owner, whose destructor clears it: a watch that outlives its
        // owner must not touch the list.
        if (*alive_)
            owner_.watches_.removeOne(this);
    }
    void fire() const
    {
        if (pressed_)
            pressed_();
    }

private:
    FakeOutsideClicks& owner_;
    std::shared_ptr<bool> alive_;
    std::function<void()> pressed_;
};

FakeOutsideClicks::FakeOutsideClicks() : alive_(std::make_shared<bool>(true)) { }

FakeOutsideClicks::~FakeOutsideClicks()
{
    *alive_ = false;
}

std::unique_ptr<OutsideClicks::Watch> FakeOutsideClicks::watch(std::function<void()> pressed)
{
    return std::make_unique<FakeWatch>(*this, std::move(pressed));
}

void FakeOutsideClicks::press()
{
    // A callback may end its own watch (the panel closes): deliver to those still watching.
    const QList<FakeWatch*> now = watches_;
    for (FakeWatch* w : now)
        if (watches_.contains(w))
            w->fire();
}

} // namespace lumaret
