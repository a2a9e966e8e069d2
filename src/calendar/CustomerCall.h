#pragma once

#include "foundation/Wire.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace lumaret {

// One meeting occurrence, from a calendar or noticed from a meeting app's microphone use. A plain
// value, equal only when all of its fields are.
//
// The meeting key is the identifier, "|", and the start as whole seconds since 1970 (fraction
// dropped toward zero); a noticed call's identifier is "mic|" and the app's bundle identifier.
// Every per-meeting store is keyed by it; the start is read back from the text after the last "|".
struct CustomerCall {
    // A guest other than the user.
    struct Guest {
        QString email; // lower-cased
        QString name;
        bool named = false;   // the calendar gave a proper name, not one made from the address
        bool outside = false; // from another organisation than the user's

        bool operator==(const Guest&) const = default;
        LUMARET_FIELDS(Guest, email, name, named, outside)
    };

    QString key;
    QString title;
    QDateTime start;
    QDateTime end;
    QString participant; // the other side's names joined with ", "
    std::optional<QString> company;
    std::optional<QString> ownCompany;
    std::optional<QString> goal;
    std::optional<QString> app; // bundle identifier of a noticed call's meeting app
    std::vector<Guest> guests;
    std::optional<QString> selfName;
    bool isCustomer = false;
    QString series; // the key without its start part; "" for a noticed call
    bool repeats = false;
    std::optional<QString> notes;
    std::optional<QString> goalNote;
    std::optional<QString> goalSource;    // "user", "norvane", "invite", "last_call"
    QString customerSource;               // "rule", "classifier", "user"
    QString calendar;                     // "mac" or "google"
    // The guests the calendar lists past those `guests` keeps: all of them, and of those the ones
    // from outside. The meeting page says how many it does not show; the "+n" of the names
    // counts them.
    std::size_t guestsLeftOut = 0;
    std::size_t outsideLeftOut = 0;

    // The most guests kept of one meeting: an invitation from outside can carry thousands, and
    // every guest is a row of the meeting page and a name the classifier and the roles walk. The
    // outside guests are kept first, so the other side is never among those left out while there
    // is room for it; the kept ones stay in the calendar's order.
    static constexpr std::size_t kGuestLimit = 200;

    // The key of an occurrence of `identifier` starting at `start`.
    static QString meetingKey(const QString& identifier, const QDateTime& start);
    // Whole seconds since 1970 of `date`, the fraction dropped toward zero.
    static qint64 startSeconds(const QDateTime& date);

    // The record of a meeting app that took the microphone at `since`.
    static CustomerCall detected(const QString& app, const QDateTime& since);

    // The call live now: none without a noticed app; else the calendar's meeting happening now;
    // else the noticed call of the app noticed last (equal dates: the greatest bundle identifier).
    static std::optional<CustomerCall> live(const std::map<QString, QDateTime>& apps,
                                            const std::optional<CustomerCall>& meetingNow);

    // Names of the outside guests, or of all guests when none is outside, joined with ", ".
    static QString who(const std::vector<Guest>& guests);
    // "Ann, Bob, Cy, Dee" -> "Ann, Bob +2"; lists of fewer than three names stay as they are.
    // `more` names that are not in the list count too.
    static QString shortened(const QString& names, std::size_t more = 0);
    // The list cut from the end to at most `limit` user-perceived characters, counting what was
    // dropped ("Ann, Bob +1"); the first `limit` characters when no cut fits.
    static QString fitting(const QString& names, int limit);

    // Sets the meeting's guests from every guest the calendar lists, in its order: `guests` keeps
    // kGuestLimit of them (the outside ones first) and the counts say how many it left out; the
    // first such cut of each meeting is logged. Returns the guests kept.
    const std::vector<Guest>& seat(std::vector<Guest> all);
    // How many of the other side's names the guests left out: the outside ones when any guest is
    // outside, else all.
    std::size_t namesLeftOut() const;

    // The other side for display: up to two names, "+n" for the rest, and the company.
    QString people() const;
    // Short name of the call: "Call in Zoom" for a noticed call, else the short participant list
    // and the company.
    QString label() const;

    bool operator==(const CustomerCall&) const = default;
    LUMARET_FIELDS(CustomerCall, key, title, start, end, participant, company, ownCompany, goal, app,
                   guests, selfName, isCustomer, series, repeats, notes, goalNote, goalSource,
                   customerSource, calendar, guestsLeftOut, outsideLeftOut)
};

} // namespace lumaret
