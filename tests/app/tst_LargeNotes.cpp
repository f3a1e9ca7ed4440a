// Notes too large to read on the main thread: read on another thread at start-up and when they
// change elsewhere, opened once read, never held up by or holding up a quit.
#include <gtest/gtest.h>

#include "app/storage/DataModel.h"
#include "app/storage/NoteFileText.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "platform/text/RtfWriter.h"
#include "platform/ui/Alert.h"
#include "tests/app/NotesFolderTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <memory>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

using notestest::TestController;

// A note a little over the size that is read in the background: paragraphs of words, ending
// in the given last line.
QByteArray largeNoteRtf(const QString &lastLine, QString *text = nullptr)
{
    QString body;
    const QString paragraph = QStringLiteral("Words of a long note that goes on and on, paragraph after paragraph.\n");
    while (body.size() < NoteFileText::LargeNoteBytes)
        body += paragraph;
    body += lastLine;
    if (text)
        *text = body;
    platform::DocumentAttributes attributes;
    attributes.comment = QStringLiteral("{\"anchor\":1,\"locationX\":\"0\",\"locationY\":\"0.5\"}");
    return platform::RtfWriter::write(platform::AttributedString(body), attributes);
}

using notestest::documentNamed;

class LargeNotes : public ::testing::Test {
protected:
    void SetUp() override
    {
        notes = RBDocumentController::applicationSupportFolderPath();
        ASSERT_TRUE(QDir().mkpath(notes));
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) { alerts.append(spec); return 0; });
    }
    void TearDown() override
    {
        platform::Alert::setResponder({});
        NoteFileText::dropOffers();
    }

    QString notes;
    QList<platform::AlertSpec> alerts;
};

// The small notes are open when the start-up returns; the large one opens once it is read, with
// its text and settings, and its file stays as it was.
TEST_F(LargeNotes, ALargeNoteOpensOnceReadOnAnotherThread)
{
    QString text;
    const QByteArray large = largeNoteRtf(QStringLiteral("the end"), &text);
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/Small.rtf"), platform::RtfWriter::write(platform::AttributedString(QStringLiteral("small")))));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/Large.rtf"), large));
    QByteArray broken = large;
    broken.chop(1);   // the closing brace
    broken.replace("\\par", "\\bin999999999999 ");
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/Broken.rtf"), broken));

    TestController c;
    c.start();
    EXPECT_TRUE(documentNamed(c, QStringLiteral("Small.rtf")));
    EXPECT_FALSE(documentNamed(c, QStringLiteral("Large.rtf")));
    EXPECT_TRUE(c.isReadingInBackground(notes + QStringLiteral("/Large.rtf")));

    ASSERT_TRUE(QTest::qWaitFor([&] {
        return documentNamed(c, QStringLiteral("Large.rtf")) && documentNamed(c, QStringLiteral("Broken.rtf"));
    }, 30000));
    RBDocument *note = documentNamed(c, QStringLiteral("Large.rtf"));
    ASSERT_TRUE(note->model()->attributedString());
    EXPECT_EQ(note->model()->attributedString()->string(), text);
    EXPECT_TRUE(note->hasStoredSettings());
    EXPECT_TRUE(note->textIsCurrent());
    EXPECT_FALSE(c.isReadingInBackground(note->fileURL()));

    // The one that cannot be read is shown empty, named in a notice, and left alone.
    RBDocument *unread = documentNamed(c, QStringLiteral("Broken.rtf"));
    EXPECT_FALSE(unread->textWasRead());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 2000));
    EXPECT_TRUE((alerts.first().title + alerts.first().text).contains(QStringLiteral("Broken.rtf")));
    EXPECT_EQ(alerts.size(), 1);

    c.saveAllDocuments();
    EXPECT_EQ(readFile(notes + QStringLiteral("/Large.rtf")), large);
    EXPECT_EQ(readFile(notes + QStringLiteral("/Broken.rtf")), broken);
}

// A large note changed by another program is read again in the background and then takes the
// new text.
TEST_F(LargeNotes, ALargeNoteChangedElsewhereTakesTheNewText)
{
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/Large.rtf"), largeNoteRtf(QStringLiteral("first"))));
    TestController c;
    c.setWatchLatencyForTesting(0.2);
    c.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return documentNamed(c, QStringLiteral("Large.rtf")); }, 30000));

    QString changed;
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/Large.rtf"), largeNoteRtf(QStringLiteral("second"), &changed)));
    RBDocument *note = documentNamed(c, QStringLiteral("Large.rtf"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return note->model()->attributedString() && note->model()->attributedString()->string().endsWith(QStringLiteral("second"));
    }, 30000));
    EXPECT_EQ(note->model()->attributedString()->string(), changed);
    EXPECT_TRUE(note->textIsCurrent());
    EXPECT_FALSE(note->model()->isDirty());
}

// The controller going (a quit) while a large note is being read stops the read; nothing is
// opened or written afterwards.
TEST_F(LargeNotes, AQuitWhileReadingStopsTheRead)
{
    const QByteArray large = largeNoteRtf(QStringLiteral("the end"));
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/Large.rtf"), large));
    {
        auto c = std::make_unique<TestController>();
        c->start();
        EXPECT_TRUE(c->isReadingInBackground(notes + QStringLiteral("/Large.rtf")));
    }
    QTest::qWait(300);   // whatever the read would deliver comes and goes
    EXPECT_EQ(readFile(notes + QStringLiteral("/Large.rtf")), large);
    EXPECT_FALSE(NoteFileText::takeOffered(notes + QStringLiteral("/Large.rtf")));
}

} // namespace
