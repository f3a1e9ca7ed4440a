// Attachments of RTFD packages through the writer: files of a package keep their names, a
// reference to a file the package does not hold is kept as it is, and writing such a package
// over the one on disk loses no file.

#include "TextTestHelpers.h"

#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace platform;

const QString Marker{QChar(TextAttachment::Character)};

QByteArray doc(const QByteArray &body)
{
    return "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2709\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n\\f0\\fs24 " + body + "}";
}

QByteArray graphic(const QByteArray &name, int width, int height)
{
    return "{{\\NeXTGraphic " + name + " \\width" + QByteArray::number(width) + " \\height" + QByteArray::number(height)
           + " \\appleattachmentpadding0 \\appleembedtype0 \\appleaqc\n}\xac}";
}

QString writeDir(const QString &path, const QMap<QString, QByteArray> &files)
{
    QDir().mkpath(path);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        testsupport::writeFile(path + QLatin1Char('/') + it.key(), it.value());
    return path;
}

QStringList namesOnDisk(const QString &path)
{
    return QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

AttributedString attachmentText(const TextAttachment &attachment)
{
    return AttributedString::withAttachment(attachment);
}

TEST(RtfPackagePictures, AMissingFileKeepsItsReferenceAndItsName)
{
    const QByteArray txt = doc("a" + graphic("late.png", 2400, 1200) + "b" + graphic("here.png", 200, 100));
    const FileWrapper read = FileWrapper::directory(
        {{QStringLiteral("TXT.rtf"), FileWrapper::regularFile(txt, QStringLiteral("TXT.rtf"))},
         {QStringLiteral("here.png"), FileWrapper::regularFile("here", QStringLiteral("here.png"))}});
    const std::optional<AttributedString> text = RtfReader::readPackage(read);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), QStringLiteral("a") + Marker + QStringLiteral("b") + Marker);
    const std::optional<TextAttachment> late = text->attributesAt(1).attachment();
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->isMissingFile());
    EXPECT_EQ(late->missingFilename(), QStringLiteral("late.png"));
    EXPECT_EQ(late->bounds(), QSizeF(120, 60));
    EXPECT_FALSE(text->attributesAt(3).attachment()->isMissingFile());
    EXPECT_TRUE(text->containsAttachments());

    // A new attachment that would like the missing file's name, written before it, takes another.
    AttributedString edited = attachmentText(TextAttachment(FileWrapper::regularFile("new", QStringLiteral("late.png"))));
    edited.append(*text);
    const FileWrapper written = RtfWriter::writePackage(edited);
    EXPECT_TRUE(written.updatesPackageInPlace());
    const QMap<QString, FileWrapper> files = written.fileWrappers();
    EXPECT_EQ(files.keys(), (QStringList{QStringLiteral("1__#$!@%!#__late.png"), QStringLiteral("TXT.rtf"),
                                         QStringLiteral("here.png")}));
    EXPECT_EQ(files.value(QStringLiteral("1__#$!@%!#__late.png")).regularFileContents(), QByteArray("new"));
    const QByteArray again = files.value(QStringLiteral("TXT.rtf")).regularFileContents();
    EXPECT_TRUE(again.contains("{{\\NeXTGraphic late.png \\width2400 \\height1200 ")) << again.constData();

    const std::optional<AttributedString> reread = RtfReader::readPackage(written);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->string(), edited.string());
    EXPECT_EQ(reread->attributesAt(2).attachment()->missingFilename(), QStringLiteral("late.png"));
    EXPECT_EQ(reread->attributesAt(2).attachment()->bounds(), QSizeF(120, 60));

    // Without missing files the package replaces the one on disk.
    EXPECT_FALSE(RtfWriter::writePackage(text->substring({2, 2})).updatesPackageInPlace());
    // Plain RTF has no place for it.
    EXPECT_FALSE(RtfWriter::write(*text).contains("late.png"));
}

