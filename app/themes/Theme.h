#pragma once

// The artwork of one note's tab. The catalogue keeps one prototype per key; every note owns
// a private copy (copy()).
//
// Only the model side is here so far: scale, title, user info, identifier and descenders.
// Edge images and their rendering arrive with the theme artwork.

#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <memory>

class Theme {
public:
    Theme();
    virtual ~Theme();

    virtual std::unique_ptr<Theme> copy() const;

    double scale() const { return scale_; }
    void setScale(double scale) { scale_ = scale; }

    QString title() const { return title_; }
    void setTitle(const QString &title) { title_ = title; }

    QVariantMap userInfo() const { return userInfo_; }
    void setUserInfo(const QVariantMap &info) { userInfo_ = info; }

    QString identifier() const { return identifier_; }
    // Adopts the ID only when the catalogue has a character of that ID.
    void setIdentifier(const QString &identifier);

    void setImageDescender(double descender, long anchor);
    double descenderForBottom() const { return descenders_[0] * scale_; }
    double descenderForTop() const { return descenders_[1] * scale_; }
    double descenderForLeft() const { return descenders_[2] * scale_; }
    double descenderForRight() const { return descenders_[3] * scale_; }

    // Size in points of the rendered tab for an edge; (0, 0) without artwork.
    virtual QSizeF sizeForAnchor(long anchor) const;

    // The tab scale for a "HeaderWindowSize" value; a value outside 0...100 counts as 100.
    static double scaleForHeaderSize(qint64 headerSize);
    // The scale from the settings; an out-of-range value is written back as 100.
    static double scaleFromSettings();

protected:
    Theme(const Theme &) = default;
    Theme &operator=(const Theme &) = default;

private:
    double scale_ = 1.0;
    QString title_;
    QVariantMap userInfo_;
    QString identifier_;
    double descenders_[4] = {0, 0, 0, 0};
};
