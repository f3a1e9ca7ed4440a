/*
 * Turns a click on a screen edge into a new note and applies display commands to the notes that
 * are open. A new note begins as a model placed and themed in memory, goes into a freshly reserved
 * file, and is then opened from that file, so whatever must survive has to be in the model before
 * the write. One shared instance is created on first request and started right after it is
 * registered. The display commands walk the list of open notes and pass over those lacking a model
 * or window controller where one is needed. Hiding is driven by a single-shot timer that showing
 * the notes restarts.
 */
#include "app/storage/RBEdgeDocumentController.h"

#include "app/settings/AppGlobals.h"
#include "app/settings/NoteColorSets.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/RimletsExtension.h"
#include "app/settings/Xattr.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentWindowController.h"
#include "app/themes/ThemeManager.h"
#include "app/themes/TitleTheme.h"
#include "framework/RBPath.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/document/DiskStamp.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/RtfWriter.h"
#include "platform/ui/Alert.h"
#include "platform/windows/ScreenUpdateBatch.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <memory>
#include <utility>

namespace {

RBEdgeDocumentController *sharedInstance = nullptr;

// A function-local static is built on first use, so a registrar can be set from any initialisation
// code without depending on the order in which globals are constructed.
RBEdgeDocumentController::EdgeClickRegistrar &edgeClickRegistrar()
{
    static RBEdgeDocumentController::EdgeClickRegistrar registrar;
    return registrar;
}

// Writes into a file this process has just created under a reserved name.
bool writeReservedFile(const QString &path, const QByteArray &bytes, QString *why)
{
    QFile file(path);
    // ExistingOnly makes the open fail if the reserved file has vanished, instead of creating a
    // new one under a name that is no longer held.
    if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Truncate)) {
        *why = file.errorString();
        return false;
    }
    // A short write counts as a failure, and the flush brings out errors that buffering would
    // otherwise hide until the close.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *why = file.errorString();
        return false;
    }
    file.close();
    // Closing can fail on its own after a good flush, so the error state is read once more before
    // success is reported.
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}

// The log names the file too, when there is one.
void showErrorAlert(const QString &message, const QString &detail = {}, const QString &path = {})
{
    if (path.isEmpty())
        qWarning().noquote() << message << detail;
    else
        qWarning().noquote() << message << path << ":" << detail;
    platform::Alert::runModal({message, detail, {QStringLiteral("OK")}});
}

} // namespace

RBEdgeDocumentController *RBEdgeDocumentController::sharedDocumentController()
{
    if (!sharedInstance) {
        // Registered before start(): notes opened during start-up ask for it again.
        sharedInstance = new RBEdgeDocumentController;
        sharedInstance->start();
    }
    return sharedInstance;
}

void RBEdgeDocumentController::setEdgeClickRegistrar(EdgeClickRegistrar registrar)
{
    edgeClickRegistrar() = std::move(registrar);
}

// Does nothing while no registrar is set. start() calls this once, so a registrar set after the
// shared controller exists hears of it only when this is called again.
void RBEdgeDocumentController::registerWithEdgeClickManager()
{
    if (edgeClickRegistrar())
        edgeClickRegistrar()(this);
}

// Calls nest. The batch is made when the count goes from 0 to 1 and dropped when it returns to 0:
// two disables followed by one enable leave the count at 1 and the batch in place.
void RBEdgeDocumentController::disableScreenUpdates()
{
    if (screenUpdatesDisabled_++ == 0)
        screenUpdates_ = std::make_unique<platform::ScreenUpdateBatch>();
}

// An enable without a matching disable is ignored, so the count cannot go below zero.
void RBEdgeDocumentController::enableScreenUpdates()
{
    if (screenUpdatesDisabled_ > 0 && --screenUpdatesDisabled_ == 0)
        screenUpdates_.reset();
}

// The pointer is cleared before the destructor runs, and the next request builds and starts a new
// controller.
void RBEdgeDocumentController::resetSharedForTesting()
{
    delete std::exchange(sharedInstance, nullptr);
}

RBEdgeDocumentController::RBEdgeDocumentController()
    : clock_([] { return QDateTime::currentDateTime(); })
{
    hideTimer_.setSingleShot(true);
    QObject::connect(&hideTimer_, &QTimer::timeout, this, [this] { hideDocuments(); });
}

RBEdgeDocumentController::~RBEdgeDocumentController() = default;

// The base start comes first, so notes it opens are already in the list when unhideDocuments()
// shows them and, if auto-hide is on, starts the countdown.
void RBEdgeDocumentController::start()
{
    RBDocumentController::start();
    registerWithEdgeClickManager();
    vltSelectedThemeTag = long(platform::UserDefaults::standard().integerForKey(QStringLiteral("RBVLTThemeSelectedTag")));
    unhideDocuments();
    platform::NotificationCenter::defaultCenter().addObserver(
        XattrDidChangeNotification, nullptr, [this](const platform::Notification &) { xattrDidChange(); }, this);
}

