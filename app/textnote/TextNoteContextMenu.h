#pragma once

// The parts of a text note's context menu that follow from plain inputs: whether the note's
// file lies in the notes folder, which theme collections stand in the menu and which under
// "More Themes...", the "Open With" list, and a collection's picture.

#include "platform/workspace/AppAssociations.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

class CharacterThemeEntry;
class QMenu;

namespace TextNoteContextMenu {

// Whether path lies below folder: canonical paths compared by whole components, so
// ".../Notes Archive/x.rtf" is not in ".../Notes".
bool isInsideFolder(const QString &path, const QString &folder);

// The collections with an icon among the first seven (six when there are exactly eight) stand
// in the menu; those with an icon after them go under "More Themes...". A collection without
// an icon is left out.
struct CollectionSplit {
    QList<CharacterThemeEntry *> inMenu;
    QList<CharacterThemeEntry *> more;
};
CollectionSplit splitCollections(const QList<CharacterThemeEntry *> &collections);

// One line of "Open With": an application, or a separator when there is none.
struct OpenWithEntry {
    std::optional<platform::AppInfo> application;
    bool isDefault = false;
};
// The default application first, then a separator and every other one, each listed once;
// applications without a name are left out.
QList<OpenWithEntry> openWithEntries(const std::optional<platform::AppInfo> &defaultApplication,
                                     const QList<platform::AppInfo> &applications);
// Appends the "Open With" items for the file to menu; each opens the file with its application.
void fillOpenWithMenu(QMenu *menu, const QString &path);

// The collection's icon drawn centred at the bottom of a 40 x 40 point picture.
QImage collectionPicture(const QImage &icon);

} // namespace TextNoteContextMenu
