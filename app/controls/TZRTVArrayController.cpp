/*
 * Keeps an ordered list of object pointers as a one-column table model whose rows can be
 * rearranged by dragging. A drag runs from mimeData() to writeRows(), which packs the row numbers
 * and remembers the first dragged object for the whole process. The drop runs from dropMimeData()
 * to acceptDrop(), which changes a copy of the list, swaps it in with a model reset and then
 * selects the rows that landed. The selection in selection_ is kept in step with the view in both
 * directions, and selecting_ stops the echo. The objects are plain pointers that are not deleted
 * here.
 */
#include "app/controls/TZRTVArrayController.h"

#include "platform/foundation/PlistValue.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSet>

namespace {

// One slot shared by the controllers of this process, so that a list can copy what another list
// dragged. It turns null if the object is deleted during the drag.
QPointer<QObject> &lastDragged()
{
    static QPointer<QObject> object;
    return object;
}

// A drag's data knows the list it left, which a drop from another process does not claim.
class MovedRowsMimeData : public QMimeData {
public:
    explicit MovedRowsMimeData(const TZRTVArrayController *source) : source_(source) {}
    const TZRTVArrayController *source() const { return source_; }

private:
    // A list destroyed during the drag leaves null here, not an address that a new list might
    // reuse.
    QPointer<const TZRTVArrayController> source_;
};

} // namespace

namespace ReorderableRows {

// For row 3 and the indexes 0, 2 and 5 the answer is 2, the distance row 3 moves up when those
// rows are taken out.
int rowsAboveRow(int row, const QList<int> &indexes)
{
    return int(std::count_if(indexes.begin(), indexes.end(), [row](int i) { return i < row; }));
}

// All or nothing: one entry that is not an integer, is out of range or repeats rejects the whole
// list. With a count of 4, the rows 3, 1 give 1, 3, while 1, 1 or a 4 give nothing, as does an
// empty list.
std::optional<QList<int>> indexSetFromRows(const QVariantList &rows, qsizetype count)
{
    QList<int> indexes;
    QSet<qint64> seen;
    for (const QVariant &v : rows) {
        qint64 n = 0;
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
            n = v.toLongLong();
            break;
        case QMetaType::ULongLong:
            // Compared as unsigned, before a conversion that could turn a huge value negative. A
            // value equal to count passes here and is refused by the range test below.
            if (v.toULongLong() > quint64(count))
                return std::nullopt;
            n = qint64(v.toULongLong());
            break;
        default:
            return std::nullopt;
        }
        if (n < 0 || n >= count || seen.contains(n))
            return std::nullopt;
        seen.insert(n);
        indexes.append(int(n));
    }
    if (indexes.isEmpty())
        return std::nullopt;
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

} // namespace ReorderableRows

TZRTVArrayController::TZRTVArrayController(QObject *parent) : QAbstractTableModel(parent) {}

TZRTVArrayController::~TZRTVArrayController() = default;

void TZRTVArrayController::setContent(const QList<QObject *> &objects)
{
    replaceObjects(objects);
    setSelectionIndexes({});
}

void TZRTVArrayController::replaceObjects(const QList<QObject *> &objects)
{
    // The reset makes views drop their selection without a selectionChanged signal, so a caller
    // that wants rows selected has to set them afterwards.
    beginResetModel();
    objects_ = objects;
    endResetModel();
}

QObject *TZRTVArrayController::objectAtRow(int row) const
{
    // The row -1 of an invalid index gives null here, which data() relies on.
    return row >= 0 && row < objects_.size() ? objects_.at(row) : nullptr;
}

void TZRTVArrayController::setTableView(QAbstractItemView *view)
{
    if (viewport_)
        viewport_->removeEventFilter(this);
    view_ = view;
    viewport_ = view ? view->viewport() : nullptr;
    if (!view)
        return;
    // Has to come before the connect below, because setModel() gives the view a new selection
    // model.
    view->setModel(this);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setDragEnabled(draggingEnabled_);
    view->setAcceptDrops(true);
    view->setDropIndicatorShown(true);
    view->setDragDropOverwriteMode(false);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDefaultDropAction(Qt::MoveAction);
    // Mouse presses are delivered to the viewport, not to the view itself.
    view->viewport()->installEventFilter(this);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A change made by setSelectionIndexes() is already in selection_ and is reported there;
        // going on would report it twice.
        if (selecting_)
            return;
        selection_.clear();
        for (const QModelIndex &index : view_->selectionModel()->selectedRows())
            selection_.append(index.row());
        std::sort(selection_.begin(), selection_.end());
        tableViewSelectionDidChange();
    });
}

