/*
 * Shows the character collections as a list that can be reordered, switched on and off, and
 * extended by importing folders, with a popover for renaming, deleting and help. The manager holds
 * the collections: its change signal refills the list, and a drop inside the list goes back to it
 * as a new order. The two directions are kept apart by flags, one set while the list is refilled
 * and one while an order is handed over. Details buttons reach the popover through a handler
 * registered with the entry class, and the entry picked there is remembered for the later rename
 * or delete step.
 */
#include "app/controls/ThemeManagerWindowController.h"

#include "app/controls/TZRTVArrayController.h"
#include "app/settings/RBLinks.h"
#include "platform/bundle/Bundle.h"
#include "platform/screens/ScreenList.h"
#include "platform/ui/Alert.h"
#include "platform/ui/OpenPanel.h"
#include "platform/windows/TitledWindow.h"
#include "platform/windows/WindowLevel.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// The values are model column numbers, so ColumnCount must stay last; the dataChanged ranges in
// this code run from column 0 to OnColumn and rely on the title coming first.
enum Column { TitleColumn, OnColumn, DetailsColumn, ColumnCount };
// The values are indexes into popoverPages_, so buildPopover must add its pages in this order.
enum Page { DetailsPage, RenamePage, HelpPage };

constexpr int WindowWidth = 420;
constexpr int WindowHeight = 360;
// Leaves 4 points above and below an icon: (40 - 32) / 2.
constexpr int RowHeight = 40;
constexpr int IconSide = 32;
// The details view holds a share button between rename and delete; without sharing services it
// is hidden and the view that much shorter.
constexpr int ShareButtonHeight = 35;
// The three page widths are minimums: viewSize takes the page's own hint when that is wider, for
// instance with long translated button titles.
constexpr int DetailWidth = 150;
constexpr int RenameWidth = 240;
constexpr int HelpWidth = 300;

// The size a popover view asks for at a width.
QSize viewSize(QWidget *view, int width)
{
    // The height is asked for at the final width, because wrapped labels such as those on the help
    // page need more lines when narrow. With a width of 300 and a hint 340 wide, the height is
    // computed for 340, and it never falls below the hint's height.
    const QSize hint = view->sizeHint();
    const int w = std::max(width, hint.width());
    const int h = view->hasHeightForWidth() ? view->heightForWidth(w) : hint.height();
    return QSize(w, std::max(h, hint.height()));
}

QString text(const char *key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Sharing services of the platform: there are none here.
bool hasSharingServices()
{
    return false;
}

// The collections as rows: icon and title, on switch, details button (an index widget).
class ThemeListModel final : public TZRTVArrayController {
public:
    using TZRTVArrayController::TZRTVArrayController;

    // Gives null when the row's object is not a collection entry; data, setData and
    // rebuildDetailButtons all check for that.
    CharacterThemeEntry *entryAtRow(int row) const { return qobject_cast<CharacterThemeEntry *>(objectAtRow(row)); }

    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    // The details column yields nothing here, since its button is a widget that
    // rebuildDetailButtons lays over the cell. The title is read from the entry at each call, so a
    // new title needs no more than a dataChanged signal to appear.
    QVariant data(const QModelIndex &index, int role) const override
    {
        const CharacterThemeEntry *entry = entryAtRow(index.row());
        if (!entry)
            return {};
        if (index.column() == TitleColumn) {
            if (role == Qt::DisplayRole)
                return entry->title();
            if (role == Qt::DecorationRole)
                return iconFor(entry);
        }
        if (index.column() == OnColumn && role == Qt::CheckStateRole)
            return entry->isOn() ? Qt::Checked : Qt::Unchecked;
        return {};
    }

    // Takes nothing but a check state for the switch column, which is what the delegate sends when
    // the box is clicked. Any value other than Qt::Checked switches the collection off.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        CharacterThemeEntry *entry = entryAtRow(index.row());
        if (!entry || index.column() != OnColumn || role != Qt::CheckStateRole)
            return false;
        entry->setOn(value.toInt() == Qt::Checked);
        // The range includes the title cell as well as the switch, because an entry's title can
        // carry a mark while the collection is off.
        Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), OnColumn));
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = TZRTVArrayController::flags(index);
        // Without this flag the delegate would draw the box but ignore clicks on it.
        if (index.isValid() && index.column() == OnColumn)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }

