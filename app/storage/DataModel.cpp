/*
 * Keeps the record of one note (size, place, screen, theme, folder bookmark and sorting), converts
 * it to and from JSON, and works out where its tab goes. Loading ends in loadFromDictionary(),
 * saving starts from dictionaryRepresentation(), and both tolerate missing or odd values. A
 * collapsed tab is placed by location_, fractions of the usable screen frame from which anchor()
 * derives the edge; a floating or expanded one is placed by the point headerPosition_. The
 * placement methods share anchor(), headerHeight() and contentSize(), in coordinates whose y grows
 * upwards. The sorting fields are also written to the user defaults, from which new notes take
 * them.
 */
#include "app/storage/DataModel.h"

#include "app/settings/RimletsExtension.h"
#include "app/settings/Xattr.h"
#include "app/settings/XattrTag.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeManager.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NumberString.h"

#include <QDebug>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace NS = platform::NumberString;

namespace {

const QString KeySortKey = QStringLiteral("RBSortKey");
const QString KeySortInAscending = QStringLiteral("RBSortInAscending");
const QString KeyFolderStackType = QStringLiteral("RBFolderStackType");

// Replaces NaN and both infinities, which would otherwise spread through the placement arithmetic
// and into the file.
double finiteOr(double v, double fallback = 0.0)
{
    return std::isfinite(v) ? v : fallback;
}

// Bool is deliberately not among these types; the converters below test for it themselves.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double: case QMetaType::Float: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Numbers and numeric strings serve alike; values are taken in single precision.
float floatOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0f : 0.0f;
    if (isNumber(v)) {
        // A value beyond single precision, such as 1e300, becomes infinite here and reads as 0.
        const float f = float(v.toDouble());
        return std::isfinite(f) ? f : 0.0f;
    }
    if (v.typeId() == QMetaType::QString)
        return NS::floatValue(v.toString());
    return 0.0f;
}

qint64 integerOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    // These types skip the way through double, which holds whole numbers exactly only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    if (isNumber(v)) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return 0;
        // Converting a double outside the range of qint64 is undefined, so values from 9.2e18, a
        // little under 2^63, go to the limit. Smaller ones lose their fraction towards zero: 3.9
        // gives 3 and -3.9 gives -3.
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    if (v.typeId() == QMetaType::QString)
        return NS::integerValue(v.toString());
    return 0;
}

// Any number other than zero is true, so -1 and 0.5 are too. A missing key arrives as an invalid
// QVariant and reads as false.
bool boolOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString)
        return NS::boolValue(v.toString());
    return false;
}

// Only strings serve for these keys; anything else reads as absent.
QString stringOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// Rounded half away from zero in single precision, as whole numbers are stored.
double roundedForJson(double v)
{
    const float f = float(finiteOr(v));
    // 337.5 is stored as 338 and -2.5 as -3.
    return std::isfinite(f) ? double(std::round(f)) : 0.0;
}

// The two rich text types share one remembered size, and every other type uses the general key.
QString sizeKeyForType(const QString &type)
{
    if (type == RTFDocumentType || type == RTFDDocumentType)
        return QStringLiteral("DataModelWindowSizeRTFDocumentType");
    return QStringLiteral("DataModelWindowSize");
}

bool pointInRect(QPointF p, const QRectF &r)
{
    // The lower bounds belong to the rectangle and the upper ones do not, so a point on the border
    // between two adjoining screens matches just one of them.
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

} // namespace

DataModel::DataModel() = default;
DataModel::~DataModel() = default;

