/*
 * Follows the pointer, clicks and drags over one edge strip and turns them into calls to the
 * manager's edgeClicked(). Pointer positions reach trackPointer(), which works out entering and
 * leaving; entering starts a timer whose end arms the strip and shows the ghost. Drag events wrap
 * their data in a pasteboard, which checkedPasteboard() filters before a theme is picked for the
 * ghost or planDrop() lists the notes. Clicks and drags share the one ghost window, so showing it
 * closes the one before. A click calls the manager at once, while a drop queues its calls on the
 * main queue.
 */
#include "app/shell/RBEdgeClickView.h"

#include "app/settings/AppGlobals.h"
#include "app/settings/RimletsExtension.h"
#include "app/settings/SUAliases.h"
#include "app/shell/RBEdgeClickManager.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeImageDecoding.h"
#include "app/themes/ThemeManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/screens/ScreenList.h"
#include "platform/windows/PointerButtons.h"
#include "platform/windows/ScreenUpdateBatch.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowLevel.h"

#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QTransform>
#include <QUrl>

#include <cmath>
#include <memory>

namespace {

const QString WebURLsWithTitlesPboardType = QStringLiteral("WebURLsWithTitlesPboardType");
const QString SavedSearchExtension = QStringLiteral("savedSearch");

// Above every strip and tab, like a picture being dragged.
constexpr long EdgeWindowLevel = platform::MainMenuWindowLevel + 6;
constexpr int EdgeWindowInterval = 50;           // milliseconds
// With a step of 50 ms the ghost is moved about 200 times before it is closed.
constexpr qint64 EdgeWindowLifetime = 10000;     // milliseconds

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// Strings only; none when the value is not a list of strings.
std::optional<QStringList> stringList(const QVariant &value)
{
    // The type is compared exactly, because toString() would turn a number into text without
    // complaint. One element that is not a string rejects the whole list, while an empty list
    // passes.
    const int type = value.typeId();
    if (type == QMetaType::QStringList)
        return value.toStringList();
    if (type != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant &v : value.toList()) {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(v.toString());
    }
    return strings;
}

std::optional<QVariantList> checkedWebLinks(const platform::Pasteboard &dragged)
{
    const std::optional<QVariant> plist = dragged.propertyListForType(WebURLsWithTitlesPboardType);
    if (!plist || plist->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = plist->toList();
    // Elements after the second are dropped. The two lists may differ in length, so [[a, b], [x]]
    // passes and a reader can't count on a title for each URL.
    if (list.size() < 2)
        return std::nullopt;
    const std::optional<QStringList> urls = stringList(list.at(0));
    const std::optional<QStringList> titles = stringList(list.at(1));
    if (!urls || !titles || urls->isEmpty() || titles->isEmpty())
        return std::nullopt;
    return QVariantList{*urls, *titles};
}

std::optional<QStringList> checkedFilenames(const platform::Pasteboard &dragged)
{
    const std::optional<QVariant> plist = dragged.propertyListForType(platform::PasteboardType::Filenames);
    if (!plist)
        return std::nullopt;
    // Both list types are brought to one form; a value of another type leaves this empty and ends
    // as none.
    QVariantList entries;
    if (plist->typeId() == QMetaType::QVariantList)
        entries = plist->toList();
    else if (plist->typeId() == QMetaType::QStringList)
        for (const QString &s : plist->toStringList())
            entries.append(s);
    QStringList paths;
    // Bad entries are skipped one by one, unlike in checkedWebLinks(): "/a", "b" and 7 give just
    // "/a".
    for (const QVariant &v : std::as_const(entries)) {
        if (v.typeId() != QMetaType::QString)
            continue;
        const QString path = v.toString();
        // A null character would cut the path short in file calls that take C strings, so the file
        // opened would not be the one named here.
        if (!path.isEmpty() && QDir::isAbsolutePath(path) && !path.contains(QChar(0)))
            paths.append(path);
    }
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

bool notesOffered()
{
    return notesFeatureEnabled;
}

// The folder or saved search a dropped path makes a folder note of, or none.
QString folderNotePath(const QString &dropped, const QString &resolved)
{
    const QFileInfo info(resolved);
    if (!info.exists())
        return {};
    // Both names are looked at, since an alias can be named differently from what it points to. A
    // saved search may be a plain file, so it passes the directory test below on its suffix alone.
    const bool savedSearch = QFileInfo(dropped).suffix() == SavedSearchExtension || info.suffix() == SavedSearchExtension;
    if (!info.isDir() && !savedSearch)
        return {};
    // A package is a directory too, so it has to be turned away separately.
    if (RBEdgeDrop::isPackage(resolved))
        return {};
    return resolved;
}

// Promised files of a drop come from the dragged pasteboard itself.
class PasteboardDraggingInfo : public AttachmentCellConverter::DraggingInfo {
public:
    explicit PasteboardDraggingInfo(const platform::Pasteboard &pasteboard) : pasteboard_(pasteboard) {}
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString &folder) override
    {
        return pasteboard_.fulfilPromise(folder);
    }

private:
    // Held by reference: the pasteboard must outlive this object, as it does in performDrop(),
    // where both last until the drop returns.
    const platform::Pasteboard &pasteboard_;
};

} // namespace

namespace RBEdgeDrop {

// Collects the entries that pass first and builds the new pasteboard afterwards, so that a type
// whose data failed a check is not declared. When notes are not offered, just the file names can
// get through.
platform::Pasteboard checkedPasteboard(const platform::Pasteboard &dragged, bool notesOffered)
{
    using namespace platform::PasteboardType;
    struct DataEntry {
        QString type;
        qsizetype limit;
    };
    const QStringList offered = dragged.types();
    QList<std::pair<QString, QByteArray>> data;
    if (notesOffered) {
        for (const DataEntry &entry : {DataEntry{SkerritTextPboardType, MaxRTFDBytes}, DataEntry{RTFD, MaxRTFDBytes},
                                       DataEntry{RTF, MaxRTFBytes}, DataEntry{TIFF, MaxPictureBytes}}) {
            if (!offered.contains(entry.type))
                continue;
            const std::optional<QByteArray> bytes = dragged.dataForType(entry.type);
            if (!bytes || bytes->isEmpty())
                continue;
            // An entry that is too large drops out alone: RTF of 40 MB is over its 32 MB limit and
            // is left out, while a plain string beside it still passes.
            if (bytes->size() > entry.limit) {
                qWarning().noquote() << "Dropped" << entry.type << "of" << bytes->size() << "bytes is larger than"
                                     << entry.limit << "bytes; left out";
                continue;
            }
            data.append({entry.type, *bytes});
        }
    }
    const std::optional<QVariantList> links = notesOffered ? checkedWebLinks(dragged) : std::nullopt;
    const std::optional<QStringList> files = checkedFilenames(dragged);
    std::optional<QString> string;
    if (notesOffered && offered.contains(String))
        string = dragged.stringForType(String);

    QStringList types;
    for (const auto &entry : std::as_const(data))
        types.append(entry.first);
    if (links)
        types.append(WebURLsWithTitlesPboardType);
    if (files)
        types.append(Filenames);
    if (string)
        types.append(String);
    // The promise is declared by name with no data behind it, and only beside a picture that
    // passed the checks above. The files themselves are fetched through the DraggingInfo given to
    // planDrop().
    if (offered.contains(FilesPromise) && types.contains(TIFF))
        types.append(FilesPromise);

    platform::Pasteboard checked;
    checked.declareTypes(types);
    for (const auto &entry : std::as_const(data))
        checked.setData(entry.second, entry.first);
    if (links)
        checked.setPropertyList(*links, WebURLsWithTitlesPboardType);
    if (files) {
        // Stored as a list of variants; the readers below turn it back with toStringList().
        QVariantList list;
        for (const QString &path : *files)
            list.append(path);
        checked.setPropertyList(list, Filenames);
    }
    if (string)
        checked.setString(*string, String);
    return checked;
}

bool isPackage(const QString &path)
{
    static const QStringList extensions = {
        QStringLiteral("app"),       QStringLiteral("bundle"),     QStringLiteral("framework"), QStringLiteral("plugin"),
        QStringLiteral("kext"),      QStringLiteral("pkg"),        QStringLiteral("mpkg"),      QStringLiteral("rtfd"),
        QStringLiteral("notesthemebundle"), QStringLiteral("xcodeproj"), QStringLiteral("photoslibrary"),
        QStringLiteral("prefPane"),  QStringLiteral("saver"),      QStringLiteral("qlgenerator"), QStringLiteral("mdimporter")};
    const QFileInfo info(path);
    // Goes by suffix and by being a directory: a folder named Notes.APP is a package, a plain file
    // named notes.app is not.
    return info.isDir() && extensions.contains(info.suffix(), Qt::CaseInsensitive);
}

// Goes through text before files, in the same order as planDrop(). The result is the theme
// manager's own object, so callers copy what they want to keep.
Theme *themeForDraggingPasteboard(const platform::Pasteboard &checked, bool notesOffered)
{
    ThemeManager &themes = ThemeManager::sharedManager();
    const QStringList types = checked.types();
    if (notesOffered
        && (types.contains(WebURLsWithTitlesPboardType) || types.contains(platform::PasteboardType::RTF)
            || types.contains(platform::PasteboardType::String)))
        return themes.defaultCharacterTheme();
    const QStringList files = checked.propertyListForType(platform::PasteboardType::Filenames).value_or(QVariant()).toStringList();
    for (const QString &path : files) {
        // The last argument is false here because this runs during the drag; it is true only in
        // the step performDrop() queues, where asking for access may show an alert.
        const QString resolved = SUAliases::aliasResolvedTest(QUrl::fromLocalFile(path), nullptr, false).toLocalFile();
        // Paths that make no folder note are passed over, and the first one that does settles the
        // theme.
        if (resolved.isEmpty() || folderNotePath(path, resolved).isEmpty())
            continue;
        return themes.themeForKey(defaults().boolForKey(QStringLiteral("RBMiniVLT")) ? ThemeManager::MiniTitleThemeKey
                                                                                    : ThemeManager::TitleThemeKey);
    }
    return nullptr;
}

// Tries rich text, then the plain string, then the files, and returns at the first text it gets. A
// drop therefore makes either one text note or one note for each usable folder: RTF beside a
// folder gives the text alone, while two folders and a text file give two notes.
Plan planDrop(const platform::Pasteboard &checked, bool notesOffered, AttachmentCellConverter::DraggingInfo *info)
{
    using namespace platform::PasteboardType;
    Plan plan;
    const QStringList types = checked.types();
    if (notesOffered) {
        if (types.contains(RTFD) || types.contains(RTF) || types.contains(WebURLsWithTitlesPboardType) || types.contains(TIFF)) {
            // The converter may answer with plain or rich text. An empty answer of either kind
            // falls through to the plain string below.
            const AttachmentCellConverter::PasteboardText text =
                AttachmentCellConverter::sharedAttachmentCellConverter().readTextFromPasteboard(checked, info);
            if (const auto *plain = std::get_if<QString>(&text); plain && !plain->isEmpty()) {
                plan.notes.append(*plain);
                return plan;
            }
            if (const auto *rich = std::get_if<platform::AttributedString>(&text); rich && !rich->isEmpty()) {
                plan.notes.append(*rich);
                return plan;
            }
        }
        if (const std::optional<QString> string = checked.stringForType(String); string && !string->isEmpty()) {
            plan.notes.append(*string);
            return plan;
        }
    }
    const QStringList files = checked.propertyListForType(Filenames).value_or(QVariant()).toStringList();
    for (const QString &path : files) {
        const QString resolved = SUAliases::aliasResolvedTest(QUrl::fromLocalFile(path), nullptr, false).toLocalFile();
        // A path that exists but does not resolve is kept for the access request and makes no note
        // in this drop. One that does not exist is dropped.
        if (resolved.isEmpty()) {
            if (QFileInfo::exists(path))
                plan.pathsToGrant.append(path);
            continue;
        }
        const QString folder = folderNotePath(path, resolved);
        // Wrapped in a list of one, because a bare QString in notes stands for the text of a note,
        // as appended above.
        if (!folder.isEmpty())
            plan.notes.append(QStringList{folder});
    }
    return plan;
}

} // namespace RBEdgeDrop

namespace ImageRotated {

QImage imageRotated(const QImage &image, float degrees)
{
    // Only a warning; other angles go on and are drawn on the larger square chosen below.
    if (std::fmod(degrees, 90.0f) != 0.0f)
        qWarning("This code has only been tested for multiples of 90 degrees. (TODO: test and remove this line)");
    // fmod keeps the sign, so -450 becomes -90; that is why the negative angles are compared as
    // well.
    const float a = std::fmod(degrees, 360.0f);
    if (a == 0.0f)
        return image;
    const int w = image.width();
    const int h = image.height();
    QSize size;
    // A quarter turn swaps the sides: 40 x 10 becomes 10 x 40. An angle such as 45 gets a square
    // of the longer side plus 20, here 60 x 60.
    if (a == 90.0f || a == 270.0f || a == -90.0f || a == -270.0f)
        size = QSize(h, w);
    else if (a == 180.0f || a == -180.0f)
        size = QSize(w, h);
    else
        size = QSize(std::max(w, h) + 20, std::max(w, h) + 20);
    QImage rotated(size, QImage::Format_ARGB32_Premultiplied);
    rotated.setDevicePixelRatio(image.devicePixelRatio());
    // A new QImage holds undefined pixels, and the drawing may not cover all of them.
    rotated.fill(Qt::transparent);
    QPainter painter(&rotated);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Positive angles turn counter-clockwise as in y-up space; Qt's y runs down.
    const double dpr = image.devicePixelRatio();
    // The sizes are in device pixels but the painter works in logical ones, hence the division. An
    // 80 x 20 image at ratio 2 turned by 90 gives 20 x 80: the centre moves to (5, 20) and the
    // image is drawn from (-20, -5), so it turns about its own middle.
    painter.translate(size.width() / 2.0 / dpr, size.height() / 2.0 / dpr);
    painter.rotate(-a);
    painter.drawImage(QPointF(-w / 2.0 / dpr, -h / 2.0 / dpr), image);
    return rotated;
}

} // namespace ImageRotated

// The window is also the parent widget, so it destroys the view along with itself and window_
// stays valid for as long as the view lives.
RBEdgeClickView::RBEdgeClickView(RBEdgeClickManager *manager, platform::Window *window, long anchor, bool dropOnly)
    : QWidget(window)
    , manager_(manager)
    , window_(window)
    , anchor_(anchor)
    , dropOnly_(dropOnly)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // Fires once per entry; mouseEntered() starts it again.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &RBEdgeClickView::enable);
    edgeWindowDisplayTimer_.setInterval(EdgeWindowInterval);
    connect(&edgeWindowDisplayTimer_, &QTimer::timeout, this, &RBEdgeClickView::displayEdgeWindow);
}

