/*
 * Builds the status menu, its Documents submenu and the Dock menu from the notes and settings,
 * first as plain models and then as a QMenu. Opening the menu emits aboutToShow, which runs
 * updateStatusMenu(): it takes a fresh RBStatusMenuState, turns it into a model and renders that.
 * The Documents submenu is filled through a callback from a fresh list of RBMenuNote values. Menu
 * commands come back as action ids, which perform() looks up among the handlers set earlier, while
 * note items carry their own closures. Those closures hold guarded pointers, because a note can go
 * away while a menu still lists it.
 */
#include "app/shell/RBStatusMenu.h"

#include "app/settings/AppGlobals.h"
#include "app/settings/Q4Manager.h"
#include "app/shell/RBSearchWindow.h"
#include "app/shell/RBShortcutMonitors.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/KeyMap.h"
#include "platform/ui/StatusItem.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace {

QString tr(const char *key)
{
    return platform::localized(QString::fromUtf8(key));
}

// The index counts from 0, so 0 reads "RBShortcut-1". A shortcut that is unset or unreadable gives
// a null string, and the menu item then shows no key.
QString keyEquivalent(int index)
{
    const std::optional<platform::KeyCombination> shortcut =
        RBShortcuts::shortcutFromDictionary(platform::UserDefaults::standard().objectForKey(RBShortcuts::defaultsKey(index)));
    return shortcut ? platform::KeyMap::displayName(shortcut->keyCode, shortcut->modifierFlags) : QString();
}

// Falls back to 1.0 when no application object exists, so pictures can still be drawn without one.
double menuPixelRatio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

// A character theme's sample picture, bottom-centred in 40 by 40 points.
QIcon samplePicture(const QString &identifier)
{
    double descender = 0;
    const QImage sample = ThemeManager::sharedManager().imageForThemeID(identifier, 4, &descender);
    // The pixmap is allocated in pixels and then told its ratio, so all drawing below is in
    // points: at ratio 2 it has 80 by 80 pixels but still measures 40 by 40.
    const double ratio = menuPixelRatio();
    QPixmap picture(QSize(40, 40) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    if (!sample.isNull()) {
        const QSizeF size = sample.deviceIndependentSize();
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Only the height is limited to 40 points. The width is kept as it is, so a sample wider
        // than 40 gets a negative x and is cut equally on both sides.
        const QRectF target((40 - size.width()) / 2, 40 - std::min(size.height(), 40.0), size.width(), std::min(size.height(), 40.0));
        // The source rectangle is in the sample's own pixels and takes its lowest part. A sample
        // 60 points tall at ratio 2 has 120 pixels, so rows 40 to 120 are drawn and the top 20
        // points are dropped instead of the picture being squeezed.
        painter.drawImage(target, sample, QRectF(0, sample.height() - target.height() * sample.devicePixelRatio(), sample.width(),
                                                 target.height() * sample.devicePixelRatio()));
    }
    return QIcon(picture);
}

// A document that reports no background colour counts as white.
QColor colorOf(const RBDocument *document)
{
    if (const std::optional<platform::TextColor> c = document->backgroundColor())
        return QColor::fromRgbF(float(c->red), float(c->green), float(c->blue));
    return QColor(Qt::white);
}

} // namespace

QIcon noteColorDot(const QColor &background, double devicePixelRatio)
{
    QPixmap dot(QSize(32, 32) * devicePixelRatio);
    dot.setDevicePixelRatio(devicePixelRatio);
    dot.fill(Qt::transparent);
    float h = 0, s = 0, v = 0;
    // A grey has no hue and reports -1, which fromHsvF accepts again, so greys need no case of
    // their own. For white (saturation 0, value 1) the upper half stays white and only the lower
    // half darkens, down to value 0.9.
    background.getHsvF(&h, &s, &v);
    const QColor lighter = QColor::fromHsvF(h, s * 0.8f, v);
    const QColor darker = QColor::fromHsvF(h, s, v * 0.9f);
    const QRectF oval(8, 8, 16, 16);
    QLinearGradient gradient(oval.topLeft(), oval.bottomLeft());
    gradient.setColorAt(0.0, lighter);
    gradient.setColorAt(0.5, QColor::fromHsvF(h, s, v));
    gradient.setColorAt(1.0, darker);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(gradient);
    // Black at 51 of 255, which is 20 percent, keeps the outline of a pale dot visible on a pale
    // menu.
    painter.setPen(QPen(QColor(0, 0, 0, 51), 1));
    painter.drawEllipse(oval);
    return QIcon(dot);
}

