// Many notes at once: tabs of one character share their decoded and rendered images, and a
// closed note gets its tab only, shown with the others in one pass.

#include "app/settings/RimletsExtension.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "app/textnote/RBTextViewWindowController.h"
#include "app/themes/ThemeImageDecoding.h"
#include "app/themes/ThemeManager.h"
#include "app/windows/HeaderWindow.h"
#include "app/windows/NoteWindowAdapters.h"
#include "app/windows/RBWindowController.h"
#include "app/windows/TabDrawing_p.h"
#include "platform/foundation/PlistValue.h"
#include "platform/text/RtfWriter.h"
#include "platform/windows/Window.h"

#include "tests/app/TabWindowTestSupport.h"
#include "tests/app/ThemeTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A custom collection with one character whose art is a PNG for the bottom edge and another
// for the left edge (the top and right edges are made from them).
class PngCollection {
public:
    // Puts the art and the property list on disk before loadThemes(), which reads the collections.
    // Checks here are EXPECT because the fatal ASSERT forms cannot be used in a constructor.
    PngCollection()
    {
        dir_ = RBDocumentController::customThemesFolderPath() + QStringLiteral("/at-scale.notesthemebundle");
        QDir().mkpath(dir_);
        writeArt(Qt::green);
        // Names art for the bottom and left edges only, without the file extension.
        const QVariantMap character{{QStringLiteral("ID"), Id},
                                    {QStringLiteral("imageBottom"), QStringLiteral("bottom")},
                                    {QStringLiteral("imageLeft"), QStringLiteral("left")}};
        EXPECT_TRUE(platform::writePlistFile(dir_ + QStringLiteral("/AtScale.plist"), QVariantList{character}, platform::PlistFormat::Xml));
        ThemeManager::sharedManager().loadThemes();
    }
    // The folder goes first and the collections are read again after it. In the other order the
    // manager would still know the character in later tests.
    ~PngCollection()
    {
        QDir(dir_).removeRecursively();
        ThemeManager::sharedManager().loadThemes();
    }

    // A plain colour makes any pixel a valid sample. The bottom art is 60 by 24, and turning it by
    // 90 degrees gives 24 by 60 for the left edge.
    void writeArt(QColor colour) const
    {
        QImage bottom(60, 24, QImage::Format_ARGB32);
        bottom.fill(colour);
        EXPECT_TRUE(testsupport::writeFile(dir_ + QStringLiteral("/bottom.png"), themetest::compressedPng(bottom)));
        EXPECT_TRUE(testsupport::writeFile(dir_ + QStringLiteral("/left.png"), themetest::compressedPng(bottom.transformed(QTransform().rotate(90)))));
    }

    static inline const QString Id = QStringLiteral("at-scale-character");

private:
    QString dir_;
};

// A note's theme as a text note gets it: a copy of the prototype in the note's paper colour.
std::unique_ptr<DataModel> noteOf(const QString &id, const Color &paper)
{
    std::unique_ptr<DataModel> model = DataModel::defaultModelForType(RTFDocumentType);
    model->setTheme(ThemeManager::sharedManager().themeForKey(id));
    // Takes the theme back from the model instead of using the one handed over. The model holds
    // its own copy, so the paper colour set here must not end up in the prototype that other notes
    // share.
    Theme *theme = model->theme();
    theme->setUserInfo({{QStringLiteral("documentBackgroundColor"), QVariant::fromValue(paper)}});
    // Comes after the colour is stored, so the image is updated with the paper colour already in
    // place.
    theme->updateThemeImage();
    return model;
}

// Draws into an image at the size the theme gives for that edge. No window is needed, so thousands
// of tabs can be drawn quickly.
QImage drawnTab(Theme *theme, long anchor)
{
    TabDrawing d;
    d.theme = theme;
    d.anchor = anchor;
    d.size = theme->sizeForAnchor(anchor);
    return drawTab(d);
}

} // namespace

