/*
 * Builds an open note from a model, a tab window and a content window, and checks what the content
 * window does around its content: resize handles, input shape, snapshot, opacity and its effect on
 * the tab window it is attached to. A shared helper creates the parts in dependency order, and
 * another reads the handles back as comparable values. The model's anchor and detached state
 * decide the handle layout, which is recomputed when updateLayout is called after a change.
 */
#include "app/settings/PreferenceController.h"
#include "app/settings/RimletsExtension.h"
#include "app/windows/Autoresizing_p.h"
#include "app/windows/ContentWindow.h"
#include "app/windows/HeaderWindow.h"
#include "app/windows/MovableView.h"
#include "app/windows/ResizeHandleLayout_p.h"
#include "platform/windows/WindowCollectionBehavior.h"

#include "tests/app/TabWindowTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QRectF>

using tabtest::Defaults;
using tabtest::makeNote;
using tabtest::Screens;

namespace {

// The move types combine by edge: 2 top, 4 bottom, 8 left and 16 right, so the bottom-left corner
// is 4 + 8 = 12 and the top-right one 2 + 16 = 18.
struct Handle {
    long moveType;
    QRectF frame;
    bool operator==(const Handle &) const = default;
};

// Lets a failed comparison print the type and frame. It must share the namespace of Handle, since
// GoogleTest finds it by argument-dependent lookup.
std::ostream &operator<<(std::ostream &os, const Handle &h)
{
    return os << "{" << h.moveType << ", (" << h.frame.x() << ", " << h.frame.y() << ", " << h.frame.width() << ", "
              << h.frame.height() << ")}";
}

// The handle views of a content window, their frames turned back to y-up.
QList<Handle> handlesOf(const ContentWindow &window)
{
    QList<Handle> out;
    const double H = window.height();
    for (MovableView *view : window.movableViews()) {
        const QRectF g(view->geometry());
        // Widget y counts down from the top, so the flip also subtracts the height: in a 200 high
        // window a 10 high handle at widget y 4 becomes 200 - 4 - 10 = 186.
        out.append({view->moveType(), QRectF(g.x(), H - g.y() - g.height(), g.width(), g.height())});
    }
    return out;
}

// Members are destroyed in reverse order, so the window goes first, while the content, tab and
// model it was given still exist. Keep this order. The content is the window's child widget in the
// meantime, but the window lets go of it on destruction, so it is not deleted twice.
struct OpenNote {
    std::unique_ptr<DataModel> model;
    std::unique_ptr<HeaderWindow> tab;
    std::unique_ptr<QWidget> content;
    std::unique_ptr<ContentWindow> window;
};

// An open note as its controller builds it: the content window for a 300 x 200 window with
// the tab window as its parent.
OpenNote openNote(long anchor, bool detached, QSize art, const QString &type = RTFDocumentType)
{
    OpenNote note;
    note.model = makeNote(anchor, art, type);
    // Expanded and detached are set before the windows are built, because the content window lays
    // out its handles from the model at creation.
    note.model->setExpanded(true);
    note.model->setDetached(detached);
    note.tab = std::make_unique<HeaderWindow>(QRectF(0, 0, 300, note.model->headerHeight()), note.model.get(), nullptr, false);
    note.content = std::make_unique<QWidget>();
    note.window = std::make_unique<ContentWindow>(platform::Screen(), note.model.get(), note.content.get(), note.tab.get());
    note.window->setWindowController(nullptr);
    return note;
}

} // namespace

