/*
 * Installs scroll bars that suit the current theme tag and swallows swipe gestures. updateScroller
 * runs once at construction and again on each theme change notification, replacing both bars.
 * Swipes are stopped in two handlers, because the frame and the viewport receive their events
 * separately.
 */
#include "app/browser/VLTScrollView.h"

#include "app/browser/VLTScroller.h"
#include "app/controls/WQCollectionView.h"
#include "app/settings/AppGlobals.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/windows/ColorScroller.h"
#include "platform/notifications/NotificationCenter.h"

#include <QDebug>
#include <QNativeGestureEvent>

VLTScrollView::VLTScrollView(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    updateScroller();
    platform::NotificationCenter::defaultCenter().addObserver(
        RBVLTColorThemeDidChangeNotification, nullptr, [this](const platform::Notification &) { updateScroller(); }, this);
}

VLTScrollView::~VLTScrollView()
{
    // The registered handler captures this object, so it has to go before the object does.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void VLTScrollView::updateScroller()
{
    // Setting a new bar deletes the old one, and the old connections with it. Qt carries range and
    // value over to the new bar, so the scroll position survives a theme change.
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar *bar = nullptr;
        if (vltSelectedThemeTag == 1) {
            auto *scroller = new ColorScroller(orientation);
            scroller->setColor(Qt::transparent);
            bar = scroller;
        } else {
            bar = new VLTScroller(orientation);
        }
        if (orientation == Qt::Vertical)
            setVerticalScrollBar(bar);
        else
            setHorizontalScrollBar(bar);
        // A grid already inside follows the bars it was given; it follows the new ones too.
        if (auto *grid = qobject_cast<WQCollectionView *>(widget()))
            connect(bar, &QScrollBar::valueChanged, grid, &WQCollectionView::scrollViewDidScroll);
    }
}

bool VLTScrollView::event(QEvent *event)
{
    // The type is tested first, since the cast is valid for native gesture events alone.
    if (event->type() == QEvent::NativeGesture
        && static_cast<QNativeGestureEvent *>(event)->gestureType() == Qt::SwipeNativeGesture) {
        qDebug() << "swipe ignored";
        return true;
    }
    return QScrollArea::event(event);
}

bool VLTScrollView::viewportEvent(QEvent *event)
{
    // Returning true marks the swipe as handled, so it goes no further.
    if (event->type() == QEvent::NativeGesture
        && static_cast<QNativeGestureEvent *>(event)->gestureType() == Qt::SwipeNativeGesture)
        return true;
    return QScrollArea::viewportEvent(event);
}