std::unique_ptr<DataModel> DataModel::defaultModelForType(const QString &type)
{
    std::unique_ptr<DataModel> model(new DataModel);
    // This is the fallback size. The remembered one replaces it only when both sides lie between
    // 160 and 2000, so 900 by 120 is refused as a whole and not repaired side by side.
    model->setWindowSize(QSizeF(250, 337));
    model->fileType_ = type;

    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QVariant stored = defaults.objectForKey(sizeKeyForType(type));
    if (stored.typeId() == QMetaType::QString) {
        const QSizeF last = NS::sizeFromString(stored.toString());
        if (last.width() >= 160 && last.width() <= 2000 && last.height() >= 160 && last.height() <= 2000)
            model->setWindowSize(last);
    }

    model->detached_ = false;
    model->expanded_ = false;
    model->headerPosition_ = QPointF(0, 0);
    // Half way along x with y at 0 makes anchor() report the bottom edge, so a new note starts in
    // the middle of it.
    model->location_ = QPointF(0.5, 0);
    model->screenIndex_ = 0;
    model->setTheme(ThemeManager::sharedManager().defaultCharacterTheme());

    // The three sorting fields are assigned directly. Their setters would write the values just
    // read back to the user defaults, and could create keys that were not there.
    if (defaults.hasKey(KeySortKey))
        model->sortKey_ = defaults.stringForKey(KeySortKey);
    model->folderStackType_ = defaults.integerForKey(KeyFolderStackType);
    model->ascending_ = defaults.boolForKey(KeySortInAscending);
    return model;
}

std::unique_ptr<DataModel> DataModel::copy() const
{
    std::unique_ptr<DataModel> c(new DataModel);
    c->windowSize_ = windowSize_;
    c->detached_ = detached_;
    c->expanded_ = expanded_;
    c->headerPosition_ = headerPosition_;
    c->location_ = location_;
    c->screenIndex_ = screenIndex_;
    c->attributedString_ = attributedString_;
    // setTheme() makes a copy, so each model owns its own Theme object.
    c->setTheme(theme_.get());
    c->fileType_ = fileType_;
    return c;
}

void DataModel::setWindowSize(QSizeF size)
{
    // Content insets of the note window are zero on every side.
    auto clampSide = [](double v) {
        // NaN has to go first: every comparison with it is false, so it would pass both limits
        // below. As 0 it is raised to the minimum.
        if (std::isnan(v))
            v = 0;
        v = std::min(v, 2000.0);
        if (v < minimumWidth())
            v = minimumWidth();
        // Fractions are rounded up, so 300.2 becomes 301. The upper limit is whole, so this cannot
        // exceed it.
        return double(std::ceil(float(v)));
    };
    windowSize_ = QSizeF(clampSide(size.width()), clampSide(size.height()));
    // Emitted on every call, even when the size stays the same.
    Q_EMIT windowSizeChanged(windowSize_);
}

void DataModel::setDirty(bool v)
{
    dirty_ = v;
    // Clearing the flag also takes the current expanded and detached values as the stored ones.
    // Setting it leaves the stored pair alone, so the two can still be compared.
    if (!v) {
        storedExpanded_ = expanded_;
        storedDetached_ = detached_;
    }
}

DataModel::ScreenState DataModel::screenState() const
{
    // The values follow the order of the members of ScreenState. The two points and the two flags
    // could be swapped without a compiler error, so a change to the struct must be repeated here.
    return {windowSize_, location_, headerPosition_, screenIndex_, expanded_, detached_, expandedHeaderOriginAdjusted_};
}

void DataModel::setScreenState(const ScreenState &state)
{
    // The size goes through the setter and is limited again. Its signal fires before the other
    // fields are restored, so a directly connected receiver still sees the old location and
    // screen.
    setWindowSize(state.windowSize);
    setLocation(state.location);
    setHeaderPosition(state.headerPosition);
    screenIndex_ = state.screenIndex;
    expanded_ = state.expanded;
    detached_ = state.detached;
    expandedHeaderOriginAdjusted_ = state.expandedHeaderOriginAdjusted;
}

void DataModel::setHeaderPosition(QPointF p)
{
    headerPosition_ = QPointF(finiteOr(p.x()), finiteOr(p.y()));
}

