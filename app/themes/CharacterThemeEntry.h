#pragma once

// One character-theme collection: a folder with one property list describing its characters
// (an array of records) and the image files they name.
//
// Image names come from the property list of a bundle that may have been imported or synced
// from elsewhere: a name is used only when it is one path component, and only a regular file
// that is not a symbolic link is read.

#include "framework/Color.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QWidget;

class CharacterThemeEntry : public QObject {
    Q_OBJECT
public:
    explicit CharacterThemeEntry(QObject *parent = nullptr);
    CharacterThemeEntry(const QString &title, const QString &path, bool editable, QObject *parent = nullptr);

    // Reads the folder: the first property list (by name) whose root is a non-empty array of
    // records gives the key, the characters and the icon. False when there is none.
    bool loadTheme();

    // First record whose "ID" equals identifier; empty when none.
    QVariantMap characterWithID(const QString &identifier) const;

    // The record's image for an edge (0 bottom, 1 top, 2 left, 3 right, 4 sample), decoded
    // while the caller waits. paper replaces the SVG key colour.
    QImage imageForCharacterTheme(const QVariantMap &record, long anchor,
                                  const std::optional<Color> &paper = std::nullopt) const;
    // Non-blocking: answers the application's "Placeholder" image at once and later calls
    // completion on the main queue with the decoded image (null when none). Answers a null
    // image and never calls completion when the record names no image for the edge.
    QImage imageForCharacterTheme(const QVariantMap &record, long anchor, std::function<void(QImage)> completion) const;

    // The record of identifier's image for an edge; writes the edge's descender into
    // *descender when given and the record exists (the bottom edge leaves it as it was when
    // the record has no "descender"; edge 4 writes nothing).
    QImage imageForThemeID(const QString &identifier, long anchor, double *descender,
                           const std::optional<Color> &paper = std::nullopt) const;

    // Resolves a base name in folder (svg, then png, then tiff, "@2x" first on dense screens)
    // and decodes it. scale is the largest backing scale factor of all screens.
    static QImage imageForName(const QString &name, const QString &folder, double scale,
                               const std::optional<Color> &paper = std::nullopt);
    static QImage imageForName(const QString &name, const QString &folder);
    // Forgets which files the theme folders' pictures were found in, after their files changed.
    static void forgetPictureFiles();

    // Whether a name from a property list may name a file of the collection.
    static bool isSafeImageName(const QString &name);

    // The descender of an edge from a record (0 for a missing chain), or nothing for edge 4 and
    // for the bottom edge without "descender".
    static std::optional<double> descenderForAnchor(const QVariantMap &record, long anchor);

    // "ID" of the first character of the first collection loaded in this process.
    static QString fallbackCharacterID();

    QString title() const;
    void setTitle(const QString &title) { title_ = title; }
    QString path() const { return path_; }
    void setPath(const QString &path) { path_ = path; }
    QString key() const { return key_; }
    void setKey(const QString &key) { key_ = key; }
    QVariantList characters() const { return characters_; }
    void setCharacters(const QVariantList &characters);
    QImage icon() const { return icon_; }
    void setIcon(const QImage &icon) { icon_ = icon; }
    // The icon's size in points: the sample fitted into 32 x 32, aspect kept.
    QSizeF iconSize() const { return icon_.deviceIndependentSize(); }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }

    bool isOn() const { return on_; }
    // A change updates "disabledCollectionPaths" (the key is removed when on, added once when
    // off), asks the key-value store to synchronise and announces titleChanged().
    void setOn(bool on);

    // Hands a row's control to the theme manager window, which shows this collection's details
    // beside it. The window installs the handler; none means nothing happens.
    void showPopover(QWidget *sender);
    using PopoverHandler = std::function<void(CharacterThemeEntry *, QWidget *)>;
    static void setPopoverHandler(PopoverHandler handler);

Q_SIGNALS:
    void titleChanged();

private:
    QString title_;
    QString path_;
    QString key_;
    QVariantList characters_;
    // Where the first record of each ID sits in characters_; every note asks by ID.
    QHash<QString, qsizetype> indexOfID_;
    QImage icon_;
    bool on_ = false;
    bool editable_ = false;
};
