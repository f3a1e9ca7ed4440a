#pragma once

// The live text of a text view: a QTextDocument that edits an attributed string. Every
// attribute the RTF codec keeps survives the trip into the document and back unchanged
// (the original attributes ride along with the formats; what Qt can show of them is shown).
// Attachments stand as inline objects at their U+FFFC characters and are drawn by their
// cells; a plain attachment (no cell) is drawn as a small file icon. Character indexes are
// those of the attributed string: a line break is one character, as in the document.
//
// A long text goes into the document a part at a time on the event loop (see isFilling); several
// paragraphs of one style share a block, their breaks held as line separators (U+2028) with a
// property of their own. The document's layout lays out what is shown first and the rest a step
// at a time.
//
// The attributes live in the formats: the view changes them through setAttributes (or formats
// made by charFormat), not by merging Qt properties into the document's formats. Lengths given
// in points (indents, tab stops, cell sizes) are laid out like font point sizes, at
// pixelsPerPoint() document units per point.

#include "platform/text/AttributedString.h"

#include <QObject>

#include <memory>
#include <optional>

class QTextDocument;
class QTextCharFormat;

namespace platform {

namespace textstorage {
class AttachmentObjectHandler;
}

class TextStorage : public QObject {
    Q_OBJECT
public:
    explicit TextStorage(QObject *parent = nullptr);
    ~TextStorage() override;

    QTextDocument *document() const;

    qsizetype length() const;
    QString string() const;
    // The whole text, or a part, as an attributed string.
    AttributedString attributedString() const;
    AttributedString attributedSubstring(TextRange range) const;
    // Replaces the whole text; clears the undo history. Keeps the document's root frame format
    // and layout. A long text goes in a step at a time: the first part (more than a screen) at
    // once, the rest on the event loop.
    void setAttributedString(const AttributedString &text);
    // Whether a text set is still going into the document. Meanwhile length(), string(),
    // attributedString() and the queries answer for the whole text, undo is off, and an edit
    // through the storage puts the rest in first; the document holds the first part only.
    bool isFilling() const;

    // Edits of the text, each one undo step of the document (grouped when joinPrevious).
    void replaceCharacters(TextRange range, const AttributedString &text, bool joinPrevious = false);
    void replaceCharacters(TextRange range, const QString &text, bool joinPrevious = false);
    void setAttributes(const TextAttributes &attributes, TextRange range);
    // The attributes of the character at index (or, at the end, of the last character).
    TextAttributes attributesAt(qsizetype index, TextRange *effectiveRange = nullptr) const;

    // The attachment at index, none when the character holds none.
    std::optional<TextAttachment> attachmentAt(qsizetype index) const;
    // Each attachment run in range, in text order (index, attachment).
    QList<std::pair<qsizetype, TextAttachment>> attachmentsInRange(TextRange range) const;

    // Shows the given characters (with any variation selector after one) in family,
    // at their own size, weight and slant, each as wide as the first of them, so one can take
    // another's place without moving the text after it. Display only: their attributes, and so
    // what is saved, keep their fonts. An empty family shows every character in its own font.
    void setDisplayFamily(const QString &family, const QString &characters);

    // A cell changed size: lay the text out again (only where a cell's size changed).
    void invalidateLayout();
    // Document units (pixels at the screen's logical resolution) per point.
    double pixelsPerPoint() const;

    // The document's character format for attributes (without an attachment), for typing
    // attributes and cursors; and back.
    QTextCharFormat charFormat(const TextAttributes &attributes) const;
    TextAttributes attributesOfFormat(const QTextCharFormat &format) const;

Q_SIGNALS:
    // After every change of characters (location, removed, added), also after undo and redo
    // and attribute changes (removed == added).
    void charactersChanged(qsizetype location, qsizetype removed, qsizetype added);
    // After setAttributedString (following its charactersChanged): the whole text is new.
    void textReplaced();
    // The last part of a text set went into the document.
    void fillFinished();
    // The layout made the height of text above what a view last showed at its top exact (or
    // estimated it again), which moved that and what follows by delta (document units): the
    // view keeps its place by scrolling as much.
    void textMoved(double delta);

private:
    friend class textstorage::AttachmentObjectHandler;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
