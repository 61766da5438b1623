/*
 * Checks that Characters counts and slices text by whole user-perceived characters (grapheme
 * clusters) rather than UTF-16 units, and that the UUID helpers produce upper-case text without
 * braces.
 */
#include "core/Characters.h"

#include <gtest/gtest.h>

using namespace quenlith;

TEST(Characters, CountsAndCutsGraphemeClusters)
{
    // A family emoji (7 UTF-16 code units joined by ZWJ), e + combining acute, a flag.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString eAcute = QString::fromUtf8("e\xCC\x81");
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xB7\xF0\x9F\x87\xB4");
    // The text has four clusters: family, e-acute, x and flag. Count is therefore 4, though the
    // string holds many more code units.
    const QString text = family + eAcute + QStringLiteral("x") + flag;

    EXPECT_EQ(Characters::count(text), 4);
    EXPECT_EQ(Characters::count(u""), 0);
    EXPECT_EQ(Characters::prefix(text, 1), family);
    EXPECT_EQ(Characters::prefix(text, 2), family + eAcute);
    // Asking for more clusters than exist returns the whole text rather than failing, and the same
    // holds for suffix.
    EXPECT_EQ(Characters::prefix(text, 10), text);
    EXPECT_EQ(Characters::prefix(text, 0), QString());
    EXPECT_EQ(Characters::suffix(text, 1), flag);
    EXPECT_EQ(Characters::suffix(text, 9), text);
    // A limit of 3 of 4 clusters keeps the first three and appends the marker. At a limit of 4
    // nothing is cut, so no marker is added.
    EXPECT_EQ(Characters::truncate(text, 3, u"…"), family + eAcute + QStringLiteral("x…"));
    EXPECT_EQ(Characters::truncate(text, 4, u"…"), text);
}

TEST(Characters, UuidTextIsUpperCaseWithoutBraces)
{
    const QUuid uuid(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
    EXPECT_EQ(uuidString(uuid), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    const QString fresh = newUuidString();
    EXPECT_EQ(fresh, fresh.toUpper());
    // 36 is the length of a hyphenated UUID with no braces.
    EXPECT_EQ(fresh.size(), 36);
}