RBStatusMenuState RBStatusMenuState::current()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    RBStatusMenuState state;
    // The leading :: reaches the global variable. Inside this function the bare name would mean
    // the member of the struct.
    state.notesFeatureEnabled = ::notesFeatureEnabled;
    state.floatOnTop = defaults.integerForKey(QStringLiteral("RBFloatOnTop")) != 0;
    state.bringToFrontKey = keyEquivalent(0);
    state.expandAllKey = keyEquivalent(1);
    state.displayName = Q4Manager().displayName();
    if (RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController()) {
        const QList<RBDocument *> documents = controller->noteDocuments();
        state.noteCount = int(documents.size());
        // The test for an empty list is needed because all_of is true for no elements. A document
        // without a model counts as not expanded, so a single one keeps the whole flag false.
        state.allExpanded = !documents.isEmpty() && std::all_of(documents.begin(), documents.end(), [](RBDocument *d) {
            return d->model() && d->model()->isExpanded();
        });
    }
    return state;
}

RBMenuNote RBMenuNote::forDocument(RBDocument *document, QHash<QString, QIcon> *samples)
{
    RBMenuNote note;
    // The closures below are kept in the menu and may run after the document is deleted. The
    // QPointer is null by then, and they do nothing.
    QPointer<RBDocument> target(document);
    note.expand = [target] {
        if (target)
            target->expand();
    };
    if (document->windowController()) {
        // The controller is looked up again when the submenu opens, not captured here, so the
        // closure holds no pointer to it that could go stale.
        note.fillMenu = [target](QMenu *submenu) {
            RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
            // The note's menu goes with the submenu (the one of its last opening first); its items
            // move over, item views and all.
            for (QMenu *old : submenu->findChildren<QMenu *>(QStringLiteral("noteMenu"), Qt::FindDirectChildrenOnly))
                old->deleteLater();
            QMenu *menu = target && controller ? controller->contextualMenuForDocument(target) : nullptr;
            if (!menu)
                return;
            // The name is what lets the next opening find this menu and delete it.
            menu->setObjectName(QStringLiteral("noteMenu"));
            // The window flags are passed on because setParent() with a parent alone resets them,
            // and the popup menu would become an ordinary child widget.
            menu->setParent(submenu, menu->windowFlags());
            const QList<QAction *> actions = menu->actions();
            for (QAction *action : actions)
                menu->removeAction(action);
            // addActions() takes no ownership. Actions that belong to the note's menu live only as
            // long as it does, which is why that menu is kept as a child of the submenu.
            submenu->addActions(actions);
        };
    }
    DataModel *model = document->model();
    if (document->fileType() == FolderDocumentType) {
        note.isFolderNote = true;
        const QString path = model ? model->folderURL() : QString();
        if (!path.isEmpty()) {
            // fileName() is empty for the root folder and for a path ending in a slash, so the
            // whole path serves as title: "/home/Work" gives "Work", "/" gives "/".
            note.title = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
            static QFileIconProvider icons;
            note.image = icons.icon(QFileInfo(path));
        }
        return note;
    }
    // Identifiers that start with "TAB" get the colour dot and the document's name. Other notes
    // are shown by their character's picture alone, and their title stays empty.
    const QString identifier = model && model->theme() ? model->theme()->identifier() : QString();
    if (identifier.startsWith(QLatin1String("TAB"))) {
        note.title = document->displayName();
        note.image = noteColorDot(colorOf(document), menuPixelRatio());
    } else if (!samples) {
        note.image = samplePicture(identifier);
    } else {
        // The cache belongs to the caller and lasts for one listing, so each identifier is drawn
        // once however many notes share it.
        auto found = samples->constFind(identifier);
        if (found == samples->constEnd())
            found = samples->insert(identifier, samplePicture(identifier));
        note.image = found.value();
    }
    return note;
}

