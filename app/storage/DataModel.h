#pragma once

// The settings record of one note: window size, place on its edge, theme, folder bookmark and
// flags, with its JSON form (the settings inside every note file).

#include "platform/screens/ScreenList.h"
#include "platform/text/AttributedString.h"

#include <QByteArray>
#include <QMarginsF>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class Theme;

inline const QString RTFDocumentType = QStringLiteral("RTFDocumentType");
inline const QString RTFDDocumentType = QStringLiteral("RTFDDocumentType");
inline const QString FolderDocumentType = QStringLiteral("FolderDocumentType");

class DataModel : public QObject {
    Q_OBJECT
public:
    ~DataModel() override;

    static std::unique_ptr<DataModel> defaultModelForType(const QString &type);
    static double minimumHeight() { return 160; }
    static double minimumWidth() { return 160; }

    // The partial copy a new note or a dragged note starts from: vertical, dirty, the
    // bookmark, the sort fields and expandedHeaderOriginAdjusted stay at their zero values.
    std::unique_ptr<DataModel> copy() const;

    QSizeF windowSize() const { return windowSize_; }
    void setWindowSize(QSizeF size);

    bool isDetached() const { return detached_; }
    void setDetached(bool v) { detached_ = v; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool v) { expanded_ = v; }
    bool isVertical() const { return vertical_; }
    void setVertical(bool v) { vertical_ = v; }
    bool isDirty() const { return dirty_; }
    // A clean record is what its file holds: clearing the flag takes the open and detached
    // flags as the stored ones.
    void setDirty(bool v);
    // The note is open or detached other than opening its file would show it: a fold or a
    // detach alone still wants a save.
    bool hasUnsavedScreenState() const { return expanded_ != storedExpanded_ || detached_ != storedDetached_; }
    bool expandedHeaderOriginAdjusted() const { return expandedHeaderOriginAdjusted_; }
    void setExpandedHeaderOriginAdjusted(bool v) { expandedHeaderOriginAdjusted_ = v; }

    QPointF headerPosition() const { return headerPosition_; }
    void setHeaderPosition(QPointF p);
    QPointF location() const { return location_; }
    void setLocation(QPointF p);
    quint64 screenIndex() const { return screenIndex_; }
    void setScreenIndex(quint64 i) { screenIndex_ = i; }

    QString fileType() const { return fileType_; }
    void setFileType(const QString &t) { fileType_ = t; }

    Theme *theme() const { return theme_.get(); }
    void setTheme(const Theme *theme);   // keeps a copy

    QByteArray bookmarkData() const;
    void setBookmarkData(const QByteArray &data)
    {
        bookmarkData_ = data;
        bookmarkPath_.reset();
    }
    QString folderURL() const;           // the bookmarked item's path, empty when unresolved
    void setFolderURL(const QString &path);

    // These three also become the defaults of the next new folder note.
    QString sortKey() const { return sortKey_; }
    void setSortKey(const QString &key);
    bool ascending() const { return ascending_; }
    void setAscending(bool v);
    qint64 folderStackType() const { return folderStackType_; }
    void setFolderStackType(qint64 v);

    // The note text as last read or saved; none for a folder note.
    const std::optional<platform::AttributedString> &attributedString() const { return attributedString_; }
    void setAttributedString(const std::optional<platform::AttributedString> &s) { attributedString_ = s; }

    void updateThemeUserInfo();

    // JSON form.
    QVariantMap dictionaryRepresentation() const;
    QByteArray jsonData() const;
    void loadFromDictionary(const QVariantMap &d);
    // False, with the record unchanged, when the text is not a JSON object.
    bool loadFromJsonString(const QString &json);
    void loadFromJsonData(const QByteArray &data);
    static QVariantMap dictionaryFromJsonData(const QByteArray &data);

    // Where and how the note stands on screen: size, edge and place, screen, open and detached.
    struct ScreenState {
        QSizeF windowSize;
        QPointF location;
        QPointF headerPosition;
        quint64 screenIndex = 0;
        bool expanded = false;
        bool detached = false;
        bool expandedHeaderOriginAdjusted = false;
    };
    ScreenState screenState() const;
    void setScreenState(const ScreenState &state);

    // Placement on the note's screen and edge, in the program's coordinate space.
    long anchor() const;
    platform::Screen screen() const;
    void setNearestLocationTo(QPointF point, const platform::Screen &screen, long preferredAnchor);

    double headerHeight() const;                  // the tab's thickness on its edge
    QMarginsF windowContentInset() const { return {}; }
    QSizeF contentSize() const;
    // Insets of the animation window around the content (left, top, right, bottom).
    QMarginsF windowContentInsetForAnimationWindow() const;
    QPointF headerOrigin() const;
    QPointF headerOriginWhenCollapsed() const;
    QPointF floatingHeaderOriginFromHeaderPosition() const;
    QPointF headerPositionFromHeaderOrigin(QPointF origin) const;
    QPointF expandedHeaderOrigin();               // also sets expandedHeaderOriginAdjusted
    QPointF expandedHeaderOriginForShrinking() const;

Q_SIGNALS:
    void windowSizeChanged(QSizeF size);

private:
    // The same for the bookmarked item at path, already resolved.
    void updateThemeUserInfo(const QString &path);

    DataModel();
    QRectF usableFrame() const;
    QPointF reachableHeaderPosition() const;
    void applyFloatingDescender(double *x, double *y, long anchor, int direction = 1) const;

    QSizeF windowSize_{250, 337};
    bool detached_ = false;
    bool expanded_ = false;
    bool vertical_ = false;
    bool dirty_ = false;
    bool storedExpanded_ = false;
    bool storedDetached_ = false;
    bool expandedHeaderOriginAdjusted_ = false;
    QPointF headerPosition_;
    QPointF location_{0.5, 0};
    quint64 screenIndex_ = 0;
    QString fileType_;
    std::unique_ptr<Theme> theme_;
    // setFolderURL keeps the path and makes the bookmark when it is first asked for: every note
    // gets one at opening, but few are ever saved or resolved.
    mutable QByteArray bookmarkData_;
    mutable std::optional<QString> bookmarkPath_;
    QString sortKey_;
    bool ascending_ = false;
    qint64 folderStackType_ = 0;
    std::optional<platform::AttributedString> attributedString_;
};
