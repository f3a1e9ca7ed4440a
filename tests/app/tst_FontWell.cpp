// The font well: its title, and the shared panels with two wells, where turning one on turns
// the other off and the panels stay with the one turned on.
#include <gtest/gtest.h>

#include "app/preferences/FontWell.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct CountingDelegate : FontWellDelegate {
    int changes = 0;
    void fontWellDidChange(FontWell *) override { ++changes; }
};

QFont dejaVu(double points)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points);
    return f;
}

TEST(FontWell, TitleNamesTheFontAndItsWholeSize)
{
    const struct { double points; const char *size; } rows[] = {{12, "12"}, {12.4, "12"}, {12.6, "13"}, {9, "9"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.points);
        const QString title = FontWell::titleFor(dejaVu(row.points));
        EXPECT_TRUE(title.startsWith(QStringLiteral(" DejaVu Sans"))) << title.toStdString();
        EXPECT_TRUE(title.endsWith(QStringLiteral(" %1pt ").arg(QLatin1String(row.size)))) << title.toStdString();
        EXPECT_FALSE(title.startsWith(QStringLiteral("  ")));
    }
}

TEST(FontWell, SizeIsKeptWithinTheWellsRange)
{
    FontWell well;
    well.setWellFont(dejaVu(900));
    EXPECT_EQ(well.wellFont().pointSizeF(), FontWell::MaximumPointSize);
    well.setWellFont(dejaVu(0.5));
    EXPECT_EQ(well.wellFont().pointSizeF(), FontWell::MinimumPointSize);
}

TEST(FontWell, TurningOnASecondWellKeepsThePanelsWithIt)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *a = new FontWell(&window);
    auto *b = new FontWell(&window);
    layout->addWidget(a);
    layout->addWidget(b);
    CountingDelegate toA, toB;
    a->setDelegate(&toA);
    b->setDelegate(&toB);
    window.show();
    // Never chosen: the title is black.
    EXPECT_EQ(a->palette().color(QPalette::ButtonText), QColor(Qt::black));

    a->click();
    ASSERT_TRUE(a->isActive());
    EXPECT_EQ(FontWell::panelTarget(), a);
    EXPECT_TRUE(FontWell::fontPanel()->isVisible());

    b->setWellFont(dejaVu(20));
    b->click();
    EXPECT_FALSE(a->isActive());
    EXPECT_TRUE(b->isActive());
    EXPECT_EQ(FontWell::panelTarget(), b);
    EXPECT_TRUE(FontWell::fontPanel()->isVisible());
    EXPECT_EQ(FontWell::fontPanel()->currentFont().pointSizeF(), 20);

    // Both panels send to the well turned on, and only to it.
    FontWell::colorPanel()->show();
    FontWell::colorPanel()->setCurrentColor(QColor(200, 10, 10));
    EXPECT_EQ(b->color(), QColor(200, 10, 10));
    EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(200, 10, 10));
    EXPECT_FALSE(a->color());
    FontWell::fontPanel()->setCurrentFont(dejaVu(15));
    EXPECT_EQ(b->wellFont().pointSizeF(), 15);
    EXPECT_EQ(toA.changes, 0);
    EXPECT_GE(toB.changes, 2);

    // Closing the font panel turns the well off and hides the colour panel too.
    FontWell::fontPanel()->close();
    EXPECT_FALSE(b->isActive());
    EXPECT_FALSE(FontWell::colorPanel()->isVisible());
    EXPECT_EQ(FontWell::panelTarget(), nullptr);
    FontWell::colorPanel()->setCurrentColor(QColor(1, 2, 3));
    EXPECT_EQ(b->color(), QColor(200, 10, 10));

    // So does closing the well's window.
    a->click();
    ASSERT_TRUE(a->isActive());
    window.close();
    EXPECT_FALSE(a->isActive());
    EXPECT_FALSE(FontWell::fontPanel()->isVisible());
}

} // namespace
