#pragma once

#include <atomic>

namespace lumaret {

// One process-wide instance of a platform interface. The entry point installs the Linux
// implementations; tests install fakes. Installing is done before other threads start.
template <class T>
class SharedSlot {
public:
    static T* get() { return slot().load(std::memory_order_acquire); }
    static T* set(T* value) { return slot().exchange(value, std::memory_order_acq_rel); }

private:
    static std::atomic<T*>& slot()
    {
        static std::atomic<T*> instance{nullptr};
        return instance;
    }
};

} // namespace lumaret