TEST(TabsAtScale, AThousandNotesOfOneCharacterDecodeEachImageOnce)
{
    tabtest::Screens screens;
    PngCollection collection;
    const Color paper = Color::calibratedRGB(0.9, 0.8, 0.2, 1);
    DataModel::defaultModelForType(RTFDocumentType); // the default theme, which every note starts from
    ThemeImageDecoding::clearSVGCache();
    // The counter is a running total for the whole process, so only the difference from here on
    // counts. The default theme was loaded above to keep its files out of that difference.
    const int before = ThemeImageDecoding::filesDecoded();

    std::vector<std::unique_ptr<DataModel>> notes;
    // Indexed by the anchor values themselves, which therefore have to lie within 0 to 3.
    QImage drawn[4];
    for (int i = 0; i < 1000; ++i) {
        notes.push_back(noteOf(PngCollection::Id, paper));
        for (long anchor : {AnchorBottom, AnchorTop, AnchorLeft, AnchorRight}) {
            const QImage tab = drawnTab(notes.back()->theme(), anchor);
            ASSERT_FALSE(tab.isNull()) << "note " << i << " edge " << anchor;
            // The first note's four tabs are kept and compared with the last note's, pixel by
            // pixel. Comparing every note would add much work and say little more about sharing.
            if (i == 0) {
                drawn[anchor] = tab;
            } else if (i == 999) {
                EXPECT_EQ(tab, drawn[anchor]) << "edge " << anchor;
            }
        }
    }
    // 1000 notes with four edges make 4000 drawings from two files. Decoding per note or per edge
    // would show at once in this number.
    EXPECT_EQ(ThemeImageDecoding::filesDecoded() - before, 2) << "bottom.png and left.png, once each";
    // One shadowed rendering per edge, shared by every note.
    for (long anchor : {AnchorBottom, AnchorTop, AnchorLeft, AnchorRight})
        EXPECT_EQ(notes.back()->theme()->headerImageForAnchor(anchor).cacheKey(),
                  notes.front()->theme()->headerImageForAnchor(anchor).cacheKey())
            << "edge " << anchor;

    // Art changed on disk shows once the collections are read again, as a sync does.
    collection.writeArt(Qt::blue);
    ThemeManager::sharedManager().loadThemes();
    // A new note is made because it takes its theme from the collections as just read.
    const std::unique_ptr<DataModel> later = noteOf(PngCollection::Id, paper);
    const QImage bottom = later->theme()->imageForAnchor(AnchorBottom);
    ASSERT_FALSE(bottom.isNull());
    // The point (30, 12) is the centre of the 60 by 24 art, well away from its edges.
    EXPECT_EQ(bottom.pixelColor(30, 12), QColor(Qt::blue));
}

TEST(TabsAtScale, SvgArtIsCachedPerScale)
{
    const QString path = testsupport::makeTempDir(QStringLiteral("svg-scales")) + QStringLiteral("/cat.svg");
    ASSERT_TRUE(testsupport::writeFile(
        path, themetest::compressedSvg("<svg xmlns='http://www.w3.org/2000/svg' width='50' height='20'><rect width='50' height='20'/></svg>")));
    ThemeImageDecoding::clearSVGCache();
    const int before = ThemeImageDecoding::filesDecoded();
    // Three rounds at two scales are six calls but two decodings. Alternating the scales matters:
    // a cache that knew only the path would return 50 by 20 where 100 by 40 is expected.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ThemeImageDecoding::decodeSVGFile(path, 1.0, std::nullopt).size(), QSize(50, 20));
        EXPECT_EQ(ThemeImageDecoding::decodeSVGFile(path, 2.0, std::nullopt).size(), QSize(100, 40));
    }
    EXPECT_EQ(ThemeImageDecoding::filesDecoded() - before, 2);
}

namespace {

// A note controller whose page is a plain widget, counting the pages it makes.
class PageCounting : public RBWindowController {
public:
    using RBWindowController::RBWindowController;
    // An empty widget replaces the real page, and the counter tells whether a page was made before
    // the note opened.
    void loadNib() override
    {
        ++pages;
        setContentView(std::make_unique<QWidget>());
    }
    int pages = 0;
};

// Remembers the order in which windows are shown.
class ShowOrder : public QObject {
public:
    // Returns false so that the event goes on and the window is shown as usual. A window shown
    // twice would be listed twice, so the number of entries is a check in itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            shown.append(watched);
        return false;
    }
    QList<QObject *> shown;
};