private:
    // The pixmap is 32 x 32 whatever the icon's shape, and stays transparent when there is no
    // icon, so titles line up in every row. An icon of 20 x 32 is drawn at x = (32 - 20) / 2 = 6
    // and y = 0.
    static QPixmap iconFor(const CharacterThemeEntry *entry)
    {
        const QImage icon = entry->icon();
        QPixmap pixmap(IconSide, IconSide);
        pixmap.fill(Qt::transparent);
        if (icon.isNull())
            return pixmap;
        // The icon is fitted into 32 x 32 points; centre it in that square.
        const QSizeF size = entry->iconSize();
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF((IconSide - size.width()) / 2, (IconSide - size.height()) / 2, size.width(), size.height()), icon);
        return pixmap;
    }
};

// The list: its drags carry the controller's data and leave the rows where the drop put them;
// drops of folders go to the importer instead.
class ThemeListView final : public QTableView {
public:
    // Both callbacks are set by the window controller. The first picks the usable folders and
    // answers whether a drag is welcome; the second does the import. While either is unset, its
    // step refuses the files.
    std::function<QStringList(const QMimeData *)> collectionPaths;
    std::function<bool(const QMimeData *)> importDrop;

protected:
    // Stands in for the base class's startDrag, which removes the selected rows once a drag has
    // ended as a move. Nothing starts when no whole row is selected or the model gives no data.
    void startDrag(Qt::DropActions supportedActions) override
    {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;
        QMimeData *data = model()->mimeData(rows);
        if (!data)
            return;
        auto *drag = new QDrag(this);
        // The drag takes ownership of the data, so it must not be deleted here.
        drag->setMimeData(data);
        // The picture spans the title and switch cells of one row, the first that the selection
        // model lists, even when several rows are dragged.
        const QRect first = visualRect(rows.first()) | visualRect(rows.first().siblingAtColumn(OnColumn));
        drag->setPixmap(viewport()->grab(first));
        // Both points are in viewport coordinates, so their difference is where the pointer sits
        // inside the picture, and the picture does not jump when the drag begins.
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - first.topLeft());
        // The model moved the rows itself; nothing is removed afterwards.
        drag->exec(supportedActions, Qt::MoveAction);
    }

    // Enter, move and drop each sort files from rows in the same way. If one of them passed files
    // to the base class, the model would be asked about data that is meant for the importer.
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (isFileDrop(event->mimeData())) {
            acceptFiles(event);
            return;
        }
        QTableView::dragEnterEvent(event);
    }

    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (isFileDrop(event->mimeData())) {
            acceptFiles(event);
            return;
        }
        QTableView::dragMoveEvent(event);
    }

    void dropEvent(QDropEvent *event) override
    {
        if (isFileDrop(event->mimeData())) {
            if (importDrop && importDrop(event->mimeData())) {
                // Reports a copy even if the source proposed a move, since a source may delete its
                // files after a move.
                event->setDropAction(Qt::CopyAction);
                event->accept();
            } else {
                event->ignore();
            }
            return;
        }
        QTableView::dropEvent(event);
    }

private:
    // Row drags are recognised by MovedRowsType and stay with the model even if they also carry
    // URLs.
    static bool isFileDrop(const QMimeData *data)
    {
        return data && data->hasUrls() && !data->hasFormat(TZRTVArrayController::MovedRowsType);
    }

    // One usable folder among the dragged items is enough to accept; the others are filtered out
    // again when the drop is imported. An enter event fits the parameter because QDragEnterEvent
    // derives from QDragMoveEvent.
    void acceptFiles(QDragMoveEvent *event)
    {
        if (collectionPaths && !collectionPaths(event->mimeData()).isEmpty()) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
};

} // namespace

