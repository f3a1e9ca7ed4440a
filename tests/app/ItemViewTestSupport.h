/*
 * Drives a real VLTCollectionView from an in-memory list and notes what it reports back. FakeLevel
 * is both data source and delegate: the view pulls counts, cells and records from the list through
 * the overrides, and the actions it sends end up in plain public fields for a test to read.
 * Harness holds that level together with the scroll area and wires the view to both in its
 * constructor. The record list notifies nobody, so a test that changes it has to call reload()
 * afterwards.
 */
#pragma once

// A stand-in level for the item view: records in a list, every call the view makes noted, the
// view in a scroll area of a given size with cells of a given size.

#include "app/browser/VLTCollectionView.h"
#include "app/controls/WQCollectionViewCell.h"

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace itemviewtest {

struct FakeLevel : WQCollectionViewDataSource, VLTCollectionViewDelegate {
    QList<std::shared_ptr<VLTItemRecord>> records;
    QString folder = QStringLiteral("/nowhere");
    bool acceptsDrops = true;

    QStringList openedFolders;
    QStringList openedFiles;
    QList<int> closed;
    struct Drop {
        QStringList paths;
        // Kept as passed, so no target (nullopt) stays distinct from an empty path.
        std::optional<QString> onto;
        int mask;
    };
    QList<Drop> drops;
    QStringList modified;
    int validityChecks = 0;

    void add(const QString &name, const std::optional<QUrl> &url)
    {
        auto record = std::make_shared<VLTItemRecord>();
        record->name = name;
        record->url = url;
        records << record;
    }
    void addFile(const QString &path)
    {
        // The file need not exist. "/tmp/a.txt" gives a record named "a.txt"; a path ending in a
        // slash gives an empty name.
        add(QUrl::fromLocalFile(path).fileName(), QUrl::fromLocalFile(path));
    }

    unsigned long numberOfCellsInCollectionView(WQCollectionView *) override { return static_cast<unsigned long>(records.size()); }
    std::unique_ptr<WQCollectionViewCellBase> cellForIndex(WQCollectionView *, long index) override
    {
        auto cell = std::make_unique<WQCollectionViewCell>(QStringLiteral("cell"));
        // value() yields a null pointer for an index outside the list, so such a cell gets empty
        // text.
        cell->setText(records.value(index) ? records.value(index)->name : QString());
        return cell;
    }
    QVariant itemForIndex(WQCollectionView *, long) override { return {}; }
    std::shared_ptr<VLTItemRecord> recordAtIndex(long index) const override
    {
        // operator[] does not tolerate an index out of range, hence both bounds are tested first.
        return index >= 0 && index < records.size() ? records[index] : nullptr;
    }

    void openFolder(const QString &path, const VLTItemInfo &) override { openedFolders << path; }
    void openFile(const QString &path, const VLTItemInfo &) override { openedFiles << path; }
    void dropFiles(const QStringList &paths, const std::optional<QString> &onto, int mask) override
    {
        drops.append({paths, onto, mask});
    }
    void closeViewControllers(int n) override { closed << n; }
    void fileModifiedAtPath(const QString &path) override { modified << path; }
    void checkContentsValidity() override { ++validityChecks; }
    QString folderPath() const override { return folder; }
    bool canAcceptDroppingFile() const override { return acceptsDrops; }
};

// The view in a scroll area; grid cells of 100 x 100 (three to a row at 300 wide) or list rows.
struct Harness {
    FakeLevel level;
    QScrollArea area;
    VLTCollectionView *view = new VLTCollectionView;

    explicit Harness(bool listMode = false, QSize size = QSize(300, 200))
    {
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(size);
        view->setDataSource(&level);
        view->setLevelDelegate(&level);
        view->setAllowsSelection(false);
        view->setListMode(listMode);
        view->setCellSize(listMode ? QSizeF(size.width(), VLTCollectionView::ListRowHeight) : QSizeF(100, 100));
        view->resize(size);
        // setWidget() hands the view over to the scroll area, which deletes it; view is a plain
        // pointer and must not be deleted here.
        area.setWidget(view);
        area.show();
    }
    ~Harness()
    {
        // Members go after this body, area (with the view) before level. Detaching first means the
        // view holds no pointer to the level while it is torn down.
        view->setDataSource(nullptr);
        view->setLevelDelegate(nullptr);
    }
    void reload() { view->reloadData(); }
    QPoint centreOf(long index) const { return view->frameForItemAtIndex(index).center().toPoint(); }
};

} // namespace itemviewtest