bool TZRTVArrayController::eventFilter(QObject *watched, QEvent *event)
{
    // A press starts a change of the selection; the change itself ends it. The view itself is
    // not touched here: events also come while it is being destroyed.
    if (event->type() == QEvent::MouseButtonPress && viewport_ && watched == viewport_.data())
        tableViewSelectionIsChanging();
    return QAbstractTableModel::eventFilter(watched, event);
}

bool TZRTVArrayController::tableObjectsSupportCopying() const
{
    // The first object answers for the whole list, and an empty list cannot copy.
    return !objects_.isEmpty() && supportsCopying(objects_.first());
}

bool TZRTVArrayController::supportsCopying(const QObject *) const
{
    // With this answer a drag inside the list only moves rows, and drops from other lists are
    // refused.
    return false;
}

QObject *TZRTVArrayController::copyObject(QObject *) const
{
    return nullptr;
}

QMimeData *TZRTVArrayController::writeRows(const QList<int> &rows)
{
    // Qt starts no drag when the model hands it no data.
    if (!draggingEnabled_)
        return nullptr;
    auto *data = new MovedRowsMimeData(this);
    QVariantList numbers;
    for (int row : rows)
        numbers.append(row);
    // acceptDrop() reads the numbers back from this property list; a failed write leaves the entry
    // empty.
    data->setData(MovedRowsType, platform::writePlist(numbers, platform::PlistFormat::Xml).value_or(QByteArray()));
    // The entry needs no content, since validateDrop() only asks whether the format is present.
    data->setData(CharacterType, QByteArray());
    // A drop on another list copies this one object, even when several rows are dragged.
    lastDragged() = rows.isEmpty() ? nullptr : objectAtRow(rows.first());
    return data;
}

bool TZRTVArrayController::isFromThisTable(const QMimeData *data) const
{
    // Null data and other classes fail the cast; rows from another controller pass it but differ
    // in source.
    const auto *moved = dynamic_cast<const MovedRowsMimeData *>(data);
    return moved && moved->source() == this;
}

Qt::DropAction TZRTVArrayController::validateDrop(const QMimeData *data, Qt::DropAction proposed) const
{
    if (!data)
        return Qt::IgnoreAction;
    // Inside the list, whatever is not a supported copy counts as a move.
    if (isFromThisTable(data))
        return proposed == Qt::CopyAction && tableObjectsSupportCopying() ? Qt::CopyAction : Qt::MoveAction;
    // Another list's rows: only a copy of what was dragged, when there is one that copies.
    if (!data->hasFormat(MovedRowsType) && !data->hasFormat(CharacterType))
        return Qt::IgnoreAction;
    return lastDragged() && supportsCopying(lastDragged()) ? Qt::CopyAction : Qt::IgnoreAction;
}

bool TZRTVArrayController::acceptDrop(const QMimeData *data, Qt::DropAction action, int row)
{
    // Past this test, a drop from another list can count on lastDragged() being set and copyable.
    if (validateDrop(data, action) == Qt::IgnoreAction)
        return false;
    // The list's size is a valid target and means below the last row.
    row = std::clamp(row, 0, int(objects_.size()));
    setIsDraggingSelection(true);
    QList<int> selection;
    if (isFromThisTable(data)) {
        const std::optional<QVariant> rows = platform::readPlist(data->data(MovedRowsType));
        QVariantList numbers;
        if (rows && rows->metaType().id() == QMetaType::QVariantList)
            numbers = rows->toList();
        QList<QObject *> objects = objects_;
        const bool copying = action == Qt::CopyAction && tableObjectsSupportCopying();
        selection = ReorderableRows::dropRows(objects, numbers, row, copying, [this](QObject *o) { return copyObject(o); });
        // An empty result leaves the list as it was and sends no signal.
        if (!selection.isEmpty()) {
            replaceObjects(objects);
            Q_EMIT arrangedObjectsRearranged();
        }
    } else {
        QList<QObject *> objects = objects_;
        objects.insert(row, copyObject(lastDragged()));
        // With the slot empty, validateDrop() refuses another such drop until a new drag fills it.
        lastDragged() = nullptr;
        replaceObjects(objects);
        selection = {row};
        Q_EMIT arrangedObjectsRearranged();
    }
    // Has to follow replaceObjects(): the reset clears the view's selection, and the rows are
    // checked against the new size.
    setSelectionIndexes(selection);
    setIsDraggingSelection(false);
    return true;
}

