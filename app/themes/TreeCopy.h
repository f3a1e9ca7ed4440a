#pragma once

// Copies of files and folder trees for the theme folders, keeping permissions (without the
// set-id bits) and modification times, a folder's after its contents. Sockets and devices are
// never copied. Symbolic links are left out or copied as links; their targets are never read.
// On failure errno tells the first error.

#include <QString>

#include <functional>

namespace TreeCopy {

enum class Links { Skip, AsLinks };

// Asked before each regular file is copied; false fails the copy.
using MayCopyFile = std::function<bool(const QString &from, const QString &to)>;

// Copies the file or folder at from to to, which must not exist yet.
bool copyTree(const QString &from, const QString &to, Links links, const MayCopyFile &mayCopy = {});
// Copies what the folder from holds into the existing folder to.
bool copyContents(const QString &from, const QString &to, Links links, const MayCopyFile &mayCopy = {});

} // namespace TreeCopy
