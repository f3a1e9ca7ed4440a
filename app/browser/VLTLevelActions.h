#pragma once

// What a browser level does when the user acts on its items: opening a folder pushes a level,
// opening a file hands it to the desktop, back and close pop levels, and files dropped on the
// level or on one of its folders are copied, moved or linked there. Openings zoom the item's
// icon in a small transition window; coming back to the level zooms it back into its place.
// Each level owns one; the level forwards the item view's and the stack's calls to it.

#include "app/browser/VLTItemRecord.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;
class QWidget;
class VLTViewController;

class VLTLevelActions {
public:
    // Operation mask of a drop: bit 1 copies, else bit 2 makes links, else the files move.
    enum DropOperation { DropMove = 0, DropCopy = 1, DropAlias = 2 };

    // Writes the promised files into a folder and answers the names written.
    using PromiseFulfiller = std::function<QStringList(const QString &folder)>;

    explicit VLTLevelActions(VLTViewController &level);
    // Closes a remaining transition window.
    ~VLTLevelActions();
    VLTLevelActions(const VLTLevelActions &) = delete;
    VLTLevelActions &operator=(const VLTLevelActions &) = delete;

    // Item view calls.
    void openFolder(const QString &path, const VLTItemInfo &info);
    void openFile(const QString &path, const VLTItemInfo &info);
    // onto: the folder the drop targets; none for the level's own folder.
    void dropFiles(const QStringList &paths, const std::optional<QString> &onto, int operationMask);
    void dropFiles(const PromiseFulfiller &promise, const std::optional<QString> &onto);
    // Pops n levels, the first at once and the next ones 0.2 s apart.
    void closeViewControllers(int n);
    // The back button: the stack pops 0.1 s later.
    void back();

    // Stack calls.
    void didAppearByPush();
    // The rectangle of the item last opened, in the stack view's coordinates, when it is still
    // listed.
    std::optional<QRectF> didAppearFromPop();
    void willDisappearFromPop();

    // The zoom of an icon: screenRect is the item's cell in global coordinates.
    void showTransition(const QRectF &screenRect, const QImage &image, bool fadeIn);

    static constexpr int TransitionMs = 200;
    static constexpr int BackDelayMs = 100;
    static constexpr int PopIntervalMs = 200;

    std::optional<QUrl> openingItemPath() const { return openingItemPath_; }
    QWidget *transitionWindow() const { return transitionWindow_.get(); }

    // Folders that are packages (a note's ".rtfd") take no drops: they are opened as files.
    static bool isPackage(const QString &path);

private:
    void finishTransition();
    void refreshAfterDrop(const QString &destination);
    // The item view's rectangle in global coordinates, and in the stack view's.
    QRectF toScreen(const QRectF &itemFrame) const;
    QRectF toStack(const QRectF &itemFrame) const;

    VLTViewController &level_;
    std::optional<QUrl> openingItemPath_;
    std::unique_ptr<QWidget> transitionWindow_;
    QPointer<QVariantAnimation> animation_;
    // Deferred steps (back, later pops, the file zoom) are dropped with the level.
    std::unique_ptr<QObject> lifetime_;
};