void TZRTVArrayController::copyObjectsInArrangedObjectsFromIndexes(const QList<int> &indexes, int row)
{
    // Unlike acceptDrop(), this neither emits arrangedObjectsRearranged() nor sets a selection;
    // the move below behaves the same.
    QList<QObject *> objects = objects_;
    ReorderableRows::copyObjects(objects, indexes, row, [this](QObject *o) { return copyObject(o); });
    replaceObjects(objects);
}

void TZRTVArrayController::moveObjectsInArrangedObjectsFromIndexes(const QList<int> &indexes, int row)
{
    QList<QObject *> objects = objects_;
    ReorderableRows::moveObjects(objects, indexes, row);
    replaceObjects(objects);
}

QList<int> TZRTVArrayController::selectionIndexes() const
{
    return selection_;
}

void TZRTVArrayController::setSelectionIndexes(const QList<int> &rows)
{
    selection_.clear();
    // Rows out of range and repeats are dropped: in a list of 3, the rows 2, 0, 2, 5 end up as 0,
    // 2.
    for (int row : rows)
        if (row >= 0 && row < objects_.size() && !selection_.contains(row))
            selection_.append(row);
    std::sort(selection_.begin(), selection_.end());
    if (view_ && view_->selectionModel()) {
        QItemSelection items;
        for (int row : selection_)
            items.select(index(row, 0), index(row, columnCount() - 1));
        selecting_ = true;
        view_->selectionModel()->select(items, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current row, from which keyboard navigation continues, without
        // touching the selection just made.
        if (!selection_.isEmpty())
            view_->selectionModel()->setCurrentIndex(index(selection_.first(), 0), QItemSelectionModel::NoUpdate);
        selecting_ = false;
    }
    // Reported on every call, even when the rows are the same or no view is attached.
    tableViewSelectionDidChange();
}

void TZRTVArrayController::setIsChangingSelection(bool changing)
{
    // The signal goes out even when the value stays the same.
    isChangingSelection_ = changing;
    Q_EMIT isChangingSelectionChanged(changing);
}

QObject *TZRTVArrayController::draggedObject()
{
    return lastDragged();
}

int TZRTVArrayController::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent has no rows below it.
    return parent.isValid() ? 0 : int(objects_.size());
}

int TZRTVArrayController::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant TZRTVArrayController::data(const QModelIndex &index, int role) const
{
    QObject *object = objectAtRow(index.row());
    if (!object || role != Qt::DisplayRole)
        return {};
    return object->objectName();
}

Qt::ItemFlags TZRTVArrayController::flags(const QModelIndex &index) const
{
    // Rows carry no drop flag; the invalid root index does, so Qt places drops between rows or
    // below the last one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (draggingEnabled_)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

Qt::DropActions TZRTVArrayController::supportedDragActions() const
{
    return tableObjectsSupportCopying() ? Qt::MoveAction | Qt::CopyAction : Qt::MoveAction;
}

Qt::DropActions TZRTVArrayController::supportedDropActions() const
{
    // Both are offered whatever the list holds, as validateDrop() decides for each drop whether a
    // copy is possible.
    return Qt::MoveAction | Qt::CopyAction;
}

QStringList TZRTVArrayController::mimeTypes() const
{
    return {MovedRowsType, CharacterType};
}

QMimeData *TZRTVArrayController::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    // Several indexes may name the same row, in any order; writeRows() gets each row once and
    // ascending, so the object it remembers is the topmost.
    for (const QModelIndex &index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    // Qt asks through a const model; the drag's bookkeeping is the controller's own.
    return const_cast<TZRTVArrayController *>(this)->writeRows(rows);
}

bool TZRTVArrayController::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                           const QModelIndex &) const
{
    return validateDrop(data, action) != Qt::IgnoreAction;
}

bool TZRTVArrayController::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                        const QModelIndex &parent)
{
    // Qt drops on a row's own cell, or below the last row with row -1; both go above a row.
    if (row < 0)
        row = parent.isValid() ? parent.row() : int(objects_.size());
    // A row of -1 has been replaced by now: by 2 for a drop on row 2, by 5 for one below the last
    // row of a list of 5.
    return acceptDrop(data, action, row);
}