// Defined here because the header only declares Theme and platform::Window, and the unique_ptr
// members need the full types to delete them.
RBEdgeClickView::~RBEdgeClickView() = default;

QRectF RBEdgeClickView::stripRect() const
{
    return window_->frame();
}

// Turns a stream of positions into single enter and exit calls by comparing with the last known
// side. The mapping is brought up to date on each call, since a mouse button can go down or up
// while the pointer stays inside.
void RBEdgeClickView::trackPointer(QPointF location)
{
    const bool inside = stripRect().contains(location);
    if (inside && !pointerInside_) {
        pointerInside_ = true;
        mouseEntered();
    } else if (!inside && pointerInside_) {
        pointerInside_ = false;
        mouseExited();
    }
    updateMapping();
}

void RBEdgeClickView::updateMapping()
{
    // With a compositor the window is left as it is. Without one it is on screen only while a
    // click or a drag could use it.
    if (platform::Window::hasCompositor())
        return;
    // A drag needs the window under the pointer to drop on it; a click needs it once armed.
    const bool wanted = state_ == State::Armed || dragInside_ || (pointerInside_ && platform::anyMouseButtonPressed());
    // Visibility is tested first, so that repeated polling does not reorder the window each time.
    if (wanted && !window_->isVisible())
        window_->orderFront();
    else if (!wanted && window_->isVisible())
        window_->orderOut();
}

