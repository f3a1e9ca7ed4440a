#pragma once

// The view of a menu item offering a row of colour dots: by default the Finder label colours
// in the Finder's order, else the colours its owner sets. It rings the dot under the mouse and
// names it in a caption, marks the colours its delegate says are applied, and on a click on a
// dot triggers its menu item (the QWidgetAction holding it; fromAction() finds the view again)
// while selectedLabel() still names that dot, then closes the menus.
//
// The view lays itself out y-up, from its bottom edge: rectForColorViewAtIndex() and the
// hit tests take those coordinates.

#include "framework/GraphicsContext.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <limits>
#include <optional>

class QAction;
class QToolButton;
class HLWColorLabelMenuItemView;

class HLWColorLabelMenuItemViewDelegate {
public:
    virtual ~HLWColorLabelMenuItemViewDelegate() = default;

    // Indexes into the view's colours that are applied now; none or empty for none.
    virtual std::optional<QList<int>> currentlySelectedLabels(HLWColorLabelMenuItemView *view) = 0;

    // Help for the info button, asked for only when the delegate answers it.
    virtual bool answersMavericksTagHelp() const { return false; }
    virtual void mavericksTagHelp() {}
};

class HLWColorLabelMenuItemView : public QWidget {
    Q_OBJECT

public:
    static constexpr long NotFound = std::numeric_limits<long>::max();

    explicit HLWColorLabelMenuItemView(const QRectF &frame, QWidget *parent = nullptr);

    // Stored only: no redisplay.
    void setColors(const QList<QColor> &colors) { colors_ = colors; }
    void setLabelTitles(const QStringList &titles) { labelTitles_ = titles; }
    void setLabelTitle(const QString &title) { labelTitle_ = title; }
    void setDisableHeader(bool disable) { disableHeader_ = disable; }
    void setDelegate(HLWColorLabelMenuItemViewDelegate *delegate) { delegate_ = delegate; }
    // Adds an info button at every call, whatever the value.
    void setShowMavericksTagHelp(bool show);

    QList<QColor> colors() const { return colors_; }
    QStringList labelTitles() const { return labelTitles_; }
    QString labelTitle() const { return labelTitle_; }
    bool disableHeader() const { return disableHeader_; }
    bool showMavericksTagHelp() const { return showMavericksTagHelp_; }
    HLWColorLabelMenuItemViewDelegate *delegate() const { return delegate_; }
    // The dot under the mouse, -1 for none, NotFound after a click has sent the action.
    long selectedLabel() const { return selectedLabel_; }
    // The applied dots, once the delegate has named some.
    std::optional<QList<int>> selectedLabels() const { return selectedLabels_; }
    bool trackEntered() const { return trackEntered_; }

    static QRectF rectForColorViewAtIndex(long index);
    // The dot whose rectangle holds the point (y-up); -1 for none.
    long indexOfColorAtPoint(const QPointF &point) const;
    // Empty for an index without a title.
    QString colorNameForIndex(long index) const;
    // The caption's text, empty for an index without a title.
    QString captionForIndex(long index) const;
    // Where a caption of that width starts for a row of count dots.
    static double captionX(double captionWidth, qsizetype count);
    // Lighter, the colour, darker (location 0 at the top); none for index 0 or no colour.
    std::optional<GraphicsContext::Gradient> gradientForLabel(long index) const;
    // Whether the header is drawn on this system.
    bool drawsHeader() const;

    // The view of a menu item made from a QWidgetAction holding one; null otherwise.
    static HLWColorLabelMenuItemView *fromAction(QAction *action);
    // The QWidgetAction holding this view in its menu; null when it is in none.
    QAction *enclosingMenuItem() const;

    QList<QToolButton *> infoButtons() const { return infoButtons_; }
    void infoButtonClicked();

    // Draws the view into a context whose user space is the view's, y-up, in points.
    void drawInContext(GraphicsContext &context);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointF toViewPoint(const QPointF &widgetPoint) const;
    void hover(long index);
    void drawDot(GraphicsContext &context, long index);
    void placeInfoButtons();

    HLWColorLabelMenuItemViewDelegate *delegate_ = nullptr;
    QList<QColor> colors_;
    QStringList labelTitles_;
    QString labelTitle_;
    bool disableHeader_ = false;
    bool showMavericksTagHelp_ = false;
    long selectedLabel_ = -1;
    std::optional<QList<int>> selectedLabels_;
    bool trackEntered_ = false;
    QSize frameSize_;
    QList<QToolButton *> infoButtons_;
    QImage buffer_;
};
