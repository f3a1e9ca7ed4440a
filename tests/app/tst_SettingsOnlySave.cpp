/*
 * Checks that saving a note whose text was not edited changes its settings comment and paper
 * colour and keeps the other bytes of the RTF. The document tests copy a fixture into a temporary
 * folder, open it with RBDocument, change the model, mark it dirty and save. They then compare the
 * bytes on disk and open the file with a second RBDocument, so that nothing held in memory can
 * hide a bad write. One test drives the splice function directly with literal RTF. Others cover
 * edited text, a failing write and a copy saved elsewhere, which must not be mistaken for
 * settings-only saves of the note.
 */
#include <gtest/gtest.h>

#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfSplice.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>

namespace {


using testsupport::fixturePath;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;


// State of one file inside a package. Equal bytes cannot tell an untouched file from one rewritten
// with the same contents; a file replaced by a new one shows in the inode, and one written in
// place shows in the time.
struct Stamp {
    QByteArray bytes;
    ino_t inode = 0;
    qint64 mtimeNs = 0;
};

// Maps each file name directly inside the package to its stamp. Hidden files are listed too, so a
// leftover dot file would show up as an extra key. QMap keeps its keys sorted, which lets the key
// lists of two calls be compared as they are.
QMap<QString, Stamp> packageStamps(const QString &package)
{
    QMap<QString, Stamp> out;
    for (const QFileInfo &child : QDir(package).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        struct stat st {};
        ::stat(QFile::encodeName(child.filePath()).constData(), &st);
        // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005. The
        // cast comes before the multiplication so that the product is computed in 64 bits.
        out.insert(child.fileName(), Stamp{readFile(child.filePath()), st.st_ino,
                                           qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
    return out;
}

// Saves the note over its own file in its own form and returns the error handed to the completion
// handler. An error that converts to true means the save failed. The handler writes to locals by
// reference, so it has to run before saveToURL returns.
platform::Error save(RBDocument &doc)
{
    platform::Error error;
    bool done = false;
    doc.saveToURL(doc.fileURL(), doc.fileType(), platform::SaveOperation::Save, [&](const platform::Error &e) {
        error = e;
        done = true;
    });
    // Without this check a handler that was not called would leave the error at its initial value,
    // and callers would take that for success.
    EXPECT_TRUE(done);
    return error;
}

// Names of the note fixtures, sorted. A .rtfd note is a folder, so directories are listed along
// with files.
QStringList noteFixtures()
{
    QStringList out;
    for (const QFileInfo &f : QDir(fixturePath(QStringLiteral("rtf"))).entryInfoList({QStringLiteral("*.rtf"), QStringLiteral("*.rtfd")},
                                                                                   QDir::Files | QDir::Dirs, QDir::Name))
        out << f.fileName();
    return out;
}

// Every fixture, carried only (moved, resized, folded, recoloured): outside the settings comment
// and the paper colour, every byte of the file stays; a package's pictures are not even touched.
TEST(SettingsOnlySave, KeepsEveryByteOfEveryFixture)
{
    const QStringList fixtures = noteFixtures();
    // Guards against a missing or nearly empty fixture folder, where the loop below would pass
    // having checked little or nothing. At least 41 names are needed.
    ASSERT_GT(fixtures.size(), 40);
    const QString dir = makeTempDir();
    for (const QString &name : fixtures) {
        SCOPED_TRACE(name.toStdString());
        const bool package = name.endsWith(QLatin1String(".rtfd"));
        const QString path = dir + QLatin1Char('/') + name;
        // The saves go to a copy, which keeps the fixtures unchanged for other tests.
        ASSERT_TRUE(testsupport::copyTree(fixturePath(QStringLiteral("rtf/") + name), path));
        // A package keeps its text in TXT.rtf inside the folder; for a plain note the path is the
        // text file itself.
        const QString txt = package ? path + QStringLiteral("/TXT.rtf") : path;
        const QByteArray original = readFile(txt);
        // Stamped before the note is opened, so a file touched by reading would be noticed as well
        // as one touched by saving.
        const QMap<QString, Stamp> before = package ? packageStamps(path) : QMap<QString, Stamp>();

        auto doc = std::make_unique<RBDocument>();
        platform::Error error;
        ASSERT_TRUE(doc->initWithContentsOfURL(path, package ? RTFDDocumentType : RTFDocumentType, &error))
            << error.description.toStdString();
        ASSERT_TRUE(doc->textWasRead());
        const QString text = doc->model()->attributedString()->string();

        // Three settings-only saves in a row: each keeps the file.
        for (int round = 0; round < 3; ++round) {
            // Every round stores different values: the location's second coordinate is 0.25, 0.5,
            // then 0.75, and the width 300, 301, then 302. A round whose settings did not reach
            // the disk would read back the values of the round before.
            doc->model()->setLocation(QPointF(0, 0.25 * (round + 1)));
            doc->model()->setWindowSize(QSizeF(300 + round, 400));
            doc->model()->setDirty(true);
            error = save(*doc);
            ASSERT_FALSE(error) << error.description.toStdString();
            EXPECT_EQ(doc->fileURL(), path) << "a carried note keeps its file and form";
            const QByteArray now = readFile(txt);
            // Compared with the fixture's bytes and not with the previous round's, so small
            // changes cannot add up unnoticed over the three saves.
            EXPECT_EQ(testsupport::withoutSettingsComment(now), testsupport::withoutSettingsComment(original));

            auto again = std::make_unique<RBDocument>();
            ASSERT_TRUE(again->initWithContentsOfURL(path, doc->fileType()));
            EXPECT_EQ(again->model()->attributedString()->string(), text);
            EXPECT_EQ(again->model()->location(), QPointF(0, 0.25 * (round + 1)));
            EXPECT_EQ(again->model()->windowSize(), QSizeF(300 + round, 400));
        }
        if (package) {
            const QMap<QString, Stamp> after = packageStamps(path);
            // Equal key lists mean that the saves neither lost a file of the package nor left an
            // additional one behind.
            EXPECT_EQ(after.keys(), before.keys());
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                // The settings live in TXT.rtf, so this file may be rewritten; its contents were
                // compared in each round above.
                if (it.key() == QLatin1String("TXT.rtf"))
                    continue;
                SCOPED_TRACE(it.key().toStdString());
                EXPECT_EQ(after.value(it.key()).bytes, it.value().bytes);
                EXPECT_EQ(after.value(it.key()).inode, it.value().inode) << "untouched, not rewritten";
                EXPECT_EQ(after.value(it.key()).mtimeNs, it.value().mtimeNs);
            }
        }
    }
}

// Sets yellow, then blue, then no colour on the same open note, which covers adding, replacing and
// removing the paper colour. After each save the file, less its colour group and settings comment,
// must equal the original.
TEST(SettingsOnlySave, RecolouringChangesOnlyThePaperAndTheComment)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/c001.rtf");
    ASSERT_TRUE(testsupport::copyTree(fixturePath(QStringLiteral("rtf/c001.rtf")), path));
    const QByteArray original = readFile(path);
    auto doc = std::make_unique<RBDocument>();
    ASSERT_TRUE(doc->initWithContentsOfURL(path, RTFDocumentType));
    // The comparison below strips a colour from the saved file but not from the original, so the
    // fixture has to start without one.
    ASSERT_FALSE(doc->backgroundColor());

    const platform::TextColor yellow = platform::TextColor::fromRgb8(254, 243, 139);
    const platform::TextColor blue = platform::TextColor::fromRgb8(180, 210, 250);
    for (const std::optional<platform::TextColor> &colour : {std::optional(yellow), std::optional(blue), std::optional<platform::TextColor>()}) {
        doc->setBackgroundColor(colour);
        doc->model()->setDirty(true);
        ASSERT_FALSE(save(*doc));
        const QByteArray now = readFile(path);
        auto again = std::make_unique<RBDocument>();
        ASSERT_TRUE(again->initWithContentsOfURL(path, RTFDocumentType));
        ASSERT_EQ(again->backgroundColor().has_value(), colour.has_value());
        if (colour) {
            // Green is enough to tell the two colours apart: 243 for yellow and 210 for blue.
            EXPECT_EQ(again->backgroundColor()->green8(), colour->green8());
        }
        // The colour group is expected with a line break before it, and both are taken out
        // together. If the group were written in another form, the replacement would find nothing
        // and the comparison would fail. In the last round there is no group to remove, so one
        // left over from blue would show.
        QByteArray stripped = testsupport::withoutSettingsComment(now);
        if (colour)
            stripped.replace("\n" + platform::rtfBackgroundGroup(*colour), "");
        EXPECT_EQ(stripped, testsupport::withoutSettingsComment(original));
        EXPECT_EQ(again->model()->attributedString()->string(), doc->model()->attributedString()->string());
    }
}

TEST(SettingsOnlySave, EditedTextIsWrittenInFull)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/c001.rtf");
    ASSERT_TRUE(testsupport::copyTree(fixturePath(QStringLiteral("rtf/c001.rtf")), path));
    auto doc = std::make_unique<RBDocument>();
    ASSERT_TRUE(doc->initWithContentsOfURL(path, RTFDocumentType));
    // This is a copy, so the edit reaches the model when it is set back below. Replacing the empty
    // range at 0 inserts the words before the first character and removes nothing.
    platform::AttributedString text = *doc->model()->attributedString();
    text.replaceCharacters(platform::TextRange{0, 0}, QStringLiteral("New first words. "));
    doc->model()->setAttributedString(text);
    doc->model()->setDirty(true);
    ASSERT_FALSE(save(*doc));
    auto again = std::make_unique<RBDocument>();
    ASSERT_TRUE(again->initWithContentsOfURL(path, RTFDocumentType));
    EXPECT_TRUE(again->model()->attributedString()->string().startsWith(QStringLiteral("New first words. ")));

    // The next settings-only save keeps what was just written.
    const QByteArray written = readFile(path);
    doc->model()->setLocation(QPointF(1, 0.5));
    doc->model()->setDirty(true);
    ASSERT_FALSE(save(*doc));
    EXPECT_EQ(testsupport::withoutSettingsComment(readFile(path)), testsupport::withoutSettingsComment(written));
}

// A failed settings-only save changes nothing, and the next one still keeps the file.
TEST(SettingsOnlySave, FailedWriteLeavesTheFileAndTriesAgain)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/d001.rtfd");
    ASSERT_TRUE(testsupport::copyTree(fixturePath(QStringLiteral("rtf/d001.rtfd")), path));
    const QByteArray original = readFile(path + QStringLiteral("/TXT.rtf"));
    auto doc = std::make_unique<RBDocument>();
    ASSERT_TRUE(doc->initWithContentsOfURL(path, RTFDDocumentType));
    doc->model()->setLocation(QPointF(0, 0.75));
    doc->model()->setDirty(true);
    // Makes each write fail, whatever its path. The hook is static and outlives this document, so
    // it is cleared straight after the save, before any check can end the test early.
    platform::FileWrapper::setWriteFailureForTesting([](const QString &) { return true; });
    const platform::Error failed = save(*doc);
    platform::FileWrapper::setWriteFailureForTesting({});
    EXPECT_TRUE(failed);
    // The note must stay dirty, since its new location is not on disk yet.
    EXPECT_TRUE(doc->model()->isDirty());
    // The whole file is compared, settings comment included, because a failed save must not have
    // changed even that.
    EXPECT_EQ(readFile(path + QStringLiteral("/TXT.rtf")), original);
    // Tried again without touching the model: the change that failed to reach the disk is still
    // pending.
    ASSERT_FALSE(save(*doc));
    EXPECT_EQ(testsupport::withoutSettingsComment(readFile(path + QStringLiteral("/TXT.rtf"))), testsupport::withoutSettingsComment(original));
}