void RBEdgeClickView::mouseEntered()
{
    // A drag coming in holds a button: the strip stays as it is and takes the drop.
    if (platform::anyMouseButtonPressed())
        return;
    state_ = State::Entered;
    if (!defaults().boolForKey(QStringLiteral("RBDisableNotes")) && !dropOnly_) {
        // The setting is in seconds: 0.25 starts a timer of 250 ms. A negative value counts as 0,
        // which arms the strip on the next turn of the event loop.
        const double delay = std::max(0.0, double(defaults().floatForKey(QStringLiteral("RBClickDelay"))));
        timer_.start(int(std::lround(delay * 1000.0)));
    }
    // Stays at 0 until enable() or mouseExited() sets it back to 1. A drop-only strip does not
    // start the timer above, so there it lasts until the pointer leaves.
    window_->setAlphaValue(0);
    if (defaults().boolForKey(QStringLiteral("RBAutoHide")))
        manager_->unhideDocuments();
}

void RBEdgeClickView::enable()
{
    state_ = State::Armed;
    window_->setAlphaValue(1);
    showEdgeWindow(nullptr);
    // Has to follow the change of state_, which decides whether the window is wanted.
    updateMapping();
}

void RBEdgeClickView::mouseExited()
{
    // Leaving before the delay has passed cancels the arming.
    timer_.stop();
    state_ = State::Idle;
    window_->setAlphaValue(1);
    closeEdgeWindow();
}

