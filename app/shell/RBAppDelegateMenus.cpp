// The application delegate's status menu, Dock menu, window actions, the stand-alone note
// search and the actions a later start hands over.
#include "app/shell/RBAppDelegate.h"

#include "app/settings/PreferenceController.h"
#include "app/shell/RBSearchWindow.h"
#include "app/shell/RBStatusMenu.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/app/Application.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/FileManager.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {

// May return null. Each caller in this file tests for that and then skips its work, so the menu
// items and shortcuts do nothing without a controller.
RBEdgeDocumentController *controller()
{
    return RBEdgeDocumentController::sharedDocumentController();
}

// The stand-alone search window's field ends its search through the application delegate.
class StandAloneSearchDelegate : public RBSearchFieldDelegate {
public:
    // Not owned. Null until openFindPanel sets it, and searchShouldEnd answers false until then.
    RBAppDelegate *delegate = nullptr;
    bool searchShouldEnd(MySearchField *field) override
    {
        if (!delegate)
            return false;
        delegate->searchShouldEnd(field);
        return true;
    }
};

// Built on the first call and kept until exit, so the search field can go on holding its address
// after openFindPanel has returned.
StandAloneSearchDelegate &standAloneSearchDelegate()
{
    static StandAloneSearchDelegate d;
    return d;
}

// desktopActions and performDesktopAction both use these constants, so a name that is offered is
// also one that is accepted. Matching is exact, including case.
const QString NewNoteAction = QStringLiteral("new-note");
const QString FindNotesAction = QStringLiteral("find-notes");
const QString ExpandAllAction = QStringLiteral("expand-all");
const QString ShowMenuAction = QStringLiteral("show-menu");

} // namespace

// May be called repeatedly: once the menu exists, later calls leave it and its handlers alone. The
// handlers capture this object, which owns the controller that holds them. connectLinkActions adds
// the link items and needs the menu made here.
void RBAppDelegate::activateStatusMenu()
{
    if (statusMenu_)
        return;
    statusMenu_ = std::make_unique<RBStatusMenuController>();
    statusMenu_->setHandler(RBMenuAction::FindNotes, [this] { findNotes(); });
    statusMenu_->setHandler(RBMenuAction::BringToFront, [this] { bringToFront(); });
    statusMenu_->setHandler(RBMenuAction::ExpandAll, [this] { expandAll(); });
    statusMenu_->setHandler(RBMenuAction::ShowPreferences, [this] { showPreferences(); });
    // Goes through the platform application when there is one; Qt's own quit is only the fallback
    // for a process without it.
    statusMenu_->setHandler(RBMenuAction::Terminate, [] {
        if (platform::Application *app = platform::Application::instance())
            app->requestTermination();
        else
            QCoreApplication::quit();
    });
    statusMenu_->updateStatusMenu();
    // Only the low byte of the stored number counts: 1 gives the small icon, while 256 has a zero
    // low byte and gives the normal one.
    setUsesSmallMenuIcon((platform::UserDefaults::standard().integerForKey(QStringLiteral("RBMiniMenuIcon")) & 0xff) != 0);
}

void RBAppDelegate::setUsesSmallMenuIcon(bool small)
{
    // Without a menu the call has no effect; activateStatusMenu reads the stored setting itself
    // when it builds one.
    if (statusMenu_)
        statusMenu_->setUsesSmallMenuIcon(small);
}

void RBAppDelegate::popUpStatusItemMenu()
{
    // Makes sure statusMenu_ is set, which is why the next line needs no null test.
    activateStatusMenu();
    statusMenu_->popUp();
}

std::vector<RBMenuItem> RBAppDelegate::applicationDockMenu() const
{
    // The two lists run in parallel: row i of the menu stands for document i, so both must be
    // appended to together.
    QStringList names;
    QList<QPointer<RBDocument>> documents;
    if (RBEdgeDocumentController *c = controller()) {
        for (RBDocument *document : c->noteDocuments()) {
            names.append(document->displayName());
            documents.append(document);
        }
    }
    // The callback keeps its own copy of the list, as it runs after this method has returned. A
    // note deleted in the meantime has turned its QPointer null, and value() gives null for an
    // index out of range, so either choice does nothing.
    return dockMenuModel(names, [documents](int i) {
        if (RBDocument *document = documents.value(i))
            document->expand();
    });
}

void RBAppDelegate::expandAll()
{
    // Expanding a note brings its window to the front, which activates the application.
    if (RBEdgeDocumentController *c = controller())
        c->expandAll();
}

void RBAppDelegate::expandAllWithoutActivating()
{
    bringToFront();
    if (RBEdgeDocumentController *c = controller())
        c->expandAll();
}

void RBAppDelegate::bringToFront()
{
    if (RBEdgeDocumentController *c = controller())
        c->orderFrontDocuments();
}

void RBAppDelegate::showApp()
{
    platform::FileManager::showItem(QCoreApplication::applicationFilePath());
}

void RBAppDelegate::showDocuments()
{
    if (RBEdgeDocumentController *c = controller())
        platform::FileManager::showFolder(c->documentsFolderPath());
}

void RBAppDelegate::showPreferences()
{
    PreferenceController::sharedPreferenceController().openPreferences();
}

void RBAppDelegate::findNotes()
{
    if (RBEdgeDocumentController *c = controller())
        c->findNotes(QString());
}

// Opens the search window, ties its field to this object, centres it on the screen under the mouse
// and gives it the keyboard. The field is the only handle returned, so the window is reached
// through it; searchShouldEnd later finds the window the same way.
void RBAppDelegate::openFindPanel()
{
    MySearchField *field = RBSearchMenuItemView::openSearchWindow(true, QRect(0, 0, 300, 30));
    standAloneSearchDelegate().delegate = this;
    field->setDelegate(&standAloneSearchDelegate());
    QWidget *window = field->window();
    // screenAt gives null when the pointer lies on no screen. If there is no primary screen
    // either, the window stays where it was opened.
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // Centres the whole frame in the area left free by panels. With a free area of 1920 by
        // 1040 at the origin, a frame of 300 by 30 gets its top left corner at (810, 505).
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // The window has to be active for the field to receive keys, so it is raised and activated
    // before the focus is set.
    window->raise();
    window->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
}

void RBAppDelegate::searchShouldEnd(MySearchField *field)
{
    // The cast also guards the close: a null field, or a field sitting in another kind of window,
    // gives null and nothing is closed.
    if (auto *window = field ? qobject_cast<RBSearchWindow *>(field->window()) : nullptr)
        window->fadeOutAndClose();
}

QStringList RBAppDelegate::desktopActions()
{
    return {NewNoteAction, FindNotesAction, ExpandAllAction, ShowMenuAction};
}

// The result says whether the name was known, not whether anything happened: "new-note" returns
// true even when addNewNote finds no document controller.
bool RBAppDelegate::performDesktopAction(const QString &action)
{
    if (action == NewNoteAction)
        addNewNote();
    else if (action == FindNotesAction)
        openFindPanel();
    else if (action == ExpandAllAction)
        expandAll();
    else if (action == ShowMenuAction)
        popUpStatusItemMenu();
    else
        return false;
    return true;
}