// A 300 x 200 window; frames y-up, in the order the handles are made.
TEST(ContentWindow, HandleLayoutPerEdge)
{
    struct Row {
        const char *name;
        long anchor;
        bool detached;
        // Size of the tab as it lies on its edge. A zero size leaves the strip opposite the anchor
        // in one piece.
        QSizeF tab;
        QList<Handle> expected;
    };
    // Corners are 10 square and 4 in from the edges: 300 - 4 - 10 = 286 and 200 - 4 - 10 = 186.
    const Handle bottomLeft{12, {4, 4, 10, 10}}, bottomRight{20, {286, 4, 10, 10}};
    const Handle topRight{18, {286, 186, 10, 10}}, topLeft{10, {4, 186, 10, 10}};
    // Strips are 6 thick and fill the space between the corners: 300 - 2 * 14 = 272 and 200 - 2 *
    // 14 = 172.
    const Handle bottom{4, {14, 4, 272, 6}}, top{2, {14, 190, 272, 6}};
    const Handle left{8, {4, 14, 6, 172}}, right{16, {290, 14, 6, 172}};
    // The 80 wide tab is centred on 300, from 110 to 190. The pieces take what is left of 14 to
    // 286, so each is 96 long.
    const Handle topPieces[] = {{2, {14, 190, 96, 6}}, {2, {190, 190, 96, 6}}};
    const Handle bottomPieces[] = {{4, {14, 4, 96, 6}}, {4, {190, 4, 96, 6}}};
    // On a side edge the 60 long tab covers 70 to 130 of 200, leaving 14 to 70 and 130 to 186,
    // each 56 long.
    const Handle leftPieces[] = {{8, {4, 14, 6, 56}}, {8, {4, 130, 6, 56}}};
    const Handle rightPieces[] = {{16, {290, 14, 6, 56}}, {16, {290, 130, 6, 56}}};
    // An attached note has no handles on its anchored edge or that edge's two corners; a detached
    // one has them all. The split strip is the one opposite the anchor.
    const Row rows[] = {
        {"bottom, attached", AnchorBottom, false, {80, 30},
         {topRight, topLeft, topPieces[0], topPieces[1], left, right}},
        {"bottom, detached", AnchorBottom, true, {80, 30},
         {bottomLeft, bottomRight, topRight, topLeft, bottom, topPieces[0], topPieces[1], left, right}},
        {"top, attached", AnchorTop, false, {80, 30},
         {bottomLeft, bottomRight, bottomPieces[0], bottomPieces[1], left, right}},
        {"left, attached", AnchorLeft, false, {30, 60},
         {bottomRight, topRight, bottom, top, rightPieces[0], rightPieces[1]}},
        {"right, attached", AnchorRight, false, {30, 60},
         {bottomLeft, topLeft, bottom, top, leftPieces[0], leftPieces[1]}},
        {"right, detached", AnchorRight, true, {30, 60},
         {bottomLeft, bottomRight, topRight, topLeft, bottom, top, leftPieces[0], leftPieces[1], right}},
        {"bottom, theme without size", AnchorBottom, false, {0, 0}, {topRight, topLeft, top, left, right}},
    };
    Screens screens;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Art at scale 1 on one density-1 screen: points are pixels; the side edges turn it.
        const QSize art = isHorizontalAnchor(row.anchor) ? row.tab.toSize() : row.tab.transposed().toSize();
        OpenNote note = openNote(row.anchor, row.detached, art);
        // The expected frames hold for this size only, so a different one ends the test here.
        ASSERT_EQ(note.window->size(), QSize(300, 200));
        // List equality also checks the order in which the handles were made.
        EXPECT_EQ(handlesOf(*note.window), row.expected);
        // Dragging a handle acts on the tab window, the parent, and not on the content window that
        // holds the handle.
        for (MovableView *view : note.window->movableViews())
            EXPECT_EQ(view->movingWindow(), note.tab.get());
    }
}

TEST(ContentWindow, NewLayoutReplacesTheHandles)
{
    Screens screens;
    OpenNote note = openNote(AnchorBottom, false, {80, 30});
    const QList<MovableView *> before = note.window->movableViews();
    // Attached to the bottom: two corners, two top pieces and two sides. Detaching adds two
    // corners and the bottom strip, which makes 9.
    ASSERT_EQ(before.size(), 6);
    // QPointer turns null when the handle is deleted, so the test can look at it between removal
    // and deletion.
    QPointer<MovableView> old = before.first();
    note.model->setDetached(true);
    note.window->updateLayout();
    EXPECT_EQ(note.window->movableViews().size(), 9);
    // The old handles leave the window at once and are gone after the current event.
    ASSERT_TRUE(old);
    EXPECT_NE(old->parentWidget(), note.window.get());
    EXPECT_EQ(old->delegate(), nullptr);
    // No event loop is running here, so the pending deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
}

