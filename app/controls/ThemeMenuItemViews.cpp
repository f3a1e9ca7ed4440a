/*
 * Fills menu grids with character pictures from the shared ThemeManager and turns a press on one
 * into a new character for the delegate. The base view is its grid's data source and delegate: a
 * reload asks it for a count and cells, which it builds from the subclass's characterCount() and
 * characterIDAtIndex(). A press comes back as didSelectCellAtIndex(), which triggers the menu
 * action, hides the menus and hands over the ID that characterToApply() allows. A reload can
 * resize the grid, so the subclasses place the grid or size the view afterwards.
 */
#include "app/controls/ThemeMenuItemViews.h"

#include "app/controls/WQCollectionViewCell.h"
#include "app/themes/ThemeManager.h"
#include "platform/bundle/Bundle.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

namespace {

// Both picture lookups pass this anchor, so the recents' check in characterToApply() asks for the
// same picture that cellForIndex() shows.
constexpr long SampleAnchor = 4;

QString idOfRecord(const QVariant &record)
{
    return record.toMap().value(QStringLiteral("ID")).toString();
}

} // namespace

ThemeMenuGridView::ThemeMenuGridView(const QRect &frame, const QRect &gridFrame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setFixedSize(frame.size());
    grid_ = new WQCollectionView(gridFrame, this);
    // Keys stay with the menu.
    grid_->setFocusPolicy(Qt::NoFocus);
    // setDataSource() loads nothing, and must not here: characterCount() is still pure virtual
    // while this constructor runs. The subclass constructors do the first load.
    grid_->setDataSource(this);
    grid_->setDelegate(this);
    grid_->setAllowsSelection(true);
    grid_->installEventFilter(this);
}

void ThemeMenuGridView::setDelegate(ThemeMenuItemDelegate *delegate)
{
    delegate_ = delegate;
    reloadGrid();
}

void ThemeMenuGridView::reloadGrid()
{
    grid_->reloadData();
    gridDidReload();
}

// Climbs to the nearest menu above the view and looks there for the action that holds it. The
// search ends at that menu, even when the action is not found.
QWidgetAction *ThemeMenuGridView::enclosingAction() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *menu = qobject_cast<QMenu *>(w)) {
            for (QAction *action : menu->actions())
                if (auto *widgetAction = qobject_cast<QWidgetAction *>(action))
                    if (widgetAction->defaultWidget() == this)
                        return widgetAction;
            return nullptr;
        }
    }
    return nullptr;
}

unsigned long ThemeMenuGridView::numberOfCellsInCollectionView(WQCollectionView *)
{
    // A negative count becomes 0; cast as it is, -1 would turn into the largest unsigned long.
    return static_cast<unsigned long>(std::max(characterCount(), 0L));
}

std::unique_ptr<WQCollectionViewCellBase> ThemeMenuGridView::cellForIndex(WQCollectionView *grid, long index)
{
    if (index < 0 || index >= characterCount())
        return nullptr;
    std::unique_ptr<WQCollectionViewCellBase> reused = grid->dequeueReusableCellWithIdentifier(CellIdentifier);
    std::unique_ptr<WQCollectionViewCell> cell(dynamic_cast<WQCollectionViewCell *>(reused.get()));
    // Both pointers own the cell here, so reused has to let go or the cell would be deleted twice.
    // If the cast failed, reused deletes the cell of the other type on return.
    if (cell)
        reused.release();
    else
        cell = std::make_unique<WQCollectionViewCell>(CellIdentifier);
    const QString id = characterIDAtIndex(index);
    cell->setImage(ThemeManager::sharedManager().imageForThemeID(id, SampleAnchor, nullptr));
    cell->setText(QString());
    // Marks the cell itself, without touching the grid's selection. An empty ID is not marked,
    // even when the delegate's identifier is empty too.
    cell->setSelected(delegate_ && !id.isEmpty() && delegate_->themeIdentifier() == id);
    return cell;
}

QVariant ThemeMenuGridView::itemForIndex(WQCollectionView *, long)
{
    return {};
}

void ThemeMenuGridView::didSelectCellAtIndex(WQCollectionView *, long index)
{
    // The release of this click must not reach the grid, which would select again.
    swallowRelease_ = true;
    if (QWidgetAction *action = enclosingAction())
        action->trigger();
    closeMenuChain();
    const QString id = characterToApply(index);
    if (!id.isEmpty() && delegate_)
        delegate_->setThemeIdentifier(id);
}

// Collects the parent menus before hiding anything, in QPointers because hiding a menu may lead to
// its deletion. The popup loop ends at a popup that is not a QMenu, or after 64 rounds if one
// stays active.
void ThemeMenuGridView::closeMenuChain()
{
    QList<QPointer<QMenu>> menus;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *menu = qobject_cast<QMenu *>(w))
            menus.append(menu);
    // Open submenus and the menu that opened ours are popups too, parented or not.
    for (int guard = 0; guard < 64; ++guard) {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup)
            break;
        popup->hide();
    }
    for (const QPointer<QMenu> &menu : menus)
        if (menu)
            menu->hide();
}