TEST(RtfPackagePictures, FilesOfAPackageKeepTheirNamesAheadOfNewOnes)
{
    // As read from disk: the package's own "file.tiff"; a new picture that also prefers the name
    // comes first in the text, and a copy of another package's "file.tiff" (no name of its own
    // here) comes last.
    FileWrapper own = FileWrapper::regularFile("own tiff", QStringLiteral("file.tiff"));
    own.setFilename(QStringLiteral("file.tiff"));
    AttributedString text = attachmentText(TextAttachment(FileWrapper::regularFile("new tiff", QStringLiteral("file.tiff"))));
    text.append(attachmentText(TextAttachment(own, QSizeF(10, 5))));
    text.append(attachmentText(TextAttachment(own, QSizeF(10, 5))));
    text.append(attachmentText(TextAttachment(FileWrapper::regularFile("pasted", QStringLiteral("file.tiff")))));

    const QMap<QString, FileWrapper> files = RtfWriter::writePackage(text).fileWrappers();
    EXPECT_EQ(files.value(QStringLiteral("file.tiff")).regularFileContents(), QByteArray("own tiff"));
    EXPECT_EQ(files.value(QStringLiteral("1__#$!@%!#__file.tiff")).regularFileContents(), QByteArray("new tiff"));
    EXPECT_EQ(files.value(QStringLiteral("2__#$!@%!#__file.tiff")).regularFileContents(), QByteArray("pasted"));
    EXPECT_EQ(files.size(), 4);
    const QByteArray txt = files.value(QStringLiteral("TXT.rtf")).regularFileContents();
    EXPECT_EQ(txt.count("\\NeXTGraphic file.tiff \\width200 \\height100 "), 2) << txt.constData();
}

TEST(RtfPackagePictures, WritingOverThePackageLosesOnlyFilesTheTextNoLongerNames)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("rtfd-over"));
    const QByteArray txt = doc(graphic("late.png", 200, 100) + graphic("kept.png", 200, 100) + graphic("gone.png", 20, 10));
    const QString path = writeDir(dir + QStringLiteral("/Note.rtfd"), {{QStringLiteral("TXT.rtf"), txt},
                                                                      {QStringLiteral("kept.png"), "kept"},
                                                                      {QStringLiteral("gone.png"), "gone"}});
    Error error;
    std::optional<AttributedString> text = RtfReader::readPath(path, nullptr, &error);
    ASSERT_TRUE(text) << error.description.toStdString();
    ASSERT_TRUE(text->attributesAt(0).attachment()->isMissingFile());
    // The user deletes gone.png's picture; late.png arrives before the save.
    text->deleteCharacters({2, 1});
    text->append(QStringLiteral("edit"), {});
    ASSERT_TRUE(testsupport::writeFile(path + QStringLiteral("/late.png"), "arrived"));

    ASSERT_TRUE(RtfWriter::writePackage(*text).writeToPath(path, &error)) << error.description.toStdString();
    EXPECT_EQ(namesOnDisk(path), (QStringList{QStringLiteral("TXT.rtf"), QStringLiteral("gone.png"),
                                              QStringLiteral("kept.png"), QStringLiteral("late.png")}))
        << "a package with a missing file is updated, never replaced";
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral("/late.png")), QByteArray("arrived"));
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral("/kept.png")), QByteArray("kept"));

    // Read again the picture is there; the next write replaces the package, and the file that
    // the text no longer names goes.
    text = RtfReader::readPath(path, nullptr, &error);
    ASSERT_TRUE(text) << error.description.toStdString();
    EXPECT_FALSE(text->attributesAt(0).attachment()->isMissingFile());
    EXPECT_EQ(text->attributesAt(0).attachment()->fileWrapper().regularFileContents(), QByteArray("arrived"));
    ASSERT_TRUE(RtfWriter::writePackage(*text).writeToPath(path, &error)) << error.description.toStdString();
    EXPECT_EQ(namesOnDisk(path), (QStringList{QStringLiteral("TXT.rtf"), QStringLiteral("kept.png"), QStringLiteral("late.png")}));
}

} // namespace
