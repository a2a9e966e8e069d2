#include "history/CallPage.h"

#include "foundation/BackendError.h"

namespace lumaret {

QString CallPage::TeamShare::problem(const std::exception& error)
{
    // The backend refuses with this when the call's team is no longer the user's.
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    if (backend && backend->kind() == BackendError::Kind::http && backend->status() == 409
        && backend->message() == QLatin1String("former_team"))
        return kFormerTeam;
    return kTryAgain;
}

} // namespace lumaret
