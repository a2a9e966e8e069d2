#pragma once

#include <QString>

#include <exception>

namespace lumaret {

// The page of one past call. Its rules are pure functions of what the page is given.
struct CallPage {
    // Sharing the call with the user's team.
    struct TeamShare {
        static inline const QString kTryAgain = QStringLiteral("Couldn’t share this call. Try again.");
        static inline const QString kFormerTeam
            = QStringLiteral("This call was recorded in a team you’ve since left, so it can’t be shared.");

        // The text shown when sharing failed with `error`.
        static QString problem(const std::exception& error);
    };
};

} // namespace lumaret