void DataModel::setLocation(QPointF p)
{
    // A coordinate that is not finite becomes 0, which is also a meaningful place: an x of 0 puts
    // the note on the left edge.
    location_ = QPointF(finiteOr(p.x()), finiteOr(p.y()));
}

void DataModel::setTheme(const Theme *theme)
{
    // The model owns a copy, so later changes to the caller's theme do not reach it. Null leaves
    // the note without a theme, which the placement methods treat as zero height and no descender.
    theme_ = theme ? theme->copy() : nullptr;
}

void DataModel::setSortKey(const QString &key)
{
    sortKey_ = key;
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // A null key removes the default, whereas an empty but non-null string is stored as a value.
    if (key.isNull())
        defaults.removeObject(KeySortKey);
    else
        defaults.setObject(KeySortKey, key);
}

void DataModel::setAscending(bool v)
{
    ascending_ = v;
    platform::UserDefaults::standard().setBool(KeySortInAscending, v);
}

void DataModel::setFolderStackType(qint64 v)
{
    folderStackType_ = v;
    platform::UserDefaults::standard().setInteger(KeyFolderStackType, v);
}

// The desktop's icon of a file or folder. A plain folder may have an icon of its own; a file's
// (and a package's, such as an RTFD) comes from its kind, so one is kept per kind: every text
// note asks for its file's icon when it opens.
namespace {

QIcon iconOfItem(const QFileInfo &item)
{
    // Folders without a suffix are looked up each time, as one kept icon would hide a folder's
    // own.
    if (item.isDir() && item.suffix().isEmpty())
        return QFileIconProvider().icon(item);
    static QHash<QString, QIcon> byKind;
    // The prefix keeps a package and a file of the same suffix apart, and case is ignored: the
    // folder "Plan.RTFD" is kept as "d.rtfd", the file "a.TXT" as "f.txt".
    const QString kind = (item.isDir() ? QStringLiteral("d.") : QStringLiteral("f.")) + item.suffix().toLower();
    auto it = byKind.constFind(kind);
    if (it == byKind.constEnd())
        it = byKind.insert(kind, QFileIconProvider().icon(item));
    return *it;
}

} // namespace

QByteArray DataModel::bookmarkData() const
{
    // setFolderURL() only remembers the path; the bookmark is made here, when first asked for.
    if (bookmarkPath_) {
        // The path is taken out before the attempt, so a failure is not retried or logged at every
        // call. The bookmark is then empty, as for a note without a folder.
        const QString path = *std::exchange(bookmarkPath_, std::nullopt);
        platform::Error error;
        const std::optional<QByteArray> data = platform::Bookmark::create(path, &error);
        if (!data)
            qWarning().noquote() << "no bookmark for a folder note:" << error.description;
        bookmarkData_ = data.value_or(QByteArray());
    }
    return bookmarkData_;
}

QString DataModel::folderURL() const
{
    // This call has to come first, because it fills bookmarkData_, which is read directly below.
    if (bookmarkData().isEmpty())
        return {};
    platform::Error error;
    const std::optional<platform::ResolvedBookmark> r = platform::Bookmark::resolve(bookmarkData_, &error);
    if (!r) {
        qWarning().noquote() << "the folder of a folder note cannot be found:" << error.description;
        return {};
    }
    // A stale bookmark still gives a usable path. It is only logged, and the stored data stays as
    // it is.
    if (r->isStale)
        qInfo().noquote() << "the bookmark of" << r->path << "is stale: the item there moved or was replaced";
    return r->path;
}

void DataModel::setFolderURL(const QString &path)
{
    // The old bookmark is dropped at once, so it cannot outlive the change if making the new one
    // fails.
    bookmarkData_.clear();
    bookmarkPath_ = path;
}

void DataModel::updateThemeUserInfo()
{
    updateThemeUserInfo(folderURL());
}

