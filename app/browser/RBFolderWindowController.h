#pragma once

// The window controller of a folder note: its content is the browser, a stack of levels whose
// root shows the note's folder (or saved search). Besides the content it owns what belongs to
// the whole note: the icon cache its levels share, the watch of the folder's own location (the
// note follows its folder to a new name or place), the sort and view menu, the label colours
// of the tab and the removal of the note, which never touches the folder.

#include "app/windows/RBWindowController.h"

#include <QString>
#include <QTimer>

class QFileSystemWatcher;

#include <memory>
#include <vector>

class VLTIconCache;
class VLTNavigationController;
class VLTViewController;

namespace platform {
class HeldLocation;
} // namespace platform

class RBFolderWindowController : public RBWindowController {
public:
    explicit RBFolderWindowController(RBDocument *document);
    ~RBFolderWindowController() override;

    // The browser; null while the content is not loaded.
    VLTNavigationController *navigationController() const { return navigationController_.get(); }
    // Every level of the stack, root first.
    std::vector<VLTViewController *> levels() const;
    std::shared_ptr<VLTIconCache> iconCache() const { return iconCache_; }

    // Template operations.
    void loadNib() override;
    void unloadNib() override;
    std::unique_ptr<NoteContentWindow> generateContentWindowInScreen(const platform::Screen &screen) override;
    void checkContentsValidity() override;
    void animationDidEnd(platform::Animation *animation) override;
    QMenu *contextualMenu() override;
    void windowCursorDidStop(MovableView *view) override;
    std::unique_ptr<QWidget> previewContent() override;
    int popoverAppearance() const override;
    // The tab's delete gesture removes the note as "Close" does.
    void deleteNote(MovableView *view) override;

    // The sort and view menu.
    void sortByName();
    void sortByCreationDate();
    void sortByModificationDate();
    void sortByFileType();
    void sortInAscending();
    void sortInDescending();
    void folderStackGrid();
    void folderStackList();

    // After a change of icon size or spacing: new cell sizes now, an empty icon cache one second
    // after the last of a run of changes.
    void updateCollectionView() override;
    void updateCollectionViewClearingIconCache() override;
    static constexpr int IconCacheFlushDelayMs = 1000;
    bool isIconCacheFlushPending() const { return flushTimer_.isActive(); }
    int iconCacheFlushes() const { return iconCacheFlushes_; }

    void revealInFinder();

    // The watch of the folder's own location: the folder above it (not what is below it), whose
    // changes are looked at 3 seconds after the first; the held folder tells whether the folder
    // itself moved.
    static constexpr double WatchLatency = 3.0;
    void updateEventStream();
    bool isWatching() const { return stream_ != nullptr; }
    QString watchedPath() const { return watchedPath_; }
    // The folder itself got a new name or place (or went away): the note follows it when it is
    // still to be found.
    void fileModifiedAtPath(const QString &path);
    // How many times the browser was rebuilt for a new location of its folder.
    int rootRebuilds() const { return rootRebuilds_; }

    // "Close": the puff over the note, then the note file goes to the Trash.
    void removeNote();

private:
    void dropNavigationController();
    void sortTail();
    void setFolderStackType(int type);
    void watchedItemChanged();
    std::unique_ptr<VLTViewController> makeRootLevel(const QString &folder);
    void poofAnimationEffectDidEnd();

    std::unique_ptr<VLTNavigationController> navigationController_;
    std::shared_ptr<VLTIconCache> iconCache_;
    QTimer flushTimer_;
    int iconCacheFlushes_ = 0;
    std::unique_ptr<QFileSystemWatcher> stream_;
    QString watchedPath_;
    QTimer latency_;
    // Held while the note lives, so a moved folder is found again.
    std::unique_ptr<platform::HeldLocation> held_;
    QString lastFolderURL_;
    int rootRebuilds_ = 0;
};
