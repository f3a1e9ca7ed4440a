// Notes opened on their page and carried without an edit keep their files; the first typed
// character makes the next save write the text.
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/RBTextViewWindowController.h"
#include "platform/text/TextStorage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

using testsupport::fixturePath;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

// The file without its settings comment (and an info group that held only the comment).
bool save(RBDocument &doc)
{
    // ok starts false, so a save counts as done only if the completion handler has run, and
    // without an error, by the time saveToURL returns.
    bool ok = false;
    doc.saveToURL(doc.fileURL(), doc.fileType(), platform::SaveOperation::Save, [&](const platform::Error &e) { ok = !e; });
    return ok;
}

TEST(CarriedNotes, OpenedOnThePageAndCarriedKeepTheirFiles)
{
    const QString dir = makeTempDir();
    const QStringList fixtures = QDir(fixturePath(QStringLiteral("rtf")))
                                     .entryList({QStringLiteral("*.rtf"), QStringLiteral("*.rtfd")}, QDir::Files | QDir::Dirs, QDir::Name);
    // An empty or misplaced fixture folder would let the loop below pass without checking
    // anything.
    ASSERT_GT(fixtures.size(), 40);
    for (const QString &name : fixtures) {
        SCOPED_TRACE(name.toStdString());
        const bool package = name.endsWith(QLatin1String(".rtfd"));
        const QString path = dir + QLatin1Char('/') + name;
        // Each save writes back to the URL the note was opened from, so the test works on a copy
        // and the fixture stays as it is.
        ASSERT_TRUE(testsupport::copyTree(fixturePath(QStringLiteral("rtf/") + name), path));
        // An .rtfd note is a folder with its text in TXT.rtf, while an .rtf note is the text file
        // itself.
        const QString txt = package ? path + QStringLiteral("/TXT.rtf") : path;
        const QByteArray original = readFile(txt);

        auto doc = std::make_unique<RBDocument>();
        ASSERT_TRUE(doc->initWithContentsOfURL(path, package ? RTFDDocumentType : RTFDocumentType));
        doc->makeWindowControllers();
        auto *controller = dynamic_cast<RBTextViewWindowController *>(doc->windowController());
        ASSERT_TRUE(controller);
        controller->setContentWindow(controller->generateContentWindowInScreen(platform::Screen()));
        RBNoteTextView *view = controller->textView();
        ASSERT_TRUE(view);
        view->resize(400, 500);

        // Moving the note and marking it dirty gives the save a reason to run although the text
        // has had no edit.
        doc->model()->setLocation(QPointF(1, 0.5));
        doc->model()->setDirty(true);
        ASSERT_TRUE(save(*doc));
        EXPECT_EQ(doc->fileURL(), path);
        // Both sides lose the settings comment first: it may change with the save, but the
        // remaining bytes must be the same.
        EXPECT_EQ(testsupport::withoutSettingsComment(readFile(txt)), testsupport::withoutSettingsComment(original));

        // One typed character: the text is written, and reads back with it.
        view->setSelectedRange({view->textStorage()->length(), 0});
        view->insertText(QStringLiteral("Z"));
        doc->model()->setDirty(true);
        ASSERT_TRUE(save(*doc));
        // A second document reads the file afresh, so the check sees what was written and not the
        // text still in memory.
        auto again = std::make_unique<RBDocument>();
        ASSERT_TRUE(again->initWithContentsOfURL(doc->fileURL(), doc->fileType()));
        EXPECT_TRUE(again->model()->attributedString()->string().endsWith(QLatin1Char('Z')));
        doc.reset();
    }
}

} // namespace
