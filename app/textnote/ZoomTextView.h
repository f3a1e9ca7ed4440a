#pragma once

// The base of the note text views: a rich-text editor over a TextStorage that can show its
// text enlarged or reduced without changing it. The zoom is a true scale of the view: the text
// lays out at viewport width / zoom and is painted under a scaled painter, so text, pictures and
// caret scale together. The layout is the document's own (lazy for long texts); nothing here
// asks for the whole document size.

#include "platform/text/AttributedString.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSizeF>
#include <QTextCursor>
#include <QTimer>

#include <memory>

class QAction;
class QMenu;
class QTextDocument;

namespace platform {
class Pasteboard;
class TextStorage;
}

// What the text note controller answers for its text view. No delegate at all is a null
// pointer; then typing goes ahead, while checkbox edits (which need consent) do not.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldChangeTextInRange(platform::TextRange range, const QString &replacement)
    {
        return true;
    }
    virtual void textDidChange() {}
    // Sent after every paste.
    virtual void iOS7_PasteFix() {}
};

class ZoomTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static inline const QString MenuMarker = QStringLiteral("RB_ZoomTextView");
    static inline const QString DefaultZoomFactorKey = QStringLiteral("ZoomTextView_DefaultZoomFactor");
    static inline const QString ContinuousSpellCheckingKey = QStringLiteral("isContinuousSpellChecking");

    explicit ZoomTextView(QWidget *parent = nullptr);
    ~ZoomTextView() override;

    platform::TextStorage *textStorage() const { return storage_.get(); }
    QTextDocument *document() const;

    TextViewDelegate *delegate() const { return delegate_; }
    void setDelegate(TextViewDelegate *delegate) { delegate_ = delegate; }

    // Selection, as character range of the storage.
    platform::TextRange selectedRange() const;
    void setSelectedRange(platform::TextRange range);
    QTextCursor textCursor() const { return cursor_; }
    void selectAll();

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    // Attributes of typed text where the text gives none (an empty note).
    const platform::TextAttributes &typingAttributes() const { return typingAttributes_; }
    void setTypingAttributes(const platform::TextAttributes &attributes) { typingAttributes_ = attributes; }

    // The paper colour; invalid for none (white).
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor &color);
    // Space between the view's edges and the text: width left and right, height top and bottom.
    void setTextContainerInset(const QSizeF &inset);
    QSizeF textContainerInset() const { return inset_; }

    // Zoom. zoomFactor is the stored factor; setZoom applies a factor without storing it.
    double zoomFactor() const { return zoomFactor_; }
    void setZoomFactor(double factor) { zoomFactor_ = factor; }
    void setZoom(double factor);
    double zoom() const { return zoomFactor_; }
    // The scale the view paints at now.
    double effectiveScale() const { return scale_; }
    // The width the text is laid out at.
    double layoutWidth() const;
    void reload();
    // A pinch step (magnification delta); re-applies the zoom 0.75 s after the last step.
    void magnifyWithEvent(double magnification);
    bool isReloadPending() const { return reloadTimer_.isActive(); }

    // The context menu for a press at pos (viewport coordinates). The view keeps one menu and
    // hands it back each time, like the platform does.
    virtual QMenu *menuForEvent(const QPoint &pos);
    void menu_selectedZoomTextView(QAction *sender);

    // Text checking options. Qt offers none of these features; the values are kept for the
    // controller, which stores them.
    bool isContinuousSpellCheckingEnabled() const { return continuousSpellChecking_; }
    // Also remembered for every view made afterwards.
    void setContinuousSpellCheckingEnabled(bool enabled);
    bool isAutomaticSpellingCorrectionEnabled() const { return automaticSpellingCorrection_; }
    void setAutomaticSpellingCorrectionEnabled(bool enabled) { automaticSpellingCorrection_ = enabled; }
    bool isGrammarCheckingEnabled() const { return grammarChecking_; }
    void setGrammarCheckingEnabled(bool enabled) { grammarChecking_ = enabled; }
    bool isAutomaticLinkDetectionEnabled() const { return automaticLinkDetection_; }
    void setAutomaticLinkDetectionEnabled(bool enabled) { automaticLinkDetection_ = enabled; }
    bool isAutomaticQuoteSubstitutionEnabled() const { return automaticQuoteSubstitution_; }
    void setAutomaticQuoteSubstitutionEnabled(bool enabled) { automaticQuoteSubstitution_ = enabled; }
    bool isAutomaticDashSubstitutionEnabled() const { return automaticDashSubstitution_; }
    void setAutomaticDashSubstitutionEnabled(bool enabled) { automaticDashSubstitution_ = enabled; }
    bool isAutomaticDataDetectionEnabled() const { return automaticDataDetection_; }
    void setAutomaticDataDetectionEnabled(bool enabled) { automaticDataDetection_ = enabled; }
    bool isAutomaticTextReplacementEnabled() const { return automaticTextReplacement_; }
    void setAutomaticTextReplacementEnabled(bool enabled) { automaticTextReplacement_ = enabled; }
    bool isSmartInsertDeleteEnabled() const { return smartInsertDelete_; }
    void setSmartInsertDeleteEnabled(bool enabled) { smartInsertDelete_ = enabled; }

    // The typing path: asks the delegate, replaces the selection, one undo step (consecutive
    // typing merges).
    void insertText(const QString &text);
    void deleteBackward();
    void deleteForward();

    virtual void copy();
    virtual void cut();
    virtual void paste();
    void undo();
    void redo();
    // The name recorded for the step an undo would take back ("Paste"); empty when none.
    QString undoActionName() const;
    void setUndoActionName(const QString &name);

    // Copy and drop forms of the selection; subclasses route them through the converter.
    virtual bool writeSelectionToPasteboard(platform::Pasteboard &pasteboard);
    virtual bool readSelectionFromPasteboard(const platform::Pasteboard &pasteboard);

    // Links open directly only for http, https and mailto.
    static bool shouldOpenLinkDirectly(const QUrl &url);
    // Opens the link of the character at index when its scheme is allowed; whether it opened.
    bool openLinkAt(qsizetype index);

    // Viewport <-> document (text container) coordinates.
    QPointF documentPointFromViewport(const QPointF &viewportPoint) const;
    QRectF viewportRectFromDocument(const QRectF &documentRect) const;
    // The caret's rectangle in document coordinates.
    QRectF caretRect() const;
    void scrollRangeToVisible(platform::TextRange range);
    void ensureCursorVisible();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // Drawn over the document, under the same scaled painter (document coordinates).
    virtual void drawOverlay(QPainter &painter, const QRectF &documentClip);
    // Starts a drag of the selection (event-driven; Qt runs the drag itself).
    virtual void startDragOfSelection();
    // The insertion position nearest a viewport point.
    int cursorPositionAt(const QPointF &viewportPoint) const;
    // The attributes text typed at position takes: those of the character before it (of the
    // first one at the start), without an attachment.
    virtual platform::TextAttributes attributesForTypingAt(qsizetype position) const;

