// An open text note on each edge of a screen: the page's margin and the text inset lie on the
// screen on the edge the note hangs from too, while the windows stand where they always do, and
// the fold's snapshot shows the text where the page shows it.

#include "tests/app/tst_NoteStateMachineHarness.h"

#include "app/storage/RBDocumentController.h"
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/RBTextViewWindowController.h"
#include "app/textnote/TextViewCoordinates.h"
#include "app/windows/NoteWindowAdapters.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"

#include <QImage>

namespace {

using namespace notestage;

// Fake tab and animation windows, the real content window.
class RealContentFactory : public FakeFactory {
public:
    std::unique_ptr<NoteContentWindow> makeContentWindow(const platform::Screen &screen, DataModel *model, QWidget *view,
                                                         NoteTabWindow *) override
    {
        ++contentsMade;
        return real.makeContentWindow(screen, model, view, nullptr);
    }
    ScreenNoteWindowFactory real;
};

class Documents : public RBDocumentController {};

// The page's margin around its scroll view.
constexpr double PageMargin = 10;

class NotePageOnScreen : public NoteStage {
protected:
    void SetUp() override
    {
        NoteStage::SetUp();
        NoteWindowFactory::setCurrent(&windows);
        if (!dynamic_cast<RBDocumentController *>(platform::DocumentController::sharedDocumentController()))
            documents = std::make_unique<Documents>();
        path = testsupport::makeTempDir(QStringLiteral("page-on-screen")) + QStringLiteral("/Errands.rtf");
    }
    void TearDown() override
    {
        view.setDelegate(nullptr);
        note.reset();
        documents.reset();
        NoteStage::TearDown();
    }

    // An open note hanging from the middle of an edge of screen 0.
    void openOn(long anchor)
    {
        const QPointF at = anchor == AnchorBottom ? QPointF(0.5, 0)
                           : anchor == AnchorTop  ? QPointF(0.5, 1)
                           : anchor == AnchorLeft ? QPointF(0, 0.5)
                                                  : QPointF(1, 0.5);
        platform::DocumentAttributes attributes;
        attributes.comment = QStringLiteral(R"({"anchor":%1,"locationX":"%2","locationY":"%3","windowWidth":250,"windowHeight":337})")
                                 .arg(anchor)
                                 .arg(at.x())
                                 .arg(at.y());
        ASSERT_TRUE(testsupport::writeFile(path, platform::RtfWriter::write(platform::AttributedString(QStringLiteral("milk\neggs")), attributes)));
        note = std::make_unique<RBDocument>();
        platform::Error error;
        ASSERT_TRUE(note->initWithContentsOfURL(path, RTFDocumentType, &error)) << error.description.toStdString();
        SizedTheme theme;
        note->model()->setTheme(&theme);
        note->makeWindowControllers();
        text = dynamic_cast<RBTextViewWindowController *>(note->windowController());
        ASSERT_TRUE(text);
        view.setDelegate(text);
        text->showWindow();
        text->expand();
        for (int i = 0; i < 600 && !(scheduler.idle() && !text->isAnimating()); ++i)
            advance(1.0 / 60);
        ASSERT_TRUE(note->model()->isExpanded());
        ASSERT_TRUE(text->contentWindow() && text->textView());
        QCoreApplication::processEvents();
    }

    // A rectangle of the text view's viewport in screen space (y up).
    QRectF onScreen(const QRectF &inViewport) const
    {
        RBNoteTextView *page = text->textView();
        const QRectF f = text->contentWindow()->frame();
        const QPointF topLeft = QPointF(page->viewport()->mapTo(page->window(), inViewport.topLeft().toPoint()));
        return QRectF(f.x() + topLeft.x(), f.y() + f.height() - topLeft.y() - inViewport.height(), inViewport.width(),
                      inViewport.height());
    }
    // The text area: the viewport within the text inset.
    QRectF textArea() const
    {
        RBNoteTextView *page = text->textView();
        const QSizeF inset = page->textContainerInset();
        return QRectF(page->viewport()->rect()).adjusted(inset.width(), inset.height(), -inset.width(), -inset.height());
    }