// Finds hidden tabs as well as visible ones. The list follows Qt's list of top-level widgets,
// whose order means nothing, so tests match a tab to its note by the model.
QList<HeaderWindow *> tabWindows()
{
    QList<HeaderWindow *> tabs;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *tab = qobject_cast<HeaderWindow *>(w))
            tabs.append(tab);
    return tabs;
}

// The controller is built on a plain pointer to the document. Members are destroyed in reverse
// order, so the controller goes while its document still exists.
struct Note {
    std::unique_ptr<RBDocument> document;
    std::unique_ptr<PageCounting> controller;
};

} // namespace

TEST(TabsAtScale, AClosedNoteHasItsTabOnlyAndTheTabsComeUpInOnePass)
{
    tabtest::Screens screens;
    ScreenNoteWindowFactory windows;
    // The current factory is a pointer to a local object, so it has to be cleared before the test
    // returns.
    NoteWindowFactory::setCurrent(&windows);
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
    // tabWindows() looks at the whole application, so a tab left over from elsewhere would spoil
    // the counts below.
    ASSERT_TRUE(tabWindows().isEmpty());

    std::vector<Note> notes;
    for (int i = 0; i < 40; ++i) {
        Note note;
        note.document = std::make_unique<RBDocument>();
        note.document->setFileType(RTFDocumentType);
        // Spreads the notes evenly over the four anchors, ten on each.
        note.document->setModel(tabtest::makeNote(i % 4));
        note.controller = std::make_unique<PageCounting>(note.document.get());
        note.controller->showWindow();
        // Moving the note into the vector, or growing the vector, moves only the owning pointers.
        // The document stays where it is and the controller's pointer to it remains valid.
        notes.push_back(std::move(note));
    }
    const QList<HeaderWindow *> tabs = tabWindows();
    ASSERT_EQ(tabs.size(), 40);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore + 40) << "one window per closed note";
    ShowOrder order;
    // The filter has to be in place before the event loop runs, or the first tabs of the pass
    // would be missed.
    for (HeaderWindow *tab : tabs) {
        EXPECT_FALSE(tab->isVisible()) << "shown in the pass, not one by one";
        tab->installEventFilter(&order);
    }
    for (const Note &note : notes) {
        EXPECT_EQ(note.controller->contentWindow(), nullptr);
        EXPECT_EQ(note.controller->animationWindow(), nullptr);
        EXPECT_EQ(note.controller->loadedContentView(), nullptr);
        EXPECT_EQ(note.controller->pages, 0);
    }

    // Asked for directly, a tab comes at once and leaves the others waiting.
    notes[5].controller->orderFront();
    HeaderWindow *fifth = qobject_cast<HeaderWindow *>(order.shown.value(0));
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->model(), notes[5].document->model());
    // One of the 40 tabs was shown directly and has left the waiting list, so it will not come up
    // again in the pass.
    EXPECT_EQ(platform::Window::waitingWindowCount(), 39);

    // Runs the event loop, which is what starts the pass, for at most five seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return platform::Window::waitingWindowCount() == 0; }, 5000));
    ASSERT_EQ(order.shown.size(), 40);
    // Entry 0 is the tab asked for directly, so k starts at 1 while note 5 is left out: note 4 is
    // entry 5 and note 6 is entry 6. The rest must follow the order in which showWindow() was
    // called.
    for (int i = 0, k = 1; i < 40; ++i) {
        if (i == 5)
            continue;
        auto *tab = qobject_cast<HeaderWindow *>(order.shown.at(k++));
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->model(), notes[size_t(i)].document->model()) << "tab " << i << " out of order";
        EXPECT_TRUE(tab->isVisible());
    }
    // Checked again because showing the tabs must not create pages either.
    for (const Note &note : notes) {
        EXPECT_EQ(note.controller->contentWindow(), nullptr);
        EXPECT_EQ(note.controller->animationWindow(), nullptr);
        EXPECT_EQ(note.controller->pages, 0);
    }

    // The page and the note's other windows come when it first opens.
    PageCounting &first = *notes.front().controller;
    first.expand();
    EXPECT_NE(first.contentWindow(), nullptr);
    EXPECT_NE(first.animationWindow(), nullptr);
    EXPECT_EQ(first.pages, 1);

    // Taken off before the notes go, so closing their windows sends nothing more to the filter.
    for (HeaderWindow *tab : tabWindows())
        tab->removeEventFilter(&order);
    // The notes and their windows are destroyed while the factory is still current and alive.
    notes.clear();
    NoteWindowFactory::setCurrent(nullptr);
}