ThemeManagerWindowController &ThemeManagerWindowController::shared()
{
    // Created at the first call and not deleted here, so the reference stays valid until the
    // program ends.
    static auto *controller = new ThemeManagerWindowController(ThemeManager::sharedManager());
    return *controller;
}

ThemeManagerWindowController::ThemeManagerWindowController(ThemeManager &manager, QObject *parent)
    : QObject(parent)
    , manager_(manager)
{
    // The window comes first, because reloadList fills the table and the array controller that
    // buildWindow creates.
    buildWindow();
    buildPopover();
    // The handler is static, one for the entry class and not one per entry, so a second controller
    // would take it over from the first.
    CharacterThemeEntry::setPopoverHandler([this](CharacterThemeEntry *entry, QWidget *sender) { showPopover(entry, sender); });
    connect(&manager_, &ThemeManager::collectionsChanged, this, [this] {
        // While applyListOrder hands over an order, the list already shows it. Refilling then
        // would replace the rows in the middle of handling their own rearrangement.
        if (!applyingOrder_)
            reloadList();
    });
    reloadList();
}

ThemeManagerWindowController::~ThemeManagerWindowController()
{
    // The handler captures this controller, so it has to go before the object does.
    CharacterThemeEntry::setPopoverHandler({});
    // The popover is a top-level widget without a parent, so nothing else deletes it; window_ is
    // freed by its unique_ptr together with the table.
    delete popover_;
}

