#pragma once

#include "framework/OrvikGlobal.h"

#include <QHash>
#include <QImage>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <memory>

class GraphicsContext;

namespace orvik {

class KeyedArchiver;
class KeyedUnarchiver;
class RBAttachmentCell;

// The value under the attachment key of both attribute vocabularies.
using AttachmentCellPointer = std::shared_ptr<RBAttachmentCell>;

// Told of a click on a cell by the text view that shows it.
class ORVIK_EXPORT RBAttachmentCellClickDelegate {
public:
    virtual ~RBAttachmentCellClickDelegate() = default;
    virtual void clickedOnCell(RBAttachmentCell &cell, const QRectF &cellFrame, qsizetype characterIndex) {}
};

// The process-wide cache of rendered cell images. It may drop entries at any time.
class ORVIK_EXPORT CellDisplayCache {
public:
    QImage object(const QString &key) const;
    bool contains(const QString &key) const;
    void insert(const QString &key, const QImage &image);
    void remove(const QString &key);
    void clear();
    qsizetype count() const;

private:
    struct Entry {
        QImage image;
        quint64 lastUse = 0;
    };
    static constexpr qsizetype kMaxEntries = 64;
    QHash<QString, Entry> m_entries;
    mutable quint64 m_clock = 0;
};

ORVIK_EXPORT CellDisplayCache &cellDisplayCache();

// An object that stands for one character of text (U+FFFC): fixed line metrics, a point size
// and a 16-byte identifier that decides equality and survives the keyed coding.
class ORVIK_EXPORT RBAttachmentCell : public std::enable_shared_from_this<RBAttachmentCell> {
public:
    using Identifier = std::array<quint8, 16>;

    RBAttachmentCell(); // ascent 20, descent 0, width 40, point size 18, a random identifier
    virtual ~RBAttachmentCell();

    static std::shared_ptr<RBAttachmentCell> create();

    // "RBAttachmentCell", or the subclass's name; the archive's class chain.
    virtual QString className() const;
    virtual QStringList classChain() const;

    virtual double ascent() const { return m_ascent; }
    virtual double descent() const { return m_descent; }
    virtual double width() const { return m_width; }
    double pointSize() const { return m_pointSize; }
    void setAscent(double ascent) { m_ascent = ascent; }
    void setDescent(double descent) { m_descent = descent; }
    void setWidth(double width) { m_width = width; }
    void setPointSize(double size) { m_pointSize = size; }
    double basePointSize() const { return 18.0; }
    double leading() const { return 0.0; }

    const Identifier &UUIDBytes() const { return m_uuid; }
    void setUUIDBytes(const Identifier &bytes) { m_uuid = bytes; }
    // Upper-case text form, without braces.
    QString UUIDString() const;
    // A valid UUID text (without braces) replaces the identifier; anything else changes nothing.
    void setUUID(const QString &text);
    void setNewUUID();

    // A new base cell with this cell's metrics, a new identifier and point size 18, whatever
    // the class of this cell.
    std::shared_ptr<RBAttachmentCell> copy() const;
    bool isEqualToCell(const RBAttachmentCell &other) const { return m_uuid == other.m_uuid; }

    static QString controlCharacter();
    virtual QString stringRepresentation() const;
    QString description() const;
    // "<identifier>.<class name>"
    QString filename() const;
    virtual QByteArray imageRepresentation() const { return {}; }
    QByteArray md5Hash() const { return {}; }

    // Drawing at a point on the baseline (y up). The base cell strokes its frame.
    virtual void renderAtPoint(const QPointF &point, GraphicsContext &context, bool printingResolution,
                               double documentScaling, bool vertical);
    virtual void renderAtPoint(const QPointF &point, GraphicsContext &context, bool printingResolution,
                               double documentScaling);

    // The cache entry keyed by this cell, and every entry.
    void updateCache();
    static void clearCache();
    QString cacheKey() const;

    // Keyed coding.
    virtual void encodeWithCoder(KeyedArchiver &coder) const;
    virtual void initWithCoder(const KeyedUnarchiver &coder);
    // A cell made from its keyed coding: missing metrics are 0; an identifier that is not
    // exactly 16 bytes is replaced by a new random one.
    static std::shared_ptr<RBAttachmentCell> decodedFrom(const KeyedUnarchiver &coder);

    // The text-attachment-cell protocol.
    QSizeF cellSize() const;
    QPointF cellBaselineOffset() const;
    QRectF cellFrame() const;
    // The attachment attribute value holding this cell (a cell owned by a shared pointer).
    AttachmentCellPointer attachment();
    // Renders at (frame x, frame y + ascent), not printing, scale 1.
    void drawWithFrame(const QRectF &frame, GraphicsContext &context, qsizetype characterIndex = -1);
    virtual bool wantsToTrackMouse() const { return false; }
    // True when the click was handled.
    virtual bool trackMouse(const QRectF &cellFrame, RBAttachmentCellClickDelegate *delegate,
                            qsizetype characterIndex);

protected:
    // Decoding starts from zero metrics, not from the defaults.
    struct ForDecoding {};
    explicit RBAttachmentCell(ForDecoding);

private:
    double m_ascent = 20;
    double m_descent = 0;
    double m_width = 40;
    double m_pointSize = 18;
    Identifier m_uuid{};
};

} // namespace orvik

Q_DECLARE_METATYPE(orvik::AttachmentCellPointer)
