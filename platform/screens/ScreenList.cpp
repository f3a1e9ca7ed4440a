/*
 * Builds the screen list from Qt and converts geometry between Qt's coordinates and the program's
 * by mirroring y at the primary screen's height. A fake list and a fake pointer position, kept in
 * one static state, are each asked for before Qt and can be set independently. The primary height
 * is read again for each conversion, so results follow a change of screens or fakes at once.
 */
#include "platform/screens/ScreenList.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <optional>

namespace platform {

namespace {

struct FakeState {
    std::optional<QList<Screen>> screens;
    std::optional<QPointF> mouse;
};

FakeState &fake()
{
    static FakeState state;
    return state;
}

double primaryQtHeight()
{
    if (fake().screens)
        return fake().screens->isEmpty() ? 0.0 : fake().screens->first().frame.height();
    QScreen *p = QGuiApplication::primaryScreen();
    return p ? p->geometry().height() : 0.0;
}

// The mirroring is its own inverse, so toQt and fromQt share it. With a primary height of 1000, a
// rectangle at y 100 and 200 high goes to 1000 - 100 - 200 = 700, and 700 goes back to 100.
QRectF flip(const QRectF &r, double primaryHeight)
{
    return QRectF(r.x(), primaryHeight - r.y() - r.height(), r.width(), r.height());
}

int screenId(QScreen *s)
{
    // The QScreen object lives as long as the screen; its position in the list is not stable.
    static QList<QScreen *> seen;
    int i = seen.indexOf(s);
    if (i < 0) {
        // Ids are positions in this list, so it only grows; removing an entry would renumber those
        // behind it.
        seen.append(s);
        i = seen.size() - 1;
    }
    return i;
}

} // namespace

QList<Screen> ScreenList::screens()
{
    if (fake().screens)
        return *fake().screens;
    QList<Screen> out;
    if (!qGuiApp)
        return out;
    QScreen *primaryScreen = QGuiApplication::primaryScreen();
    QList<QScreen *> qs = QGuiApplication::screens();
    // primary() takes the first entry, so Qt's primary screen is moved there.
    if (primaryScreen && qs.removeOne(primaryScreen))
        qs.prepend(primaryScreen);
    const double h = primaryQtHeight();
    for (QScreen *s : qs) {
        Screen screen;
        screen.id = screenId(s);
        screen.name = s->name();
        screen.frame = flip(QRectF(s->geometry()), h);
        screen.visibleFrame = flip(QRectF(s->availableGeometry()), h);
        screen.backingScaleFactor = s->devicePixelRatio();
        out.append(screen);
    }
    return out;
}

Screen ScreenList::primary()
{
    const QList<Screen> all = screens();
    return all.isEmpty() ? Screen{} : all.first();
}

int ScreenList::indexOf(const Screen &screen)
{
    return screens().indexOf(screen);
}

QPointF ScreenList::mouseLocation()
{
    if (fake().mouse)
        return *fake().mouse;
    if (!qGuiApp)
        return {};
    return pointFromQt(QPointF(QCursor::pos()));
}

void ScreenList::setFake(const QList<Screen> &screens)
{
    fake().screens = screens;
}

void ScreenList::setFakeMouseLocation(QPointF location)
{
    fake().mouse = location;
}

void ScreenList::clearFake()
{
    fake().screens.reset();
    fake().mouse.reset();
}

QRectF ScreenList::toQt(const QRectF &rect)
{
    return flip(rect, primaryQtHeight());
}

QRectF ScreenList::fromQt(const QRectF &rect)
{
    return flip(rect, primaryQtHeight());
}

QPointF ScreenList::pointToQt(QPointF point)
{
    return QPointF(point.x(), primaryQtHeight() - point.y());
}

QPointF ScreenList::pointFromQt(QPointF point)
{
    return QPointF(point.x(), primaryQtHeight() - point.y());
}

} // namespace platform
