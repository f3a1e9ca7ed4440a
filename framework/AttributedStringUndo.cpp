/*
 * Performs edits on a rich string and registers, for each, closures that call the same public
 * functions to reverse it; running those during undo therefore registers the redo. Every edit
 * opens a group, clips its range, and captures the old content or attribute values before changing
 * the string. Inverses within a group run last registered first, and the attribute edits depend on
 * that to bring the text colour back. All edits except setAttributes also write the one shared
 * affected range, which inverses overwrite as they run.
 */
#include "framework/AttributedStringUndo.h"

#include "framework/AttributeKeys.h"
#include "framework/OrvikLocalizable.h"
#include "framework/UndoManager.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvik::AttributedStringUndo {

namespace {

Range &affected()
{
    static Range range;
    return range;
}

// Clips the location first, then the length to what is left after it. With length 10, {7, 5}
// becomes {7, 3}. A negative location moves to 0 without shortening the range: {-2, 5} becomes {0,
// 5}.
Range clip(const RichString &string, Range range)
{
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, string.length());
    const qsizetype length = std::clamp<qsizetype>(range.length, 0, string.length() - location);
    return {location, length};
}

// One edit's registrations are one step, or part of the group already open.
class EditGroup {
public:
    explicit EditGroup(UndoManager &undoManager) : m_undo(undoManager) { m_undo.beginUndoGrouping(); }
    ~EditGroup() { m_undo.endUndoGrouping(); }
    // A copy would close the same group a second time when destroyed.
    EditGroup(const EditGroup &) = delete;
    EditGroup &operator=(const EditGroup &) = delete;

private:
    UndoManager &m_undo;
};

// The runs of one attribute within the range: its value (invalid where absent) and the range.
std::vector<std::pair<QVariant, Range>> attributeRuns(const RichString &string, const QString &key,
                                                       Range range)
{
    // Collects the runs up front, so callers can loop over them after the enumeration has ended.
    std::vector<std::pair<QVariant, Range>> runs;
    string.enumerateAttribute(key, range, [&](const QVariant &value, Range run) {
        runs.emplace_back(value, run);
    });
    return runs;
}

// Registers putting back the desktop text colour of the range. Registered ahead of an edit's
// other inverses, it runs after them on undo, once an inverse addition has cleared the colour.
void registerColourRestore(RichString *string, Range range, Range originalRange,
                           UndoManager &undoManager)
{
    const QString &colour = AttributeKey::NSForegroundColor;
    for (const auto &[value, run] : attributeRuns(*string, colour, range)) {
        if (!value.isValid())
            continue;
        // Value and run are copied into the closure, because the vector they come from is gone by
        // the time undo runs.
        undoManager.registerUndo([string, value = value, run = run, originalRange, &undoManager] {
            addAttribute(*string, AttributeKey::NSForegroundColor, value, run, originalRange, undoManager);
        });
    }
}

// Exactly one of plain and rich must be non-null; rich is dereferenced whenever plain is null.
void replace(RichString &string, Range range, const QString *plain, const RichString *rich,
             UndoManager &undoManager)
{
    EditGroup group(undoManager);
    undoManager.setActionName(OrvikLocalizable(QStringLiteral("Editing")));
    const Range r = clip(string, range);
    const qsizetype n = plain ? plain->size() : rich->length();
    RichString *target = &string;
    // Taken before the edit and with its attributes, so undo restores the styling along with the
    // characters.
    const RichString old = string.substring(r);
    // The inverse has to cover the new text, not the old range: putting 7 characters in place of 3
    // at position 5 registers replacing {5, 7} with the old 3. If the new text is empty there is
    // nothing to replace, so the old text is inserted again.
    if (n > 0) {
        undoManager.registerUndo([target, old, r, n, &undoManager] {
            replaceCharacters(*target, Range{r.location, n}, old, undoManager);
        });
    } else {
        undoManager.registerUndo([target, old, r, &undoManager] {
            insertAttributedString(*target, old, r.location, undoManager);
        });
    }
    if (plain)
        string.replaceCharacters(r, *plain);
    else
        string.replaceCharacters(r, *rich);
    affected() = Range{r.location, n};
}

} // namespace

Range affectedRange()
{
    return affected();
}

void replaceCharacters(RichString &string, Range range, const QString &text, UndoManager &undoManager)
{
    replace(string, range, &text, nullptr, undoManager);
}

void replaceCharacters(RichString &string, Range range, const RichString &text,
                       UndoManager &undoManager)
{
    replace(string, range, nullptr, &text, undoManager);
}