TEST(ContentWindow, HandlesFollowTheirSidesWhenTheWindowGrows)
{
    Screens screens;
    OpenNote note = openNote(AnchorRight, true, {60, 30});
    // The window grows by 50 in height only, so widths and x positions must stay as they were.
    note.window->setFrame(QRectF(note.window->frame().topLeft(), QSizeF(300, 250)));
    ASSERT_EQ(note.window->size(), QSize(300, 250));
    const QList<Handle> grown = handlesOf(*note.window);
    // In y-up terms the bottom handles stay, the top ones rise from 186 to 236 and from 190 to
    // 240, and the right strip grows from 172 to 222. Each left piece grows from 56 to 106, with
    // the second still starting at 130.
    const QList<Handle> expected = {
        {12, {4, 4, 10, 10}},     {20, {286, 4, 10, 10}},  {18, {286, 236, 10, 10}}, {10, {4, 236, 10, 10}},
        {4, {14, 4, 272, 6}},     {2, {14, 240, 272, 6}},
        // The split pieces keep the strip's autoresizing: both take the whole change.
        {8, {4, 14, 6, 106}},     {8, {4, 130, 6, 106}},   {16, {290, 14, 6, 222}},
    };
    EXPECT_EQ(grown, expected);
    // Clicks reach the content and the handles only.
    ASSERT_TRUE(note.window->inputShape());
    const QList<QRectF> shape = *note.window->inputShape();
    // One rectangle for the content plus nine for the handles. The content comes first, inset by
    // 10 on each side, and the handles follow in their own order.
    ASSERT_EQ(shape.size(), 10);
    EXPECT_EQ(shape.first(), QRectF(10, 10, 280, 230));
    EXPECT_EQ(shape.last(), QRectF(290, 14, 6, 222));
}

TEST(ContentWindow, AttachingGivesTheTabWindowTheOpenNoteLevelAndBehaviour)
{
    Screens screens;
    struct Row {
        const char *name;
        bool allSpaces, missionControl;
        unsigned behavior;
    };
    const Row rows[] = {
        {"every Space, not in Mission Control", true, false, platform::WindowTransient | platform::WindowCanJoinAllSpaces},
        {"in Mission Control", false, true, platform::WindowManaged},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Defaults defaults{{QStringLiteral("RBFloatOnTop"), 1},
                          {QStringLiteral("RBCanJoinAllSpaces"), row.allSpaces},
                          {QStringLiteral("RBShowInMissionControl"), row.missionControl}};
        OpenNote note = openNote(AnchorTop, false, {80, 30});
        // Level and behaviour are cleared first, so the values read after attaching can only have
        // been set since then.
        note.tab->setLevel(0);
        note.tab->setCollectionBehavior(0);
        note.tab->addChildWindow(note.window.get(), platform::Window::Ordering::Below);
        EXPECT_EQ(note.tab->level(), PreferenceController::sharedPreferenceController().windowLevelForAnchor(AnchorTop));
        // The literal pins the level itself; the comparison above would also pass if both sides
        // changed together.
        EXPECT_EQ(note.tab->level(), 28);
        // Compared as a whole, so an extra flag fails the test as well as a missing one.
        EXPECT_EQ(note.tab->collectionBehavior(), row.behavior);
        EXPECT_EQ(note.window->parentWindow(), note.tab.get());
    }
}

// The snapshot leaves out the 10-point margin, at the screen's density.
TEST(ContentWindow, SnapshotOfTheContent)
{
    for (double density : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "density " << density);
        Screens screens(density);
        OpenNote note = openNote(AnchorBottom, false, {80, 30});
        // Without this a plain QWidget does not paint its palette's window colour, and the
        // snapshot would lack the background that is compared below.
        note.content->setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(250, 220, 120));
        note.content->setPalette(palette);
        auto *marker = new QWidget(note.content.get());
        marker->setAutoFillBackground(true);
        QPalette red;
        red.setColor(QPalette::Window, Qt::red);
        marker->setPalette(red);
        // At (10, 10) it sits just inside the margin, so it must appear at the origin of the
        // snapshot.
        marker->setGeometry(10, 10, 20, 20); // the content's top-left corner
        marker->show();

        const QImage image = note.window->image();
        // 300 - 2 * 10 = 280 and 200 - 2 * 10 = 180 points, multiplied by the density for pixels.
        EXPECT_EQ(image.size(), QSize(280 * density, 180 * density));
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), density);
        // Point 5 lies in the 20 point marker and point 25 beyond it. At density 2 these are
        // pixels 10 and 50, with the marker ending at 40.
        EXPECT_EQ(image.pixelColor(int(5 * density), int(5 * density)), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(int(25 * density), int(25 * density)), QColor(250, 220, 120));
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(250, 220, 120));
    }
}