// Minutes are the finest unit, so two notes made within the same minute ask for the same name;
// reserving the first free path keeps them apart.
QString RBEdgeDocumentController::nowString() const
{
    // The calendar year: the week-based year names the last days of December after the next year.
    return clock_().toString(QStringLiteral("yyyyMMdd-HHmm"));
}

// True implies that the model is not null, which lets callers use document->model() without
// another check.
bool RBEdgeDocumentController::isFolderNote(const RBDocument *document) const
{
    return document->model() && document->model()->fileType() == FolderDocumentType;
}

// A list of paths makes a folder note; any other contents make a text note. Returns null when the
// note could not be written or opened, or when opening has not finished by the time this returns.
RBDocument *RBEdgeDocumentController::edgeClickedOn(long anchor, const EdgeContents &contents, const Theme *theme)
{
    const QStringList *paths = std::get_if<QStringList>(&contents);
    std::unique_ptr<DataModel> model = DataModel::defaultModelForType(paths ? FolderDocumentType : RTFDocumentType);
    model->setDirty(true);

    const QPointF mouse = platform::ScreenList::mouseLocation();
    const platform::Screen screen = RimletsExtension::mouseScreen();
    const QSizeF content = model->contentSize();
    const double hh = model->headerHeight();
    // Shifts the header away from the mouse by the content's extent plus half the header height.
    // With a content height of 300 and a header height of 40, the bottom edge adds 320 to y and
    // the top edge subtracts 320; left and right do the same to x with the width. An unknown
    // anchor keeps the model's default position.
    switch (anchor) {
    case AnchorBottom:
        model->setHeaderPosition(QPointF(mouse.x(), mouse.y() + content.height() + 0.5 * hh));
        break;
    case AnchorTop:
        model->setHeaderPosition(QPointF(mouse.x(), mouse.y() - content.height() - 0.5 * hh));
        break;
    case AnchorLeft:
        model->setHeaderPosition(QPointF(mouse.x() + content.width() + 0.5 * hh, mouse.y()));
        break;
    case AnchorRight:
        model->setHeaderPosition(QPointF(mouse.x() - content.width() - 0.5 * hh, mouse.y()));
        break;
    default:
        break;
    }
    model->setNearestLocationTo(mouse, screen, anchor);
    model->setTheme(theme);

    // Position and theme must be set by now, because both functions write the model's JSON to disk
    // and open the note from that file.
    RBDocument *opened = paths ? newFolderNote(*model, *paths) : newTextNote(*model, contents);
    activateIgnoringOtherApps();
    return opened;
}

RBDocument *RBEdgeDocumentController::newFolderNote(DataModel &model, const QStringList &paths)
{
    // Of several paths only the last becomes the note's folder; an empty list gives an empty
    // folder path.
    model.setFolderURL(paths.isEmpty() ? QString() : paths.last());

    // The name is taken by creating the file, so a note written meanwhile by another program
    // (a synced folder) is never overwritten.
    const RBPath::FreePathResult reserved =
        RBPath::createAtFirstFreePath(vltFolderPath() + QLatin1Char('/') + nowString() + QStringLiteral(".rbvlt"), RBPath::ItemKind::File);
    QString why = reserved.errorString;
    if (!reserved || !writeReservedFile(reserved.path, model.jsonData(), &why)) {
        // Removed only if this call reserved it, so a failed reservation never deletes somebody
        // else's file.
        if (reserved)
            QFile::remove(reserved.path);
        showErrorAlert(QStringLiteral("The folder note could not be written."), why, reserved ? reserved.path : vltFolderPath());
        return nullptr;
    }

    // Taken between the write and the open, so the note is given the date of the file as written
    // here, even if it changes while it is being opened.
    const platform::DiskStamp stamp = platform::DiskStamp::ofPath(reserved.path);
    disableScreenUpdates();
    // The completion may outlive this call, so the result sits in shared storage rather than on
    // the stack. If it runs later, the caller gets null although the note still opens. QPointer
    // also turns null if the note is deleted in between.
    auto result = std::make_shared<QPointer<RBDocument>>();
    openDocumentWithContentsOfURL(reserved.path, true, [this, stamp, result, path = reserved.path](platform::Document *doc, bool, const platform::Error &error) {
        auto *note = qobject_cast<RBDocument *>(doc);
        if (note) {
            note->setModificationDate(stamp.modificationDate());
            note->expand();
        }
        // Ends the batch on success and failure alike, and before either message is shown.
        enableScreenUpdates();
        if (!note) {
            showErrorAlert(error.description.isEmpty() ? QStringLiteral("The folder note could not be opened.") : error.description, {}, path);
            return;
        }
        *result = note;
        PreferenceController::sharedPreferenceController().showAlertWithMessgae(
            platform::Bundle::main().localizedString(
                QStringLiteral("VLTFirstCreationWarningMessage"),
                QStringLiteral("Your folder is now a tab on the screen edge. Click the tab to browse the folder; "
                               "removing the tab leaves the folder and its files where they are.")),
            QStringLiteral("VLTFirstCreationWarning"));
    });
    return *result;
}

