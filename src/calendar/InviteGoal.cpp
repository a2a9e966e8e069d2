/*
 * Picks a short statement of what a meeting is about out of its invitation. The notes are tried
 * first: they are turned from HTML into plain text, split into lines, and the first line that is
 * neither tool boilerplate nor too short and still says something wins. Only when no line
 * qualifies is the last section of the title considered, and without that there is no goal. Both
 * paths rest on one test, which splits text into lowercase words and discounts filler, whole
 * numbers and the names already known from the company and the participants. The only state is
 * constant tables and patterns, so calls do not affect each other.
 */
#include "calendar/InviteGoal.h"

#include "foundation/TextLength.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace lumaret {

namespace {

// A line whose label (the text before its last ": ") holds one of these is read after the label.
const QStringList kLabelPhrases = {
    QStringLiteral("please share"), QStringLiteral("anything that will help"), QStringLiteral("agenda"),
    QStringLiteral("purpose"), QStringLiteral("topic"), QStringLiteral("what would you like"),
    QStringLiteral("what do you want"),
};

// Boilerplate of meeting and scheduling tools.
const QStringList kSkipPhrases = {
    QStringLiteral("zoom"),
    QStringLiteral("meet.google"),     // Google Meet's meeting links
    QStringLiteral("teams.microsoft"), // Microsoft Teams' meeting links
    QStringLiteral("microsoft teams"),
    QStringLiteral("join"),
    QStringLiteral("dial"),
    QStringLiteral("meeting id"),
    QStringLiteral("passcode"),
    QStringLiteral("phone"),
    QStringLiteral("pin:"),
    QStringLiteral("one tap"),
    QStringLiteral("need help"),
    QStringLiteral("meeting options"),
    QStringLiteral("learn more"),
    QStringLiteral("invitation"),
    QStringLiteral("invited"),
    QStringLiteral("----"),
    QStringLiteral("\u2500\u2500\u2500\u2500"),
    QStringLiteral("location:"),
    QStringLiteral("web conference"),
    QStringLiteral("calendly"),
    QStringLiteral("powered by"),
    QStringLiteral("cancel:"),
    QStringLiteral("reschedule:"),
    QStringLiteral("changes to this event"),
    QStringLiteral("time zone"),
    QStringLiteral("please share"),
    QStringLiteral("anything that will help"),
};

// Words that say nothing about a meeting's purpose.
const QSet<QString> kFiller = {
    QStringLiteral("call"),    QStringLiteral("calls"),  QStringLiteral("meeting"),      QStringLiteral("sync"),
    QStringLiteral("intro"),   QStringLiteral("introduction"), QStringLiteral("catch"),  QStringLiteral("up"),
    QStringLiteral("chat"),    QStringLiteral("with"),   QStringLiteral("and"),          QStringLiteral("x"),
    QStringLiteral("the"),     QStringLiteral("a"),      QStringLiteral("min"),          QStringLiteral("mins"),
    QStringLiteral("minute"),  QStringLiteral("minutes"), QStringLiteral("hour"),        QStringLiteral("zoom"),
    QStringLiteral("google"),  QStringLiteral("meet"),   QStringLiteral("teams"),        QStringLiteral("quick"),
    QStringLiteral("follow"),  QStringLiteral("followup"), QStringLiteral("re"),         QStringLiteral("w"),
    QStringLiteral("event"),   QStringLiteral("name"),
};

// "&amp;" goes last, so that an escaped entity ("&amp;lt;") stays the text it stands for.
const std::array<std::pair<QString, QString>, 7> kEntities = {{
    {QStringLiteral("&#39;"), QStringLiteral("\u2019")},
    {QStringLiteral("&apos;"), QStringLiteral("\u2019")},
    {QStringLiteral("&quot;"), QStringLiteral("\"")},
    {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
    {QStringLiteral("&lt;"), QStringLiteral("<")},
    {QStringLiteral("&gt;"), QStringLiteral(">")},
    {QStringLiteral("&amp;"), QStringLiteral("&")},
}};

// Matches substrings, not whole words, so "join" is also found in "joining". Case counts: callers
// pass lowercase text, and the phrases in both lists must be lowercase too or they will not match.
bool containsAny(const QString& text, const QStringList& phrases)
{
    for (const QString& phrase : phrases)
        if (text.contains(phrase))
            return true;
    return false;
}

// Code point at `i` and the number of code units it takes.
std::pair<char32_t, qsizetype> codePoint(const QString& text, qsizetype i)
{
    const QChar c = text.at(i);
    // An unpaired surrogate comes back as itself with width 1, so a loop that advances by the
    // width always moves on, even through malformed text. `i` must lie inside the text.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

// Code point that ends just before `end` and the number of code units it takes.
std::pair<char32_t, qsizetype> codePointBefore(const QString& text, qsizetype end)
{
    const QChar c = text.at(end - 1);
    if (c.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate())
        return {QChar::surrogateToUcs4(text.at(end - 2), c), 2};
    return {c.unicode(), 1};
}

// Strips from both ends the code points that `drop` accepts and leaves those in the middle alone.
// Going by whole code points keeps a surrogate pair from being cut in half.
template <class Predicate>
QString trimmed(const QString& text, Predicate drop)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        const auto [point, width] = codePoint(text, begin);
        if (!drop(point))
            break;
        begin += width;
    }
    // Stops at `begin`, so a text made up wholly of dropped characters gives an empty string.
    while (end > begin) {
        const auto [point, width] = codePointBefore(text, end);
        if (!drop(point))
            break;
        end -= width;
    }
    return text.mid(begin, end - begin);
}

bool isSpaceOrPunctuation(char32_t c)
{
    return QChar::isSpace(c) || QChar::isPunct(c);
}

// "<https://...>": a link in angle brackets. A link broken by white space is no match, and
// neither is any later "<http" before that break, so the scan goes on from there.
QString withoutBracketedLinks(const QString& text)
{
    static const QString http = QStringLiteral("<http://");
    static const QString https = QStringLiteral("<https://");
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), i);
        if (open < 0)
            break;
        result += QStringView(text).mid(i, open - i);
        qsizetype prefix = 0;
        if (QStringView(text).mid(open).startsWith(https))
            prefix = https.size();
        else if (QStringView(text).mid(open).startsWith(http))
            prefix = http.size();
        // Any other "<" is copied as it is, and the scan resumes right behind it, so a link inside
        // a tag is still found.
        if (prefix == 0) {
            result += QLatin1Char('<');
            i = open + 1;
            continue;
        }
        qsizetype j = open + prefix;
        while (j < text.size() && !text.at(j).isSpace() && text.at(j) != QLatin1Char('>'))
            ++j;
        if (j < text.size() && text.at(j) == QLatin1Char('>')) {
            // The space keeps the words on either side of the link from running together.
            result += QLatin1Char(' ');
            i = j + 1;
        } else {
            result += QStringView(text).mid(open, j - open);
            i = j;
        }
    }
    if (i < text.size())
        result += QStringView(text).mid(i);
    return result;
}