// Runs the splice on literal RTF and compares whole results, so a changed byte outside the comment
// shows up. It covers replacing a comment, adding one to an existing info group, adding the group
// itself, and refusing malformed input.
TEST(RtfSplice, ChangesOnlyTheDocumentGroups)
{
    platform::RtfSpliceChange change;
    change.comment = QStringLiteral("{\"a\":\"ü {x} \\\\\"}");
    const QByteArray esc = "\\{\"a\":\"\\uc0\\u252  \\{x\\} \\\\\\\\\"\\}";
    // The last two rows hold braces that are not group marks. After \bin3 and its space, the three
    // bytes }{{ are picture data and the next } closes the picture. Counting them as structure
    // would put the comment in the wrong place or reject the file.
    const struct {
        const char *name;
        QByteArray in;
        QByteArray out;
    } rows[] = {
        {"comment replaced", "{\\rtf1{\\fonttbl;}{\\info{\\title T}{\\doccomm old}}\\f0 Hi}",
         "{\\rtf1{\\fonttbl;}{\\info{\\title T}{\\doccomm " + esc + "}}\\f0 Hi}"},
        {"comment added to an info group", "{\\rtf1{\\info{\\title T}}Hi}",
         "{\\rtf1{\\info{\\title T}{\\doccomm " + esc + "}}Hi}"},
        {"info added after the tables", "{\\rtf1\\ansi{\\fonttbl;}{\\colortbl;}\n\\f0 {\\b Hi}}",
         "{\\rtf1\\ansi{\\fonttbl;}{\\colortbl;}\n{\\info\n{\\doccomm " + esc + "}}\n\\f0 {\\b Hi}}"},
        {"info added without tables", "{\\rtf1\\ansi Hi}",
         "{\\rtf1\\ansi \n{\\info\n{\\doccomm " + esc + "}}Hi}"},
        {"binary data holding braces", "{\\rtf1{\\pict\\bin3 }{{}{\\info{\\doccomm x}}}",
         "{\\rtf1{\\pict\\bin3 }{{}{\\info{\\doccomm " + esc + "}}}"},
        {"escaped braces in text", "{\\rtf1 \\{ \\} \\'7b{\\info{\\doccomm x}}}",
         "{\\rtf1 \\{ \\} \\'7b{\\info{\\doccomm " + esc + "}}}"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QByteArray> out = platform::spliceRtfDocumentGroups(row.in, change);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, row.out);
        platform::DocumentAttributes attributes;
        // The byte comparison fixes the written form; reading it back shows that the escapes
        // decode to the comment that was passed in.
        ASSERT_TRUE(platform::RtfReader::read(*out, &attributes));
        EXPECT_EQ(attributes.comment, change.comment);
    }
    // Long runs of text between the groups, ending at every place in and across 16-byte blocks.
    for (int length = 1; length <= 48; ++length) {
        SCOPED_TRACE(length);
        const QByteArray text(length, 'a');
        const std::optional<QByteArray> out =
            platform::spliceRtfDocumentGroups("{\\rtf1 x" + text + "{\\b " + text + "}{\\info{\\doccomm x}}" + text + "}", change);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, "{\\rtf1 x" + text + "{\\b " + text + "}{\\info{\\doccomm " + esc + "}}" + text + "}");
        // The same data without its final brace must be refused at each length, so a long run of
        // text cannot hide an unclosed group.
        EXPECT_FALSE(platform::spliceRtfDocumentGroups("{\\rtf1 x" + text + "{\\b " + text + "}" + text, change));
    }
    // In order: no RTF header, a group left open, a binary length that runs past the end of the
    // data, and a lone backslash at the end. Each must give no result instead of a partly changed
    // file.
    for (const QByteArray &bad : {QByteArray("not rtf"), QByteArray("{\\rtf1 never closed"), QByteArray("{\\rtf1{\\pict\\bin999 ab}}"), QByteArray("{\\rtf1 \\")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(platform::spliceRtfDocumentGroups(bad, change));
    }
}

} // namespace

