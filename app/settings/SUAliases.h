#pragma once

// Links and aliases of the file manager, and readability: what a path a note or a drop names
// really reaches, falling back to the folders the user granted (RBAliasSolverWindowController).
// Finder alias files have no meaning on this platform: they are plain files here.

#include <QString>
#include <QUrl>

#include <functional>

namespace SUAliases {

// A symbolic link whose destination differs from the path itself, or an alias file.
bool isAlias(const QString &path);
// Whether the process may read the path.
bool isAccessible(const QString &path);
// The path an alias file points to, chains followed; empty when the path is no alias.
QString getAliasPath(const QString &path);
inline QUrl aliasResolved(const QUrl &url) { return url; }

// The URL to use for url, following one symbolic link (a relative one against the link's
// folder) and aliases. A path that cannot be read is looked up among the granted items: when
// one covers it and exists, *bookmark (if given) gets its URL. With no grant and showAlert,
// the user is asked to grant one and the result is empty whatever the answer.
QUrl aliasResolvedTest(const QUrl &url, QUrl *bookmark, bool showAlert);

// Tests: the readability check (root reads everything). An empty function restores access(2).
void setAccessCheckForTesting(std::function<bool(const QString &)> check);

} // namespace SUAliases