TEST(TabsAtScale, ATabClosedBeforeThePassIsNeverShown)
{
    tabtest::Screens screens;
    ScreenNoteWindowFactory windows;
    NoteWindowFactory::setCurrent(&windows);
    Note note;
    note.document = std::make_unique<RBDocument>();
    note.document->setFileType(RTFDocumentType);
    note.document->setModel(tabtest::makeNote(AnchorBottom));
    note.controller = std::make_unique<PageCounting>(note.document.get());
    note.controller->showWindow();
    ASSERT_EQ(platform::Window::waitingWindowCount(), 1);
    // Closing must take the tab off the waiting list as well as remove the window. No event loop
    // runs before the checks, so both have to happen within the call.
    note.controller->close();
    EXPECT_EQ(platform::Window::waitingWindowCount(), 0);
    EXPECT_TRUE(tabWindows().isEmpty());
    // Runs the pass by hand, since an empty list alone would not prove that nothing brings the tab
    // back.
    platform::Window::orderFrontWaitingWindows();
    EXPECT_TRUE(tabWindows().isEmpty());
    NoteWindowFactory::setCurrent(nullptr);
}

TEST(TabsAtScale, AClosedTextNoteReadFromItsFileHasNoPage)
{
    tabtest::Screens screens;
    ScreenNoteWindowFactory windows;
    NoteWindowFactory::setCurrent(&windows);
    const QString path = testsupport::makeTempDir(QStringLiteral("closed-text-note")) + QStringLiteral("/Closed.rtf");
    platform::DocumentAttributes attributes;
    // The note's placement and size are stored as JSON in the document's comment, so reading the
    // file is enough to place the tab.
    attributes.comment = QStringLiteral(R"({"anchor":0,"locationX":"0.5","locationY":"0","windowWidth":250,"windowHeight":300})");
    ASSERT_TRUE(testsupport::writeFile(path, platform::RtfWriter::write(platform::AttributedString(QStringLiteral("milk")), attributes)));
    RBDocument note;
    platform::Error error;
    ASSERT_TRUE(note.initWithContentsOfURL(path, RTFDocumentType, &error)) << error.description.toStdString();
    note.makeWindowControllers();
    // A document read as RTFDocumentType must get the text note controller. The cast gives null
    // for any other kind, and the next line stops the test then.
    auto *text = dynamic_cast<RBTextViewWindowController *>(note.windowController());
    ASSERT_TRUE(text);
    note.showWindows();
    // Runs the pass at once instead of waiting for it. The events processed afterwards give a page
    // that was merely postponed the chance to appear before the checks.
    platform::Window::orderFrontWaitingWindows();
    QCoreApplication::processEvents();
    // The tab has to exist, otherwise the null checks that follow would also pass for a note that
    // was not shown at all.
    ASSERT_TRUE(text->headerWindow());
    EXPECT_EQ(text->contentWindow(), nullptr);
    EXPECT_EQ(text->animationWindow(), nullptr);
    EXPECT_EQ(text->loadedContentView(), nullptr);
    EXPECT_EQ(text->textView(), nullptr);
    NoteWindowFactory::setCurrent(nullptr);
}
