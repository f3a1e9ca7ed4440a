#pragma once

// One level of a folder note's browser: the items of one folder, or the results of one saved
// search (a ".savedSearch" file), as records in display order, sorted by the note's sort key.
// The level is the data source and delegate of its item view, watches its folder and lists it
// again on every batch of changes, and loads icons and saved-search results in the background.
// What it does when the user opens or drops something is its VLTLevelActions.
//
// The hover preview of a folder note is a level without an icon cache.

#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTItemRecord.h"
#include "app/browser/VLTNavigationControllerViewController.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QToolButton;
class QWidget;
class RBDocument;
class VLTIconCache;
class VLTLevelActions;
class VLTScrollView;

namespace platform {
class FolderEvents;
struct FileAttributes;
struct FolderEntry;
} // namespace platform

class VLTViewController : public QObject,
                          public VLTNavigationControllerViewController,
                          public WQCollectionViewDataSource,
                          public VLTCollectionViewDelegate {
    Q_OBJECT
public:
    using Record = std::shared_ptr<VLTItemRecord>;
    using Records = QList<Record>;
    // The results of a saved search as one search published them.
    using SearchResults = std::vector<platform::FileAttributes>;

    // contentsOfDirectory: records to show instead of listing the folder (may be null).
    // iconCache: the note's icons (null for the hover preview).
    VLTViewController(const QUrl &folderURL, RBDocument *document, std::shared_ptr<Records> contentsOfDirectory,
                      std::shared_ptr<VLTIconCache> iconCache);
    ~VLTViewController() override;
    VLTViewController(const VLTViewController &) = delete;
    VLTViewController &operator=(const VLTViewController &) = delete;

    // Fills the process-wide type descriptions for the items of a folder.
    static void preloadUTIDescriptionInFolder(const QUrl &folderURL);

    QUrl folderURL() const { return folderURL_; }
    QString folderPath() const override;
    RBDocument *document() const;
    bool isRoot() const { return isRoot_; }
    bool isSavedSearch() const;
    std::shared_ptr<VLTIconCache> givenIconCache() const { return iconCache_.lock(); }
    VLTCollectionView *collectionView() const { return collectionView_; }
    // The records in display order.
    const Records &images() const { return images_; }
    bool listMode() const;
    bool canAcceptDroppingFile() const override;
    VLTLevelActions &actions() { return *actions_; }

    // VLTNavigationControllerViewController
    QWidget *view() override;
    VLTNavigationController *navigationController() const override { return navigationController_; }
    void setNavigationController(VLTNavigationController *controller) override { navigationController_ = controller; }
    std::optional<QRectF> didAppearFromPop() override;
    void willDisappearFromPop() override;
    void didAppearByPush() override;

    // The list. loadIcons rebuilds it without reloading the item view; sort orders it and
    // reloads (a saved-search level rebuilds instead).
    void loadIcons();
    void sort();
    void reloadIconsAndReloadData();
    // After a change of icon size, spacing or view style: new cell size, then a rebuild 0.05 s
    // later.
    void updateCellSize();
    void updateColorTheme();
    void setBookmarkOpen(bool open);

    // The reload timer: every request re-arms the one 0.05 s timer and the latest kind wins.
    static constexpr int ReloadDelayMs = 50;
    enum class PendingReload { None, Reload, Rebuild };
    PendingReload pendingReload() const { return pendingReload_; }
    void scheduleReload(PendingReload kind);

    // The refresh: lists the folder again and merges the result into the records by path,
    // keeping the records of the items still there. The argument is not consulted.
    void fileModifiedAtPath(const QString &path = {}) override;
    // Moves the records onto the level's folder when they no longer lie inside it.
    void checkContentsValidity() override;
    // (Re)starts the watch of the folder.
    void updateEventStream();
    platform::FolderEvents *eventStream() const { return stream_.get(); }
    static constexpr double WatchLatency = 3.0;
    // Levels made afterwards watch with this latency; 0 puts the default back.
    static void setWatchLatencyForTesting(double seconds);

    // The loaders: the icon of a file, and one saved-search result, made on the icon loading
    // queue and written into the record on the main thread, then completion. Dropped when the
    // level is gone by then.
    void loadIconAsynchronously(const QUrl &url, const QSize &pixelSize, const Record &record,
                                std::function<void()> completion);
    void loadMDItemAsynchronously(qsizetype index, const QSize &pixelSize, const Record &record,
                                  std::function<void()> completion);
    // The query index a placeholder cell asks for: reversed for a descending note.
    qsizetype queryIndexForCell(long index) const;
    // The icon's size in pixels on the densest screen.
    static QSize iconPixelSize();

    // WQCollectionViewDataSource
    unsigned long numberOfCellsInCollectionView(WQCollectionView *grid) override;
    std::unique_ptr<WQCollectionViewCellBase> cellForIndex(WQCollectionView *grid, long index) override;
    QVariant itemForIndex(WQCollectionView *grid, long index) override;
    Record recordAtIndex(long index) const override;

    // VLTCollectionViewDelegate: forwarded to the actions.
    void openFolder(const QString &path, const VLTItemInfo &info) override;
    void openFile(const QString &path, const VLTItemInfo &info) override;
    void dropFiles(const QStringList &paths, const std::optional<QString> &onto, int operationMask) override;
    void closeViewControllers(int n) override;
    void back();

    // The title bar of a non-root level and the label of a missing folder; null when absent.
    QLabel *titleField() const;
    QToolButton *backButton() const;
    QLabel *missingLabel() const;
    VLTScrollView *scrollView() const;

    // Saved searches: how many times this level started its query.
    int queryStarts() const { return queryStarts_; }

private:
    class ViewLayout;

    void loadView();
    void startQuery();
    void searchUpdated(std::shared_ptr<const SearchResults> results);
    // The shown entries of the folder, unsorted; failed when it cannot be listed. The names of
    // all its real subfolders, hidden ones too, go to subfolders.
    QList<platform::FolderEntry> listFolder(bool *failed, QString *why, QStringList *subfolders) const;
    // Watches the folder; with folderOnly, the folder alone, its subfolders to follow.
    void startEventStream(bool folderOnly);
    void fillAttributes(VLTItemRecord &record, const platform::FolderEntry &entry) const;
    Record revealRecord() const;
    void reloadTimerFired();

    QUrl folderURL_;
    QPointer<RBDocument> document_;
    std::weak_ptr<VLTIconCache> iconCache_;
    std::shared_ptr<Records> contentsOfDirectory_;
    bool isRoot_ = false;
    bool dimInaccessibleIcon_ = false;
    VLTNavigationController *navigationController_ = nullptr;

    Records images_;
    // The real subfolders found by the last listing, until the watch takes them.
    std::optional<QStringList> listedSubfolders_;
    // The records of a folder level by their file name, for the refresh.
    QHash<QString, Record> byName_;
    bool byNameStale_ = false;
    void ensureByName();
    // The note's sort key and direction, and the order of the items under them.
    QString sortKey() const;
    bool sortsAscending() const;
    std::function<bool(const Record &, const Record &)> recordOrder() const;
    // sort, told whether the list is known to be in order already.
    void sortAndReload(bool inOrder);
    std::unique_ptr<ViewLayout> layout_;
    std::unique_ptr<QWidget> view_;
    QPointer<VLTScrollView> scrollView_;
    QPointer<VLTCollectionView> collectionView_;
    QPointer<QLabel> titleField_;
    QPointer<QToolButton> backButton_;
    QPointer<QLabel> missingLabel_;

    QTimer reloadTimer_;
    PendingReload pendingReload_ = PendingReload::None;
    std::unique_ptr<platform::FolderEvents> stream_;
    // Records whose icon or result is being made.
    QSet<const VLTItemRecord *> loading_;

    // Saved searches: the results the placeholders stand for, and the sort key the query runs
    // under (a new key needs a new query; a new direction does not).
    std::shared_ptr<const SearchResults> searchResults_;
    std::optional<QString> querySortKey_;
    int queryStarts_ = 0;
    QStringList openedBookmarksForSmartFolder_;

    std::unique_ptr<VLTLevelActions> actions_;
};
