#pragma once

namespace lumaret {

class GoogleCalendar;

// After the browser sign-in the program comes back to the front: the window the user started
// the connection from (the one that had the focus when it began) is raised and activated
// through the window system. Fills `google.bringToFront`; nothing happens when that window has
// been closed meanwhile. Main thread only.
void returnToSignInWindow(GoogleCalendar& google);

} // namespace lumaret