void RBEdgeClickView::mouseUp()
{
    closeEdgeWindow();
    // The empty monostate means a click brings no contents; drops pass text or a folder path in
    // its place.
    manager_->edgeClicked(anchor_, std::monostate{}, ThemeManager::sharedManager().defaultCharacterTheme());
}

void RBEdgeClickView::closeEdgeWindow()
{
    // The timer stops along with the ghost, since it has nothing left to move. state_ is not
    // touched, so an armed strip stays armed.
    edgeWindowDisplayTimer_.stop();
    edgeWindow_.reset();
}

void RBEdgeClickView::showEdgeWindow(const platform::Pasteboard *dragged)
{
    // Lives until the method returns, so closing the old ghost and showing the new one fall in one
    // batch.
    platform::ScreenUpdateBatch batch;
    closeEdgeWindow();

    ThemeManager &themes = ThemeManager::sharedManager();
    const Theme *theme = dragged ? RBEdgeDrop::themeForDraggingPasteboard(*dragged, notesOffered()) : themes.defaultCharacterTheme();
    // The ghost keeps its own copy, because displayEdgeWindowForMouse() goes on reading the
    // descender from it after this method returns.
    edgeWindowTheme_ = theme ? theme->copy() : nullptr;

    headerImage_ = edgeWindowTheme_ ? edgeWindowTheme_->createScaledImageForAnchor(anchor_, 0) : QImage();
    // Reached with no theme or with a theme that gave no picture; a drag that would make nothing
    // still gets a ghost this way.
    if (headerImage_.isNull()) {
        const QImage placeholder = ThemeImageDecoding::resourceImage(QStringLiteral("ThemePlaceholder"), RimletsExtension::maximumScaleFactor());
        const float angles[] = {0, 180, -90, 90};
        // The angle is looked up by anchor number, so anchor 2 takes -90, a quarter turn
        // clockwise. An anchor outside 0 to 3 gets the placeholder unturned instead of reading
        // past the table.
        headerImage_ = (anchor_ >= 0 && anchor_ < 4) ? ImageRotated::imageRotated(placeholder, angles[anchor_]) : placeholder;
    }
    // The old ghost is closed by now, so without a picture there is none at all.
    if (headerImage_.isNull())
        return;
    // The picture is in device pixels: 120 x 60 at factor 2 makes a window of 60 x 30. The lower
    // bound of 1 keeps the division from enlarging it or dividing by zero.
    const double factor = std::max(1.0, RimletsExtension::maximumScaleFactor());
    const QSizeF size(headerImage_.width() / factor, headerImage_.height() / factor);

    // The ghost sits right at the pointer, so it must let input through; otherwise it would take
    // the clicks and drops meant for the strip.
    edgeWindow_ = std::make_unique<platform::Window>(platform::Window::defaultFlags() | Qt::WindowTransparentForInput
                                                     | Qt::WindowDoesNotAcceptFocus);
    edgeWindow_->setIgnoresMouseEvents(true);
    edgeWindow_->setLevel(EdgeWindowLevel);
    edgeWindow_->setAlphaValue(0.7);
    QPixmap pixmap = QPixmap::fromImage(headerImage_);
    pixmap.setDevicePixelRatio(factor);
    auto *picture = new QLabel(edgeWindow_.get());
    picture->setPixmap(pixmap);
    picture->setAttribute(Qt::WA_TranslucentBackground);
    // The window gets its size first, because the label below takes its width and height from it.
    edgeWindow_->setFrame(QRectF(QPointF(), size));
    picture->setGeometry(0, 0, edgeWindow_->width(), edgeWindow_->height());
    edgeWindowShownAt_.start();
    edgeWindowDisplayTimer_.start();
    // Placed before it is ordered front, so that it does not appear at the zero origin for a
    // moment.
    displayEdgeWindowForMouse();
    edgeWindow_->orderFront();
}