// Plain text gets the default text attributes, while rich text is taken as it is. Any other
// contents leave the text empty.
RBDocument *RBEdgeDocumentController::newTextNote(DataModel &model, const EdgeContents &contents)
{
    platform::AttributedString text;
    if (const QString *plain = std::get_if<QString>(&contents)) {
        text = platform::AttributedString(*plain, PreferenceController::sharedPreferenceController().defaultTextAttributes());
    } else if (const platform::AttributedString *rich = std::get_if<platform::AttributedString>(&contents)) {
        text = *rich;
    }
    // Attachments decide the format: with them the note is an .rtfd folder, without them a single
    // .rtf file. The reservation, the write and the clean-up below all follow this choice.
    const bool package = text.containsAttachments();

    platform::DocumentAttributes attributes;
    // The model's JSON travels in the document's comment, so the settings are stored inside the
    // note file itself.
    attributes.comment = QString::fromUtf8(model.jsonData());
    const qint64 colorIndex = platform::UserDefaults::standard().integerForKey(QStringLiteral("RBDefaultBackgroundColor"));
    const QList<Color> colors = NoteColorSets::backgroundColors();
    // Index 0 and anything outside the list leave the background unset. With 8 colours, indexes 1
    // to 7 take effect.
    if (colorIndex > 0 && colorIndex < colors.size())
        attributes.backgroundColor = PreferenceController::textColorFrom(colors.at(colorIndex));

    const QString wanted = documentsFolderPath() + QLatin1Char('/') + nowString() + (package ? QStringLiteral(".rtfd") : QStringLiteral(".rtf"));
    const RBPath::FreePathResult reserved =
        RBPath::createAtFirstFreePath(wanted, package ? RBPath::ItemKind::Folder : RBPath::ItemKind::File);
    QString why = reserved.errorString;
    bool written = false;
    if (reserved && package) {
        platform::Error error;
        written = platform::RtfWriter::writePackage(text, attributes).writeToPath(reserved.path, &error);
        why = error.description;
    } else if (reserved) {
        written = writeReservedFile(reserved.path, platform::RtfWriter::write(text, attributes), &why);
    }
    if (!written) {
        // Only the empty item reserved above goes; a half-written package is never left behind.
        if (reserved) {
            if (package)
                QDir().rmdir(reserved.path);
            else
                QFile::remove(reserved.path);
        }
        showErrorAlert(QStringLiteral("The new note could not be written."), why, reserved ? reserved.path : wanted);
        return nullptr;
    }

    const platform::DiskStamp stamp = platform::DiskStamp::ofPath(reserved.path);
    disableScreenUpdates();
    auto result = std::make_shared<QPointer<RBDocument>>();
    openDocumentWithContentsOfURL(reserved.path, true, [this, stamp, result, path = reserved.path](platform::Document *doc, bool, const platform::Error &error) {
        auto *note = qobject_cast<RBDocument *>(doc);
        if (!note) {
            showErrorAlert(error.description.isEmpty() ? QStringLiteral("The new note could not be opened.") : error.description, {}, path);
        } else {
            note->setModificationDate(stamp.modificationDate());
            note->expand();
            *result = note;
        }
        enableScreenUpdates();
    });
    return *result;
}

// The scale is linear in the size: 0 gives 0.2, 50 gives 0.6 and 100 gives 1.0. Both the manager's
// themes and the themes held by the notes' models are scaled, since a model's theme need not be
// one of the manager's objects.
void RBEdgeDocumentController::setHeaderSize(double size)
{
    RBDocumentController::setHeaderSize(size);
    ThemeManager &themes = ThemeManager::sharedManager();
    themes.clearSVGCache();
    const double scale = size * 0.008 + 0.2;
    for (Theme *theme : themes.allThemes())
        theme->setScale(scale);
    for (RBDocument *doc : noteDocuments()) {
        if (doc->model() && doc->model()->theme())
            doc->model()->theme()->setScale(scale);
        // Comes after the theme has its new scale, so the note lays itself out with the current
        // value.
        doc->scaleChanged();
    }
    unhideDocuments();
}

