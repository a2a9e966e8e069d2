#pragma once

#include <functional>
#include <memory>

namespace lumaret {

// The one way the program quits, whoever asks (the tray's Quit, Ctrl+Q, SIGTERM, SIGINT): text
// edits are committed first, a coached call is stopped and the program quits once the stop has
// completed, and a committed edit gets 0.2 s to be saved. A request while one is pending adds
// nothing. Main thread only.
class QuitFlow {
public:
    static constexpr double kAfterEdit = 0.2;

    struct Hooks {
        // Ends every text edit in progress; true when one was.
        std::function<bool()> commitEdits = [] { return false; };
        std::function<bool()> coaching = [] { return false; };
        // Stops the coached call; runs the completion once it has finished.
        std::function<void(std::function<void()> completion)> stop = [](std::function<void()> completion) { completion(); };
        // Clears the update timing's refused check and asked restart.
        std::function<void()> clearUpdateFlags = [] { };
        // Ends the event loop.
        std::function<void()> quit = [] { };
    };

    explicit QuitFlow(Hooks hooks);
    ~QuitFlow();
    QuitFlow(const QuitFlow&) = delete;
    QuitFlow& operator=(const QuitFlow&) = delete;

    Hooks hooks;

    void requestQuit();
    bool pending() const { return pending_; }

    // Commits the text edits of every window of the program: the input method's pending text,
    // and a focused text field loses its focus (which ends its editing and lets it save).
    static bool commitTextEdits();

private:
    void finish();

    bool pending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumaret
