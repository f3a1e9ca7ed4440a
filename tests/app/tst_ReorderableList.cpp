/*
 * Checks how dropped rows reorder a list, first on plain strings through ReorderableRows and then
 * on a controller with mime data. The string tests compare the joined list and the returned
 * selection with a table. In the controller tests writeRows makes the drag, validateDrop and
 * acceptDrop take it, and the one-letter object names spell out the resulting order. The dragged
 * object is reached through a static function, so two controllers share it, and the last test
 * depends on that to drop from one list into another.
 */
#include "app/controls/TZRTVArrayController.h"
#include "platform/foundation/PlistValue.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include <memory>

namespace {

QList<QString> letters(const QString &s)
{
    QList<QString> list;
    for (QChar c : s)
        list.append(QString(c));
    return list;
}

QVariantList rowsOf(std::initializer_list<int> rows)
{
    QVariantList list;
    for (int r : rows)
        list.append(r);
    return list;
}

// dropRow counts in the list as it was before the drop, while selected holds the places the
// dropped rows have afterwards.
struct DropCase {
    const char *name;
    QVariantList rows;
    int dropRow;
    bool copying;
    const char *after;
    QList<int> selected;
};

// A controller over named objects; copies only when told to.
class Controller : public TZRTVArrayController {
public:
    // Read by both overrides below, so the answer to whether copying is possible and the copying
    // itself cannot disagree.
    bool copies = false;
    // Owns the originals and the copies, since the content list holds plain pointers. Nothing is
    // taken out before the controller dies, so a pointer from make stays valid until then.
    std::vector<std::unique_ptr<QObject>> owned;

    QObject *make(const QString &name)
    {
        owned.push_back(std::make_unique<QObject>());
        owned.back()->setObjectName(name);
        return owned.back().get();
    }

    QString names() const
    {
        QString s;
        for (QObject *o : arrangedObjects())
            s += o->objectName();
        return s;
    }

protected:
    bool supportsCopying(const QObject *) const override { return copies; }
    QObject *copyObject(QObject *object) const override
    {
        if (!copies || !object)
            return nullptr;
        // The override is const, yet the copy has to be stored in owned. The cast is well defined
        // because the tests declare their controllers non-const.
        auto *self = const_cast<Controller *>(this);
        return self->make(object->objectName());
    }
};

void fill(Controller &c, const QString &names)
{
    QList<QObject *> objects;
    for (QChar ch : names)
        objects.append(c.make(QString(ch)));
    c.setContent(objects);
}

// Replaces just the row numbers and leaves the other formats of the drag as they were. It returns
// the same pointer, so ownership stays with the caller.
QMimeData *withRows(QMimeData *data, const QByteArray &payload)
{
    data->setData(TZRTVArrayController::MovedRowsType, payload);
    return data;
}

} // namespace

TEST(ReorderableList, DropsMoveAndCopyRowsToThePlaceAboveTheDropRow)
{
    // A move first takes the rows out, so the target shrinks by the number of moved rows above it.
    // For B,D above row 3, row 1 lies above, so they go in at 3 - 1 = 2 of "ACE" and give "ACBDE".
    // A copy takes nothing out and inserts at 3. Rows keep their list order even when given as {4,
    // 0}, and a drop row of 9 counts as 5, the end.
    const QList<DropCase> cases = {
        {"A,B above E", rowsOf({0, 1}), 4, false, "CDABE", {2, 3}},
        {"D,E above B", rowsOf({3, 4}), 1, false, "ADEBC", {1, 2}},
        {"B,D moved above D", rowsOf({1, 3}), 3, false, "ACBDE", {2, 3}},
        {"B,D copied above D", rowsOf({1, 3}), 3, true, "ABCBDDE", {3, 4}},
        {"row -1 is row 0", rowsOf({2}), -1, false, "CABDE", {0}},
        {"A,E around C", rowsOf({4, 0}), 2, false, "BAECD", {1, 2}},
        {"all rows to the end", rowsOf({0, 1, 2, 3, 4}), 5, false, "ABCDE", {0, 1, 2, 3, 4}},
        {"a row onto itself", rowsOf({2}), 2, false, "ABCDE", {2}},
        {"past the end", rowsOf({0}), 9, false, "BCDEA", {4}},
    };
    for (const DropCase &c : cases) {
        QList<QString> list = letters(QStringLiteral("ABCDE"));
        const QList<int> selected = ReorderableRows::dropRows(list, c.rows, c.dropRow, c.copying, [](const QString &s) { return s; });
        EXPECT_EQ(list.join(QString()), QString::fromLatin1(c.after)) << c.name;
        EXPECT_EQ(selected, c.selected) << c.name;
    }
}

TEST(ReorderableList, UnusableRowNumbersMoveNothing)
{
    // One bad entry voids the whole drop: {1, 5} moves nothing although row 1 exists, because 5 is
    // one past the last of five. The string and the fraction are refused although QVariant could
    // convert them to int.
    const QList<std::pair<const char *, QVariantList>> cases = {
        {"out of range", rowsOf({1, 5})},
        {"negative", rowsOf({-1})},
        {"repeated", rowsOf({1, 1})},
        {"none", QVariantList()},
        {"a string", QVariantList{QStringLiteral("1")}},
        {"a fraction", QVariantList{1.5}},
        {"a list", QVariantList{QVariant(QVariantList{1})}},
    };
    for (const auto &[name, rows] : cases) {
        QList<QString> list = letters(QStringLiteral("ABCDE"));
        EXPECT_TRUE(ReorderableRows::dropRows(list, rows, 2, false, [](const QString &s) { return s; }).isEmpty()) << name;
        EXPECT_EQ(list.join(QString()), QStringLiteral("ABCDE")) << name;
    }
    // The result is in ascending order whatever order the rows came in.
    EXPECT_EQ(ReorderableRows::indexSetFromRows(rowsOf({3, 0, 2}), 5), (QList<int>{0, 2, 3}));
    // Rows 0 and 2 count; row 3 itself is not above row 3.
    EXPECT_EQ(ReorderableRows::rowsAboveRow(3, {0, 2, 3, 4}), 2);
}