// Takes the path as an argument so that a caller which has already resolved the bookmark does not
// resolve it twice.
void DataModel::updateThemeUserInfo(const QString &path)
{
    if (!theme_)
        return;
    QVariantMap info;
    const QFileInfo item(path);
    if (path.isEmpty() || !item.exists()) {
        static const QIcon unknown(platform::Bundle::main().pathForResource(QStringLiteral("UnknownIcon"), QStringLiteral("svg")));
        info.insert(QStringLiteral("icon"), unknown);
    } else {
        info.insert(QStringLiteral("icon"), iconOfItem(item));
        QVariantList colors;
        for (const XattrTag &tag : Xattr::sharedXattr().tagsAtURL(path)) {
            const QVariant color = tag.colorIndex();
            // Several tags may share a colour; each is listed once, in the order of first use, so
            // 2, 5, 2 gives 2, 5.
            if (!colors.contains(color))
                colors.append(color);
        }
        if (!colors.isEmpty())
            info.insert(QStringLiteral("labelColors"), colors);
    }
    theme_->setUserInfo(info);
}

QVariantMap DataModel::dictionaryRepresentation() const
{
    QVariantMap d;
    d.insert(QStringLiteral("anchor"), qint64(anchor()));
    d.insert(QStringLiteral("windowWidth"), roundedForJson(windowSize_.width()));
    d.insert(QStringLiteral("windowHeight"), roundedForJson(windowSize_.height()));
    d.insert(QStringLiteral("detached"), detached_);
    d.insert(QStringLiteral("expanded"), expanded_);
    d.insert(QStringLiteral("vertical"), vertical_);
    d.insert(QStringLiteral("headerPositionX"), roundedForJson(headerPosition_.x()));
    d.insert(QStringLiteral("headerPositionY"), roundedForJson(headerPosition_.y()));
    // The fractions are written with four decimals, since rounding them to whole numbers like the
    // sizes would leave just 0 or 1. They are read back with floatOf().
    d.insert(QStringLiteral("locationX"), NS::formatDecimal(location_.x(), 4));
    d.insert(QStringLiteral("locationY"), NS::formatDecimal(location_.y(), 4));
    if (const QByteArray bookmark = bookmarkData(); !bookmark.isEmpty())
        d.insert(QStringLiteral("bookmarkData"),
                 QString::fromLatin1(platform::Base64::encode(bookmark, platform::Base64::LineBreaks::Every64WithCRLF)));
    if (!sortKey_.isNull())
        d.insert(QStringLiteral("sortKey"), sortKey_);
    d.insert(QStringLiteral("folderStackType"), folderStackType_);
    d.insert(QStringLiteral("ascending"), ascending_);
    // The index is unsigned and the stored number signed, so a huge value is capped where a plain
    // conversion would turn it negative.
    d.insert(QStringLiteral("screenIndex"), qint64(std::min<quint64>(screenIndex_, quint64(std::numeric_limits<qint64>::max()))));
    // A theme the catalogue has no key for is left out, so loading keeps the default theme.
    const QString themeKey = ThemeManager::sharedManager().keyForTheme(theme_.get());
    if (!themeKey.isEmpty())
        d.insert(QStringLiteral("themeKey"), themeKey);
    if (theme_ && !theme_->identifier().isEmpty())
        d.insert(QStringLiteral("themeID"), theme_->identifier());
    return d;
}

QByteArray DataModel::jsonData() const
{
    // The dictionary is never empty, so an empty result means that writing failed.
    return platform::Json::writeCompact(dictionaryRepresentation()).value_or(QByteArray());
}