std::vector<RBMenuNote> RBMenuNote::current()
{
    std::vector<RBMenuNote> notes;
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    if (!controller)
        return notes;
    QHash<QString, QIcon> samples;   // most notes share a few characters
    for (RBDocument *document : controller->noteDocuments()) {
        const QString type = document->fileType();
        // Documents of other types get no item here, although RBStatusMenuState::current() does
        // include them in noteCount.
        if (type != FolderDocumentType && type != RTFDocumentType && type != RTFDDocumentType)
            continue;
        RBMenuNote note = forDocument(document, &samples);
        if (note.isFolderNote && note.title.isEmpty())
            continue;   // a folder note without a folder path gets no item
        notes.push_back(std::move(note));
    }
    return notes;
}

RBMenu statusMenuModel(const RBStatusMenuState &state, std::function<QWidget *(QMenu *)> makeSearchView,
                       std::function<void(QMenu *)> fillDocuments)
{
    RBMenu menu;
    if (state.notesFeatureEnabled) {
        RBMenuItem find = RBMenuItem::ofKind(RBMenuItem::Kind::Widget, QStringLiteral("Find Notes"));
        find.action = RBMenuAction::FindNotes;
        find.makeWidget = std::move(makeSearchView);
        menu.push_back(std::move(find));
        menu.push_back(RBMenuItem::separator());
    }
    RBMenuItem front = RBMenuItem::make(tr("Bring to Front"), RBMenuAction::BringToFront);
    front.keyEquivalent = state.bringToFrontKey;
    // The item stays in the model and is only marked hidden, so the positions of the items after
    // it do not depend on the setting.
    front.hidden = state.floatOnTop;
    menu.push_back(std::move(front));

    const bool anyNotes = state.noteCount > 0;
    // The title names what a click will do. With three notes of which two are expanded it reads
    // "Expand All", and only when all three are does it read "Collapse All".
    RBMenuItem expand = RBMenuItem::make(anyNotes && state.allExpanded ? tr("Collapse All") : tr("Expand All"),
                                         RBMenuAction::ExpandAll, anyNotes);
    expand.keyEquivalent = state.expandAllKey;
    menu.push_back(std::move(expand));

    RBMenuItem documents = RBMenuItem::make(tr("Documents"), RBMenuAction::PerformBlock);
    // The block does nothing, as the item is there to open its submenu.
    documents.block = [] {};
    documents.submenuTitle = tr("Documents");
    documents.fillSubmenu = std::move(fillDocuments);
    menu.push_back(std::move(documents));

    menu.push_back(RBMenuItem::separator());
    menu.push_back(RBMenuItem::make(tr("Preferences..."), RBMenuAction::ShowPreferences));
    menu.push_back(RBMenuItem::separator());
    menu.push_back(RBMenuItem::make(tr("Quick Tutorial"), RBMenuAction::ShowHelp));
    menu.push_back(RBMenuItem::make(tr("Mac App Store Page"), RBMenuAction::ShowMacAppStore));
    // "Tell Friends" needs the platform's sharing services, which this one has none of.
    if (state.sharingAvailable) {
        RBMenuItem tell = RBMenuItem::make(tr("Tell Friends"), RBMenuAction::PerformBlock);
        tell.block = [] {};
        menu.push_back(std::move(tell));
    }
    menu.push_back(RBMenuItem::make(tr("Pellmoor"), RBMenuAction::ShowWebsite));
    menu.push_back(RBMenuItem::separator());
    // The name is put in after translation, so a translated text may place "%@" wherever its
    // grammar needs it.
    menu.push_back(RBMenuItem::make(tr("Quit %@").replace(QStringLiteral("%@"), state.displayName), RBMenuAction::Terminate));
    return menu;
}

RBMenu documentsMenuModel(const std::vector<RBMenuNote> &notes)
{
    RBMenu menu;
    const auto addNote = [&menu](const RBMenuNote &note) {
        RBMenuItem item = RBMenuItem::make(note.title, RBMenuAction::PerformBlock);
        item.block = note.expand;
        item.image = note.image;
        item.fillSubmenu = note.fillMenu;
        menu.push_back(std::move(item));
    };
    // The notes are walked once per group, which keeps the controller's order inside each. Text
    // note A, folder B and text note C become a header, A, C, a separator, a header and B.
    const bool anyText = std::any_of(notes.begin(), notes.end(), [](const RBMenuNote &n) { return !n.isFolderNote; });
    const bool anyFolder = std::any_of(notes.begin(), notes.end(), [](const RBMenuNote &n) { return n.isFolderNote; });
    if (anyText) {
        menu.push_back(RBMenuItem::header(tr("Notes List")));
        for (const RBMenuNote &note : notes) {
            if (!note.isFolderNote)
                addNote(note);
        }
        if (anyFolder)
            menu.push_back(RBMenuItem::separator());
    }
    if (anyFolder) {
        menu.push_back(RBMenuItem::header(tr("Veltrin List")));
        for (const RBMenuNote &note : notes) {
            if (note.isFolderNote)
                addNote(note);
        }
    }
    if (notes.empty())
        menu.push_back(RBMenuItem::header(tr("No documents")));
    return menu;
}

