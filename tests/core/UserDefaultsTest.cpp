/*
 * Checks UserDefaults suites against real files under a temporary home. Typed values must
 * round-trip through the JSON file, and suites must be shared by name and stored with owner-only
 * permissions. Bad names must be refused, and outside edits or unreadable files must be handled on
 * the next access. A second UserDefaults opened on the same file path shows what actually reached
 * disk.
 */
#include "core/PrivateFiles.h"
#include "core/UserDefaults.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quenlith;

TEST(UserDefaults, KeepsValueTypesAcrossARealFile)
{
    test::TemporaryHome home;
    const auto suite = UserDefaults::suite(QStringLiteral("com.example.app.staging"));
    ASSERT_TRUE(suite);
    // The 14 bytes include a leading NUL and a trailing 0xff, plus text that mimics the file's
    // data tag. The encoding must keep these bytes apart from strings and dictionaries.
    const QByteArray binary("\x00\x01{\"$data\":1}\xff", 14);
    suite->setData(QStringLiteral("data"), binary);
    suite->setString(QStringLiteral("text"), QStringLiteral("héllo"));
    suite->setStringArray(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")});
    suite->setInteger(QStringLiteral("int"), 42);
    suite->setNumber(QStringLiteral("real"), 2.5);
    suite->setBool(QStringLiteral("flag"), true);
    // A dictionary that looks like the file's own data tag must come back as a dictionary.
    suite->set(QStringLiteral("dict"), Json {{"$data", "not base64"}});

    // A second process sees exactly the same values: simulate it by reading the file afresh.
    const Json onDisk = json::parse(test::readFile(suite->filePath()));
    ASSERT_TRUE(onDisk.is_object());
    const UserDefaults reread(suite->suiteName(), suite->filePath());
    EXPECT_EQ(reread.data(QStringLiteral("data")), binary);
    // Types are kept strictly: bytes do not read as a string, a string does not read as bytes, and
    // a real does not read as an integer.
    EXPECT_FALSE(reread.string(QStringLiteral("data")));
    EXPECT_FALSE(reread.data(QStringLiteral("text")));
    EXPECT_EQ(reread.string(QStringLiteral("text")), QStringLiteral("héllo"));
    EXPECT_EQ(reread.stringArray(QStringLiteral("list")), (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(reread.integer(QStringLiteral("int")), 42);
    // The integer is stored as a JSON integer, not as a floating-point number.
    EXPECT_TRUE(reread.object(QStringLiteral("int"))->is_number_integer());
    EXPECT_EQ(reread.number(QStringLiteral("real")), 2.5);
    EXPECT_FALSE(reread.integer(QStringLiteral("real")));
    EXPECT_EQ(reread.boolean(QStringLiteral("flag")), true);
    EXPECT_EQ(*reread.object(QStringLiteral("dict")), (Json {{"$data", "not base64"}}));

    suite->remove(QStringLiteral("text"));
    // A fresh reader confirms that remove reached the file, not just memory.
    EXPECT_FALSE(UserDefaults(suite->suiteName(), suite->filePath()).contains(QStringLiteral("text")));
}

TEST(UserDefaults, SuitesAreSharedPrivateAndRefuseBadNames)
{
    test::TemporaryHome home;
    const auto a = UserDefaults::suite(QStringLiteral("com.example.one"));
    // The same name yields the same shared instance, compared by pointer.
    EXPECT_EQ(a, UserDefaults::suite(QStringLiteral("com.example.one")));
    EXPECT_NE(a, UserDefaults::suite(QStringLiteral("com.example.two")));
    EXPECT_FALSE(UserDefaults::suite(QString()));
    // Empty, path-escaping and dot-leading names all give a null suite.
    EXPECT_FALSE(UserDefaults::suite(QStringLiteral("../escape")));
    EXPECT_FALSE(UserDefaults::suite(QStringLiteral(".hidden")));

    a->setBool(QStringLiteral("k"), true);
    EXPECT_EQ(QFileInfo(a->filePath()).absolutePath(), home.configHome() + QStringLiteral("/Quenlith"));
    // The file must be 0600 and its directory 0700, both owner-only.
    EXPECT_EQ(test::posixMode(a->filePath()), 0600);
    EXPECT_EQ(test::posixMode(QFileInfo(a->filePath()).absolutePath()), 0700);
}

TEST(UserDefaults, PicksUpChangesFromOtherWritersAndKeepsUnreadableFiles)
{
    test::TemporaryHome home;
    const auto suite = UserDefaults::suite(QStringLiteral("com.example.shared"));
    suite->setInteger(QStringLiteral("n"), 1);
    // The file is rewritten behind the suite's back. The next read must see 2, so the suite cannot
    // keep serving its earlier value.
    ASSERT_TRUE(test::writeFile(suite->filePath(), R"({"n":2})"));
    EXPECT_EQ(suite->integer(QStringLiteral("n")), 2);

    ASSERT_TRUE(test::writeFile(suite->filePath(), "{broken"));
    // An unparsable file reads as empty rather than throwing.
    EXPECT_FALSE(suite->contains(QStringLiteral("n")));
    // The next write must not discard the broken file: exactly one copy matching *.unreadable-*
    // must keep its original bytes.
    suite->setInteger(QStringLiteral("m"), 3);
    const QStringList copies = QDir(QFileInfo(suite->filePath()).absolutePath())
                                   .entryList({QStringLiteral("*.unreadable-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(test::readFile(QFileInfo(suite->filePath()).absolutePath() + u'/' + copies.first()), QByteArray("{broken"));
}
