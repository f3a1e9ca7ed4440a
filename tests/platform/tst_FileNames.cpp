/*
 * Checks how file names that are not valid UTF-8 are shown to the user and how they are found in a
 * folder.
 */
#include "platform/document/FileNames.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

TEST(FileNames, EscapedKeepsValidUtf8AndShowsEveryOtherByte)
{
    // Invalid bytes, control characters and the backslash itself become \xNN. Escaping the
    // backslash keeps a real one distinct from the start of an escape. The cut and overlong
    // sequences are escaped byte by byte.
    const struct {
        QByteArray name;
        QString shown;
    } rows[] = {
        {"Plain note.rtf", QStringLiteral("Plain note.rtf")},
        {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x90\x88.rtf", QStringLiteral("Café 日本 🐈.rtf")},
        {"caf\xE9.rtf", QStringLiteral("caf\\xE9.rtf")},
        {"cut \xE6\x97.rtf", QStringLiteral("cut \\xE6\\x97.rtf")},
        {"overlong \xC0\xAF.rtf", QStringLiteral("overlong \\xC0\\xAF.rtf")},
        {"back\\slash", QStringLiteral("back\\x5Cslash")},
        {"two\nlines\x7F", QStringLiteral("two\\x0Alines\\x7F")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(platform::FileNames::escaped(row.name), row.shown) << row.name.toHex().constData();
}

TEST(FileNames, UndecodableEntriesAreTheNamesQtLeavesOut)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("filenames"));
    const QByteArray base = QFile::encodeName(folder) + '/';
    // 0xE9 opens a three-byte sequence but a dot follows it, and 0xFF occurs nowhere in UTF-8.
    const QList<QByteArray> bad = {"caf\xE9.rtf", "\xFF"};
    for (const QByteArray &name : QList<QByteArray>{"good.rtf", "Caf\xC3\xA9.rtf", "caf\xE9.rtf", "\xFF"}) {
        FILE *f = std::fopen((base + name).constData(), "wb");
        ASSERT_TRUE(f) << name.toHex().constData();
        std::fclose(f);
    }
    QList<QByteArray> expected = bad;
    // The result must come in byte order, whatever order the folder lists its entries in.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(platform::FileNames::undecodableEntries(folder), expected);
    for (const QByteArray &name : bad)
        ::unlink((base + name).constData());
    EXPECT_TRUE(platform::FileNames::undecodableEntries(folder).isEmpty());
    // A missing folder gives an empty list, just like one without such names.
    EXPECT_TRUE(platform::FileNames::undecodableEntries(folder + QStringLiteral("/missing")).isEmpty());
}
