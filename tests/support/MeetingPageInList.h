#pragma once

// A meeting's page as the main window shows it: inside the list it scrolls as, at the main
// window's width. Its `pageState` is the page's model.

namespace lumaret::testing {

inline constexpr char kMeetingPageInList[] =
    "import QtQuick\nimport Lumaret.Indicator\nimport Lumaret.MainWindow\n"
    "PageList { id: list; width: 624; height: 1000; maxWidth: 560; pageTop: 24\n"
    "  property MeetingPageState pageState\n"
    "  page: Component { MeetingPage { page: list.pageState } } }";

} // namespace lumaret::testing
