#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <utility>

namespace platform::detail {

// While one lives on a thread, canonicalPath answers for its path from it: opening a file looks
// its path up and then gives it to the new document, and need not resolve it twice.
class KnownCanonicalPath {
public:
    KnownCanonicalPath(QString absolute, QString canonical)
        : absolute_(std::move(absolute)), canonical_(std::move(canonical)), outer_(current_)
    {
        current_ = this;
    }
    ~KnownCanonicalPath() { current_ = outer_; }
    KnownCanonicalPath(const KnownCanonicalPath &) = delete;
    KnownCanonicalPath &operator=(const KnownCanonicalPath &) = delete;

    static const QString *lookUp(const QString &absolute)
    {
        for (const KnownCanonicalPath *known = current_; known; known = known->outer_) {
            if (known->absolute_ == absolute)
                return &known->canonical_;
        }
        return nullptr;
    }

private:
    QString absolute_;
    QString canonical_;
    const KnownCanonicalPath *outer_;
    static inline thread_local const KnownCanonicalPath *current_ = nullptr;
};

// A path made absolute with "." and ".." removed.
inline QString absoluteCleanPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The form of a path used to tell whether two paths name the same file: absolute, "." and ".."
// removed, symbolic links resolved as far as the path exists.
inline QString canonicalPath(const QString &path)
{
    const QString absolute = absoluteCleanPath(path);
    if (const QString *known = KnownCanonicalPath::lookUp(absolute))
        return *known;
    QString head = absolute;
    QString tail;
    for (;;) {
        const QString real = QFileInfo(head).canonicalFilePath();
        if (!real.isEmpty())
            return tail.isEmpty() ? real : QDir::cleanPath(real + QLatin1Char('/') + tail);
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return absolute;
        tail = tail.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + QLatin1Char('/') + tail;
        head = head.left(slash);
    }
}

} // namespace platform::detail
