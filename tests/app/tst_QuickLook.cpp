/*
 * Checks how a file is previewed and when the preview window opens and closes. The first two tests
 * write sample files and call the static previewForFile, which needs no window, to check the kind
 * chosen, the image or text produced and the size limits. The third drives the one shared window
 * through toggle and show with item records, and deletes it at the end because it would otherwise
 * outlive the test.
 */
#include "app/browser/VLTQuickLookWindow.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>

#include <memory>

using testsupport::makeTempDir;
using testsupport::writeFile;

namespace {

QString savePicture(const QString &path, QSize size, const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    EXPECT_TRUE(image.save(path, format)) << qPrintable(path);
    return path;
}

// Only the name and url are filled in. The file need not exist yet, since both come from the path
// text alone.
std::shared_ptr<VLTItemRecord> recordFor(const QString &path)
{
    auto record = std::make_shared<VLTItemRecord>();
    record->name = QFileInfo(path).fileName();
    record->url = QUrl::fromLocalFile(path);
    return record;
}

using Kind = VLTQuickLookWindow::Kind;

TEST(QuickLook, WhatEachFileIsShownAs)
{
    const QString folder = makeTempDir(QStringLiteral("QuickLook"));
    const QString png = savePicture(folder + QStringLiteral("/red.png"), QSize(300, 200));
    const QString big = savePicture(folder + QStringLiteral("/big.png"), QSize(3000, 1000));
    const QString svg = folder + QStringLiteral("/shape.svg");
    writeFile(svg, "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                   "<rect width='40' height='20' fill='#00ff00'/></svg>");
    // An external picture is dropped by the rewrite: only the rectangle is drawn.
    const QString outside = folder + QStringLiteral("/outside.svg");
    // Refers to the red picture, which does exist, so its absence from the drawing cannot be
    // blamed on a missing file.
    writeFile(outside, QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' "
                                      "xmlns:xlink='http://www.w3.org/1999/xlink' width='40' height='20'>"
                                      "<image width='40' height='20' xlink:href='%1'/></svg>")
                           .arg(png)
                           .toUtf8());
    const QString brokenSvg = folder + QStringLiteral("/broken.svg");
    // Breaks off inside a tag, so it is not well-formed XML and has to fall back to the icon.
    writeFile(brokenSvg, "<svg xmlns='http://www.w3.org/2000/svg'><rect");
    const QString text = folder + QStringLiteral("/notes.txt");
    writeFile(text, "first line\nsecond line\n");
    const QString html = folder + QStringLiteral("/page.html");
    writeFile(html, "<html><body><script>alert(1)</script><b>bold</b></body></html>");
    const QString binary = folder + QStringLiteral("/data.bin");
    // The explicit length keeps the leading zero byte; without it the text would end there and the
    // file would be empty.
    writeFile(binary, QByteArray("\x00\x01\x02\xff\xfe", 5));
    const QString fakePicture = folder + QStringLiteral("/fake.png");
    // The extension promises a PNG but the bytes do not, so the name alone must not decide the
    // kind.
    writeFile(fakePicture, "not a picture at all");

    struct Row {
        const char *name;
        QString path;
        Kind kind;
        QSize imageSize;   // for pictures
    };
    // The longer side is brought down to 2048 with the proportions kept: 3000 x 1000 becomes 2048
    // wide, and 2048 / 3 = 682.67 gives a height of 682. Rows with an invalid QSize skip the size
    // check.
    const Row rows[] = {
        {"picture", png, Kind::Picture, QSize(300, 200)},
        {"large picture, scaled on reading", big, Kind::Picture, QSize(2048, 682)},
        {"svg", svg, Kind::Svg, QSize()},
        {"svg with an outside picture", outside, Kind::Svg, QSize()},
        {"malformed svg", brokenSvg, Kind::Icon, QSize()},
        {"text", text, Kind::Text, QSize()},
        {"html as plain text", html, Kind::Text, QSize()},
        {"other", binary, Kind::Icon, QSize()},
        {"a picture in name only", fakePicture, Kind::Icon, QSize()},
        {"folder", folder, Kind::Icon, QSize()},
        {"missing", folder + QStringLiteral("/gone.png"), Kind::Icon, QSize()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const VLTQuickLookWindow::Preview preview = VLTQuickLookWindow::previewForFile(row.path);
        EXPECT_EQ(int(preview.kind), int(row.kind));
        if (row.imageSize.isValid()) {
            EXPECT_EQ(preview.image.size(), row.imageSize);
        }
        if (row.kind == Kind::Svg) {
            // A failed ASSERT leaves the whole test, not just this row, because the pixel checks
            // after the loop need a drawn image.
            ASSERT_FALSE(preview.image.isNull());
        }
        if (row.kind == Kind::Text) {
            EXPECT_FALSE(preview.truncated);
        }
    }
    // The rewrite left the SVG its own colour, and no trace of the outside picture.
    const QImage drawn = VLTQuickLookWindow::previewForFile(svg).image;
    // The rectangle fills the whole drawing, so the middle pixel is inside it at whatever scale
    // the SVG was drawn.
    EXPECT_EQ(QColor(drawn.pixel(drawn.width() / 2, drawn.height() / 2)), QColor(0, 255, 0));
    const QImage emptied = VLTQuickLookWindow::previewForFile(outside).image;
    // The dropped picture would have covered this pixel too; alpha 0 shows that nothing was
    // painted there.
    EXPECT_EQ(qAlpha(emptied.pixel(emptied.width() / 2, emptied.height() / 2)), 0);
    // The markup comes back letter for letter, script included: it is treated as text to show, not
    // as a page to run.
    EXPECT_EQ(VLTQuickLookWindow::previewForFile(html).text,
              QStringLiteral("<html><body><script>alert(1)</script><b>bold</b></body></html>"));
}

TEST(QuickLook, TextIsCappedAndAPictureTooLargeToDecodeIsRefused)
{
    const QString folder = makeTempDir(QStringLiteral("QuickLookLimits"));
    const QString text = folder + QStringLiteral("/long.txt");
    // A two-byte character straddles the cap.
    QByteArray bytes(VLTQuickLookWindow::MaxTextBytes - 1, 'x');
    // The x run stops one byte short of the cap, so the first byte of this character fits and the
    // second does not.
    bytes += "\xc3\xa9";
    bytes += QByteArray(1000, 'y');
    writeFile(text, bytes);
    const VLTQuickLookWindow::Preview capped = VLTQuickLookWindow::previewForFile(text);
    EXPECT_EQ(int(capped.kind), int(Kind::Text));
    EXPECT_TRUE(capped.truncated);
    // The half character is dropped instead of being decoded into a replacement sign, which leaves
    // one byte less than the cap.
    EXPECT_EQ(capped.text, QString(VLTQuickLookWindow::MaxTextBytes - 1, u'x'));

    // 9000 x 9000 x 4 bytes is over the limit; the file itself is small.
    const QString huge = savePicture(folder + QStringLiteral("/huge.png"), QSize(9000, 9000));
    // Decoded, the picture needs 324,000,000 bytes, but one flat colour packs into less than 4
    // MiB. The small file shows that the refusal depends on the pixel dimensions, not on the
    // length on disk.
    ASSERT_LT(QFileInfo(huge).size(), 4 * 1024 * 1024);
    const VLTQuickLookWindow::Preview refused = VLTQuickLookWindow::previewForFile(huge);
    EXPECT_EQ(int(refused.kind), int(Kind::Icon));
    EXPECT_TRUE(refused.image.isNull());
    EXPECT_FALSE(refused.refusal.isEmpty());
}

TEST(QuickLook, SpaceTogglesTheWindowAndTheRevealItemClosesIt)
{
    const QString folder = makeTempDir(QStringLiteral("QuickLookWindow"));
    const auto picture = recordFor(savePicture(folder + QStringLiteral("/red.png"), QSize(30, 20)));
    writeFile(folder + QStringLiteral("/other.bin"), QByteArray("\x00\x01", 2));
    const auto other = recordFor(folder + QStringLiteral("/other.bin"));
    const auto reveal = std::make_shared<VLTItemRecord>(VLTItemRecord::revealItem());

    VLTQuickLookWindow::toggle(nullptr, picture);
    ASSERT_TRUE(VLTQuickLookWindow::isShown());
    EXPECT_EQ(VLTQuickLookWindow::shared()->item(), picture);
    // A highlight move shows the next item; the Open button is only for what is not drawn.
    VLTQuickLookWindow::show(nullptr, other);
    // Unlike toggle, show replaces the item and leaves the window open.
    EXPECT_EQ(VLTQuickLookWindow::shared()->item(), other);
    EXPECT_EQ(int(VLTQuickLookWindow::shared()->preview().kind), int(Kind::Icon));
    const QList<QPushButton *> buttons = VLTQuickLookWindow::shared()->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 1);
    // A child widget counts as visible only while its window is shown, so this also confirms that
    // the window stayed up.
    EXPECT_TRUE(buttons.first()->isVisible());
    VLTQuickLookWindow::toggle(nullptr, other);
    EXPECT_FALSE(VLTQuickLookWindow::isShown());

    VLTQuickLookWindow::toggle(nullptr, picture);
    ASSERT_TRUE(VLTQuickLookWindow::isShown());
    VLTQuickLookWindow::show(nullptr, reveal);
    EXPECT_FALSE(VLTQuickLookWindow::isShown());
    // Removes the shared window together with its last item, so that later tests start without it.
    delete VLTQuickLookWindow::shared();
}

} // namespace
