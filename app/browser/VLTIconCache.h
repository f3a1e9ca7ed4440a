#pragma once

// The icons of one folder note, shared by all of its levels and keyed by file path. At most
// 500 icons; the oldest unused ones go first. Main thread only.

#include <QCache>
#include <QImage>
#include <QString>

#include <optional>

class VLTIconCache {
public:
    static constexpr int CountLimit = 500;

    VLTIconCache() : cache_(CountLimit) {}

    std::optional<QImage> object(const QString &path) const
    {
        if (const QImage *image = cache_.object(path))
            return *image;
        return std::nullopt;
    }
    void insert(const QString &path, const QImage &image) { cache_.insert(path, new QImage(image)); }
    void clear() { cache_.clear(); }
    int count() const { return int(cache_.count()); }
    int countLimit() const { return int(cache_.maxCost()); }

private:
    QCache<QString, QImage> cache_;
};