void RBEdgeClickView::displayEdgeWindow()
{
    // Only the ghost runs out of time; the strip stays armed and a click still makes a note.
    if (edgeWindowShownAt_.elapsed() > EdgeWindowLifetime) {
        closeEdgeWindow();
        return;
    }
    displayEdgeWindowForMouse();
}

// Centres the ghost on the pointer along the edge and lets it reach past the pointer by the
// descender towards the edge. The sums take the origin as the lower-left corner with y growing
// upwards. With a size of 100 x 30 and a descender of 5, the bottom edge with the pointer at (200,
// 0) gives (150, -5), and the top edge with it at (200, 900) gives (150, 875).
QPointF RBEdgeClickView::edgeWindowOrigin(long anchor, QPointF p, QSizeF s, double descender)
{
    switch (anchor) {
    case AnchorBottom:
        return {p.x() - s.width() / 2, p.y() - descender};
    case AnchorTop:
        return {p.x() - s.width() / 2, p.y() - s.height() + descender};
    case AnchorLeft:
        return {p.x() - descender, p.y() - s.height() / 2};
    case AnchorRight:
        return {p.x() - s.width() + descender, p.y() - s.height() / 2};
    default:
        return p;
    }
}

void RBEdgeClickView::displayEdgeWindowForMouse()
{
    if (!edgeWindow_)
        return;
    // A ghost made from the placeholder may have no theme and then does not reach past the
    // pointer.
    const double descender = edgeWindowTheme_ ? edgeWindowTheme_->descenderForAnchor(anchor_) : 0.0;
    const QRectF frame = edgeWindow_->frame();
    const QPointF origin = edgeWindowOrigin(anchor_, platform::ScreenList::mouseLocation(), frame.size(), descender);
    edgeWindow_->setFrame(QRectF(origin, frame.size()));
}

