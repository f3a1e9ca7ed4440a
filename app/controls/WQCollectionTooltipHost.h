#pragma once

// What a grid cell asks of the folder browser's item view, its superview there, to show a
// shortened title in full. The frame is in the host's own (y-down) coordinates.

#include <QRectF>
#include <QString>

class WQCollectionTooltipHost {
public:
    virtual ~WQCollectionTooltipHost() = default;

    virtual void setTooltipTargetFrame(const QRectF &frame) = 0;
    virtual void setTooltipTitle(const QString &title) = 0;
    virtual void showTooltip() = 0;
    virtual void hideTooltip() = 0;
};