void DataModel::loadFromDictionary(const QVariantMap &d)
{
    auto value = [&d](const char *key) { return d.value(QString::fromLatin1(key)); };

    // Missing sizes read as 0, and setWindowSize() raises them to the minimum.
    setWindowSize(QSizeF(floatOf(value("windowWidth")), floatOf(value("windowHeight"))));

    // A detached note is always expanded as well. For any other, expanded_ keeps the value it had
    // before loading.
    detached_ = boolOf(value("detached"));
    if (detached_)
        expanded_ = true;
    // What opening the file shows: only "detached" opens a note, "expanded" is not read.
    storedExpanded_ = detached_;
    storedDetached_ = detached_;

    vertical_ = boolOf(value("vertical"));
    setHeaderPosition(QPointF(floatOf(value("headerPositionX")), floatOf(value("headerPositionY"))));
    setLocation(QPointF(floatOf(value("locationX")), floatOf(value("locationY"))));
    // Negative numbers become 0. An index beyond the connected screens is kept, and screen() deals
    // with it.
    screenIndex_ = quint64(std::max<qint64>(0, integerOf(value("screenIndex"))));

    const QString bookmark = stringOf(value("bookmarkData"));
    setBookmarkData(bookmark.isNull() ? QByteArray() : platform::Base64::decode(bookmark.toLatin1()));

    // These setters also write the user defaults, so the sorting of the note loaded last is what
    // new notes start with. A file without a sort key removes that default.
    setSortKey(stringOf(value("sortKey")));
    setFolderStackType(integerOf(value("folderStackType")));
    setAscending(boolOf(value("ascending")));

    const QString storedKey = stringOf(value("themeKey"));
    if (!storedKey.isNull()) {
        QString key = storedKey;
        // The setting decides between the two variants whatever the file names: "rbvlt" is loaded
        // as "minirbvlt" when it is on, and the reverse when it is off.
        const bool mini = platform::UserDefaults::standard().boolForKey(QStringLiteral("RBMiniVLT"));
        if (key == QLatin1String("minirbvlt") && !mini)
            key = QStringLiteral("rbvlt");
        else if (key == QLatin1String("rbvlt") && mini)
            key = QStringLiteral("minirbvlt");
        setTheme(ThemeManager::sharedManager().themeForKey(key));
        const QString themeId = stringOf(value("themeID"));
        if (!themeId.isNull())
            theme_->setIdentifier(themeId);
        const QString folder = folderURL();
        theme_->setTitle(folder.isEmpty() ? QString() : QFileInfo(folder).completeBaseName());
        // The test is on the bookmark and not on the folder, so a folder note whose folder cannot
        // be found still gets its user info, with the unknown icon.
        if (!bookmarkData_.isEmpty())
            updateThemeUserInfo(folder);
    }

    // Files with this key hold the position and size as text. Those replace what the number keys
    // gave, and the note is marked as changed.
    const QString headerOrigin = stringOf(value("headerOrigin"));
    if (!headerOrigin.isNull()) {
        setHeaderPosition(NS::pointFromString(headerOrigin));
        const QList<platform::Screen> screens = platform::ScreenList::screens();
        for (int i = 0; i < screens.size(); ++i) {
            // The stored fractions are tested against the frames, as earlier versions did.
            if (pointInRect(location_, screens[i].frame)) {
                setNearestLocationTo(headerPosition_, screens[i], long(integerOf(value("anchor"))));
                screenIndex_ = quint64(i);
                break;
            }
        }
        setWindowSize(NS::sizeFromString(stringOf(value("windowSize"))));
        dirty_ = true;
    }
}

bool DataModel::loadFromJsonString(const QString &json)
{
    const std::optional<QVariant> parsed = platform::Json::parse(json.toUtf8());
    // Anything but a JSON object is refused before the model is touched, so after false it still
    // has its former values.
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return false;
    loadFromDictionary(parsed->toMap());
    return true;
}

QVariantMap DataModel::dictionaryFromJsonData(const QByteArray &data)
{
    const std::optional<QVariant> parsed = platform::Json::parse(data);
    return parsed && parsed->typeId() == QMetaType::QVariantMap ? parsed->toMap() : QVariantMap();
}

