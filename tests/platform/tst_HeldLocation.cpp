#include "platform/bookmarks/HeldLocation.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

using testsupport::makeTempDir;

// The held folder is found again after a rename and a move to another parent; once it is
// deleted (even with a new folder made at its old path) it is gone.
TEST(HeldLocation, FollowsRenamesAndMovesUntilDeleted)
{
    const QString dir = makeTempDir();
    const QString folder = dir + QStringLiteral("/Held");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/other")));
    platform::HeldLocation held(folder);
    ASSERT_TRUE(held.isHolding());
    EXPECT_EQ(held.currentPath(), QDir(folder).canonicalPath());

    const QString renamed = dir + QStringLiteral("/Renamed");
    ASSERT_TRUE(QDir().rename(folder, renamed));
    EXPECT_EQ(held.currentPath(), QDir(renamed).canonicalPath());
    const QString moved = dir + QStringLiteral("/other/Moved");
    ASSERT_TRUE(QDir().rename(renamed, moved));
    EXPECT_EQ(held.currentPath(), QDir(moved).canonicalPath());

    ASSERT_TRUE(QDir(moved).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(moved));
    EXPECT_FALSE(held.currentPath());

    platform::HeldLocation nothing(dir + QStringLiteral("/missing"));
    EXPECT_FALSE(nothing.isHolding());
    EXPECT_FALSE(nothing.currentPath());
}
