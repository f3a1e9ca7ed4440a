#pragma once

// The window controller of one note. It refers to its document weakly, owns the note's tab,
// content and animation windows and its content view, and runs the note's states: collapsed,
// expanding, open (attached or detached), dragged, pulled open, compressed, sticky,
// shrinking, collapsing, resizing, hidden. Everything persistent lives in the document's
// settings record, read afresh on every use. Geometry is in the program's screen space
// (points, y up).

#include "app/storage/RBDocumentWindowController.h"
#include "app/windows/CollapseAnimation.h"
#include "app/windows/MovableView.h"
#include "app/windows/NoteWindows.h"
#include "app/windows/ShrinkAnimation.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class DataModel;
class NotePopover;
class QMenu;
class RBDocument;
class RBRenameViewController;

class RBWindowController : public RBDocumentWindowController, public MovableViewDelegate, public CollapseAnimationDelegate,
                           public ShrinkAnimationDelegate {
public:
    explicit RBWindowController(RBDocument *document);
    ~RBWindowController() override;
    RBWindowController(const RBWindowController &) = delete;
    RBWindowController &operator=(const RBWindowController &) = delete;

    RBDocument *document() const { return document_; }

    // Builds the note's windows on first use (an open note comes back open) and shows the tab.
    void showWindow() override;

    // Saves the note when its record is dirty.
    virtual void save();

    // Template operations of the content subclasses.
    virtual void loadNib() {}
    virtual void unloadNib();
    virtual void checkContentsValidity() {}
    virtual std::unique_ptr<NoteContentWindow> generateContentWindowInScreen(const platform::Screen &screen);
    virtual void setContentWindow(std::unique_ptr<NoteContentWindow> window);
    virtual bool animationWindowHasShadow() const { return true; }
    virtual void updateAnimatingWindow(bool folded);
    QMenu *contextualMenu() override;
    // A right press on the tab pops the note's menu up there.
    void windowDraggingRightMouseDown(MovableView *view) override;

    // The content view, loaded through loadNib when there is none. The controller owns it
    // apart from the content window, so dropping a window never drops content to be saved.
    QWidget *contentView();
    QWidget *loadedContentView() const { return contentView_.get(); }
    void setContentView(std::unique_ptr<QWidget> view);

    NoteTabWindow *headerWindow() const { return headerWindow_.get(); }
    bool hasHeaderWindow() const override { return headerWindow_ != nullptr; }
    NoteContentWindow *contentWindow() const { return contentWindow_.get(); }
    NoteAnimationWindow *animationWindow() const { return animationWindow_.get(); }

    // Layout.
    QRectF mainRectInScreen() const;
    void updateLayout() override;
    void screenUpdated() { updateLayout(); }
    void scaleChanged() override;
    void themeDidChange() override;
    void updateHeaderWindow() override;
    std::optional<QPainterPath> createMaskPath() const;

    // Expanding, collapsing and springing back.
    void expand() override;
    void expandWithoutMakingKeyWindow(bool avoidKey) override;
    void springBackExpand();
    void collapse() override;
    void collapeWithRefreshing() override;
    void springBackCollapse();
    void shrink();
    QPointF windowShouldMoveToPoint(QPointF point, const platform::Screen &screen);
    void moveViewUpdateLayout();

    // Dragging and resizing.
    void moveWindow(MovableView *view);
    bool checkExpand(MovableView *view);
    bool checkChangingDirection(MovableView *view);
    void resizeWindow(MovableView *view);

    // Levels and hiding.
    void updateWindowLevel() override;
    void orderFront() override;
    void hide() override;
    void unhide() override;

    // Takes the note's windows down; the content view stays until the note is gone, so the
    // document can still write what it holds.
    void close() override;
    bool isClosed() const { return closed_; }

    bool isAnimating() const { return isAnimating_; }
    void setIsAnimating(bool animating);
    bool isDragging() const { return isDragging_; }
    void setIsDragging(bool dragging);
    bool isResizing() const { return isResizing_; }
    void setIsResizing(bool resizing);
    bool sticky() const { return sticky_; }
    void setSticky(bool sticky) { sticky_ = sticky; }
    double stickDif() const { return stickDif_; }
    void setStickDif(double value) { stickDif_ = value; }
    double excessHeight() const { return excessHeight_; }
    CollapseAnimation *runningAnimation() const { return animation_.get(); }
    ShrinkAnimation *runningShrink() const { return shrinkAnimation_.get(); }

    // Mouse-tracking views of the note: the tab view and the resize handles.
    void windowDraggingMouseDown(MovableView *view) override;
    void windowDraggingMouseDragged(MovableView *view, QPointF mouseDownLocation) override;
    void windowDraggingMouseUp(MovableView *view) override;
    void windowCursorDidEnter(MovableView *view) override;
    void windowCursorDidStop(MovableView *view) override;
    void windowCursorDidExit(MovableView *view) override;
    void windowDraggingMouseEntered(MovableView *view) override;
    void windowDraggingMouseExited(MovableView *view) override;
    void deleteNote(MovableView *view) override;

    // Hovering and the preview. A note opened by hovering (or by a drag passing over its tab)
    // closes again once the mouse is found more than 50 points away from it at a check.
    void expandWithCollapseTimer();
    bool isCollapseTimerActive() const { return collapseTimerActive_; }
    // The content of the preview shown while the mouse rests on the closed tab; none shows no
    // preview.
    virtual std::unique_ptr<QWidget> previewContent() { return nullptr; }
    virtual int popoverAppearance() const { return 0; }
    NotePopover *previewPopover() const;
    // A press on the tab or a menu opening over it takes the preview down.
    void closePreview();

    // The note's own commands.
    void revealInFileManager();
    // Saves the note and opens the rename popover beside the tab.
    void rename();
    // Renames the note file; the document follows it. A name that is empty once made safe is
    // refused and the popover stays.
    void renameTo(const QString &name);
    void renameCancelled();
    NotePopover *renamePopover() const;
    // Moves the note file to the Trash and then closes the note; a note that cannot go to the
    // Trash stays as it is and the user is told why.
    void moveNoteToTrash();

    // Animation delegates.
    void collapseAnimation(CollapseAnimation *animation, double progress) override;
    void shrinkAnimation(ShrinkAnimation *animation, double progress) override;
    void animationDidEnd(platform::Animation *animation) override;

    // Until the tab windows are wired to the edge document controller's tests, the calls it
    // sends are counted here.
    struct StandInCalls {
        int hide = 0;
        int unhide = 0;
        int orderFront = 0;
        int updateWindowLevel = 0;
        int scaleChanged = 0;
        int themeDidChange = 0;
        int updateHeaderWindow = 0;
        int contextualMenu = 0;
    };
    const StandInCalls &standInCalls() const { return standInCalls_; }

    // The side of the square puff shown where a removed note stood: min(max(w, 100), max(h, 100)).
    static double poofSide(const QSizeF &frame);

protected:
    DataModel *model() const;
    const QObject *lifetime() const { return &lifetime_; }
    // Hides the note's windows and shows the puff where it stood (its page when open, else its
    // tab); done runs when the puff ends, unless the controller is gone by then.
    void showPoof(std::function<void()> done);

private:
    class RenameDelegate;
    void updateContentWindow();
    std::unique_ptr<NoteAnimationWindow> generateAnimationWindowInScreen(const platform::Screen &screen, const QImage &image);
    void showAnimationWindow(bool show);
    void dropAnimationWindow();
    void dropContentWindow();
    NoteOrigamiLayer *origamiLayer() const;
    void setOrigamiHeight(double height);
    void redrawAnimationWindow();
    QImage contentSnapshot();
    double descender() const;
    double foldExtent() const;
    std::unique_ptr<CollapseAnimation> makeFoldAnimation(bool isCollapse, QPointF start, QPointF end);
    void startFoldAnimation(std::unique_ptr<CollapseAnimation> animation, bool startNow);
    void finishAnimation(bool wasFold, bool isCollapse, bool avoidKey, quint64 foldRun, quint64 shrinkRun);
    void moveWindowStep(MovableView *view, bool mayChangeEdge);
    QPointF grabPoint(const MovableView *view) const;
    void headerWindowUpdate();
    void windowLevelUpdate();
    void orderFrontNow();
    static double foldAnimationSpeed();
    void startCollapseTimer();
    void scheduleCollapseCheck(quint64 run);
    void stopCollapseTimer();
    void checkMouseExitCollapse();
    void watchPreviewDismissal(bool watch);
    void closeRenamePopover();
    void dropPopovers();

    QPointer<RBDocument> document_;
    QObject lifetime_;
    std::unique_ptr<DataModel> savedModel_;
    double excessHeight_ = 0;
    // The hover collapse check repeats through the note scheduler; a new start or a stop
    // changes the run, which ends the old repetition.
    bool collapseTimerActive_ = false;
    quint64 collapseTimerRun_ = 0;
    QPointer<NotePopover> bubblePopover_;
    quint64 bubbleCloseRun_ = 0;
    std::unique_ptr<QObject> eventMonitor_;
    QMetaObject::Connection focusConnection_;
    QPointer<NotePopover> popover_;
    QPointer<RBRenameViewController> renameViewController_;
    std::unique_ptr<RenameDelegate> renameDelegate_;
    // The running fold animation and the shrink, each with a count of the ones started, so
    // deferred steps can tell whether theirs is still the current one.
    std::unique_ptr<CollapseAnimation> animation_;
    quint64 foldRun_ = 0;
    std::unique_ptr<ShrinkAnimation> shrinkAnimation_;
    quint64 shrinkRun_ = 0;
    // The grab point once the drag has rewritten it (pulled open, new edge); the view's own
    // press point until then.
    std::optional<QPointF> grabPoint_;
    std::unique_ptr<QWidget> contentView_;
    bool collapseWhenExpanded_ = false;
    bool isAnimating_ = false;
    bool isDragging_ = false;
    bool isResizing_ = false;
    bool sticky_ = false;
    double stickDif_ = 0;
    bool closed_ = false;
    std::unique_ptr<NoteTabWindow> headerWindow_;
    std::unique_ptr<NoteAnimationWindow> animationWindow_;
    std::unique_ptr<NoteContentWindow> contentWindow_;
    StandInCalls standInCalls_;
};
