/*
 * Builds the three sections in the constructor, handing each its share of the parts and moving the
 * callbacks on to them; the page owns the sections.
 */
#include "mainwindow/SettingsPage.h"

namespace lumaret {

SettingsPage::SettingsPage(Parts parts, QObject* parent)
    : QObject(parent)
    , calendar_(std::make_unique<CalendarSettings>(parts.calendar, parts.google))
    , coaching_(std::make_unique<CoachingSettings>(parts.speakers, std::move(parts.openSpeakers),
                                                   std::move(parts.speakersChanged)))
    , account_(std::make_unique<AccountSettings>(parts.auth, std::move(parts.isCoaching)))
{
}

SettingsPage::~SettingsPage() = default;

} // namespace lumaret
