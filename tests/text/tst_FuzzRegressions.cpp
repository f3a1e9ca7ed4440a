// Inputs the fuzzers once failed on: each must read or fail cleanly, and what reads must write and
// read back with the same text.

#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Sorted by name, so the inputs run in the same order each time. A missing folder gives an empty
// list.
QStringList inputs(const QString &target)
{
    QDir dir(testsupport::fixturePath(QStringLiteral("fuzz/") + target));
    QStringList paths;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        paths << dir.absoluteFilePath(name);
    return paths;
}

QString withoutAttachments(const AttributedString &text)
{
    QString out;
    for (const AttributedString::Run &run : text.runs()) {
        const QString part = text.string().mid(run.range.location, run.range.length);
        // Only runs that have an attachment lose the character; the same character as ordinary
        // text stays.
        out += run.attributes.attachment() ? QString(part).remove(QChar(TextAttachment::Character)) : part;
    }
    return out;
}

TEST(FuzzRegressions, RtfInputs)
{
    for (const QString &path : inputs(QStringLiteral("rtf"))) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<AttributedString> text = RtfReader::read(testsupport::readFile(path));
        // Refusing an input is a valid result; only what was read has to survive the round trip.
        if (!text)
            continue;
        const std::optional<AttributedString> again = RtfReader::read(RtfWriter::write(*text));
        ASSERT_TRUE(again);
        // Plain RTF carries no attached files, so their placeholder characters are missing after
        // the second read.
        EXPECT_EQ(again->string(), withoutAttachments(*text));
    }
}

TEST(FuzzRegressions, RtfdInputs)
{
    for (const QString &path : inputs(QStringLiteral("rtfd"))) {
        SCOPED_TRACE(path.toStdString());
        QMap<QString, FileWrapper> files;
        // The fuzz input becomes the text of a package. The picture beside it gives the text a
        // file that it can refer to.
        files.insert(QStringLiteral("TXT.rtf"), FileWrapper::regularFile(testsupport::readFile(path), QStringLiteral("TXT.rtf")));
        files.insert(QStringLiteral("unknown.png"), FileWrapper::regularFile("png", QStringLiteral("unknown.png")));
        const std::optional<AttributedString> text = RtfReader::readPackage(FileWrapper::directory(files));
        if (!text)
            continue;
        const std::optional<AttributedString> again = RtfReader::readPackage(RtfWriter::writePackage(*text));
        ASSERT_TRUE(again);
        // A package carries its files along, so here the placeholders must come back too and the
        // whole text is compared.
        EXPECT_EQ(again->string(), text->string());
    }
}

} // namespace