void DataModel::loadFromJsonData(const QByteArray &data)
{
    // There is no failure result here, unlike loadFromJsonString(). Unreadable data loads as an
    // empty dictionary, which sets the minimum size and the location 0, 0.
    loadFromDictionary(dictionaryFromJsonData(data));
}

long DataModel::anchor() const
{
    // The comparisons are exact because an attached note has exactly 0 or 1 on one axis. x is
    // tested first, so the corner 0, 0 counts as left and not as bottom, while 0.25, 1 is the top
    // edge.
    if (location_.x() == 0)
        return AnchorLeft;
    if (location_.x() == 1)
        return AnchorRight;
    if (location_.y() == 0)
        return AnchorBottom;
    if (location_.y() == 1)
        return AnchorTop;
    return AnchorNone;
}

platform::Screen DataModel::screen() const
{
    const QList<platform::Screen> screens = platform::ScreenList::screens();
    if (screens.isEmpty())
        return {};
    // An index whose screen is gone falls back to the first one. screenIndex_ is not changed, so
    // the note returns once that screen is back.
    return screenIndex_ < quint64(screens.size()) ? screens[qsizetype(screenIndex_)] : screens.first();
}

void DataModel::setNearestLocationTo(QPointF point, const platform::Screen &screen, long preferredAnchor)
{
    // An invalid screen gives an empty rectangle, whose zero extent the lambda below has to cope
    // with.
    const QRectF e = screen.isValid() ? RimletsExtension::edgyFrame(screen) : QRectF();
    auto fraction = [](double offset, double extent) {
        double f = offset / extent;
        if (std::isnan(f))
            f = 0.5; // no usable frame: the middle of the edge
        // The ends are kept free because a fraction of exactly 0 or 1 could make anchor() report a
        // neighbouring edge. A point 500 into a width of 2000 gives 0.25, and one past the end
        // gives 0.999.
        return std::max(std::min(f, 0.999), 0.001);
    };
    if (isHorizontalAnchor(preferredAnchor)) {
        const double f = fraction(point.x() - e.x(), e.width());
        setLocation(QPointF(f, preferredAnchor == AnchorTop ? 1 : 0));
    } else {
        const double f = fraction(point.y() - e.y(), e.height());
        // An anchor that is neither horizontal nor AnchorRight lands on the left edge.
        setLocation(QPointF(preferredAnchor == AnchorRight ? 1 : 0, f));
    }
    const int index = platform::ScreenList::indexOf(screen);
    // A screen that is not in the list is recorded as the first.
    screenIndex_ = index < 0 ? 0 : quint64(index);
}

// Placement geometry.

QRectF DataModel::usableFrame() const
{
    const platform::Screen s = screen();
    return s.isValid() ? RimletsExtension::edgyFrame(s) : QRectF();
}

double DataModel::headerHeight() const
{
    if (!theme_)
        return 0;
    const QSizeF size = theme_->sizeForAnchor(anchor());
    // The depth of the tab, measured away from its edge: the height at the top and bottom, the
    // width at the sides.
    return isHorizontalAnchor(anchor()) ? size.height() : size.width();
}

QSizeF DataModel::contentSize() const
{
    const QMarginsF inset = windowContentInset();
    return QSizeF(windowSize_.width() - inset.left() - inset.right(), windowSize_.height() - inset.top() - inset.bottom());
}

QMarginsF DataModel::windowContentInsetForAnimationWindow() const
{
    const double hh = headerHeight();
    // The margins are given as left, top, right, bottom. The tab's depth goes on the side away
    // from the edge, 70 on the side at the edge and 20 on the other two; a note without an edge is
    // treated like one on the right.
    switch (anchor()) {
    case AnchorBottom: return QMarginsF(20, hh, 20, 70);
    case AnchorTop: return QMarginsF(20, 70, 20, hh);
    case AnchorLeft: return QMarginsF(70, 20, hh, 20);
    default: return QMarginsF(hh, 20, 70, 20);
    }
}

