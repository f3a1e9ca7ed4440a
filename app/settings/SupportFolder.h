#pragma once

// The application's folders in the user's data folder, named after the bundle.

#include <QString>

namespace SupportFolder {

// "<data folder>/<name>"; the temporary folder stands in for a missing data folder.
QString path(const QString &name);
// "<data folder>/<bundle name> Custom Themes".
QString customThemes();

} // namespace SupportFolder