TEST(ReorderableList, ControllerDragAndDropWithinItsOwnList)
{
    Controller c;
    fill(c, QStringLiteral("ABCDE"));
    int savesWhenDone = 0;
    QObject::connect(&c, &TZRTVArrayController::isChangingSelectionChanged, [&](bool changing) {
        if (!changing)
            ++savesWhenDone;
    });

    // The caller owns what writeRows returns.
    std::unique_ptr<QMimeData> drag(c.writeRows({0, 1}));
    ASSERT_TRUE(drag);
    EXPECT_TRUE(drag->hasFormat(TZRTVArrayController::CharacterType));
    EXPECT_EQ(TZRTVArrayController::draggedObject()->objectName(), QStringLiteral("A"));
    // Objects that cannot be copied move even when only copy is offered.
    EXPECT_EQ(c.validateDrop(drag.get(), Qt::CopyAction), Qt::MoveAction);
    EXPECT_TRUE(c.acceptDrop(drag.get(), Qt::CopyAction, 4));
    EXPECT_EQ(c.names(), QStringLiteral("CDABE"));
    EXPECT_EQ(c.selectionIndexes(), (QList<int>{2, 3}));
    EXPECT_FALSE(c.isChangingSelection());
    EXPECT_GE(savesWhenDone, 1);

    c.copies = true;
    // The list is "CDABE" by now, so rows 1 and 3 are D and B. Their copies go in above row 3:
    // "CDA" + "DB" + "BE".
    drag.reset(c.writeRows({1, 3}));
    EXPECT_EQ(c.validateDrop(drag.get(), Qt::CopyAction), Qt::CopyAction);
    EXPECT_TRUE(c.acceptDrop(drag.get(), Qt::CopyAction, 3));
    EXPECT_EQ(c.names(), QStringLiteral("CDADBBE"));
    EXPECT_EQ(c.selectionIndexes(), (QList<int>{3, 4}));

    // Row numbers that the list does not have: nothing moves, nothing is selected, and the
    // drop is still taken.
    c.copies = false;
    const QString before = c.names();
    // The list has seven objects here, so 40 is out of range. The last payload is a valid property
    // list but holds a number where an array of rows is expected.
    for (const QByteArray &payload : {QByteArray("not a property list"), *platform::writePlist(rowsOf({0, 40}), platform::PlistFormat::Xml),
                                      *platform::writePlist(rowsOf({2, 2}), platform::PlistFormat::Binary),
                                      *platform::writePlist(QVariant(3), platform::PlistFormat::Xml)}) {
        drag.reset(withRows(c.writeRows({0}), payload));
        EXPECT_TRUE(c.acceptDrop(drag.get(), Qt::MoveAction, 1));
        EXPECT_EQ(c.names(), before);
        // The copy above left rows 3 and 4 selected, so an empty selection means it was cleared.
        EXPECT_TRUE(c.selectionIndexes().isEmpty());
    }
    c.setDraggingEnabled(false);
    EXPECT_EQ(c.writeRows({0}), nullptr);
}

TEST(ReorderableList, RowsFromAnotherSourceAreRefused)
{
    Controller a, b;
    fill(a, QStringLiteral("ABC"));
    fill(b, QStringLiteral("XY"));
    std::unique_ptr<QMimeData> fromA(a.writeRows({2}));

    // The collections cannot be copied: another list's rows, a forged copy of the data, the
    // theme editor's characters and plain text are all refused.
    QMimeData forged;
    forged.setData(TZRTVArrayController::MovedRowsType, fromA->data(TZRTVArrayController::MovedRowsType));
    QMimeData character;
    character.setData(TZRTVArrayController::CharacterType, "C1");
    QMimeData plain;
    plain.setText(QStringLiteral("A"));
    for (const QMimeData *data : {static_cast<const QMimeData *>(fromA.get()), static_cast<const QMimeData *>(&forged),
                                  static_cast<const QMimeData *>(&character), static_cast<const QMimeData *>(&plain)}) {
        EXPECT_EQ(b.validateDrop(data, Qt::MoveAction), Qt::IgnoreAction);
        EXPECT_FALSE(b.acceptDrop(data, Qt::MoveAction, 0));
        EXPECT_FALSE(b.canDropMimeData(data, Qt::MoveAction, 0, 0, {}));
    }
    EXPECT_EQ(b.names(), QStringLiteral("XY"));

    // A list whose objects copy takes a copy of the dragged object, then forgets it.
    b.copies = true;
    // The object belongs to the other list, so the offered move turns into a copy that b owns.
    EXPECT_EQ(b.validateDrop(fromA.get(), Qt::MoveAction), Qt::CopyAction);
    EXPECT_TRUE(b.acceptDrop(fromA.get(), Qt::MoveAction, -1));
    EXPECT_EQ(b.names(), QStringLiteral("CXY"));
    EXPECT_EQ(b.selectionIndexes(), (QList<int>{0}));
    EXPECT_EQ(TZRTVArrayController::draggedObject(), nullptr);
    // The mime data is unchanged. What made it acceptable was the remembered object, so one drag
    // cannot be dropped twice.
    EXPECT_EQ(b.validateDrop(fromA.get(), Qt::MoveAction), Qt::IgnoreAction);
}
