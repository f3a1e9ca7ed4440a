/*
 * Checks what the information pane shows for a given bundle. Two tests write a bundle folder to a
 * temporary place, open it as a Bundle and read the pane's labels, icon and credits: one with
 * everything present, one with the entries missing. The last builds the pane without a bundle and
 * looks at the text styles.
 */
#include "app/preferences/PreferenceInfoViewController.h"

#include "platform/bundle/Bundle.h"
#include "platform/foundation/PlistValue.h"
#include "platform/text/TextStorage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Returns the folder's path. The checks inside are EXPECT, since ASSERT cannot be used in a
// function that returns a value.
QString makeBundle(bool withCredits)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("info-bundle"));
    const QVariantMap info{
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.3.2")},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("57")},
        {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Skerrit Notes")},
        {QStringLiteral("NSHumanReadableCopyright"), QStringLiteral("Copyright 2026 Pellmoor")},
        {QStringLiteral("CFBundleIconFile"), QStringLiteral("AppIcon")},
    };
    EXPECT_TRUE(platform::writePlistFile(dir + QStringLiteral("/Info.plist"), info, platform::PlistFormat::Xml));
    // Info.plist names the icon as AppIcon without an ending, so the copy must keep that base
    // name.
    EXPECT_TRUE(QFile::copy(platform::Bundle::main().pathForResource(QStringLiteral("AppIcon"), QStringLiteral("svg")),
                            dir + QStringLiteral("/AppIcon.svg")));
    // A package written by macOS, with a picture.
    if (withCredits) {
        // An .rtfd is a folder, so the whole tree is copied.
        EXPECT_TRUE(testsupport::copyTree(testsupport::fixturePath(QStringLiteral("rtf/d001.rtfd")),
                                          dir + QStringLiteral("/Credits_VLT.rtfd")));
    }
    return dir;
}

TEST(InfoPane, ShowsTheBundleInformationAndItsCredits)
{
    const platform::Bundle bundle(makeBundle(true));
    const PreferenceInfoViewController pane(bundle);
    EXPECT_EQ(pane.appNameLabel()->text(), QStringLiteral("Skerrit Notes"));
    EXPECT_EQ(pane.appVersionLabel()->text(), QStringLiteral("Version 1.3.2 (57)"));
    EXPECT_EQ(pane.appCopyrightLabel()->text(), QStringLiteral("Copyright 2026 Pellmoor"));
    EXPECT_FALSE(pane.appIconView()->pixmap().isNull());

    platform::TextStorage *credits = pane.creditsStorage();
    EXPECT_TRUE(credits->string().contains(QStringLiteral("There are several changes:")));
    EXPECT_FALSE(credits->attachmentsInRange({0, credits->length()}).isEmpty()) << "the picture is kept";
    // Compares pointers: the view must show the storage's own document, not a copy.
    EXPECT_EQ(pane.infoTextView()->document(), credits->document());
}

TEST(InfoPane, WithoutCreditsOrEntriesTheirPlacesStayEmpty)
{
    const QString dir = makeBundle(false);
    // The complete bundle is stripped afterwards: the icon goes, and Info.plist is overwritten
    // with an empty dictionary.
    QFile::remove(dir + QStringLiteral("/AppIcon.svg"));
    EXPECT_TRUE(platform::writePlistFile(dir + QStringLiteral("/Info.plist"), QVariantMap{}, platform::PlistFormat::Xml));
    const platform::Bundle bundle(dir);
    const PreferenceInfoViewController pane(bundle);
    EXPECT_TRUE(pane.infoTextView()->document()->isEmpty());
    EXPECT_TRUE(pane.appNameLabel()->text().isEmpty());
    EXPECT_TRUE(pane.appCopyrightLabel()->text().isEmpty());
    EXPECT_TRUE(pane.appIconView()->pixmap().isNull());
}

// The application's own credits keep their styles.
TEST(InfoPane, TheApplicationCreditsReadWithTheirStyles)
{
    const PreferenceInfoViewController pane;
    QTextDocument *document = pane.infoTextView()->document();
    const QTextCursor heading = document->find(QStringLiteral("Made with"));
    ASSERT_FALSE(heading.isNull());
    // The cursor from find stands at the end of the match, so charFormat gives the style of its
    // last character.
    EXPECT_TRUE(heading.charFormat().font().bold());
    const QTextCursor entry = document->find(QStringLiteral("libplist"));
    ASSERT_FALSE(entry.isNull());
    // A plain entry shows that bold is not simply set for the whole text.
    EXPECT_FALSE(entry.charFormat().font().bold());
}

} // namespace
