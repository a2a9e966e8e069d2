#include "foundation/OutsideText.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumaret;
using lumaret::testing::systemLog;

namespace {

TEST(TextLength, CutsAtACharacterBoundaryAndMarksTheCut)
{
    const QString pair = QStringLiteral("\U0001F600"); // two UTF-16 units
    const QString accented = QStringLiteral("e\u0301"); // a letter and its combining accent
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character of 8 units
    struct Case {
        QString text;
        qsizetype limit;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("short"), 10, QStringLiteral("short")},
        {QStringLiteral("exactly10!"), 10, QStringLiteral("exactly10!")},
        {QString(), 5, QString()},
        {QStringLiteral("eleven char"), 10, QStringLiteral("eleven ch") + kEllipsis},
        // The cut would fall between the halves of a pair: the pair goes whole.
        {QStringLiteral("abcdefgh") + pair + QStringLiteral("xyz"), 10, QStringLiteral("abcdefgh") + kEllipsis},
        // ... or between a letter and its accent: both go.
        {QStringLiteral("abcdefgh") + accented + QStringLiteral("xyz"), 10, QStringLiteral("abcdefgh") + kEllipsis},
        // An accent right after the cut belongs to the letter before it.
        {QStringLiteral("abcdefghi") + accented.mid(1) + QStringLiteral("z"), 10, QStringLiteral("abcdefgh") + kEllipsis},
        {QStringLiteral("ab") + family + QStringLiteral("cd"), 10, QStringLiteral("ab") + kEllipsis},
        {QStringLiteral("abcdefgh") + pair + pair + QStringLiteral("z"), 12, QStringLiteral("abcdefgh") + pair + kEllipsis},
        // One character longer than the bound leaves the mark alone.
        {QStringLiteral("a") + QString(50, QChar(0x0301)) + QStringLiteral("b"), 10, kEllipsis},
    };
    for (const Case& c : cases) {
        const QString out = cutText(c.text, c.limit);
        EXPECT_EQ(out, c.expected) << c.text.toStdString() << " / " << c.limit;
        EXPECT_LE(out.size(), c.limit);
    }
}

TEST(OutsideText, AMegabyteTextIsCutWithoutReadingIt)
{
    // The shape of a hostile message: one character, repeated.
    const QString huge(1024 * 1024, QChar('q'));
    const QString out = OutsideText::bounded(huge, TextBound::kLine, QStringLiteral("test megabyte"));
    EXPECT_EQ(out.size(), TextBound::kLine);
    EXPECT_TRUE(out.endsWith(kEllipsis));
    EXPECT_TRUE(huge.startsWith(out.chopped(1)));
}

TEST(OutsideText, TheFirstCutOfEachKindIsLoggedOnce)
{
    systemLog().clear();
    const QString longText(30, QChar('x'));
    OutsideText::bounded(QStringLiteral("fits"), 10, QStringLiteral("test kind a"));
    EXPECT_TRUE(systemLog().lines().isEmpty());
    for (int i = 0; i < 5; ++i)
        OutsideText::bounded(longText, 10, QStringLiteral("test kind a"));
    OutsideText::bounded(longText, 10, QStringLiteral("test kind b"));
    EXPECT_EQ(systemLog().lines(),
              (QStringList{QStringLiteral("cut an outside text (test kind a) of 30 characters to 10; later cuts of it are not logged"),
                           QStringLiteral("cut an outside text (test kind b) of 30 characters to 10; later cuts of it are not logged")}));
}

// One rule takes the start of a text in every unit: never inside what the unit counts, and only as
// much of a long text is looked at as the start needs, also when its characters are long.
TEST(TextLength, APrefixEndsOnACharacterInEveryUnit)
{
    const QString accented = QStringLiteral("e\u0301"); // two scalars, one character
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 5 scalars, 8 units
    const QString text = QStringLiteral("ab") + accented + family + QStringLiteral("cd");
    struct Case {
        TextUnit unit;
        qsizetype limit;
        QString expected;
    };
    const Case cases[] = {
        {TextUnit::grapheme, 3, QStringLiteral("ab") + accented},
        {TextUnit::grapheme, 4, QStringLiteral("ab") + accented + family},
        {TextUnit::scalar, 3, QStringLiteral("ab") + accented.left(1)}, // scalars, as a store counts them
        {TextUnit::scalar, 5, QStringLiteral("ab") + accented + family.left(2)}, // a pair stays whole
        {TextUnit::scalar, 9, QStringLiteral("ab") + accented + family},
        {TextUnit::utf16, 11, QStringLiteral("ab") + accented},
        {TextUnit::utf16, 12, QStringLiteral("ab") + accented + family},
        {TextUnit::grapheme, 0, QString()},
        {TextUnit::grapheme, 100, text},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textPrefix(text, c.limit, c.unit), c.expected) << int(c.unit) << " / " << c.limit;

    // Characters longer than the first look: the look grows until it finds them whole.
    QString longMarks;
    for (int i = 0; i < 5; ++i)
        longMarks += QStringLiteral("x") + QString(100, QChar(0x0301));
    EXPECT_EQ(graphemePrefix(longMarks, 3), longMarks.left(3 * 101));
    EXPECT_EQ(graphemeCount(graphemePrefix(longMarks, 3)), 3);

    // A megabyte, of which only the start is looked at.
    const QString huge(1024 * 1024, QChar('q'));
    EXPECT_EQ(graphemePrefix(huge, 10), QString(10, QChar('q')));
    EXPECT_EQ(scalarPrefix(huge, 10), QString(10, QChar('q')));
}

} // namespace