bool RBEdgeClickView::draggingEntered(const platform::Pasteboard &dragged)
{
    // Keeps the strip's window wanted in updateMapping() until the drag leaves or drops.
    dragInside_ = true;
    const platform::Pasteboard checked = RBEdgeDrop::checkedPasteboard(dragged, notesOffered());
    showEdgeWindow(&checked);
    manager_->unhideDocuments();
    return true;
}

bool RBEdgeClickView::draggingUpdated(const platform::Pasteboard &dragged)
{
    // Nothing is kept from draggingEntered(), so the data is filtered again before the theme is
    // looked up.
    const platform::Pasteboard checked = RBEdgeDrop::checkedPasteboard(dragged, notesOffered());
    return RBEdgeDrop::themeForDraggingPasteboard(checked, notesOffered()) != nullptr;
}

void RBEdgeClickView::draggingExited()
{
    dragInside_ = false;
    closeEdgeWindow();
    updateMapping();
}

bool RBEdgeClickView::performDrop(const platform::Pasteboard &dragged)
{
    // Qt sends no leave event after a drop, so the drag state and the ghost are cleared here as
    // well.
    dragInside_ = false;
    closeEdgeWindow();
    const bool offered = notesOffered();
    const platform::Pasteboard checked = RBEdgeDrop::checkedPasteboard(dragged, offered);
    const Theme *theme = RBEdgeDrop::themeForDraggingPasteboard(checked, offered);
    // Made from the original pasteboard, not the checked copy, which carries the promise in name
    // only.
    PasteboardDraggingInfo info(dragged);
    // The data is read in full now, while the drag still provides it; the queued step works on
    // copies alone.
    RBEdgeDrop::Plan plan = RBEdgeDrop::planDrop(checked, offered, &info);

    // Notes are made, and access asked for, once the drop has returned: both may show alerts.
    std::shared_ptr<Theme> copy = theme ? std::shared_ptr<Theme>(theme->copy()) : nullptr;
    // The manager may be gone by the time the queued step runs, and then the pointer reads null.
    QPointer<RBEdgeClickManager> manager(manager_);
    const long anchor = anchor_;
    platform::MainQueue::async([manager, anchor, copy, plan] {
        // Runs before the manager is tested, so access is asked for even if the manager is gone.
        // The results are not used: a path granted here makes no note until it is dropped again.
        for (const QString &path : plan.pathsToGrant)
            SUAliases::aliasResolvedTest(QUrl::fromLocalFile(path), nullptr, true);
        if (!manager)
            return;
        for (const RBEdgeDocumentController::EdgeContents &contents : plan.notes)
            manager->edgeClicked(anchor, contents, copy.get());
    });
    // Paths waiting for access do not count: a drop of nothing but unreadable folders returns
    // false, though the request still follows.
    return !plan.notes.isEmpty();
}

