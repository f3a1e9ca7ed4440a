#pragma once

// One Finder tag: a name and its colour number (0 none, 1 to 7).

#include <QString>

class XattrTag {
public:
    XattrTag() = default;
    XattrTag(const QString &name, qint64 colorIndex) : name_(name), colorIndex_(colorIndex) {}

    QString name() const { return name_; }
    void setName(const QString &name) { name_ = name; }
    qint64 colorIndex() const { return colorIndex_; }
    void setColorIndex(qint64 index) { colorIndex_ = index; }

    // "name (colour)".
    QString description() const;
    // The stored form: the name, a line feed, the colour number in decimal.
    QString plistRepresentation() const;

    // Tags are the same tag when their names are equal; the colour does not count.
    bool operator==(const XattrTag &other) const { return name_ == other.name_; }

private:
    QString name_;
    qint64 colorIndex_ = 0;
};
