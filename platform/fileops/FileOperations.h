#pragma once

// Copying, moving and linking items into a folder, as the browser does with dropped files.
// Nothing is ever replaced: each item lands under its own name or, when that is taken, the
// first free one of "name-2.ext", "name-3.ext", ... A name is taken by an operation that fails
// on an existing name (rename without replace, hard link, exclusive creation), so a name
// another process takes meanwhile is skipped, not overwritten. Copies are made under a hidden
// temporary name in the folder and appear complete. A move to another file system copies first
// and removes the source only once the copy is whole.

#include "platform/foundation/Error.h"

#include <QString>

#include <functional>

namespace platform::FileOperations {

struct Result {
    QString path;          // where the item is now; empty on failure
    Error error;
    bool unchanged = false; // the item already was in the folder (a move onto its own parent)
    explicit operator bool() const { return !path.isEmpty(); }
};

// The n-th name tried for fileName: the name itself for n <= 1, else "base-n.ext".
QString numberedName(const QString &fileName, int n);

// True when folder is item or lies inside it (compared by real path components).
bool isSameOrInside(const QString &folder, const QString &item);

// Copies a file, a link (as a link) or a whole folder into folder.
Result copyItem(const QString &source, const QString &folder);
// Moves the item into folder. Moving onto its own parent changes nothing.
Result moveItem(const QString &source, const QString &folder);
// Makes a symbolic link to the item's absolute path in folder.
Result linkItem(const QString &source, const QString &folder);

// Tests: beforeTaking runs with each name just before it is taken, so a test can take it
// first, as another process would; failCopy makes the copy of a file fail when it answers
// true (a full disk); crossDevice makes a move answer as across file systems.
struct TestHooks {
    std::function<void(const QString &target)> beforeTaking;
    std::function<bool(const QString &sourceFile)> failCopy;
    bool crossDevice = false;
};
void setTestHooks(TestHooks hooks);

} // namespace platform::FileOperations