// "<...>": any tag. Once no ">" follows a "<", none follows any later one either.
QString withoutTags(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), i);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
        // Without a closing ">" the rest is ordinary text, copied below from `i`. So "a < b"
        // survives, while in "a < b > c" the part from "<" to ">" counts as a tag.
        if (close < 0)
            break;
        result += QStringView(text).mid(i, open - i);
        if (close == open + 1) {
            // "<>" holds no tag.
            result += QLatin1Char('<');
            i = open + 1;
            continue;
        }
        result += QLatin1Char(' ');
        i = close + 1;
    }
    if (i < text.size())
        result += QStringView(text).mid(i);
    return result;
}

} // namespace

// The order of the steps matters, as each one removes characters that another relies on.
QString InviteGoal::plainText(const QString& html)
{
    static const QRegularExpression lineEnds(QStringLiteral("<br\\s*/?>|</p>|</div>|</li>"),
                                             QRegularExpression::CaseInsensitiveOption
                                                 | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression bareLinks(QStringLiteral("https?://\\S+"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    // Bracketed links go first: inside a tag's attribute, the link's own ">" would otherwise be
    // taken for the end of the tag and leave its remainder in the text.
    QString text = withoutBracketedLinks(html);
    // Must come before withoutTags, which would turn these tags into spaces and merge the lines
    // that goal() judges one by one.
    text.replace(lineEnds, QStringLiteral("\n"));
    text = withoutTags(text);
    // Bare links wait until the tags are gone, because \S+ runs to the next white space: in a link
    // tag it would swallow the closing quote, the ">" and the first word of the visible text.
    text.replace(bareLinks, QStringLiteral(" "));
    // Entities are decoded last, so that an escaped "&lt;b&gt;" ends up as the visible text "<b>"
    // and is not removed as a tag.
    for (const auto& [entity, replacement] : kEntities)
        text.replace(entity, replacement);
    return text;
}

// Returns runs of letters, digits and marks in lowercase, in order and with repeats; everything
// else separates. "Follow-up: Q3" gives "follow", "up" and "q3", which is why the filler list
// holds single words.
QStringList InviteGoal::words(const QString& text)
{
    const QString lower = text.toLower();
    QStringList result;
    QString word;
    // The index runs over the lowercase copy, since lowering can change a text's length.
    for (qsizetype i = 0; i < lower.size();) {
        const auto [point, width] = codePoint(lower, i);
        // Marks belong to the letter they sit on (a decomposed accent does not split a word).
        if (QChar::isLetterOrNumber(point) || QChar::isMark(point)) {
            word += QStringView(lower).mid(i, width);
        } else if (!word.isEmpty()) {
            result << word;
            word.clear();
        }
        i += width;
    }
    // A word that reaches the end of the text has no separator after it to store it.
    if (!word.isEmpty())
        result << word;
    return result;
}

// True once two words remain that are neither known, filler nor plain digits. With "acme" known,
// "Intro call with Acme 30 min" leaves none and fails; "Acme Q3 pricing" leaves "q3" and "pricing"
// and passes. `known` must hold lowercase words as words() yields them.
bool InviteGoal::saysSomething(const QString& text, const QSet<QString>& known)
{
    static const QRegularExpression integer(QStringLiteral("^[0-9]+$"));
    int left = 0;
    for (const QString& word : words(text)) {
        if (known.contains(word) || kFiller.contains(word) || integer.match(word).hasMatch())
            continue;
        // One remaining word is not enough, so a lone heading such as "Agenda:" is rejected.
        if (++left > 1)
            return true;
    }
    return false;
}

std::optional<QString> InviteGoal::goal(const std::optional<QString>& title, const std::optional<QString>& notes,
                                        const std::optional<QString>& company, const QStringList& names)
{
    // Names go through words() as well, so that a full name is discounted word by word, whichever
    // part of it the invitation uses.
    QSet<QString> known;
    if (company)
        for (const QString& word : words(*company))
            known.insert(word);
    for (const QString& word : words(QStringLiteral("veltrana")))
        known.insert(word);
    for (const QString& name : names)
        for (const QString& word : words(name))
            known.insert(word);

    if (notes) {
        static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
        const QStringList lines = plainText(*notes).split(lineBreak, Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            // The last ": " divides the line: "Purpose: budget: next steps" has the label
            // "purpose: budget" and the rest "next steps". A colon without a space after it, as in
            // "10:30", does not divide.
            const qsizetype colon = line.lastIndexOf(QStringLiteral(": "));
            const QString label = colon >= 0 ? line.left(colon).toLower() : QString();
            const QString rest = colon >= 0 ? line.mid(colon + 2) : line;
            // With a label phrase, only the rest is checked for boilerplate. "Please share
            // anything that will help: pricing for two sites" would otherwise be skipped, since
            // its label is itself on the skip list. For other lines the label is checked too, so
            // "Meeting ID: ..." is dropped.
            const QString tested = containsAny(label, kLabelPhrases) ? rest.toLower() : line.toLower();
            if (containsAny(tested, kSkipPhrases))
                continue;
            // Lowercase was for testing only; the candidate keeps its original case. It is the
            // text after the label whether or not the label held a known phrase.
            const QString candidate = trimmed(rest, isSpaceOrPunctuation);
            // A line of nothing but spaces or punctuation is empty by now and has no words, so it
            // fails here.
            if (graphemeCount(candidate) < kMinLength || !saysSomething(candidate, known))
                continue;
            return graphemePrefix(candidate, kMaxLength);
        }
    }

    if (title) {
        const QString whole = trimmedHorizontally(*title);
        if (!whole.isEmpty()) {
            static const QRegularExpression separators(QStringLiteral("[:|\u2014\u2013]"));
            // In "Acme | Pricing and rollout" the last section is "Pricing and rollout". A title
            // without a separator is taken whole, and one that ends in a separator leaves an empty
            // section, which yields no goal. A plain hyphen does not separate.
            const QString last = trimmedHorizontally(whole.split(separators).constLast());
            // Neither cut nor held to the notes' shortest length.
            if (saysSomething(last, known))
                return last;
        }
    }
    return std::nullopt;
}

} // namespace lumaret
