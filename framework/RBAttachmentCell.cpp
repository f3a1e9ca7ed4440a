/*
 * Gives an inline object in text its metrics, identity, drawing and stored form, and holds images
 * by key in a small shared cache. The 16-byte identifier ties these together: it is random at
 * construction, travels through the keyed archive, and forms the cache key together with the class
 * name. Reading an archive builds a cell with zero metrics that then fills itself from the coder;
 * writing goes through the cell's virtual methods. Geometry is computed from the metrics at each
 * call, whereas a cached image stays until it is removed, replaced or pushed out.
 */
#include "framework/RBAttachmentCell.h"

#include "framework/GraphicsContext.h"
#include "framework/KeyedArchive.h"

#include <cmath>
#include <cstring>

namespace orvik {

namespace {

RBAttachmentCell::Identifier randomIdentifier()
{
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    RBAttachmentCell::Identifier id{};
    memcpy(id.data(), bytes.constData(), id.size());
    return id;
}

// Stored metrics that no layout can use read as 0.
double finiteOrZero(float value)
{
    return std::isfinite(value) ? double(value) : 0.0;
}

// Accepts only the bare 8-4-4-4-12 form, which puts the dashes at indexes 8, 13, 18 and 23. The
// check comes before QUuid::fromString because that also takes braces and turns malformed text
// into a null UUID instead of reporting it.
bool isUuidText(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

// The constructor of this static object registers the coding functions during static
// initialization, so no explicit set-up call is needed.
const struct BaseCellRegistration {
    BaseCellRegistration()
    {
        KeyedArchive::registerDecoder(QStringLiteral("RBAttachmentCell"), [](const KeyedUnarchiver &coder) {
            return QVariant::fromValue(RBAttachmentCell::decodedFrom(coder));
        });
        KeyedArchive::registerEncoder(
            QMetaType::fromType<AttachmentCellPointer>(),
            [](const QVariant &value) {
                // A null pointer gives an empty class chain here and writes no fields in the
                // encoder below.
                const AttachmentCellPointer cell = value.value<AttachmentCellPointer>();
                return cell ? cell->classChain() : QStringList();
            },
            [](const QVariant &value, KeyedArchiver &coder) {
                if (const AttachmentCellPointer cell = value.value<AttachmentCellPointer>())
                    cell->encodeWithCoder(coder);
            });
    }
} baseCellRegistration;

} // namespace

// --- the cell image cache ----------------------------------------------------------------

QImage CellDisplayCache::object(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return {};
    // A hit renews the entry's age even though the method is const; contains() leaves the age
    // alone, so asking with it does not protect an entry from eviction.
    const_cast<Entry &>(*it).lastUse = ++m_clock;
    return it->image;
}

bool CellDisplayCache::contains(const QString &key) const
{
    return m_entries.contains(key);
}

void CellDisplayCache::insert(const QString &key, const QImage &image)
{
    // Evicts before inserting, so the count never passes kMaxEntries: with 64 entries, a 65th key
    // first removes the one with the smallest lastUse. Replacing the image of a present key evicts
    // nothing.
    if (!m_entries.contains(key) && m_entries.size() >= kMaxEntries) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        m_entries.erase(oldest);
    }
    m_entries.insert(key, Entry{image, ++m_clock});
}

void CellDisplayCache::remove(const QString &key)
{
    m_entries.remove(key);
}

void CellDisplayCache::clear()
{
    m_entries.clear();
}

qsizetype CellDisplayCache::count() const
{
    return m_entries.size();
}

CellDisplayCache &cellDisplayCache()
{
    static CellDisplayCache cache;
    return cache;
}

// --- the cell ----------------------------------------------------------------------------

RBAttachmentCell::RBAttachmentCell() : m_uuid(randomIdentifier()) {}

// The explicit zeros override the member defaults of 20, 0, 40 and 18, so a metric absent from an
// archive cannot show up as a default one.
RBAttachmentCell::RBAttachmentCell(ForDecoding)
    : m_ascent(0), m_descent(0), m_width(0), m_pointSize(0), m_uuid(randomIdentifier())
{
}

RBAttachmentCell::~RBAttachmentCell() = default;

std::shared_ptr<RBAttachmentCell> RBAttachmentCell::create()
{
    return std::make_shared<RBAttachmentCell>();
}

QString RBAttachmentCell::className() const
{
    return QStringLiteral("RBAttachmentCell");
}

QStringList RBAttachmentCell::classChain() const
{
    return {QStringLiteral("RBAttachmentCell"), QStringLiteral("NSObject")};
}

QString RBAttachmentCell::UUIDString() const
{
    const QByteArray bytes(reinterpret_cast<const char *>(m_uuid.data()), qsizetype(m_uuid.size()));
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper();
}

void RBAttachmentCell::setUUID(const QString &text)
{
    if (!isUuidText(text))
        return;
    const QByteArray bytes = QUuid::fromString(text).toRfc4122();
    memcpy(m_uuid.data(), bytes.constData(), m_uuid.size());
}

void RBAttachmentCell::setNewUUID()
{
    m_uuid = randomIdentifier();
}

std::shared_ptr<RBAttachmentCell> RBAttachmentCell::copy() const
{
    auto cell = std::make_shared<RBAttachmentCell>();
    // Reads through the virtual getters, so metrics that a subclass computes become plain stored
    // values in the copy.
    cell->setAscent(ascent());
    cell->setDescent(descent());
    cell->setWidth(width());
    return cell;
}

QString RBAttachmentCell::controlCharacter()
{
    return QString(QChar(0xFFFC));
}

QString RBAttachmentCell::stringRepresentation() const
{
    return QStringLiteral(" ");
}

QString RBAttachmentCell::description() const
{
    // Prints the stored fields, which differ from the virtual getters when a subclass overrides
    // those.
    return QString::asprintf("ascent = %.1f, descent = %.1f, width = %.1f", m_ascent, m_descent, m_width);
}

QString RBAttachmentCell::filename() const
{
    return UUIDString() + u'.' + className();
}

void RBAttachmentCell::renderAtPoint(const QPointF &point, GraphicsContext &context, bool printingResolution,
                                     double documentScaling, bool)
{
    // Drops the vertical flag and dispatches virtually, so a subclass that overrides only the
    // four-argument form is still reached from drawWithFrame.
    renderAtPoint(point, context, printingResolution, documentScaling);
}

void RBAttachmentCell::renderAtPoint(const QPointF &point, GraphicsContext &context, bool, double)
{
    // The saved state keeps the line width from leaking into later drawing. The box rises from the
    // baseline by the ascent and leaves out the descent.
    context.saveGState();
    context.setLineWidth(1);
    context.addRect(QRectF(point.x(), point.y(), m_width, m_ascent));
    context.strokePath();
    context.restoreGState();
}

QString RBAttachmentCell::cacheKey() const
{
    // Follows the identifier: after setUUID or setNewUUID the key is different, and an image
    // stored under the old key is no longer found through this cell.
    return filename();
}

void RBAttachmentCell::updateCache()
{
    // Only drops the image; nothing is drawn again here.
    cellDisplayCache().remove(cacheKey());
}

void RBAttachmentCell::clearCache()
{
    cellDisplayCache().clear();
}

void RBAttachmentCell::encodeWithCoder(KeyedArchiver &coder) const
{
    // Metrics are narrowed to float. The key names must stay in step with initWithCoder, or stored
    // cells lose their values.
    coder.encodeFloat(QStringLiteral("ascent"), float(ascent()));
    coder.encodeFloat(QStringLiteral("descent"), float(descent()));
    coder.encodeFloat(QStringLiteral("width"), float(width()));
    coder.encodeFloat(QStringLiteral("pointSize"), float(pointSize()));
    coder.encodeBytes(QStringLiteral("UUIDBytes"),
                      QByteArray(reinterpret_cast<const char *>(m_uuid.data()), qsizetype(m_uuid.size())));
}

void RBAttachmentCell::initWithCoder(const KeyedUnarchiver &coder)
{
    m_ascent = finiteOrZero(coder.decodeFloat(QStringLiteral("ascent")));
    m_descent = finiteOrZero(coder.decodeFloat(QStringLiteral("descent")));
    m_width = finiteOrZero(coder.decodeFloat(QStringLiteral("width")));
    m_pointSize = finiteOrZero(coder.decodeFloat(QStringLiteral("pointSize")));
    const QByteArray bytes = coder.decodeBytes(QStringLiteral("UUIDBytes"));
    // A short identifier would make every such cell equal: take a new one instead.
    if (bytes.size() == qsizetype(m_uuid.size()))
        memcpy(m_uuid.data(), bytes.constData(), m_uuid.size());
    else
        m_uuid = randomIdentifier();
}

std::shared_ptr<RBAttachmentCell> RBAttachmentCell::decodedFrom(const KeyedUnarchiver &coder)
{
    // make_shared cannot reach the protected constructor, hence the plain new. Handing the object
    // straight to a shared_ptr still sets up weak_from_this, which attachment() relies on.
    std::shared_ptr<RBAttachmentCell> cell(new RBAttachmentCell(ForDecoding{}));
    cell->initWithCoder(coder);
    return cell;
}

QSizeF RBAttachmentCell::cellSize() const
{
    return QSizeF(width(), ascent() + descent());
}

QPointF RBAttachmentCell::cellBaselineOffset() const
{
    return QPointF(0, -descent());
}

QRectF RBAttachmentCell::cellFrame() const
{
    // With y up, ascent 20, descent 5 and width 40 give the origin (0, -5) and the size 40 by 25,
    // so the frame spans -5 to 20 around the baseline.
    return QRectF(cellBaselineOffset(), cellSize());
}

AttachmentCellPointer RBAttachmentCell::attachment()
{
    // Yields null, not an exception, for a cell that no shared pointer owns.
    return weak_from_this().lock();
}

void RBAttachmentCell::drawWithFrame(const QRectF &frame, GraphicsContext &context, qsizetype)
{
    renderAtPoint(QPointF(frame.x(), frame.y() + ascent()), context, false, 1.0, false);
}

bool RBAttachmentCell::trackMouse(const QRectF &, RBAttachmentCellClickDelegate *, qsizetype)
{
    return false;
}

} // namespace orvik
