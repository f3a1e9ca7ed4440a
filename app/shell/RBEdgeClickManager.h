#pragma once

// The click-to-create strips: 2-point strips along the edges chosen for each screen
// ("RBEdgeClickWindow-%ld", bit 1 left, 2 right, 4 bottom, 8 top). Resting the pointer on one
// arms it after "RBClickDelay" and a click there makes a note; drops make notes with what was
// dropped. The pointer is followed by polling, since a strip that lets clicks through gets no
// pointer events on X11; without a compositing manager an idle strip is not even mapped (it
// would show as a line) and comes up only while it is armed or a drag crosses it.

#include "app/storage/RBEdgeDocumentController.h"
#include "platform/screens/ScreenList.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class RBEdgeClickView;
class Theme;
namespace platform {
class Window;
}

class RBEdgeClickManagerDelegate {
public:
    virtual ~RBEdgeClickManagerDelegate() = default;
    // contents: nothing (a click), a plain string, an attributed string or one path.
    virtual void edgeClickedOn(long anchor, const RBEdgeDocumentController::EdgeContents &contents, const Theme *theme) = 0;
    // The pointer or a drag reached an edge: auto-hidden tabs come back.
    virtual void unhideDocuments() {}
};

class RBEdgeClickManager : public QObject {
    Q_OBJECT
public:
    struct Strip {
        int screenIndex = 0;
        long anchor = 0;
        QRectF rect;   // screen space, y up
        bool operator==(const Strip &) const = default;
    };

    static constexpr int PointerPollInterval = 50;   // milliseconds

    static RBEdgeClickManager &sharedManager();
    // Makes the shared document controller the strips' delegate as soon as it starts.
    static void registerDocumentControllerAsDelegate();

    RBEdgeClickManager();
    ~RBEdgeClickManager() override;

    void setDelegate(RBEdgeClickManagerDelegate *delegate) { delegate_ = delegate; }
    RBEdgeClickManagerDelegate *delegate() const { return delegate_; }

    // The strips of every screen for the stored masks, in building order.
    static QList<Strip> stripsForScreens(const QList<platform::Screen> &screens, const std::function<qint64(int)> &maskOfScreen);
    static QString maskKey(int screenIndex);

    // Drops every strip and builds them again from the screens and the stored masks.
    void screenUpdated();
    RBEdgeClickView *makeWindowWithRect(const QRectF &rect, long anchor, bool dropOnly);

    void edgeClicked(long anchor, const RBEdgeDocumentController::EdgeContents &contents, const Theme *theme);
    void unhideDocuments();

    QList<RBEdgeClickView *> strips() const;
    // One look at the pointer; the poll timer calls it.
    void trackPointer();

private:
    std::vector<std::unique_ptr<platform::Window>> windows_;
    QList<RBEdgeClickView *> views_;
    RBEdgeClickManagerDelegate *delegate_ = nullptr;
    QTimer pointerTimer_;
};
