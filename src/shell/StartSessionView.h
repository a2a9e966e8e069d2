#pragma once

// Display rules of the start window's view that are worth testing without rendering it.

#include "foundation/CallCreation.h"

#include <QString>

namespace lumaret::StartSessionView {

// One line under a prepared brief's title: participant, company, start moment (only for an
// internet date-time without fractional seconds), "not ready"; joined with " · ".
QString briefSubtitle(const Brief& brief);

} // namespace lumaret::StartSessionView
