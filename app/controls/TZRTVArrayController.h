#pragma once

// A list model for a table whose rows the user reorders by dragging them, or copies by
// dragging with copy alone (when the row objects can be copied). It also reports whether the
// table's selection is changing, so that an owner can save the order when a change ends.
//
// A drag carries its row numbers as a property-list array under MovedRowsType and declares the
// theme editor's CharacterType. Rows dropped from another list are taken only when the
// controller can copy the last dragged object; the row numbers of a drop are checked before
// anything moves.

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <algorithm>
#include <optional>

class QMimeData;

// The row arithmetic of the controller, on any list.
namespace ReorderableRows {

// How many of the indexes lie below row.
int rowsAboveRow(int row, const QList<int> &indexes);

// The row numbers of a drag as indexes into a list of count rows, ascending; nothing when one
// is not a whole number, lies outside the list or repeats, or when there are none.
std::optional<QList<int>> indexSetFromRows(const QVariantList &rows, qsizetype count);

// Inserts copies of the objects at indexes at row, in their order.
template <typename T, typename CopyFn>
void copyObjects(QList<T> &objects, const QList<int> &indexes, int row, CopyFn copy)
{
    int inserted = 0;
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        const int from = *it >= row ? *it + inserted : *it;
        objects.insert(row, copy(objects.at(from)));
        ++inserted;
    }
}

// Moves the objects at indexes together to the place of row, in their order.
template <typename T>
void moveObjects(QList<T> &objects, const QList<int> &indexes, int row)
{
    int movedFromBeyond = 0;
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        int from = *it;
        if (from >= row) {
            from += movedFromBeyond;
            ++movedFromBeyond;
        }
        T object = objects.takeAt(from);
        if (from < row)
            --row;
        objects.insert(row, object);
    }
}

// A drop of rows of this list at row (a negative row counts as 0): copies when copying, else
// moves. Answers the rows to select, none when the row numbers cannot be used.
template <typename T, typename CopyFn>
QList<int> dropRows(QList<T> &objects, const QVariantList &rows, int row, bool copying, CopyFn copy)
{
    row = std::clamp(row, 0, int(objects.size()));
    const std::optional<QList<int>> indexes = indexSetFromRows(rows, objects.size());
    if (!indexes)
        return {};
    int first = row;
    if (copying)
        copyObjects(objects, *indexes, row, copy);
    else {
        moveObjects(objects, *indexes, row);
        first = row - rowsAboveRow(row, *indexes);
    }
    QList<int> selection;
    for (int i = 0; i < indexes->size(); ++i)
        selection.append(first + i);
    return selection;
}

} // namespace ReorderableRows

class TZRTVArrayController : public QAbstractTableModel {
    Q_OBJECT
public:
    static inline const QString MovedRowsType = QStringLiteral("application/x-skerrit-moved-rows");
    static inline const QString CharacterType = QStringLiteral("application/x-skerrit-theme-character");

    explicit TZRTVArrayController(QObject *parent = nullptr);
    ~TZRTVArrayController() override;

    // The rows; not owned.
    void setContent(const QList<QObject *> &objects);
    QList<QObject *> arrangedObjects() const { return objects_; }
    QObject *objectAtRow(int row) const;

    // Drives the view: sets itself as its model, registers for drops and follows its
    // selection.
    void setTableView(QAbstractItemView *view);
    QAbstractItemView *tableView() const { return view_; }

    bool draggingEnabled() const { return draggingEnabled_; }
    void setDraggingEnabled(bool enabled) { draggingEnabled_ = enabled; }

    // Whether the row objects can be copied (the first row's object decides).
    bool tableObjectsSupportCopying() const;

    // The drag's data for the rows; none when dragging is off. Remembers the first row's
    // object as the last dragged one.
    QMimeData *writeRows(const QList<int> &rows);
    // The operation a drop would have (IgnoreAction: refused).
    Qt::DropAction validateDrop(const QMimeData *data, Qt::DropAction proposed) const;
    bool acceptDrop(const QMimeData *data, Qt::DropAction action, int row);

    void copyObjectsInArrangedObjectsFromIndexes(const QList<int> &indexes, int row);
    void moveObjectsInArrangedObjectsFromIndexes(const QList<int> &indexes, int row);

    // Selected rows, ascending.
    QList<int> selectionIndexes() const;
    void setSelectionIndexes(const QList<int> &rows);

    bool isChangingSelection() const { return isChangingSelection_; }
    // Tells observers at every call.
    void setIsChangingSelection(bool changing);
    bool isDraggingSelection() const { return isDraggingSelection_; }
    void setIsDraggingSelection(bool dragging) { isDraggingSelection_ = dragging; }
    void tableViewSelectionIsChanging() { setIsChangingSelection(true); }
    void tableViewSelectionDidChange() { setIsChangingSelection(false); }

    // The first row of the latest drag out of any list of this kind.
    static QObject *draggedObject();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

Q_SIGNALS:
    void isChangingSelectionChanged(bool changing);
    // A drop reordered, copied or inserted rows.
    void arrangedObjectsRearranged();

protected:
    // Whether a row object can be copied, and a copy of it (owned by the subclass) for a
    // copying drop. Row objects cannot be copied unless a subclass says so.
    virtual bool supportsCopying(const QObject *object) const;
    virtual QObject *copyObject(QObject *object) const;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isFromThisTable(const QMimeData *data) const;
    void replaceObjects(const QList<QObject *> &objects);

    QList<QObject *> objects_;
    QList<int> selection_;
    QPointer<QAbstractItemView> view_;
    QPointer<QObject> viewport_;
    bool draggingEnabled_ = true;
    bool isChangingSelection_ = false;
    bool isDraggingSelection_ = false;
    bool selecting_ = false;
};
