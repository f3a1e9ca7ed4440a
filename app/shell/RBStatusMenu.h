#pragma once

// The status menu: its items as a model (built anew at every opening from the state of the
// notes and settings), the Documents list of every note, the Dock menu's model, and the
// controller that owns the status item and renders the model into a QMenu when it opens.

#include "app/shell/RBMenuModel.h"
#include "app/shell/RBSearchWindow.h"

#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class RBDocument;
namespace platform { class StatusItem; }

// Action ids of the menu items.
namespace RBMenuAction {
inline const QString FindNotes = QStringLiteral("findNotes");
inline const QString BringToFront = QStringLiteral("bringToFront");
inline const QString ExpandAll = QStringLiteral("expandAll");
inline const QString ShowPreferences = QStringLiteral("showPreferences");
inline const QString ShowHelp = QStringLiteral("showHelp");
inline const QString ShowMacAppStore = QStringLiteral("showMacAppStore");
inline const QString ShowWebsite = QStringLiteral("showWebsite");
inline const QString Terminate = QStringLiteral("terminate");
inline const QString PerformBlock = QStringLiteral("performBlock");
} // namespace RBMenuAction

// What the status menu shows depends on.
struct RBStatusMenuState {
    bool notesFeatureEnabled = true;
    bool floatOnTop = false;            // "RBFloatOnTop" non-zero: Bring to Front is hidden
    QString bringToFrontKey;            // key equivalents of "RBShortcut-1" and "RBShortcut-2"
    QString expandAllKey;
    int noteCount = 0;
    bool allExpanded = false;           // every note's record says expanded
    QString displayName;                // the application's
    bool sharingAvailable = false;      // no sharing services on this platform

    // From the settings and the shared document controller.
    static RBStatusMenuState current();
};

// One note of the Documents list.
struct RBMenuNote {
    bool isFolderNote = false;
    QString title;
    QIcon image;
    std::function<void()> expand;
    // Fills the note's own menu into a submenu; empty when the note has none.
    std::function<void(QMenu *)> fillMenu;

    // The notes of the shared document controller, in its order; folder notes without a
    // folder path are left out.
    static std::vector<RBMenuNote> current();
    // samples, when given, keeps the theme pictures already drawn, by theme identifier.
    static RBMenuNote forDocument(RBDocument *document, QHash<QString, QIcon> *samples = nullptr);
};

// The status menu's items. makeSearchView makes the Find Notes item's view; fillDocuments
// fills the Documents submenu when it opens.
RBMenu statusMenuModel(const RBStatusMenuState &state, std::function<QWidget *(QMenu *)> makeSearchView,
                       std::function<void(QMenu *)> fillDocuments);
RBMenu documentsMenuModel(const std::vector<RBMenuNote> &notes);
// The Dock menu: one item per note (display name), a separator, Expand All.
RBMenu dockMenuModel(const QStringList &names, const std::function<void(int)> &expandNote);

// The dot of a note with a drawn tab: a 32-point image, the colour as a vertical gradient.
QIcon noteColorDot(const QColor &background, double devicePixelRatio);

class RBStatusMenuController : public QObject {
    Q_OBJECT
public:
    explicit RBStatusMenuController(QObject *parent = nullptr);
    ~RBStatusMenuController() override;

    // Menu actions go to these; an id without a handler shows its item disabled.
    void setHandler(const QString &action, std::function<void()> handler);
    bool hasHandler(const QString &action) const { return handlers_.contains(action); }
    bool perform(const QString &action);

    // The status item's icon: small or normal.
    void setUsesSmallMenuIcon(bool small);
    bool isTrayAvailable() const;

    // Empties the menu and builds it from the current state.
    void updateStatusMenu();
    QMenu *statusMenu() const { return statusMenu_; }
    // The current Documents submenu, replaced at every rebuild.
    QMenu *documentSubmenu() const { return documentSubmenu_; }
    RBSearchMenuItemView *searchMenuItemView() const { return searchMenuItemView_; }
    // Opens the menu at the status item, or at the pointer where there is none.
    void popUp();

Q_SIGNALS:
    void menuRebuilt();

private:
    QMenu *statusMenu_ = nullptr;
    QPointer<QMenu> documentSubmenu_;
    QPointer<RBSearchMenuItemView> searchMenuItemView_;
    std::unique_ptr<platform::StatusItem> item_;
    QHash<QString, std::function<void()>> handlers_;
};
