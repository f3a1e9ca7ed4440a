// Chinese and Japanese notes show their characters, not empty boxes: the machine has a font
// for them and the note fonts fall back to it.
#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QTextLayout>

namespace {

TEST(CjkText, HanAndKanaHaveGlyphsInTheNoteFonts)
{
    for (const char *family : {"Helvetica", "Lucida Grande", "DejaVu Sans"}) {
        SCOPED_TRACE(family);
        QFont font(QString::fromLatin1(family));
        font.setPointSizeF(12);
        const QString text = QStringLiteral("买牛奶和鸡蛋 ひらがな カタカナ 漢字");
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            for (quint32 index : run.glyphIndexes()) {
                EXPECT_NE(index, 0u) << "a character without a glyph in " << run.rawFont().familyName().toStdString();
                ++glyphs;
            }
        }
        EXPECT_EQ(glyphs, text.size());
    }
}

} // namespace
