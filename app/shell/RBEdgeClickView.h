#pragma once

// One click-to-create strip: arms after the click delay, shows a ghost tab that follows the
// pointer, makes a note on a click and takes drops. Drag data comes from other programs, so
// it is checked (types, sizes) before anything reads it; notes made by a drop are made after
// the drop has returned, so that no alert runs inside it.

#include "app/storage/RBEdgeDocumentController.h"
#include "app/textnote/AttachmentCellConverter.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class RBEdgeClickManager;
class Theme;
namespace platform {
class Window;
}

// What the strips take from a drag pasteboard and how they read it.
namespace RBEdgeDrop {

// Larger payloads are left out as if they were not offered.
inline constexpr qsizetype MaxRTFBytes = 32 * 1024 * 1024;
inline constexpr qsizetype MaxRTFDBytes = 64 * 1024 * 1024;
inline constexpr qsizetype MaxPictureBytes = 64 * 1024 * 1024;

// A copy of the pasteboard with only well-formed entries within their sizes: the web-links
// list as [[url strings], [title strings]] with both non-empty, file names as absolute path
// strings. Text types only while notes are offered.
platform::Pasteboard checkedPasteboard(const platform::Pasteboard &dragged, bool notesOffered);

// A directory the file manager shows as one item (an application, a bundle, an RTFD note).
bool isPackage(const QString &path);

// The catalogue theme the drop would give its note; null when it would make nothing.
Theme *themeForDraggingPasteboard(const platform::Pasteboard &checked, bool notesOffered);

struct Plan {
    QList<RBEdgeDocumentController::EdgeContents> notes;
    // Dropped items the process may not read: the user is asked for access after the drop.
    QStringList pathsToGrant;
};
Plan planDrop(const platform::Pasteboard &checked, bool notesOffered, AttachmentCellConverter::DraggingInfo *info);

} // namespace RBEdgeDrop

namespace ImageRotated {
// A copy turned by degrees (counter-clockwise on screen for positive angles, as in y-up
// space); the image itself for a multiple of 360.
QImage imageRotated(const QImage &image, float degrees);
} // namespace ImageRotated

class RBEdgeClickView : public QWidget {
    Q_OBJECT
public:
    enum class State { Idle, Entered, Armed };

    RBEdgeClickView(RBEdgeClickManager *manager, platform::Window *window, long anchor, bool dropOnly);
    ~RBEdgeClickView() override;

    long anchor() const { return anchor_; }
    bool dropOnly() const { return dropOnly_; }
    State state() const { return state_; }
    QRectF stripRect() const;
    platform::Window *stripWindow() const { return window_; }
    platform::Window *edgeWindow() const { return edgeWindow_.get(); }

    // The poller's view of the pointer, in screen space.
    void trackPointer(QPointF location);

    void mouseEntered();
    void mouseExited();
    void mouseUp();
    void enable();
    // Shows the ghost for a drag with that checked pasteboard, or for a click (none).
    void showEdgeWindow(const platform::Pasteboard *dragged);
    void closeEdgeWindow();
    void displayEdgeWindowForMouse();

    // Where the ghost's origin goes for the pointer, in screen space.
    static QPointF edgeWindowOrigin(long anchor, QPointF pointer, QSizeF size, double descender);

    // Drag handling on a pasteboard (the Qt events call these); performDrop answers whether
    // any note will be made.
    bool draggingEntered(const platform::Pasteboard &dragged);
    bool draggingUpdated(const platform::Pasteboard &dragged);
    void draggingExited();
    bool performDrop(const platform::Pasteboard &dragged);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void updateMapping();
    void displayEdgeWindow();

    RBEdgeClickManager *manager_;
    platform::Window *window_;
    long anchor_;
    bool dropOnly_;
    State state_ = State::Idle;
    bool pointerInside_ = false;
    bool dragInside_ = false;
    QTimer timer_;
    std::unique_ptr<platform::Window> edgeWindow_;
    std::unique_ptr<Theme> edgeWindowTheme_;
    QImage headerImage_;
    QTimer edgeWindowDisplayTimer_;
    QElapsedTimer edgeWindowShownAt_;
};