void insertAttributedString(RichString &string, const RichString &text, qsizetype index,
                            UndoManager &undoManager)
{
    EditGroup group(undoManager);
    undoManager.setActionName(OrvikLocalizable(QStringLiteral("Editing")));
    const qsizetype i = clip(string, Range{index, 0}).location;
    const qsizetype n = text.length();
    RichString *target = &string;
    // Undo deletes the inserted characters by replacing them with an empty string; that call in
    // turn registers an insertion as the redo.
    undoManager.registerUndo([target, i, n, &undoManager] {
        replaceCharacters(*target, Range{i, n}, QString(), undoManager);
    });
    string.insert(text, i);
    affected() = Range{i, n};
}

void removeAttribute(RichString &string, const QString &key, Range range, Range originalRange,
                     UndoManager &undoManager)
{
    EditGroup group(undoManager);
    undoManager.setActionName(OrvikLocalizable(QStringLiteral("Styling")));
    const Range r = clip(string, range);
    RichString *target = &string;
    const auto runs = attributeRuns(string, key, r);
    // The inverse additions clear the text colour of their runs; put it back after them.
    if (key != AttributeKey::NSForegroundColor) {
        // Suppose the whole text is red and an underline on {2, 4} is removed. The colour restore
        // for {2, 4} is registered first, the underline's addition second. Undo runs the addition
        // first, which clears the red there, and then the restore puts it back. Runs that never
        // had the attribute get no inverse addition and keep their colour throughout.
        for (const auto &[value, run] : runs) {
            if (value.isValid())
                registerColourRestore(target, run, originalRange, undoManager);
        }
    }
    for (const auto &[value, run] : runs) {
        if (!value.isValid())
            continue;
        undoManager.registerUndo([target, key, value = value, run = run, originalRange, &undoManager] {
            addAttribute(*target, key, value, run, originalRange, undoManager);
        });
    }
    string.removeAttribute(key, r);
    // Records the caller's range unclipped. Inverses work on single runs but pass the full range
    // along, so the affected range after an undo is not just the last run.
    affected() = originalRange;
}

void removeAttribute(RichString &string, const QString &key, Range range, UndoManager &undoManager)
{
    removeAttribute(string, key, range, range, undoManager);
}

void addAttribute(RichString &string, const QString &key, const QVariant &value, Range range,
                  Range originalRange, UndoManager &undoManager)
{
    EditGroup group(undoManager);
    undoManager.setActionName(OrvikLocalizable(QStringLiteral("Styling")));
    const Range r = clip(string, range);
    RichString *target = &string;
    const QString &colour = AttributeKey::NSForegroundColor;
    // When the key is the text colour itself, the loop below already registers its old values, so
    // no separate restore is needed.
    if (key != colour)
        registerColourRestore(target, r, r, undoManager);
    // Each run gets its own inverse. Setting blue on {0, 10} where only {0, 4} was red registers
    // adding red on {0, 4} and removing the colour from {4, 6}.
    for (const auto &[old, run] : attributeRuns(string, key, r)) {
        if (old.isValid()) {
            undoManager.registerUndo([target, key, old = old, run = run, r, &undoManager] {
                addAttribute(*target, key, old, run, r, undoManager);
            });
        } else {
            undoManager.registerUndo([target, key, run = run, r, &undoManager] {
                removeAttribute(*target, key, run, r, undoManager);
            });
        }
    }
    // Must come before the addition: when the key is the text colour, the reverse order would
    // delete the value just set.
    string.removeAttribute(colour, r);
    string.addAttribute(key, value, r);
    affected() = originalRange;
}

void addAttribute(RichString &string, const QString &key, const QVariant &value, Range range,
                  UndoManager &undoManager)
{
    addAttribute(string, key, value, range, range, undoManager);
}

void setAttributes(RichString &string, const AttributeDictionary &attributes, Range range,
                   UndoManager &undoManager)
{
    EditGroup group(undoManager);
    const Range r = clip(string, range);
    RichString *target = &string;
    // Registering inside the enumeration works because the string is changed only afterwards. The
    // dictionaries hold the text colour too and the inverse does not go through addAttribute, so
    // no colour restore is needed, and the runs do not overlap, so their order on undo does not
    // matter.
    string.enumerateAttributes(r, [&](const AttributeDictionary &old, Range run) {
        undoManager.registerUndo([target, old, run, &undoManager] {
            setAttributes(*target, old, run, undoManager);
        });
    });
    string.setAttributes(attributes, r);
}

} // namespace orvik::AttributedStringUndo
