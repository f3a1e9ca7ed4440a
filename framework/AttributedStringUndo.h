#pragma once

#include "framework/OrvikGlobal.h"
#include "framework/RichString.h"

#include <QString>
#include <QVariant>

namespace orvik {

class UndoManager;

// Edits of a rich string that register their inverse with an undo manager. Every inverse is
// one of these edits again, so undoing registers the redo the same way. The inverses refer to
// the string: it must outlive them (or the manager must be cleared first).
//
// Text edits are named "Editing" and attribute changes "Styling" (localised). Each edit except
// setAttributes records the range it touched in one process-wide affected range. Ranges are
// clipped to the text. Each edit's registrations form one undo group of their own, or join the
// group that is open.
namespace AttributedStringUndo {

// The range recorded by the last recording edit, on whichever string; (0, 0) at start.
ORVIK_EXPORT Range affectedRange();

ORVIK_EXPORT void replaceCharacters(RichString &string, Range range, const QString &text,
                                    UndoManager &undoManager);
ORVIK_EXPORT void replaceCharacters(RichString &string, Range range, const RichString &text,
                                    UndoManager &undoManager);
ORVIK_EXPORT void insertAttributedString(RichString &string, const RichString &text,
                                         qsizetype index, UndoManager &undoManager);

// Removes the attribute over the range; the affected range becomes `originalRange`.
ORVIK_EXPORT void removeAttribute(RichString &string, const QString &key, Range range,
                                  Range originalRange, UndoManager &undoManager);
ORVIK_EXPORT void removeAttribute(RichString &string, const QString &key, Range range,
                                  UndoManager &undoManager);

// Sets the attribute over the range, after removing the desktop text colour ("NSColor")
// there; the colour comes back on undo. The affected range becomes `originalRange`.
ORVIK_EXPORT void addAttribute(RichString &string, const QString &key, const QVariant &value,
                               Range range, Range originalRange, UndoManager &undoManager);
ORVIK_EXPORT void addAttribute(RichString &string, const QString &key, const QVariant &value,
                               Range range, UndoManager &undoManager);

// Replaces every attribute of the range; undo restores each run as it was. Sets no action name
// and leaves the affected range alone.
ORVIK_EXPORT void setAttributes(RichString &string, const AttributeDictionary &attributes,
                                Range range, UndoManager &undoManager);

} // namespace AttributedStringUndo

} // namespace orvik