private:
    void applyScale(double scale, bool relayout);
    void updateScrollBars();
    void setCursorAndNotify(const QTextCursor &cursor);
    void moveCursor(QTextCursor::MoveOperation op, bool keepAnchor, int count = 1);
    void pageMove(int direction, bool keepAnchor);
    void replaceSelectionByTyping(const QString &text);
    void deleteCharacter(QTextCursor::MoveOperation direction);
    QTextCharFormat typingFormat() const;
    void restartBlink();
    void onContentsChange(int position, int removed, int added);
    void onDocumentSizeChanged(const QSizeF &size);
    void onTextReplaced();
    // The bottom of what the layout has laid out so far (document coordinates).
    double laidOutHeight() const;
    int visibleStartPosition() const;
    void scrollToDocumentY(double y);

    std::unique_ptr<platform::TextStorage> storage_;
    TextViewDelegate *delegate_ = nullptr;
    QTextCursor cursor_;
    bool editable_ = true;
    platform::TextAttributes typingAttributes_;
    QColor background_;
    QSizeF inset_{0, 0};

    double zoomFactor_ = 1.0;
    double scale_ = 1.0;
    double layoutScale_ = 1.0;
    QTimer reloadTimer_;
    QSizeF documentSize_;
    QPointer<QMenu> contextMenu_;

    QTimer blinkTimer_;
    bool caretShown_ = true;
    bool selectingByMouse_ = false;
    bool dragPending_ = false;
    QPoint pressPoint_;
    platform::TextRange dragRange_;
    bool draggingOut_ = false;
    int dropCaret_ = -1;
    QHash<int, QString> undoNames_;
    // Consecutive typing is one undo step: where the last typed run ended, whether it inserted
    // or deleted, and the undo depth it left (another edit since then breaks the run).
    int typingRunEnd_ = -1;
    bool typingRunDeletes_ = false;
    int typingRunUndoSteps_ = -1;

    bool continuousSpellChecking_ = false;
    bool automaticSpellingCorrection_ = false;
    bool grammarChecking_ = false;
    bool automaticLinkDetection_ = false;
    bool automaticQuoteSubstitution_ = false;
    bool automaticDashSubstitution_ = false;
    bool automaticDataDetection_ = false;
    bool automaticTextReplacement_ = false;
    bool smartInsertDelete_ = false;
};
