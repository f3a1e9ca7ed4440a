#pragma once

// The three windows of a note as its window controller sees them: the tab window on the
// screen edge, the content window of the open note and the animation window that shows the
// folding snapshot. The controller reaches them only through these interfaces and gets them
// from a factory, so the real windows, the stand-ins and the fakes of the tests can take
// their place. Frames are in the program's screen space (points, origin at the bottom left
// of the primary screen, y up); paths and rectangles inside a window are y-up too.

#include "platform/screens/ScreenList.h"

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <memory>
#include <optional>

class DataModel;
class MovableViewDelegate;
class QWidget;



// What every note window offers.
class NoteWindow {
public:
    virtual ~NoteWindow() = default;

    virtual QRectF frame() const = 0;
    // display: redraw at once rather than on the next paint.
    virtual void setFrame(const QRectF &frame, bool display) = 0;
    // For a text note 1 means the user's opacity setting; folder notes take it literally.
    virtual double alphaValue() const = 0;
    virtual void setAlphaValue(double alpha) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

// Where a child window is stacked against its parent.
enum class NoteWindowOrder { Below, Above };

class NoteTabWindow : public NoteWindow {
public:
    // Places the tab view for the record's edge.
    virtual void updateLayout() = 0;
    // Redraws the tab (after text, theme or tag changes).
    virtual void displayHeader() = 0;
    // Plays the theme's tab animation once (after typing in the note).
    virtual void startAnimation() {}
    virtual void setModel(DataModel *model) = 0;
    // The outline of tab and content in the tab window's coordinates; none clears it.
    virtual void setCombinedMask(const std::optional<QPainterPath> &path) = 0;
    // The tab's own outline in the tab window's coordinates; none for picture themes.
    virtual std::optional<QPainterPath> createMaskPath() = 0;
    virtual QRectF headerImageFrame() const = 0;
    // Slides the tab off its edge and back.
    virtual void hideWithAnimation() = 0;
    virtual void unhideWithAnimation() = 0;
    // While floating, every level set becomes the raised level.
    virtual void setFloating(bool floating) = 0;
    virtual bool isFloating() const = 0;
    virtual void setLevel(long level) = 0;
    virtual long level() const = 0;
    // Bits of platform/windows/WindowCollectionBehavior.h.
    virtual void setCollectionBehavior(unsigned behavior) = 0;
    // Orders the tab front together with the other tabs asked for soon (start-up opens many
    // at once); an orderFront() or a child window added meanwhile shows it at once.
    virtual void orderFrontSoon() { orderFront(); }
    virtual void makeKeyAndOrderFront() = 0;
    virtual void close() = 0;
    // Child windows move with the tab window; adding one orders it in when the tab is shown.
    virtual void addChildWindow(NoteWindow *child, NoteWindowOrder order) = 0;
    virtual void removeChildWindow(NoteWindow *child) = 0;
};

class NoteContentWindow : public NoteWindow {
public:
    // A picture of the content without the shadow margin.
    virtual QImage image() = 0;
    // Re-applies the tab window's level and rebuilds the resize handles.
    virtual void updateLayout() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void close() = 0;
};

// The folding picture inside the animation window.
class NoteOrigamiLayer {
public:
    virtual ~NoteOrigamiLayer() = default;

    // Folds so that the note shows h points across its edge (0 ≤ h ≤ the full extent).
    virtual void setHeight(double h) = 0;
    virtual double currentHeight() const = 0;
    // The whole layer's shift along the edge while the tab moves sideways.
    virtual void setTransform(const QTransform &transform) = 0;
    // Lengthens the flat first strip by stretch points, or springs it back when animated.
    virtual void expandWith(double stretch, bool animation, bool reverseExpansion) = 0;
    virtual void setSlidingAnimation(bool sliding) = 0;
    virtual void setOpacity(double opacity) = 0;
};

class NoteAnimationWindow : public NoteWindow {
public:
    virtual NoteOrigamiLayer *origamiLayer() = 0;
    // Redraws at once.
    virtual void display() = 0;
    // Rebuilds the tab picture from the record's theme.
    virtual void updateHeaderLayer() = 0;
    // Cuts the panels from a new snapshot and redraws.
    virtual void refreshImage(const QImage &image) = 0;
};

// Makes a note's windows. An invalid screen means the record's screen.
class NoteWindowFactory {
public:
    virtual ~NoteWindowFactory() = default;

    virtual std::unique_ptr<NoteTabWindow> makeTabWindow(DataModel *model, MovableViewDelegate *delegate) = 0;
    virtual std::unique_ptr<NoteContentWindow> makeContentWindow(const platform::Screen &screen, DataModel *model,
                                                                 QWidget *contentView, NoteTabWindow *parent) = 0;
    virtual std::unique_ptr<NoteAnimationWindow> makeAnimationWindow(const platform::Screen &screen, DataModel *model,
                                                                     const QImage &image, bool shadow) = 0;

    // The factory every new note window controller uses; the stand-ins unless one was set.
    static NoteWindowFactory &current();
    // Not owned; nullptr brings the stand-ins back.
    static void setCurrent(NoteWindowFactory *factory);
};
