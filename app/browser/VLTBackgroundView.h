#pragma once

// The background of a folder note's browser: the note's outline with a soft shadow and a thin
// border, the place of the tab's picture cut out, and the content rectangle in the colour look.

#include "app/windows/RBWindowContent.h"

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <optional>

class VLTBackgroundView : public QWidget, public RBWindowContent {
public:
    explicit VLTBackgroundView(QWidget *parent = nullptr);

    // The outline and the clipping rectangle, taken into this view's coordinates.
    void setCombinedMask(const QPainterPath &path, const QTransform &transform, const QRectF &clippingRect) override;
    const std::optional<QPainterPath> &outline() const { return bezierPath_; }
    QRectF clippingRect() const { return clippingRect_; }

    // The bounds inset by 10 points.
    QRectF contentRect() const;
    void drawInto(QPainter &painter);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QPainterPath> bezierPath_;
    QRectF clippingRect_;
};

// The translucent dark panel.
class RBVeltrinView : public QWidget {
public:
    explicit RBVeltrinView(QWidget *parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
