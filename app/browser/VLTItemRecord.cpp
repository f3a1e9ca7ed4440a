#include "app/browser/VLTItemRecord.h"

#include "platform/bundle/Bundle.h"

#include <QFileInfo>

VLTItemRecord VLTItemRecord::placeholder()
{
    VLTItemRecord r;
    r.name = QStringLiteral("Loading");
    return r;
}

VLTItemRecord VLTItemRecord::revealItem()
{
    VLTItemRecord r;
    r.name = platform::Bundle::main().localizedString(QStringLiteral("Reveal in Finder"));
    r.url = RevealInFinder::revealInFinder();
    r.special = 1;
    return r;
}

VLTItemRecord VLTItemRecord::savedSearchResult(const QString &path, const QString &displayName)
{
    VLTItemRecord r;
    if (path.isEmpty()) {
        r.name = platform::Bundle::main().localizedString(QStringLiteral("Access Denied"));
        // This URL has a scheme of its own and is no local file, so VLTItemMenu finds no path in
        // it and offers no menu.
        r.url = QUrl(QStringLiteral("accessdenied:"));
        return r;
    }
    r.name = displayName.isEmpty() ? QFileInfo(path).fileName() : displayName;
    r.url = QUrl::fromLocalFile(path);
    return r;
}

const QString &VLTItemRecord::foldedName()
{
    // The same string data, not only equal text: a name given again is folded again, which is
    // rare, and the check costs no comparison of characters.
    if (folded_.isNull() || foldedFrom_.constData() != name.constData() || foldedFrom_.size() != name.size()) {
        // This copy shares the string's buffer with name. That keeps the address from being
        // reused, and editing name in place detaches it to a new buffer, so the check above
        // notices.
        foldedFrom_ = name;
        folded_ = name.toCaseFolded();
    }
    return folded_;
}

QVariantMap VLTItemRecord::dictionary() const
{
    // An unset optional leaves its key out; name is inserted even when empty.
    QVariantMap d;
    d.insert(QStringLiteral("name"), name);
    if (url)
        d.insert(QStringLiteral("URL"), *url);
    if (icon)
        d.insert(QStringLiteral("icon"), *icon);
    if (colors) {
        QVariantList list;
        for (int c : *colors)
            list << c;
        d.insert(QStringLiteral("colors"), list);
    }
    if (special)
        d.insert(QStringLiteral("special"), *special);
    if (inaccessible)
        d.insert(QStringLiteral("inaccessible"), *inaccessible);
    if (modDate)
        d.insert(QStringLiteral("modDate"), *modDate);
    if (creationDate)
        d.insert(QStringLiteral("creationDate"), *creationDate);
    if (filetype)
        d.insert(QStringLiteral("filetype"), *filetype);
    return d;
}

namespace RevealInFinder {

QUrl revealInFinder()
{
    return QUrl(QStringLiteral("RevealInFinder"));
}

bool isRevealInFinder(const QUrl &url)
{
    // A local file of this name does not match, since its path starts with a slash:
    // /x/RevealInFinder differs from the bare RevealInFinder.
    return url.path() == QLatin1String("RevealInFinder");
}

} // namespace RevealInFinder
