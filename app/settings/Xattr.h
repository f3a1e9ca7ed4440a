#pragma once

// The Finder-tag service: reads and writes the tags of files, knows the tag list (each tag's
// colour) and the favourite tags, and draws the tag dots of tabs and browser cells.
//
// A file's tags are the binary property list in the attribute TagsAttributeName (an array of
// "name\ncolour" strings); the names are also kept comma-separated in DesktopTagsAttributeName
// for desktop file managers. The tag list comes from the Finder's synced preferences when the
// user granted that file ("FinderTagBookmark"); without it, it is the seven colour tags of a
// new Mac account and every tag met in a file since, each with the colour stored with it.

#include "app/settings/XattrTag.h"

#include <QList>
#include <QMutex>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <optional>

class GraphicsContext;
class QPainter;

namespace platform {
class UserDefaults;
}

inline const QString XattrDidChangeNotification = QStringLiteral("XattrDidChangeNotification");

class Xattr {
public:
    static inline const QString TagsAttributeName = QStringLiteral("com.apple.metadata:_kMDItemUserTags");
    static inline const QString DesktopTagsAttributeName = QStringLiteral("xdg.tags");

    static Xattr &sharedXattr();
    // Tests: deletes the shared instance; the next use makes a new one.
    static void resetSharedForTesting();

    // The shared instance uses the standard user defaults; tests make their own.
    explicit Xattr(platform::UserDefaults &defaults);
    ~Xattr();
    Xattr(const Xattr &) = delete;
    Xattr &operator=(const Xattr &) = delete;

    // YES on current systems: a tag list always exists here (see above).
    static bool finderTagAvailable();
    // 0, 13, 18, or 23 for three entries or more.
    static double widthForTags(const QVariantList &colors);
    // Draws the dots of the last three colour numbers, the last one leftmost and on top.
    // The painter works in y-up space (y grows upwards, as the tabs and cells lay out), so the
    // dots sit 3 points above point.y(). The painter's state is left as it was.
    static void drawTags(QPainter *painter, const QVariantList &colors, QPointF point);
    // The same dots in a drawing context, each with a shadow one point below and blurred by
    // one. The context's state is left as it was.
    static void drawTags(GraphicsContext &context, const QVariantList &colors, QPointF point);

    // The attribute's tags in stored order, then the tag of the label number when it is not 0.
    QList<XattrTag> tagsAtURL(const QString &path);
    // The attribute's tags, each with its colour from the tag list. A name stored without a
    // colour is a tag of colour 0. A missing, unreadable or malformed attribute holds no tags.
    QList<XattrTag> xattrTagsAtURL(const QString &path);
    // The tag of the file's label number, or empty.
    QList<XattrTag> labelTagAtURL(const QString &path) const;
    // The colour of a name in the tag list; 0 when it is not there or has no colour.
    qint64 labelColorIndexForTag(const QString &name) const;
    // "FavoriteTagNames" of the granted Finder preferences, else the seven colour tags.
    QStringList finderFavoriteTags() const;

    // Writes exactly these tags. A failed write is logged with "Err".
    void setTags(const QList<XattrTag> &tags, const QString &path);
    // Add and remove leave every other stored entry as it was, and write nothing when the
    // attribute could not be read or parsed. Both update the label number too.
    void addTag(const XattrTag &tag, const QString &path);
    void removeTag(const XattrTag &tag, const QString &path);
    // Leaves an empty tag array and label number 0.
    void removeAllTags(const QString &path);

    // (Re)starts watching the granted tag-list file: now, every 60 seconds and on activation.
    void initializeTags();
    // The tag list: dictionaries with "n" (name) and, for tags with a colour, "l" (colour),
    // sorted by "l" with entries without one last.
    QVariantList finderTags() const;
    // Reads the tag list anew, and posts XattrDidChangeNotification, when the watched file's
    // modification time changed.
    void checkUpdateTagFile();

private:
    std::optional<QVariantList> readEntries(const QString &path) const;
    bool writeEntries(const QVariantList &entries, const QString &path);
    void noteTagInUse(const QString &name, qint64 colorIndex);
    std::optional<QString> resolveGrant(const QString &key) const;
    std::optional<QVariant> readGrantedPlist(const QString &key) const;
    std::optional<QVariantList> readFinderTags() const;
    void subscribeTags();

    platform::UserDefaults &defaults_;
    mutable QMutex mutex_;                   // the tag lists; the browser reads tags off the main thread
    std::optional<QVariantList> finderTags_; // from the granted file
    QVariantList tagsInUse_;
    QString finderTagFile_;
    double lastModificationDate_ = 0;
    bool constructed_ = false;
    QTimer subscribeTimer_;
};