QPointF DataModel::headerOrigin() const
{
    // Detached and expanded notes follow headerPosition_, and collapsed ones follow their fraction
    // of the edge.
    return (detached_ || expanded_) ? floatingHeaderOriginFromHeaderPosition() : headerOriginWhenCollapsed();
}

namespace {
double roundedCoordinate(double v)
{
    return double(std::round(float(v)));
}
} // namespace

QPointF DataModel::headerOriginWhenCollapsed() const
{
    const QRectF e = usableFrame();
    const QSizeF c = contentSize();
    const double hh = headerHeight();
    // A fraction outside the edge (a hand-edited or foreign file) would put the tab out of reach.
    const double fx = std::clamp(location_.x(), 0.0, 1.0);
    const double fy = std::clamp(location_.y(), 0.0, 1.0);
    double x = e.x() + fx * e.width();
    double y = e.y() + fy * e.height();
    // The tab is centred on its point and pushed past the edge by the descender. In a frame of
    // 1920 by 1080 at 0, 0, with content 300 wide, depth 40 and descender 6, location 0.25, 0
    // gives x = 480 - 150 = 330 and y = -6; at the top, y is 1080 - 40 + 6 = 1046.
    switch (anchor()) {
    case AnchorBottom: x -= c.width() / 2; y -= theme_ ? theme_->descenderForBottom() : 0; break;
    case AnchorTop: x -= c.width() / 2; y = y - hh + (theme_ ? theme_->descenderForTop() : 0); break;
    case AnchorLeft: y -= c.height() / 2; x -= theme_ ? theme_->descenderForLeft() : 0; break;
    case AnchorRight: x = x - hh + (theme_ ? theme_->descenderForRight() : 0); y -= c.height() / 2; break;
    default: break;
    }
    return QPointF(roundedCoordinate(x), roundedCoordinate(y));
}

QPointF DataModel::reachableHeaderPosition() const
{
    // A floating tab left on a screen that is gone comes back onto the note's screen.
    for (const platform::Screen &s : platform::ScreenList::screens()) {
        if (pointInRect(headerPosition_, s.frame))
            return headerPosition_;
    }
    const QRectF e = usableFrame();
    // An empty frame has no range to clamp to, and clamp() requires its lower limit not to exceed
    // the upper.
    if (e.isEmpty())
        return headerPosition_;
    // The upper limits are one less because right() and bottom() already lie outside for
    // pointInRect(). In a frame of 1920 by 1080 at 0, 0, the point 2500, 300 becomes 1919, 300.
    // headerPosition_ itself is left alone.
    return QPointF(std::clamp(headerPosition_.x(), e.left(), e.right() - 1), std::clamp(headerPosition_.y(), e.top(), e.bottom() - 1));
}

// The floating tab's artwork reaches past its base line by the descender: away from the edge
// it hangs on (direction -1 undoes it).
void DataModel::applyFloatingDescender(double *x, double *y, long anchor, int direction) const
{
    if (!theme_)
        return;
    // The signs match those in headerOriginWhenCollapsed(), and the two must stay in step or the
    // tab would shift when it leaves its edge.
    switch (anchor) {
    case AnchorBottom: *y -= direction * theme_->descenderForBottom(); break;
    case AnchorTop: *y += direction * theme_->descenderForTop(); break;
    case AnchorLeft: *x -= direction * theme_->descenderForLeft(); break;
    case AnchorRight: *x += direction * theme_->descenderForRight(); break;
    default: break;
    }
}