void ThemeManagerWindowController::buildWindow()
{
    window_ = std::make_unique<platform::TitledWindow>(QStringLiteral("ThemeManagerWindow"));
    window_->setWindowTitle(text("Theme Manager"));
    window_->setLevel(platform::NormalWindowLevel + 2);

    // The local pointer keeps the concrete type, which the two callbacks need; the member is used
    // for the general table settings.
    auto *table = new ThemeListView;
    table_ = table;
    arrayController_ = new ThemeListModel(this);
    arrayController_->setTableView(table_);
    table->collectionPaths = &ThemeManagerWindowController::collectionPathsInDrop;
    table->importDrop = [this](const QMimeData *data) { return performFileDrop(data); };
    table_->setObjectName(QStringLiteral("ThemeList"));
    table_->setIconSize(QSize(IconSide, IconSide));
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    // Keeps text editors from opening in cells. The check box still works, as the delegate handles
    // its clicks without an edit trigger.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(RowHeight);
    // Resize modes for single columns need the columns to exist, so these calls must come after
    // setTableView has given the table its model.
    table_->horizontalHeader()->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(OnColumn, QHeaderView::Fixed);
    table_->horizontalHeader()->setSectionResizeMode(DetailsColumn, QHeaderView::Fixed);
    table_->horizontalHeader()->resizeSection(OnColumn, 36);
    table_->horizontalHeader()->resizeSection(DetailsColumn, 36);

    // The signal arrives at every call of setIsChangingSelection, not just when the value differs.
    // Refilling the list may alter the selection as well, and isReloading_ keeps that from being
    // saved as if the user had done it.
    connect(arrayController_, &TZRTVArrayController::isChangingSelectionChanged, this, [this](bool changing) {
        // A drag ends with a new selection, so its order is saved; an ordinary change of
        // selection saves the unchanged order again.
        if (!changing && !isReloading_)
            manager_.saveThemeOrder();
    });
    // The manager gets the new order first. The details buttons are then made anew, because each
    // is bound to the entry that was in its row when it was built.
    connect(arrayController_, &TZRTVArrayController::arrangedObjectsRearranged, this, [this] {
        applyListOrder();
        rebuildDetailButtons();
    });

    auto *importButton = new QPushButton(text("importButtonTitle"));
    importButton->setObjectName(QStringLiteral("ImportButton"));
    connect(importButton, &QPushButton::clicked, this, &ThemeManagerWindowController::importTheme);
    auto *createButton = new QPushButton(text("createButtonTitle"));
    connect(createButton, &QPushButton::clicked, this, &ThemeManagerWindowController::createTheme);
    auto *helpButton = new QToolButton;
    helpButton->setText(QStringLiteral("?"));
    helpButton->setObjectName(QStringLiteral("HelpButton"));
    connect(helpButton, &QToolButton::clicked, this, [this, helpButton] { showHelp(helpButton); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(importButton);
    buttons->addWidget(createButton);
    buttons->addStretch();
    buttons->addWidget(helpButton);

    // The layout gives the table and the buttons the window as their parent, which then owns them.
    auto *layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(table_);
    layout->addLayout(buttons);

    window_->resize(WindowWidth, WindowHeight);
    const platform::Screen screen = platform::ScreenList::primary();
    if (screen.isValid()) {
        const QRectF area = screen.visibleFrame;
        // Centres the window in the part of the screen that is free for windows. For a visible
        // area of 1440 x 900 at the origin the centre is (720, 450), so the frame starts at (510,
        // 270). Without a valid screen only the size is set.
        window_->setFrame(QRectF(area.center().x() - WindowWidth / 2.0, area.center().y() - WindowHeight / 2.0, WindowWidth,
                                 WindowHeight));
    }
}

void ThemeManagerWindowController::buildPopover()
{
    // Starts with the flags of a transient popover; showPopoverPage changes them when a page has
    // to stay open.
    auto *frame = new QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    frame->setFrameShape(QFrame::StyledPanel);
    popover_ = frame;
    popover_->setObjectName(QStringLiteral("ThemeManagerPopover"));
    popoverPages_ = new QStackedWidget(popover_);
    auto *outer = new QVBoxLayout(popover_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(popoverPages_);

    auto *details = new QWidget;
    auto *detailLayout = new QVBoxLayout(details);
    renameButton_ = new QPushButton(text("Rename Title"));
    shareButton_ = new QPushButton(text("Share"));
    deleteButton_ = new QPushButton(text("deleteButtonTitle"));
    renameButton_->setObjectName(QStringLiteral("RenameButton"));
    shareButton_->setObjectName(QStringLiteral("ShareButton"));
    deleteButton_->setObjectName(QStringLiteral("DeleteButton"));
    for (QPushButton *b : {renameButton_, shareButton_, deleteButton_})
        detailLayout->addWidget(b);
    connect(renameButton_, &QPushButton::clicked, this, &ThemeManagerWindowController::rename);
    connect(deleteButton_, &QPushButton::clicked, this, &ThemeManagerWindowController::deleteEditingEntry);
    popoverPages_->addWidget(details);

    auto *renameView = new QWidget;
    auto *renameLayout = new QVBoxLayout(renameView);
    renameLayout->addWidget(new QLabel(text("renameHeader")));
    renameField_ = new QLineEdit;
    renameField_->setObjectName(QStringLiteral("RenameField"));
    renameLayout->addWidget(renameField_);
    auto *renameButtons = new QHBoxLayout;
    auto *cancel = new QPushButton(text("Cancel"));
    auto *ok = new QPushButton(text("OK"));
    ok->setDefault(true);
    renameButtons->addStretch();
    renameButtons->addWidget(cancel);
    renameButtons->addWidget(ok);
    renameLayout->addLayout(renameButtons);
    connect(cancel, &QPushButton::clicked, this, &ThemeManagerWindowController::closePopover);
    // Cancel merely hides the popover, while this passes the field's text on to performRename
    // before hiding it.
    connect(ok, &QPushButton::clicked, this, [this] {
        performRename(renameField_->text());
        closePopover();
    });
    // A default button answers Return by itself only inside a dialog, and this frame is none, so
    // the field's signal has to click it.
    connect(renameField_, &QLineEdit::returnPressed, ok, &QPushButton::click);
    popoverPages_->addWidget(renameView);

    auto *help = new QWidget;
    auto *helpLayout = new QVBoxLayout(help);
    auto *editorLabel = new QLabel(text("downloadEditorLabel"));
    editorLabel->setWordWrap(true);
    auto *editorButton = new QPushButton(text("createButtonTitle"));
    connect(editorButton, &QPushButton::clicked, this, &ThemeManagerWindowController::downloadThemeEditor);
    auto *browseLabel = new QLabel(text("browseLabel"));
    browseLabel->setWordWrap(true);
    auto *browseButton = new QPushButton(text("browseButtonTitle"));
    browseButton->setToolTip(text("browseButtonFullTitle"));
    connect(browseButton, &QPushButton::clicked, this, &ThemeManagerWindowController::openWebsite);
    helpLayout->addWidget(editorLabel);
    helpLayout->addWidget(editorButton, 0, Qt::AlignLeft);
    helpLayout->addWidget(browseLabel);
    helpLayout->addWidget(browseButton, 0, Qt::AlignLeft);
    popoverPages_->addWidget(help);
}

// Rebuilds the rows from the manager's entries. It runs at construction and at each
// collectionsChanged that does not stem from applyListOrder.
void ThemeManagerWindowController::reloadList()
{
    isReloading_ = true;
    QList<QObject *> objects;
    for (CharacterThemeEntry *entry : manager_.characterThemeEntries()) {
        objects.append(entry);
        // Entries can survive from one reload to the next. Dropping the old connection first keeps
        // one per entry; otherwise each reload would add another and a title change would repeat
        // the update.
        disconnect(entry, &CharacterThemeEntry::titleChanged, arrayController_, nullptr);
        connect(entry, &CharacterThemeEntry::titleChanged, arrayController_, [this, entry] {
            // The row is looked up when the title changes and not captured, since a drag may have
            // moved the entry since. An entry that has left the list gives -1 and is passed over.
            const int row = int(arrayController_->arrangedObjects().indexOf(entry));
            if (row >= 0)
                Q_EMIT arrayController_->dataChanged(arrayController_->index(row, 0), arrayController_->index(row, OnColumn));
        });
    }
    arrayController_->setContent(objects);
    // Must follow setContent, because the buttons are made for the rows the model holds now.
    rebuildDetailButtons();
    isReloading_ = false;
}

// Gives each editable collection a details button and clears the cell of the others. Call it after
// every change of the row order or content.
void ThemeManagerWindowController::rebuildDetailButtons()
{
    // The cast holds because buildWindow creates the controller as a ThemeListModel and nothing
    // here replaces it.
    auto *model = static_cast<ThemeListModel *>(arrayController_);
    const QString icon = platform::Bundle::main().pathForResource(QStringLiteral("Info"), QStringLiteral("svg"));
    for (int row = 0; row < model->rowCount(); ++row) {
        CharacterThemeEntry *entry = model->entryAtRow(row);
        const QModelIndex index = model->index(row, DetailsColumn);
        if (!entry || !entry->isEditable()) {
            // A null widget takes away a button left from an entry that was in this row before.
            table_->setIndexWidget(index, nullptr);
            continue;
        }
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("DetailsButton"));
        button->setAutoRaise(true);
        if (!icon.isEmpty())
            button->setIcon(QIcon(icon));
        else
            button->setText(QStringLiteral("i"));
        // The button's object is its row's collection.
        QPointer<CharacterThemeEntry> target(entry);
        connect(button, &QToolButton::clicked, this, [target, button] {
            if (target)
                target->showPopover(button);
        });
        // The table takes ownership of the button and disposes of the one it replaces.
        table_->setIndexWidget(index, button);
    }
}

// Turns the rows as shown into the manager's order: with A, B, C and C dragged to the top, it
// passes C, A, B. The flag is raised around the call alone, so later changes by the manager refill
// the list as usual.
void ThemeManagerWindowController::applyListOrder()
{
    QList<CharacterThemeEntry *> order;
    for (QObject *object : arrayController_->arrangedObjects())
        if (auto *entry = qobject_cast<CharacterThemeEntry *>(object))
            order.append(entry);
    applyingOrder_ = true;
    manager_.setCharacterThemeEntries(order);
    applyingOrder_ = false;
}

void ThemeManagerWindowController::showWindow()
{
    // The level is set again at each showing, so the window comes up two above normal windows even
    // if its level was changed in between.
    window_->setLevel(platform::NormalWindowLevel + 2);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void ThemeManagerWindowController::importTheme()
{
    const std::optional<QString> chosen
        = platform::OpenPanel::chooseFolder(text("Please select a theme file and click Open"), QDir::homePath());
    // Cancelling the panel gives no path and leaves everything as it was.
    if (chosen)
        importFileAtPath(*chosen);
}

// Shared by the import button and by dropped folders. Failure returns false and shows an alert
// only when the manager supplies a message; success scrolls to the new row if the list already
// holds the entry, as indexOf gives -1 otherwise.
bool ThemeManagerWindowController::importFileAtPath(const QString &path)
{
    const ThemeManager::FileResult result = manager_.importFileAtPath(path);
    if (!result) {
        if (!result.message.isEmpty())
            alert(result.message);
        return false;
    }
    const int row = int(arrayController_->arrangedObjects().indexOf(result.entry));
    if (row >= 0)
        table_->scrollTo(arrayController_->index(row, 0));
    return true;
}

// Runs repeatedly during a drag, to decide whether it is welcome, and once more at the drop. Web
// addresses and paths that are not collections are skipped; missing data gives an empty list.
QStringList ThemeManagerWindowController::collectionPathsInDrop(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        const QString path = url.toLocalFile();
        if (url.isLocalFile() && ThemeManager::isCollectionPath(path))
            paths.append(path);
    }
    return paths;
}

bool ThemeManagerWindowController::performFileDrop(const QMimeData *data)
{
    bool imported = false;
    // The import stands before the || so that it runs for every path. The other way round, the
    // first success would skip the rest. If the first of two folders succeeds and the second
    // fails, the answer is still true.
    for (const QString &path : collectionPathsInDrop(data))
        imported = importFileAtPath(path) || imported;
    return imported;
}

// Callers must have measured the page's size beforehand, since it is used here as it is.
void ThemeManagerWindowController::showPopoverPage(int page, QWidget *sender, bool transient)
{
    const QSize size = page == DetailsPage ? initialDetailViewControllerSize_
        : page == RenamePage               ? initialRenameViewControllerSize_
                                           : initialHelpViewControllerSize_;
    // Transient popovers close on an outside click; the name field stays until it is done.
    const Qt::WindowFlags flags = (transient ? Qt::Popup : Qt::Tool) | Qt::FramelessWindowHint;
    // Changing window flags hides a widget and may recreate its native window, so it is done only
    // when they differ, and the show() at the end is needed to bring it back.
    if (popover_->windowFlags() != flags) {
        popover_->hide();
        popover_->setWindowFlags(flags);
    }
    popoverPages_->setCurrentIndex(page);
    popover_->setFixedSize(size);
    if (sender) {
        popoverAnchor_ = sender;
        // Places the popover 4 points right of the sender, centred on its height. If the middle of
        // the sender's right edge is at (500, 300) and the page is 120 high, its top left corner
        // goes to (504, 240).
        const QPoint right = sender->mapToGlobal(QPoint(sender->width(), sender->height() / 2));
        popover_->move(right.x() + 4, right.y() - size.height() / 2);
    } else if (popoverAnchor_ == nullptr && window_->isVisible()) {
        popover_->move(window_->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
    popover_->show();
    popover_->raise();
}

void ThemeManagerWindowController::showPopover(CharacterThemeEntry *entry, QWidget *sender)
{
    // Measured once, at the first opening. The share button has to be visible for it, as a layout
    // leaves hidden widgets out of its hint and the subtraction would then shorten the page twice.
    // A page 120 high becomes 120 - 35 = 85.
    if (initialDetailViewControllerSize_.isEmpty()) {
        shareButton_->setVisible(true);
        initialDetailViewControllerSize_ = viewSize(popoverPages_->widget(DetailsPage), DetailWidth);
        if (!hasSharingServices())
            initialDetailViewControllerSize_.rheight() -= ShareButtonHeight;
    }
    // Remembered beyond this call, because rename, performRename and deleteEditingEntry act on it.
    // A null entry still opens the page, with both buttons disabled.
    editingEntry_ = entry;
    shareButton_->setVisible(hasSharingServices());
    const bool editable = entry && entry->isEditable();
    renameButton_->setEnabled(editable);
    deleteButton_->setEnabled(editable);
    showPopoverPage(DetailsPage, sender, true);
}

void ThemeManagerWindowController::rename()
{
    if (!editingEntry_)
        return;
    if (initialRenameViewControllerSize_.isEmpty())
        initialRenameViewControllerSize_ = viewSize(popoverPages_->widget(RenamePage), RenameWidth);
    // The collection's name, without the mark of a switched-off collection.
    renameField_->setText(editingEntry_->isEditable() ? QFileInfo(editingEntry_->path()).completeBaseName()
                                                      : editingEntry_->title());
    // Not transient, so a click elsewhere does not discard a half-typed name. The text is selected
    // and focused after the page is shown, so typing replaces the old name at once.
    showPopoverPage(RenamePage, nullptr, false);
    renameField_->selectAll();
    renameField_->setFocus();
}

void ThemeManagerWindowController::performRename(const QString &name)
{
    // An unchanged name is not sent to the manager. The comparison uses the file name up to its
    // last dot, the same text that rename puts in the field for an editable collection:
    // "Blue.v2.ext" counts as "Blue.v2".
    if (!editingEntry_ || name == QFileInfo(editingEntry_->path()).completeBaseName())
        return;
    const ThemeManager::FileResult result = manager_.renameCollection(editingEntry_, name);
    if (!result && !result.message.isEmpty())
        alert(result.message);
}

void ThemeManagerWindowController::deleteEditingEntry()
{
    // Hides the popover before the manager deletes the collection, so its buttons are out of reach
    // by then. Clearing the entry afterwards makes a later rename or delete return without effect
    // until another entry is chosen.
    closePopover();
    if (editingEntry_)
        manager_.deleteCollection(editingEntry_);
    editingEntry_ = nullptr;
}

void ThemeManagerWindowController::showHelp(QWidget *sender)
{
    // Measured at the first request only; later openings reuse the size.
    if (initialHelpViewControllerSize_.isEmpty())
        initialHelpViewControllerSize_ = viewSize(popoverPages_->widget(HelpPage), HelpWidth);
    showPopoverPage(HelpPage, sender, true);
}

void ThemeManagerWindowController::closePopover()
{
    // Hiding leaves the page, the anchor and editingEntry_ as they are, which is why
    // deleteEditingEntry can still use the entry after calling this.
    popover_->hide();
}

void ThemeManagerWindowController::downloadThemeEditor()
{
    RBLinks::openURL(RBLinks::themeEditorStoreURL());
}

void ThemeManagerWindowController::createTheme()
{
    RBLinks::openURL(RBLinks::themeEditorStoreURL());
}

void ThemeManagerWindowController::openWebsite()
{
    RBLinks::openURL(RBLinks::themeCollectionsURL());
}

// Called once per failure that has a message, so a drop of several folders can raise several
// alerts in turn.
void ThemeManagerWindowController::alert(const QString &message) const
{
    platform::Alert::runModal({text("Theme Manager"), message, {text("OK")}});
}
