#pragma once

// Internals of TextStorage: where the attributes sit in the document's formats, and the inline
// object handler that lays out and draws attachments.

#include "platform/text/TextStorage.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextObjectInterface>
#include <QTimer>

namespace platform::textstorage {

// Format properties holding the storage's own data.
enum Property : int {
    AttributesId = QTextFormat::UserProperty + 0x5470,   // interned attributes (no attachment)
    AttachmentId,                                        // entry of the attachment table
    SeparatorCharacter,                                  // on a block separator that was not '\n'
    SeparatorAttachmentId,                               // an attachment on a block separator
    PackedText,   // on text of paragraphs packed into one block: a U+2028 in it is a '\n'
};
constexpr int AttachmentObjectType = QTextFormat::UserObject + 0x54;

// Size of the icon of a plain attachment, and the gap before its name (document units).
constexpr qreal PlainIconWidth = 14;
constexpr qreal PlainIconHeight = 18;
constexpr qreal PlainIconGap = 3;
constexpr qreal PlainNameMaxWidth = 240;

class AttachmentObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit AttachmentObjectHandler(TextStorage *storage);

    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                    const QTextFormat &format) override;

private:
    TextStorage *m_storage;
};

} // namespace platform::textstorage

namespace platform {

namespace textstorage {
class DocumentLayout;
}

struct TextStorage::Private {
    TextStorage *q = nullptr;
    QTextDocument *doc = nullptr;
    textstorage::AttachmentObjectHandler *handler = nullptr;
    QPointer<textstorage::DocumentLayout> layout;
    double pixelsPerPoint = 1;

    // Interned attribute sets (never holding an attachment); an id is an index. Append only, so
    // a format made earlier keeps its meaning.
    QList<TextAttributes> attributes;
    QMultiHash<size_t, int> attributeIds;
    QList<QTextCharFormat> charFormats;     // by attribute id
    QList<QTextCharFormat> packedFormats;   // the same with PackedText
    QHash<int, QTextBlockFormat> blockFormats;   // by attribute id

    // Attachments by id; ids are never reused, so a stale id finds nothing.
    QHash<int, TextAttachment> attachments;
    int nextAttachmentId = 1;
    // Cell sizes (points) as last laid out, to find the cells whose size changed.
    QHash<int, QSizeF> laidOutCellSizes;

    // The document emits a whole-text change when its layout is set; that is no edit.
    bool skipLayoutChange = false;
    bool hasLayout = false;
    // Set while the storage edits (it reports its own changes), and when the document told the
    // change with its place, so the place-less notice that follows is not reported again.
    bool ownEdit = false;
    bool reportedByChange = false;
    qsizetype knownLength = 0;   // of the document
    // What another's edit changed (document positions) and whether it was a new undo step (not
    // an undo or a redo), until the document has told all of it.
    qsizetype changedFrom = -1;
    qsizetype changedTo = -1;
    bool newUndoStep = false;

    // A text set goes into the document a part at a time; until all of it is in, `text` is the
    // whole text and the document holds its first `position` characters. Paragraphs of one style
    // share a block (see PackedText), unless they hold right-to-left text.
    struct Fill {
        AttributedString text;
        qsizetype position = 0;
        qsizetype run = 0;                 // the run holding position
        // The paragraph holding position: its end (its break or the text's end; -1: not looked
        // at yet), whether it holds right-to-left text or line separators, and whether its text
        // is packed (its block holds other paragraphs).
        qsizetype paragraphEnd = -1;
        bool paragraphRightToLeft = false;
        bool paragraphLineSeparator = false;
        bool paragraphPacked = false;
        bool breakBeforePacked = false;
        bool breakAfterPacked = false;
        // The paragraph after it, looked at already.
        qsizetype nextEnd = -1;
        qsizetype nextRun = 0;
        bool nextRightToLeft = false;
        bool nextLineSeparator = false;
        // The block being filled.
        qsizetype blockLength = 0;
        QTextBlockFormat blockFormat;
        bool blockRightToLeft = false;
        // The last run's character formats (plain and packed) and block format.
        qsizetype formatRun = -1;
        QTextCharFormat format;
        QTextCharFormat packedFormat;
        qsizetype blockFormatRun = -1;
        QTextBlockFormat runBlockFormat;
        // Text waiting to go in with one format.
        QString pending;
        QTextCharFormat pendingFormat;
    };
    std::optional<Fill> fill;
    QTimer fillTimer;

