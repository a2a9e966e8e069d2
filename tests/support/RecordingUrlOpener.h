#pragma once

// A browser for tests: installed as the shared UrlOpener while it lives, it records every address
// that passed the opener's check (what would reach the browser) and opens nothing. `onOpen` runs
// at that moment, so a test can see what had happened before. Header-only.

#include "platform/UrlOpener.h"

#include <QList>
#include <QUrl>

#include <functional>

namespace lumaret::testing {

class RecordingUrlOpener final : public UrlOpener {
public:
    RecordingUrlOpener() : previous_(UrlOpener::setShared(this)) { }
    ~RecordingUrlOpener() override { UrlOpener::setShared(previous_); }
    RecordingUrlOpener(const RecordingUrlOpener&) = delete;
    RecordingUrlOpener& operator=(const RecordingUrlOpener&) = delete;

    QList<QUrl> opened;
    std::function<void(const QUrl&)> onOpen;

protected:
    bool openChecked(const QUrl& url) override
    {
        if (onOpen)
            onOpen(url);
        opened.append(url);
        return true;
    }

private:
    UrlOpener* previous_;
};

} // namespace lumaret::testing
