#pragma once

// The context menu of a browser level's items: Open, Open With, Move to Trash, Get Info,
// Reveal, Quick Look and the tag dots (the favourite Finder tags, or the label colours when
// tags are not available). A menu for several items acts on all of them; Open With, Get Info
// and Quick Look take the first. The Reveal in Finder item has no menu.

#include "app/browser/VLTItemRecord.h"
#include "app/controls/HLWColorLabelMenuItemView.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;
class VLTCollectionView;
class VLTViewController;

class VLTItemMenu : public QObject, public HLWColorLabelMenuItemViewDelegate {
    Q_OBJECT
public:
    using Records = QList<std::shared_ptr<VLTItemRecord>>;

    // The one entry point of the item view: builds the menu for the items and pops it up at
    // globalPos. Items without a URL and the Reveal in Finder item are left out; with none
    // left there is no menu.
    static void popUp(VLTCollectionView *view, VLTViewController *level, const Records &items,
                      const QPoint &globalPos);

    VLTItemMenu(VLTCollectionView *view, VLTViewController *level, const Records &items,
                QObject *parent = nullptr);
    ~VLTItemMenu() override;

    // The menu, owned by this object; null when no item has a menu.
    QMenu *menu() const { return menu_.get(); }
    const Records &items() const { return items_; }
    QStringList paths() const;
    // The dots' view in the menu.
    HLWColorLabelMenuItemView *labelView() const { return labelView_; }

    // The actions the items run.
    void open();
    void getInfo();
    void reveal();
    void quickLook();
    // Moves the files to the Trash off the main thread; completion runs on the main thread
    // with the paths that went and those that did not. A failure beeps and is logged.
    void moveToTrash(std::function<void(const QStringList &trashed, const QStringList &failed)> completion = {});
    // The dot at index of the label view was clicked: toggles that tag, or sets that label.
    void applyLabel(long index);

    // HLWColorLabelMenuItemViewDelegate
    std::optional<QList<int>> currentlySelectedLabels(HLWColorLabelMenuItemView *view) override;
    // Without tags the dots offer the request for the file manager's tag settings.
    bool answersMavericksTagHelp() const override { return !tags_; }
    void mavericksTagHelp() override;

    // Tests: whether tags are shown (else labels); null puts the real answer back.
    static void setTagsAvailableForTesting(std::optional<bool> available);
    // Tests: replaces the Trash move (off the main thread) and Get Info's D-Bus call.
    static void setTrasherForTesting(std::function<bool(const QString &path)> trasher);
    static void setShowPropertiesForTesting(std::function<bool(const QString &path)> showProperties);

private:
    void build();
    QString firstPath() const;
    void reloadCells();

    QPointer<VLTCollectionView> view_;
    QPointer<VLTViewController> level_;
    Records items_;
    std::unique_ptr<QMenu> menu_;
    HLWColorLabelMenuItemView *labelView_ = nullptr;
    bool tags_ = true;
};
