#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumaret {

// What the sign-in session asks of subsystems built above it: the customer-call classifier, the
// pre-call notes store and the meeting-record sync fill these at launch. Until they do, the
// session applies the same change to the user defaults those stores keep.
struct SignOutHooks {
    // The classifier's organisation: a name (none clears it) and colleague e-mails (none: change
    // nothing at all).
    std::function<void(const std::optional<QString>& name, const std::optional<QStringList>& emails)> setOrganization;
    // Forget every stored pre-call note.
    std::function<void()> forgetMeetingContexts;
    // Drop the notes (and their source) from every meeting record already sent, then save.
    std::function<void()> clearSentMeetingNotes;

    static SignOutHooks& shared();

    // What runs while a hook is unset.
    static void storeOrganization(const std::optional<QString>& name, const std::optional<QStringList>& emails);
    static void removeMeetingContexts();
    static void removeSentMeetingNotes();

    // Calls the hook, or its stand-in.
    void organization(const std::optional<QString>& name, const std::optional<QStringList>& emails) const;
    void meetingContexts() const;
    void sentMeetingNotes() const;
};

} // namespace lumaret
