#pragma once

// A two-state button drawn as a pill: filled blue when on, a white outline otherwise, with its
// title in bold white in the middle. A disabled one draws at 30 % opacity.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QRectF>

class MyCustomCheckboxCell : public QAbstractButton {
    Q_OBJECT
public:
    explicit MyCustomCheckboxCell(QWidget *parent = nullptr);
    explicit MyCustomCheckboxCell(const QString &title, QWidget *parent = nullptr);

    static QColor fillColor() { return QColor::fromRgbF(0, 0.53f, 0.87f, 1); }
    // Bold, 16 points.
    static QFont titleFont();
    // Where a title of textSize goes in frame: centred across, 2 points below the middle; a
    // title wider than the frame overflows on both sides.
    static QRectF titleRect(const QRectF &frame, const QSizeF &textSize);

    // The pill: frame inset by 2 points, with half-circle ends.
    void drawBezel(QPainter &painter, const QRectF &frame) const;
    // Returns the unrounded rectangle of the title.
    QRectF drawTitle(QPainter &painter, const QString &title, const QRectF &frame) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