    RealContentFactory windows;
    std::unique_ptr<Documents> documents;
    QString path;
    std::unique_ptr<RBDocument> note;
    RBTextViewWindowController *text = nullptr;
};

// How far r lies inside s on each side: bottom, top, left, right (y up).
struct Distances {
    double bottom, top, left, right;
};
Distances inside(const QRectF &r, const QRectF &s)
{
    return {r.y() - s.y(), (s.y() + s.height()) - (r.y() + r.height()), r.x() - s.x(), (s.x() + s.width()) - (r.x() + r.width())};
}
double onSide(const Distances &d, long anchor)
{
    switch (anchor) {
    case AnchorBottom: return d.bottom;
    case AnchorTop: return d.top;
    case AnchorLeft: return d.left;
    default: return d.right;
    }
}

// The top-left corner of what is not paper in a picture; (-1, -1) when all of it is.
QPoint firstInk(const QImage &image, const QColor &paper)
{
    QPoint ink(-1, -1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) + std::abs(c.blue() - paper.blue()) < 120)
                continue;
            ink.setX(ink.x() < 0 ? x : std::min(ink.x(), x));
            ink.setY(ink.y() < 0 ? y : std::min(ink.y(), y));
        }
    return ink;
}

} // namespace

TEST_F(NotePageOnScreen, TextInsetLiesOnScreenOnEveryEdge)
{
    const QRectF screen(0, 0, 1440, 900);
    for (long anchor : {AnchorBottom, AnchorTop, AnchorLeft, AnchorRight}) {
        SCOPED_TRACE(testing::Message() << "anchor " << anchor);
        view.setDelegate(nullptr);
        note.reset();
        openOn(anchor);
        if (HasFatalFailure())
            return;
        const QSizeF inset = text->textView()->textContainerInset();
        const double textInset = isHorizontalAnchor(anchor) ? inset.height() : inset.width();

        // The window still reaches its shadow margin past the edge.
        EXPECT_DOUBLE_EQ(onSide(inside(text->contentWindow()->frame(), screen), anchor), -PageMargin);

        const QRectF area = onScreen(textArea());
        const Distances d = inside(area, screen);
        EXPECT_GE(std::min({d.bottom, d.top, d.left, d.right}), 0) << "the text area leaves the screen";
        EXPECT_GE(onSide(d, anchor), PageMargin + textInset - 0.5) << "on the edge the note hangs from";

        const QRectF first = onScreen(text->textView()->viewportRectFromDocument(
            TextViewCoordinates::rectForCharRange(*text->textView(), {0, 1})));
        ASSERT_FALSE(first.isEmpty());
        EXPECT_TRUE(area.contains(first)) << "the first character lies outside the text area";

        // The fold's snapshot is the content rectangle, and shows the text where the page does.
        const QImage snapshot = text->contentWindow()->image();
        const QSizeF size = note->model()->contentSize();
        EXPECT_EQ(snapshot.width(), int(size.width()));
        EXPECT_EQ(snapshot.height(), int(size.height()));
        const QRectF f = text->contentWindow()->frame();
        const QPoint expected(int(std::lround(area.x() - (f.x() + PageMargin))),
                              int(std::lround((f.y() + f.height() - PageMargin) - (area.y() + area.height()))));
        const QPoint ink = firstInk(snapshot, text->textView()->backgroundColor().isValid() ? text->textView()->backgroundColor()
                                                                                             : QColor(Qt::white));
        EXPECT_GE(ink.x(), expected.x() - 1);
        EXPECT_LE(ink.x(), expected.x() + 4);
        EXPECT_GE(ink.y(), expected.y() - 1);
        EXPECT_LE(ink.y(), expected.y() + 8);
    }
}
