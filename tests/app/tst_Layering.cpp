/*
 * Reads the quoted includes of the source tree and fails when a folder includes one that stands
 * above it. Each path is reduced to its layer, and the layer's index in Order is its rank; an
 * include may lead to the same rank or a lower one. Violations are gathered and reported together
 * at the end, so one run lists them all.
 */
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// Bottom to top: a folder includes only itself and the folders before it.
const QStringList Order = {
    QStringLiteral("platform"),
    QStringLiteral("framework"),
    QStringLiteral("app/settings"),
    QStringLiteral("app/themes"),
    QStringLiteral("app/controls"),
    QStringLiteral("app/storage"),
    QStringLiteral("app/windows"),
    QStringLiteral("app/textnote"),
    QStringLiteral("app/browser"),
    QStringLiteral("app/preferences"),
    QStringLiteral("app/shell"),
};

// The fixtures must lie two folders below the root: a fixture path of /src/a/b gives /src.
QString sourceRoot()
{
    return QDir::cleanPath(testsupport::fixturePath() + QStringLiteral("/../.."));
}

// "platform/x/Y.h" -> "platform", "app/storage/Y.h" -> "app/storage"; empty for other paths.
QString folderOf(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() >= 2 && (parts[0] == QLatin1String("platform") || parts[0] == QLatin1String("framework")))
        return parts[0];
    // A file directly in app has only two parts and gets no folder, so "app/Y.h" gives an empty
    // string.
    if (parts.size() >= 3 && parts[0] == QLatin1String("app"))
        return parts[0] + QLatin1Char('/') + parts[1];
    return {};
}

TEST(Layering, FoldersIncludeOnlyFoldersBeneathThem)
{
    const QString root = sourceRoot();
    // Includes in angle brackets do not match, nor do lines that begin with a comment.
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    QStringList violations;
    QSet<QString> foldersWithSources;
    int includes = 0;
    for (const QString &top : {QStringLiteral("platform"), QStringLiteral("framework"), QStringLiteral("app")}) {
        QDirIterator it(root + QLatin1Char('/') + top, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(root).relativeFilePath(path);
            const QString from = folderOf(relative);
            const qsizetype fromRank = Order.indexOf(from);
            // An empty folder name is not in Order either, so a source lying directly in app is
            // reported here.
            if (fromRank < 0) {
                violations.append(QStringLiteral("%1: its folder is not in the order").arg(relative));
                continue;
            }
            foldersWithSources.insert(from);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
            int line = 0;
            while (!file.atEnd()) {
                ++line;
                const QRegularExpressionMatch m = include.match(QString::fromUtf8(file.readLine()));
                if (!m.hasMatch())
                    continue;
                const QString to = folderOf(m.captured(1));
                // Includes without a known top folder, such as "Y.h", are neither checked nor
                // counted.
                if (to.isEmpty())
                    continue;
                ++includes;
                // For example app/storage has rank 5 and app/windows rank 6, so storage including
                // windows is a violation (6 > 5) while the reverse passes.
                const qsizetype toRank = Order.indexOf(to);
                if (toRank < 0)
                    violations.append(QStringLiteral("%1:%2 includes %3, whose folder is not in the order")
                                          .arg(relative).arg(line).arg(m.captured(1)));
                else if (toRank > fromRank)
                    violations.append(QStringLiteral("%1:%2 includes %3 of %4, above %5")
                                          .arg(relative).arg(line).arg(m.captured(1), to, from));
            }
        }
    }
    // A wrong source root would find nothing and pass.
    for (const QString &folder : Order)
        EXPECT_TRUE(foldersWithSources.contains(folder)) << folder.toStdString() << " holds no sources under " << root.toStdString();
    // Guards the pattern: if it stopped matching, there would be no violations to find.
    EXPECT_GT(includes, 100);
    EXPECT_TRUE(violations.isEmpty()) << violations.join(QLatin1Char('\n')).toStdString();
}

} // namespace
