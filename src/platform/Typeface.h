#pragma once

#include <QString>

namespace lumaret {

// The program's one typeface. The layouts' widths were set for a compact sans-serif; the
// desktop's own (DejaVu Sans on Debian) is wider and wraps or cuts their texts.
struct Typeface {
    static constexpr const char* preferred = "Inter";

    // Makes the preferred family the application font when it is installed, else keeps the
    // desktop's sans-serif. Call once, after the application object exists and before any view.
    static void install();
};

} // namespace lumaret