void RBEdgeDocumentController::setTransparency(double value)
{
    for (RBDocument *doc : noteDocuments())
        doc->setTransparency(value);
}

// Stopping first cancels a pending hide even when auto-hide has been switched off; when it is on,
// each call starts the full interval again.
void RBEdgeDocumentController::unhideDocuments()
{
    hideTimer_.stop();
    if (platform::UserDefaults::standard().boolForKey(QStringLiteral("RBAutoHide")))
        hideTimer_.start(hideInterval_);
    for (RBDocument *doc : noteDocuments())
        doc->unhide();
}

// Expanded notes stay visible. A note without a model counts as not expanded and is hidden.
void RBEdgeDocumentController::hideDocuments()
{
    hideTimer_.stop();
    for (RBDocument *doc : noteDocuments()) {
        if (!doc->model() || !doc->model()->isExpanded())
            doc->hide();
    }
}

// Unhides first, which also restarts the auto-hide countdown.
void RBEdgeDocumentController::orderFrontDocuments()
{
    unhideDocuments();
    for (RBDocument *doc : noteDocuments()) {
        if (doc->windowController())
            doc->windowController()->orderFront();
    }
}

void RBEdgeDocumentController::updateWindowLevel()
{
    for (RBDocument *doc : noteDocuments()) {
        if (doc->windowController())
            doc->windowController()->updateWindowLevel();
    }
}

// Swaps type 0 for the mini theme when mini is set, and type 1 for the full one when it is not. A
// title theme already of the wanted type is kept, but its window is still told to refresh.
void RBEdgeDocumentController::toggleMiniTheme(bool mini)
{
    ThemeManager &themes = ThemeManager::sharedManager();
    for (RBDocument *doc : noteDocuments()) {
        if (!isFolderNote(doc))
            continue;
        const auto *title = dynamic_cast<const TitleTheme *>(doc->model()->theme());
        if (!title)
            continue;
        const Theme *replacement = nullptr;
        if (mini && title->titleThemeType() == 0)
            replacement = themes.themeForKey(ThemeManager::MiniTitleThemeKey);
        else if (!mini && title->titleThemeType() == 1)
            replacement = themes.themeForKey(ThemeManager::TitleThemeKey);
        if (replacement) {
            // Copied by value because setTheme destroys the old title; the values then go to the
            // theme the model holds afterwards, so the tab keeps its scale, title and user info.
            const double scale = title->scale();
            const QString text = title->title();
            const QVariantMap info = title->userInfo();
            doc->model()->setTheme(replacement);   // title is gone from here on
            if (Theme *now = doc->model()->theme()) {
                now->setScale(scale);
                now->setTitle(text);
                now->setUserInfo(info);
            }
        }
        if (doc->windowController())
            doc->windowController()->themeDidChange();
    }
}

void RBEdgeDocumentController::toggleVLTColorTheme()
{
    platform::NotificationCenter::defaultCenter().post(RBVLTColorThemeDidChangeNotification);
    for (RBDocument *doc : noteDocuments()) {
        // isFolderNote() has to come first, as it guards the use of the model that follows.
        if (isFolderNote(doc) && dynamic_cast<const TitleTheme *>(doc->model()->theme()) && doc->windowController())
            doc->windowController()->themeDidChange();
    }
}

void RBEdgeDocumentController::updateCollectionViews()
{
    for (RBDocument *doc : noteDocuments()) {
        if (!isFolderNote(doc) || !dynamic_cast<const TitleTheme *>(doc->model()->theme()))
            continue;
        if (doc->windowController())
            doc->windowController()->updateCollectionViewClearingIconCache();
    }
}

// Asking for the shared controller creates and starts it if there is none yet. Collapsed folder
// notes are skipped.
void RBEdgeDocumentController::iconSizeDidChange()
{
    RBEdgeDocumentController *controller = sharedDocumentController();
    if (!controller)
        return;
    for (RBDocument *doc : controller->noteDocuments()) {
        if (doc->fileType() == FolderDocumentType && doc->model() && doc->model()->isExpanded())
            doc->updateCollectionView();
    }
}

// Returns null for a null document or one without a window controller, so callers must be ready
// for no menu.
QMenu *RBEdgeDocumentController::contextualMenuForDocument(RBDocument *document)
{
    if (!document || !document->windowController())
        return nullptr;
    return document->windowController()->contextualMenu();
}

void RBEdgeDocumentController::xattrDidChange()
{
    // Tag dots on tabs and in browsers follow the new colours.
    for (RBDocument *doc : noteDocuments()) {
        if (doc->model() && doc->model()->isExpanded())
            doc->updateCollectionView();
        if (doc->windowController())
            doc->windowController()->updateHeaderWindow();
    }
}
