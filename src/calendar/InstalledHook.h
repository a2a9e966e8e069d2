#pragma once

namespace lumaret {

// The one installed instance of a neighbour's hook, or `Fallback` (which does nothing) while none
// is. A hook's change callback belongs to the place, not the instance: an instance installed
// later takes over the callback the calendar watcher gave the one before, so the order in which
// the program installs its parts does not matter. Main thread only.
template <class Hook, class Fallback>
class InstalledHook {
public:
    static Hook& get()
    {
        if (Hook* hook = current())
            return *hook;
        return fallback();
    }

    // Installs `hook` (not owned); nullptr returns to the fallback. Returns the previous one.
    static Hook* set(Hook* hook)
    {
        Hook& was = get();
        Hook& next = hook ? *hook : fallback();
        if constexpr (requires { next.onChange; }) {
            if (&next != &was && !next.onChange)
                next.onChange = was.onChange;
        }
        Hook* previous = current();
        current() = hook;
        return previous;
    }

private:
    static Hook*& current()
    {
        static Hook* hook = nullptr;
        return hook;
    }
    static Hook& fallback()
    {
        static Fallback none;
        return none;
    }
};

} // namespace lumaret
