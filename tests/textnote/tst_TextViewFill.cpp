// Very long notes in the note text view: the view is read-only until all of the text is in,
// typing at the end right after opening shows the character where it belongs, what the view
// shows stays in place while the layout works out the height of the text above it, and the view
// can go at any moment.
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/TextViewCoordinates.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/TextStorage.h"
#include "tests/textnote/TextViewTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using platform::AttributedString;
using platform::TextAttributes;
using platform::TextRange;

namespace {

using textviewtest::shownView;

AttributedString longText(qsizetype length)
{
    return textviewtest::paragraphsText(length, 0, [](int p) { return 40 + p * 37 % 160; });
}

bool allLaidOut(const ZoomTextView &view)
{
    if (view.textStorage()->isFilling())
        return false;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        if (!block.layout() || block.layout()->lineCount() == 0)
            return false;
    }
    return true;
}

void typeKey(ZoomTextView &view, Qt::Key key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&view, &press);
}

// The text position at a point of the viewport, and where its character is in the viewport.
qsizetype positionAt(const ZoomTextView &view, const QPointF &point)
{
    return view.document()->documentLayout()->hitTest(view.documentPointFromViewport(point), Qt::FuzzyHit);
}

QRectF shownAt(const ZoomTextView &view, qsizetype position)
{
    return view.viewportRectFromDocument(TextViewCoordinates::rectForCharRange(view.document(), {position, 1}));
}

} // namespace

TEST(TextViewFill, IsReadOnlyUntilTheTextIsAllIn)
{
    auto view = shownView();
    const AttributedString text = longText(5 * 1024 * 1024);
    view->setText(text);
    platform::TextStorage *storage = view->textStorage();
    ASSERT_TRUE(storage->isFilling());
    EXPECT_FALSE(view->isEditable());
    typeKey(*view, Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(storage->length(), text.length());
    EXPECT_EQ(storage->string(), text.string());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !storage->isFilling(); }, 20000));
    EXPECT_TRUE(view->isEditable());
    view->setSelectedRange({storage->length(), 0});
    typeKey(*view, Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(storage->string(), text.string() + QStringLiteral("x"));

    // A view its owner made read-only stays so.
    view->setEditable(false);
    view->setText(text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storage->isFilling(); }, 20000));
    EXPECT_FALSE(view->isEditable());
    view->setEditable(true);
    EXPECT_TRUE(view->isEditable());
}

TEST(TextViewFill, TypingAtTheEndRightAfterOpeningShowsTheCharacterAndKeepsItInView)
{
    auto view = shownView();
    const AttributedString text = longText(1024 * 1024);
    view->setText(text);
    QCoreApplication::processEvents();   // the scroll bar shows, the text takes the width left
    view->grab();
    ASSERT_FALSE(view->textStorage()->isFilling());
    ASSERT_FALSE(allLaidOut(*view));
    view->setSelectedRange({text.length(), 0});
    typeKey(*view, Qt::Key_X, QStringLiteral("x"));
    view->grab();
    EXPECT_TRUE(view->textStorage()->string().endsWith(QStringLiteral("The end.x")));
    const QRectF typed = shownAt(*view, text.length());
    EXPECT_GE(typed.top(), 0);
    EXPECT_LE(typed.bottom(), view->viewport()->height());

    // The rest laid out, the character is where it was on the screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return allLaidOut(*view); }, 30000));
    EXPECT_NEAR(shownAt(*view, text.length()).top(), typed.top(), 1);
}

TEST(TextViewFill, WhatTheViewShowsStaysInPlaceWhileTheLayoutCatchesUp)
{
    struct Row {
        const char *name;
        int scroll;   // per mille of the scroll range
    } rows[] = {{"at the end", 1000}, {"in the middle", 500}, {"near the top", 20}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto view = shownView();
        view->setText(longText(1024 * 1024));
        QCoreApplication::processEvents();   // the scroll bar shows, the text takes the width left
        view->grab();
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(int(qint64(bar->maximum()) * row.scroll / 1000));
        view->grab();
        const qsizetype top = positionAt(*view, QPointF(10, 40));
        const QRectF before = shownAt(*view, top);
        ASSERT_TRUE(QTest::qWaitFor([&] { return allLaidOut(*view); }, 30000));
        view->grab();
        EXPECT_EQ(positionAt(*view, QPointF(10, 40)), top);
        EXPECT_NEAR(shownAt(*view, top).top(), before.top(), 1);
    }
}

TEST(TextViewFill, GoesSafelyWhileItsTextGoesInOrIsLaidOut)
{
    const AttributedString text = longText(5 * 1024 * 1024);
    for (int events : {0, 1, 4, 30}) {
        SCOPED_TRACE(events);
        auto view = shownView();
        view->setText(text);
        for (int i = 0; i < events; ++i)
            QCoreApplication::processEvents();
        view.reset();
        QCoreApplication::processEvents();
    }
}