namespace {

// A copy written elsewhere (a conflict copy, a copy the user saves at quit) leaves the note as
// unsaved as it was, and its own file as it was.
TEST(SettingsOnlySave, ACopyElsewhereLeavesTheNoteUnsaved)
{
    const QString dir = makeTempDir();
    const QString path = dir + QStringLiteral("/c001.rtf");
    ASSERT_TRUE(testsupport::copyTree(fixturePath(QStringLiteral("rtf/c001.rtf")), path));
    const QByteArray original = readFile(path);
    auto doc = std::make_unique<RBDocument>();
    ASSERT_TRUE(doc->initWithContentsOfURL(path, RTFDocumentType));
    platform::AttributedString text = *doc->model()->attributedString();
    text.replaceCharacters(platform::TextRange{0, 0}, QStringLiteral("Unsaved words. "));
    doc->model()->setAttributedString(text);
    doc->model()->setDirty(true);

    const QString copy = dir + QStringLiteral("/Copy.rtf");
    platform::Error error;
    // SaveTo writes the file without making it the note's own: the URL, the dirty mark and the
    // bytes at the old path are checked below.
    doc->saveToURL(copy, RTFDocumentType, platform::SaveOperation::SaveTo, [&](const platform::Error &e) { error = e; });
    ASSERT_FALSE(error) << error.description.toStdString();
    EXPECT_TRUE(doc->model()->isDirty());
    EXPECT_EQ(doc->fileURL(), path);
    EXPECT_EQ(readFile(path), original);
    auto again = std::make_unique<RBDocument>();
    ASSERT_TRUE(again->initWithContentsOfURL(copy, RTFDocumentType));
    EXPECT_TRUE(again->model()->attributedString()->string().startsWith(QStringLiteral("Unsaved words. ")));

    // The next save of the note itself still writes the text.
    ASSERT_FALSE(save(*doc));
    auto saved = std::make_unique<RBDocument>();
    ASSERT_TRUE(saved->initWithContentsOfURL(path, RTFDocumentType));
    EXPECT_TRUE(saved->model()->attributedString()->string().startsWith(QStringLiteral("Unsaved words. ")));
}

} // namespace