void RBEdgeClickView::paintEvent(QPaintEvent *)
{
    // Never visible: a clear fill, cyan or red only to tell the kinds apart while debugging.
    QPainter painter(this);
    // Source mode is what makes the fill clear the strip; blending a colour of alpha 0 would leave
    // the old pixels in place.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    QColor fill = dropOnly_ ? QColor(255, 0, 0) : QColor(0, 255, 255);
    fill.setAlpha(0);
    painter.fillRect(rect(), fill);
}

void RBEdgeClickView::mousePressEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that accepted the press, so without this
    // mouseReleaseEvent() might not be called.
    event->accept();
}

void RBEdgeClickView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        mouseUp();
}

void RBEdgeClickView::dragEnterEvent(QDragEnterEvent *event)
{
    draggingEntered(platform::Pasteboard::fromMimeData(*event->mimeData()));
    event->setDropAction(Qt::CopyAction);
    // Accepted whatever the drag holds, because Qt sends move and drop events only after an
    // accepted enter; dragMoveEvent() then decides whether it can be dropped.
    event->accept();
}

void RBEdgeClickView::dragMoveEvent(QDragMoveEvent *event)
{
    if (draggingUpdated(platform::Pasteboard::fromMimeData(*event->mimeData()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void RBEdgeClickView::dragLeaveEvent(QDragLeaveEvent *event)
{
    draggingExited();
    event->accept();
}

void RBEdgeClickView::dropEvent(QDropEvent *event)
{
    // Accepted only if at least one note is on its way, so the source of the drag is not told of a
    // copy that made nothing.
    if (performDrop(platform::Pasteboard::fromMimeData(*event->mimeData()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