QPointF DataModel::floatingHeaderOriginFromHeaderPosition() const
{
    const QPointF p = reachableHeaderPosition();
    const QSizeF c = contentSize();
    const double hh = headerHeight();
    const long a = anchor();
    double x, y;
    // The position is the middle of the tab, and the origin is its lower left corner. On the
    // bottom edge, 800, 500 with content 300 wide, depth 40 and descender 6 gives 650, 474.
    if (isHorizontalAnchor(a)) {
        x = p.x() - c.width() / 2;
        y = p.y() - hh / 2;
    } else {
        x = p.x() - hh / 2;
        y = p.y() - c.height() / 2;
    }
    applyFloatingDescender(&x, &y, a);
    return QPointF(roundedCoordinate(x), roundedCoordinate(y));
}

QPointF DataModel::headerPositionFromHeaderOrigin(QPointF o) const
{
    const QSizeF c = contentSize();
    const double hh = headerHeight();
    const long a = anchor();
    // Reverses floatingHeaderOriginFromHeaderPosition(): 650, 474 gives 800, 494 and, with the
    // descender undone, 800, 500. That method rounds, so with an odd content width the result can
    // be half a point off.
    QPointF p = isHorizontalAnchor(a) ? QPointF(o.x() + c.width() / 2, o.y() + hh / 2) : QPointF(o.x() + hh / 2, o.y() + c.height() / 2);
    double x = p.x(), y = p.y();
    applyFloatingDescender(&x, &y, a, -1);
    p = QPointF(x, y);
    return p;
}

QPointF DataModel::expandedHeaderOrigin()
{
    QRectF f = usableFrame();
    const platform::Screen s = screen();
    // The usable frame equals the whole one only when nothing is reserved on the screen. Lowering
    // the height while y stays takes the space from the top.
    if (s.isValid() && f == s.frame && RimletsExtension::isMainScreen(s))
        f.setHeight(f.height() - 22);   // room for the menu bar
    const QPointF collapsed = headerOriginWhenCollapsed();
    const QSizeF c = contentSize();
    QPointF r;
    switch (anchor()) {
    case AnchorBottom:
    case AnchorTop:
        // The tab moves inwards by the content's height, which leaves the content room between it
        // and the edge.
        r.setY(anchor() == AnchorBottom ? collapsed.y() + c.height() : collapsed.y() - c.height());
        // Keeps 10 points free at both ends. In a frame 1920 wide, content 300 wide that collapsed
        // at x = 1700 moves to 1610, and the flag below records the shift. If the content is too
        // wide for both margins, the one on the right is kept.
        r.setX(std::min(f.x() + f.width() - c.width() - 10, std::max(collapsed.x(), f.x() + 10)));
        expandedHeaderOriginAdjusted_ = r.x() != collapsed.x();
        break;
    case AnchorLeft:
    case AnchorRight:
        r.setX(anchor() == AnchorLeft ? collapsed.x() + c.width() : collapsed.x() - c.width());
        r.setY(std::min(f.y() + f.height() - c.height() - 10, std::max(collapsed.y(), f.y() + 10)));
        expandedHeaderOriginAdjusted_ = r.y() != collapsed.y();
        break;
    default:
        expandedHeaderOriginAdjusted_ = false;
        return QPointF(0, 0);
    }
    return r;
}

QPointF DataModel::expandedHeaderOriginForShrinking() const
{
    const QRectF e = usableFrame();
    const QPointF p = reachableHeaderPosition();
    const QSizeF c = contentSize();
    const double hh = headerHeight();
    const long a = anchor();
    double x, y;
    if (isHorizontalAnchor(a)) {
        // Starts from the floating position but keeps the same 10-point margins along the edge:
        // content 300 wide at 60 would begin at -90 and is moved to 10. The result is not rounded,
        // and the adjusted flag is not touched.
        x = std::min(e.x() + e.width() - c.width() - 10, std::max(p.x() - c.width() / 2, e.x() + 10));
        y = p.y() - hh / 2;
    } else {
        x = p.x() - hh / 2;
        y = std::min(e.y() + e.height() - c.height() - 10, std::max(p.y() - c.height() / 2, e.y() + 10));
    }
    applyFloatingDescender(&x, &y, a);
    return QPointF(x, y);
}
