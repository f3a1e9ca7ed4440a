#pragma once

// The screens in the program's coordinate space: origin at the bottom-left corner of the
// primary screen, y growing upwards, sizes in points. The primary screen comes first. Tests
// replace the list with fake screens; everything else asks this class, never QScreen.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

namespace platform {

struct Screen {
    int id = -1;                 // stable for the life of a screen; identity, not geometry
    QString name;
    QRectF frame;                // whole screen
    QRectF visibleFrame;         // without panels (menu bar, dock)
    double backingScaleFactor = 1.0;

    bool isValid() const { return id >= 0; }
    bool operator==(const Screen &o) const { return id == o.id; }
};

class ScreenList {
public:
    static QList<Screen> screens();
    static Screen primary();                 // invalid when there is no screen
    static int indexOf(const Screen &screen); // -1 when not in the list
    static QPointF mouseLocation();

    // Replaces the real list (and the pointer position) until clearFake().
    static void setFake(const QList<Screen> &screens);
    static void setFakeMouseLocation(QPointF location);
    static void clearFake();

    // Conversions between our space and Qt's top-left space, against the primary screen.
    static QRectF toQt(const QRectF &rect);
    static QRectF fromQt(const QRectF &rect);
    static QPointF pointToQt(QPointF point);
    static QPointF pointFromQt(QPointF point);
};

} // namespace platform
