#pragma once

// Pre-call notes a test sets per meeting key, recording every key asked for; installed as the
// shared notes for its lifetime. Header-only, so only the tests that use it link the shell.

#include "shell/PreCallNotes.h"

#include <QStringList>

#include <map>

namespace lumaret::testing {

class FakePreCallNotes final : public PreCallNotes {
public:
    FakePreCallNotes() : previous_(PreCallNotes::setShared(this)) { }
    ~FakePreCallNotes() override { PreCallNotes::setShared(previous_); }

    std::map<QString, Notes> byKey;
    mutable QStringList asked;

    std::optional<Notes> notes(const QString& meetingKey) const override
    {
        asked << meetingKey;
        const auto it = byKey.find(meetingKey);
        return it == byKey.end() ? std::nullopt : std::optional<Notes>(it->second);
    }

private:
    PreCallNotes* previous_;
};

} // namespace lumaret::testing