    // Characters shown in another font (setDisplayFamily) with the format that shows each, as
    // extra formats of the paragraphs' layouts; whether a paragraph may hold such formats.
    QHash<char32_t, QTextCharFormat> displayFormats;
    char16_t displayLowestUnit = 0;   // no code unit below it starts such a character
    bool mayHaveDisplayFormats = false;

    int internAttributes(const TextAttributes &attributes);
    QTextCharFormat formatFor(const TextAttributes &attributes);   // with the attachment
    QTextBlockFormat blockFormatFor(const QTextCharFormat &firstCharacter) const;
    QTextBlockFormat makeBlockFormat(const std::optional<ParagraphStyle> &style) const;
    QTextCharFormat makeCharFormat(const TextAttributes &attributes, int id) const;
    TextAttributes attributesOf(const QTextCharFormat &format) const;
    const TextAttachment *attachmentOf(const QTextFormat &format) const;

    void registerHandler();
    // Puts the next part of the text being filled in at the cursor (the document's end); whether
    // all of it is in. The first step puts in a fixed amount, the others work for a time.
    bool fillStep(QTextCursor &cursor, bool first);
    void stepFill();
    void beginParagraph();
    void putIn(QTextCursor &cursor, qsizetype end);
    void putBreak(QTextCursor &cursor);
    void putPending(QTextCursor &cursor);
    void append(QTextCursor &cursor, QStringView text, const QTextCharFormat &format);
    qsizetype paragraphEndFrom(qsizetype from, bool *rightToLeft, bool *lineSeparator) const;
    qsizetype runFrom(qsizetype run, qsizetype index) const;
    const QTextCharFormat &fillFormat(qsizetype run, bool packed);
    QTextBlockFormat runBlockFormat(qsizetype run);
    // Puts the rest in at once (before an edit).
    void finishFill();
    void endFill();
    const QTextCharFormat &packedFormat(int id);
    // The line separators in [from, to) that another put in with the format of packed text, as
    // line separators.
    void keepLineSeparators(QTextCursor &cursor, qsizetype from, qsizetype to);
    // Packed paragraphs in the blocks holding [from, to] whose style is not their block's (all of
    // them, when asked) become blocks of their own.
    void unpackMismatched(QTextCursor &cursor, qsizetype from, qsizetype to, bool all = false);
    // Inserts text at the cursor, line breaks as blocks; answers the block format of its first
    // paragraph.
    QTextBlockFormat insert(QTextCursor &cursor, const AttributedString &text);
    // Gives the blocks from the one holding from to the one holding to the paragraph style of
    // their first character.
    void updateBlockFormats(QTextCursor &cursor, qsizetype from, qsizetype to);
    QTextCharFormat firstCharacterFormat(const QTextBlock &block) const;
    // Gives the paragraphs from the one holding from to the one holding to their display
    // formats; whether one changed.
    bool updateDisplayFormats(qsizetype from, qsizetype to);

    // One piece of the text: a part of a fragment, or a block separator.
    struct Piece {
        qsizetype position;
        qsizetype length;
        QTextCharFormat format;
        bool isSeparator;
        QChar separator;
        bool packedBreak = false;   // a U+2028 standing for a '\n'
    };
    // Calls f(piece) for every piece overlapping [from, to), clipped, in order, while f answers true.
    // Packed paragraph breaks are pieces of their own when asked for (they are text otherwise).
    template <bool SplitPacked = false, typename F> void walk(qsizetype from, qsizetype to, F &&f) const;
    qsizetype length() const { return doc->characterCount() - 1; }   // of the document
    QString textOf(qsizetype from, qsizetype to) const;
};

} // namespace platform