TEST(ContentWindow, DroppingTheWindowKeepsTheContentView)
{
    Screens screens;
    OpenNote note = openNote(AnchorBottom, false, {80, 30});
    // Tells whether the widget was deleted, which the raw pointer could not show.
    QPointer<QWidget> content = note.content.get();
    EXPECT_EQ(note.window->mainContentView(), content.data());
    EXPECT_EQ(content->parentWidget(), note.window.get());
    EXPECT_EQ(content->geometry(), note.window->rect());
    note.window->close();
    EXPECT_TRUE(content);
    // A QWidget deletes its children when destroyed, so the content survives only because the
    // window unparents it first.
    note.window.reset();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->parentWidget(), nullptr);
    // The controller can put it into the next content window.
    ContentWindow again(platform::Screen(), note.model.get(), content, note.tab.get());
    // This second window is a later local than the note, so it is destroyed before the content,
    // tab and model it refers to.
    EXPECT_EQ(content->parentWidget(), &again);
}

TEST(ContentWindow, OpacityOfTextNotesIsTheExpandedSetting)
{
    Screens screens;
    // Two different values show which setting is used: openNote expands the note, so 0.7 applies
    // and 0.4 must not appear.
    Defaults defaults{{QStringLiteral("RBNotesTransparency"), 0.7}, {QStringLiteral("RBNotesTransparencyCollapsed"), 0.4}};
    OpenNote text = openNote(AnchorBottom, false, {80, 30});
    // The qualified call reads the value held by the base class, bypassing whatever ContentWindow
    // does in its own alphaValue.
    EXPECT_NEAR(text.window->platform::Window::alphaValue(), 0.7, 1e-6) << "at creation";
    text.window->setAlphaValue(0.5);
    EXPECT_NEAR(text.window->alphaValue(), 0.5, 1e-6);
    // Full opacity is replaced by the setting, 0.7, while the 0.5 above was taken as given. The
    // folder below keeps 1.
    text.window->setAlphaValue(1);
    EXPECT_NEAR(text.window->platform::Window::alphaValue(), 0.7, 1e-6);
    EXPECT_NEAR(text.window->alphaValue(), 0.7, 1e-6);
    OpenNote folder = openNote(AnchorBottom, false, {80, 30}, FolderDocumentType);
    EXPECT_NEAR(folder.window->alphaValue(), 1.0, 1e-6);
    folder.window->setAlphaValue(1);
    EXPECT_NEAR(folder.window->platform::Window::alphaValue(), 1.0, 1e-6);
}

// With SKERRIT_PREVIEW_DIR set, an open note's content window with its shadow and handles
// (drawn in red here) goes to a PNG over a grey ground, for a look.
TEST(ContentWindow, Preview)
{
    const QString dir = qEnvironmentVariable("SKERRIT_PREVIEW_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "SKERRIT_PREVIEW_DIR is not set";
    // QImage::save does not create missing directories.
    QDir().mkpath(dir);
    Screens screens;
    OpenNote note = openNote(AnchorBottom, false, {80, 30});
    // The extra 20 in each direction leave a border of 10 around the window, matching the
    // translation below.
    QImage out(note.window->size() + QSize(20, 20), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(200, 200, 200));
    QPainter painter(&out);
    painter.translate(10, 10);
    // DrawChildren alone leaves out the window's own background, so the grey ground stays visible
    // where no child paints.
    note.window->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    for (MovableView *view : note.window->movableViews())
        painter.fillRect(view->geometry(), QColor(255, 0, 0, 120));
    // The painter must let go of the image before it is saved.
    painter.end();
    EXPECT_TRUE(out.save(dir + QStringLiteral("/content-bottom.png")));
}
