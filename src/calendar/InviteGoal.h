#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaret {

// The purpose an invite states, as a meeting's first goal. The invite's text (possibly HTML) is
// read line by line: boilerplate of meeting and scheduling tools is skipped, lines labelled as
// agenda or purpose are read after their label, and a line counts only when it says more than
// names, small words and numbers. Without such a line the last part of the title may do.
class InviteGoal {
public:
    InviteGoal() = delete;

    // Longest goal taken from the notes, in user-perceived characters.
    static constexpr qsizetype kMaxLength = 140;
    // Shortest line of the notes that can be a goal, in user-perceived characters.
    static constexpr qsizetype kMinLength = 8;

    // `names`: display names of the attendees; their words, the company's and the program's own
    // name say nothing about a meeting's purpose.
    static std::optional<QString> goal(const std::optional<QString>& title, const std::optional<QString>& notes,
                                       const std::optional<QString>& company, const QStringList& names);

private:
    // The text without tags and links, with line and block ends as line breaks and the common
    // entities replaced.
    static QString plainText(const QString& html);
    // Lower-cased words: runs of letters and numbers.
    static QStringList words(const QString& text);
    // At least two words that are neither known, filler nor whole numbers.
    static bool saysSomething(const QString& text, const QSet<QString>& known);
};

} // namespace lumaret
