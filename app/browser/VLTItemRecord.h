#pragma once

// What the browser knows of one item it shows: a file or folder of a level, a saved-search
// result, the placeholder of a result not loaded yet, or the "Reveal in Finder" item. Fields
// that do not apply are empty. Records are shared between a level and its loaders.

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

struct VLTItemRecord {
    QString name;
    std::optional<QUrl> url;
    std::optional<QImage> icon;
    std::optional<QList<int>> colors;   // Finder colour numbers 1 to 7
    std::optional<int> special;         // 1 for the Reveal in Finder item
    std::optional<bool> inaccessible;
    std::optional<QDateTime> modDate;
    std::optional<QDateTime> creationDate;
    std::optional<QString> filetype;

    // The name folded for ordering without regard to case; made when first asked for and kept
    // while the name stays the same.
    const QString &foldedName();

    // A result whose place is known but which is not loaded yet: no URL.
    static VLTItemRecord placeholder();
    // The level's "Reveal in Finder" item, marked by the sentinel URL.
    static VLTItemRecord revealItem();
    // A saved-search result: its display name (the last path component when it has none), or
    // "Access Denied" and the URL "accessdenied:" when it has no path.
    static VLTItemRecord savedSearchResult(const QString &path, const QString &displayName);

    // The record under its keys ("name", "URL", ...), for logs and debugging.
    QVariantMap dictionary() const;

private:
    QString folded_;
    QString foldedFrom_;
};

// What the item view hands over with a request to open an item.
struct VLTItemInfo {
    std::shared_ptr<VLTItemRecord> dictionary;
    QRectF itemFrame;   // in the item view's coordinates, where the zoom starts
};

// The sentinel URL of the "Reveal in Finder" item.
namespace RevealInFinder {
QUrl revealInFinder();
bool isRevealInFinder(const QUrl &url);
} // namespace RevealInFinder
