#pragma once

#include <QString>

namespace lumaret {

// One merged transcript line of a past call, as the call page shows it. `who` is "You" for the
// user's channel, else the speaker's name, else a fallback ("Them" when the other side had
// several people or no count).
struct CallPageLine {
    int id = 0;
    QString who;
    double at = 0;   // seconds into the call
    QString text;
    bool operator==(const CallPageLine&) const = default;
};

} // namespace lumaret
