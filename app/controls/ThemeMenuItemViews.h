#pragma once

// Two menu item views with a grid of character thumbnails: the recently used characters under
// a title, and every character of one collection. A click on a thumbnail triggers the view's
// QWidgetAction, closes the menu chain and asks the delegate to apply the character, all at
// mouse down. Each view goes into a QWidgetAction of its own (setDefaultWidget).
//
// Sizes follow the catalogue when the view is made: the grids hold 40 x 40 cells and sit in
// no scroll area, so each is as tall as its rows.

#include "app/controls/WQCollectionView.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

class QWidgetAction;
class WQCollectionViewCell;

// The text note's window controller: the note's character, and applying another.
class ThemeMenuItemDelegate {
public:
    virtual ~ThemeMenuItemDelegate() = default;
    virtual QString themeIdentifier() const = 0;
    virtual void setThemeIdentifier(const QString &identifier) = 0;
};

// What both views share: the grid, its data source and the choosing.
class ThemeMenuGridView : public QWidget, public WQCollectionViewDataSource, public WQCollectionViewDelegate {
    Q_OBJECT
public:
    static inline const QString CellIdentifier = QStringLiteral("ThemeCell");

    // Not owned. Setting it reloads the grid, so the current character is marked.
    ThemeMenuItemDelegate *delegate() const { return delegate_; }
    void setDelegate(ThemeMenuItemDelegate *delegate);

    WQCollectionView *collectionView() const { return grid_; }
    // The QWidgetAction whose default widget the view is; null outside a menu.
    QWidgetAction *enclosingAction() const;

    unsigned long numberOfCellsInCollectionView(WQCollectionView *grid) override;
    std::unique_ptr<WQCollectionViewCellBase> cellForIndex(WQCollectionView *grid, long index) override;
    QVariant itemForIndex(WQCollectionView *grid, long index) override;
    void didSelectCellAtIndex(WQCollectionView *grid, long index) override;

protected:
    ThemeMenuGridView(const QRect &frame, const QRect &gridFrame, QWidget *parent);

    // The characters shown, and the one to apply for a chosen index (empty: none).
    virtual long characterCount() const = 0;
    virtual QString characterIDAtIndex(long index) const = 0;
    virtual QString characterToApply(long index) const = 0;
    // After every reload of the grid, which may have resized it.
    virtual void gridDidReload() {}
    void reloadGrid();

    bool eventFilter(QObject *watched, QEvent *event) override;
    // Clicks beside the grid stay with the view, so the menu does not trigger the item.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    WQCollectionView *grid_ = nullptr;

private:
    void closeMenuChain();

    ThemeMenuItemDelegate *delegate_ = nullptr;
    bool swallowRelease_ = false;
};

class RecentThemeMenuItemView : public ThemeMenuGridView {
    Q_OBJECT
public:
    // The height becomes 100 for more than 5 recents, else 60; the width stays.
    explicit RecentThemeMenuItemView(const QRect &frame, QWidget *parent = nullptr);

    // Where the title's line starts, in the view's y-up coordinates: (20, height - 18).
    QPointF titleOrigin() const;
    QFont titleFont() const;

protected:
    long characterCount() const override;
    QString characterIDAtIndex(long index) const override;
    QString characterToApply(long index) const override;
    void gridDidReload() override;
    void paintEvent(QPaintEvent *event) override;
};

class ThemeCollectionSubMenuItemView : public ThemeMenuGridView {
    Q_OBJECT
public:
    explicit ThemeCollectionSubMenuItemView(const QRect &frame, QWidget *parent = nullptr);

    QString collectionKey() const { return collectionKey_; }
    // Reloads the grid and gives the view the grid's size.
    void setCollectionKey(const QString &key);

protected:
    long characterCount() const override;
    QString characterIDAtIndex(long index) const override;
    QString characterToApply(long index) const override;

private:
    QString collectionKey_;
};
