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

namespace platform::textstorage {

// Format properties holding the storage's own data.
enum Property : int {
    AttributesId = QTextFormat::UserProperty + 0x5470,   // interned attributes (no attachment)
    AttachmentId,                                        // entry of the attachment table
    SeparatorCharacter,                                  // on a block separator that was not '\n'
    SeparatorAttachmentId,                               // an attachment on a block separator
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

struct TextStorage::Private {
    TextStorage *q = nullptr;
    QTextDocument *doc = nullptr;
    textstorage::AttachmentObjectHandler *handler = nullptr;
    double pixelsPerPoint = 1;

    // Interned attribute sets (never holding an attachment); an id is an index. Append only, so
    // a format made earlier keeps its meaning.
    QList<TextAttributes> attributes;
    QMultiHash<size_t, int> attributeIds;
    QList<QTextCharFormat> charFormats;     // by attribute id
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
    qsizetype knownLength = 0;
    // An edit arrived while the layout was still working through the text in steps; see
    // restartLazyLayout.
    bool lazyLayoutRestartPending = false;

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
    // Whether the layout is still laying the text out a step at a time (its last paragraph has
    // no lines yet).
    bool lazyLayoutUnfinished() const;
    // An edit before the part laid out so far makes the document's layout take the height laid
    // out so far for the whole text and stop stepping: the rest of the text is never laid out.
    // Starting the stepwise layout again from the top mends that.
    void restartLazyLayout();
    // Inserts text at the cursor, line breaks as blocks.
    void insert(QTextCursor &cursor, const AttributedString &text);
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
    };
    // Calls f(piece) for every piece overlapping [from, to), clipped, in order, while f answers true.
    template <typename F> void walk(qsizetype from, qsizetype to, F &&f) const;
    qsizetype length() const { return doc->characterCount() - 1; }
};

} // namespace platform