bool ThemeMenuGridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grid_) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            // Drops a flag left by a press whose release never came. The filter runs before the
            // grid's handler, so a press clears the flag, the selection sets it, and the release
            // is eaten and clears it again.
            swallowRelease_ = false;
        } else if (event->type() == QEvent::MouseButtonRelease && swallowRelease_) {
            swallowRelease_ = false;
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ThemeMenuGridView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ThemeMenuGridView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

// Recents.

RecentThemeMenuItemView::RecentThemeMenuItemView(const QRect &frame, QWidget *parent)
    : ThemeMenuGridView(frame, QRect(), parent)
{
    const CharacterThemeEntry *recents = ThemeManager::sharedManager().recentEntry();
    const int height = recents && recents->characters().size() > 5 ? 100 : 60;
    setGeometry(frame.x(), frame.y(), frame.width(), height);
    // The base constructor fixed the view at the frame's size, which also limits setGeometry();
    // the new height takes hold only here.
    setFixedSize(frame.width(), height);
    // (10, 0, width - 20, 64) from the bottom; the layout then makes it rows x 40 high.
    grid_->setFrame(QRect(10, height - 64, frame.width() - 20, 64));
    reloadGrid();
}

long RecentThemeMenuItemView::characterCount() const
{
    const CharacterThemeEntry *recents = ThemeManager::sharedManager().recentEntry();
    return recents ? recents->characters().size() : 0;
}

QString RecentThemeMenuItemView::characterIDAtIndex(long index) const
{
    const CharacterThemeEntry *recents = ThemeManager::sharedManager().recentEntry();
    if (!recents || index < 0 || index >= recents->characters().size())
        return {};
    return idOfRecord(recents->characters().at(index));
}

QString RecentThemeMenuItemView::characterToApply(long index) const
{
    const QString id = characterIDAtIndex(index);
    // A recent without its sample picture is not applied.
    if (id.isEmpty() || ThemeManager::sharedManager().imageForThemeID(id, SampleAnchor, nullptr).isNull())
        return {};
    return id;
}

// Two rows in a view 100 high give y = 100 - 80 = 20, and one row in a view 60 high gives 60 - 40
// = 20, so the title keeps the same band above the grid.
void RecentThemeMenuItemView::gridDidReload()
{
    // The grid grows up from the view's bottom edge.
    grid_->move(10, height() - grid_->height());
}

QPointF RecentThemeMenuItemView::titleOrigin() const
{
    return QPointF(20, height() - 18);
}

QFont RecentThemeMenuItemView::titleFont() const
{
    QFont font = QApplication::font("QMenu");
    font.setPointSizeF(14);
    return font;
}

void RecentThemeMenuItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A point is a pixel of the widget.
    QFont font = titleFont();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    // In a view 60 high the origin is (20, 42), so the line's bottom lies 60 - 42 = 18 pixels
    // below the top edge and the baseline one descent higher. A height of 100 gives the same 18.
    const QPointF origin = titleOrigin();
    // The origin is the bottom-left corner of the title's line, y up; the text sits on its baseline.
    const double baseline = height() - origin.y() - QFontMetricsF(font).descent();
    painter.drawText(QPointF(origin.x(), baseline), platform::localized(QStringLiteral("ThemeCollectionTitleRecents")));
}

// Collections.

ThemeCollectionSubMenuItemView::ThemeCollectionSubMenuItemView(const QRect &frame, QWidget *parent)
    : ThemeMenuGridView(frame, QRect(10, 0, frame.width(), 64), parent)
{
    // The key is still empty, so this load counts 0 characters.
    grid_->reloadData();
}

void ThemeCollectionSubMenuItemView::setCollectionKey(const QString &key)
{
    collectionKey_ = key;
    reloadGrid();
    // The view takes the grid's size; the grid keeps its place 10 points in.
    setGeometry(0, 0, grid_->width(), grid_->height());
    setFixedSize(grid_->width(), grid_->height());
}

long ThemeCollectionSubMenuItemView::characterCount() const
{
    if (collectionKey_.isEmpty())
        return 0;
    return ThemeManager::sharedManager().numberOfCharactersInCharacterThemeKey(collectionKey_);
}

QString ThemeCollectionSubMenuItemView::characterIDAtIndex(long index) const
{
    // The catalogue takes an int. Where long has 64 bits, an index of 4294967296 would otherwise
    // narrow to 0 and name the first character.
    if (collectionKey_.isEmpty() || index < 0 || index > std::numeric_limits<int>::max())
        return {};
    return ThemeManager::sharedManager().characterIDAtIndex(static_cast<int>(index), collectionKey_);
}

QString ThemeCollectionSubMenuItemView::characterToApply(long index) const
{
    // Applied with or without a sample picture.
    return characterIDAtIndex(index);
}