RBMenu dockMenuModel(const QStringList &names, const std::function<void(int)> &expandNote)
{
    RBMenu menu;
    for (int i = 0; i < names.size(); ++i) {
        RBMenuItem item = RBMenuItem::make(names.at(i), RBMenuAction::PerformBlock);
        // The function is captured by copy although it arrives as a reference, because the block
        // runs long after this call. The index refers to the order of names, so the caller must
        // still resolve it against the same list.
        item.block = [expandNote, i] { expandNote(i); };
        menu.push_back(std::move(item));
    }
    menu.push_back(RBMenuItem::separator());
    menu.push_back(RBMenuItem::make(tr("Expand All"), RBMenuAction::ExpandAll));
    return menu;
}

// The controller

RBStatusMenuController::RBStatusMenuController(QObject *parent) : QObject(parent)
{
    // The menu has no parent, so the destructor has to delete it.
    statusMenu_ = new QMenu(QStringLiteral("Dock Menu"));
    statusMenu_->setObjectName(QStringLiteral("RBStatusMenu"));
    connect(statusMenu_, &QMenu::aboutToShow, this, &RBStatusMenuController::updateStatusMenu);
    item_ = std::make_unique<platform::StatusItem>();
    item_->setToolTip(Q4Manager().displayName());
    connect(item_.get(), &platform::StatusItem::activated, this, &RBStatusMenuController::popUp);
}

RBStatusMenuController::~RBStatusMenuController()
{
    // This runs before the members are destroyed, so the menu and its closures, which point back
    // to this object, go while the handlers still exist.
    delete statusMenu_;
}

bool RBStatusMenuController::isTrayAvailable() const
{
    return item_->isAvailable();
}

void RBStatusMenuController::setHandler(const QString &action, std::function<void()> handler)
{
    // A second handler for the same id replaces the first. The function must not be empty, since
    // perform() calls it unchecked.
    handlers_.insert(action, std::move(handler));
}

bool RBStatusMenuController::perform(const QString &action)
{
    const auto found = handlers_.constFind(action);
    if (found == handlers_.constEnd())
        return false;
    // A copy: the handler may rebuild the menu that holds it.
    const std::function<void()> handler = found.value();
    handler();
    return true;
}

void RBStatusMenuController::setUsesSmallMenuIcon(bool small)
{
    const QString name = small ? QStringLiteral("VLTMenuIconSmall") : QStringLiteral("VLTMenuIconNormal");
    item_->setIcon(QIcon(platform::Bundle::main().pathForResource(name, QStringLiteral("svg"))));
}

void RBStatusMenuController::updateStatusMenu()
{
    statusMenu_->clear();
    // Submenus of the last build.
    for (QMenu *old : statusMenu_->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    // The old submenus are collected above, before anything new is rendered. Searching afterwards
    // would find the new ones too and delete them.
    const RBMenu model = statusMenuModel(
        RBStatusMenuState::current(),
        [this](QMenu *menu) {
            auto *view = new RBSearchMenuItemView(menu);
            searchMenuItemView_ = view;
            return view;
        },
        [this](QMenu *submenu) {
            documentSubmenu_ = submenu;
            for (QMenu *old : submenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
                old->deleteLater();
            // The list consists of headers, separators and items with their own block, so no
            // action handler is passed.
            renderMenu(documentsMenuModel(RBMenuNote::current()), submenu, {});
        });
    renderMenu(model, statusMenu_, [this](const QString &action) { return perform(action); },
               [this](const QString &action) { return hasHandler(action); });
    // The Documents submenu of this build, before it is first filled.
    for (QAction *action : statusMenu_->actions()) {
        if (action->menu() && action->text() == tr("Documents"))
            documentSubmenu_ = action->menu();
    }
    Q_EMIT menuRebuilt();
}

void RBStatusMenuController::popUp()
{
    platform::StatusItem::popUpMenu(statusMenu_, item_->menuPosition());
}
