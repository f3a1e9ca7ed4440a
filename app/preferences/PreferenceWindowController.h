#pragma once

// The preference window: a toolbar of the five panes over the pane shown, a height that follows
// the pane with the top edge in place, opened centred above ordinary windows on every desktop.

#include "app/settings/PreferenceController.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QStackedWidget;
class QToolBar;
class QWidget;
class QWidgetAction;

namespace platform {
class Window;
}

// Toolbar item identifiers.
namespace PreferenceToolbarItem {
inline const QString General = QStringLiteral("General");
inline const QString Notes = QStringLiteral("Dogcow");
inline const QString Veltrin = QStringLiteral("Veltrin");
inline const QString KeyBindings = QStringLiteral("KeyBindings");
inline const QString FlexibleSpace = QStringLiteral("NSToolbarFlexibleSpaceItem");
inline const QString Info = QStringLiteral("Info");
} // namespace PreferenceToolbarItem

class PreferenceWindowController final : public QObject, public PreferenceWindow {
    Q_OBJECT
public:
    enum Pane { GeneralPane, NotesPane, VeltrinPane, KeyBindingPane, InfoPane, PaneCount };
    using PaneViews = std::array<QWidget *, PaneCount>;

    // The window takes the pane views; a missing one gets a plain pane of its title.
    explicit PreferenceWindowController(const PaneViews &panes = {});
    ~PreferenceWindowController() override;

    // Lets the settings service make this window, with its five panes, on first need.
    static void registerWithPreferenceController();
    static PaneViews makePanes();
    // What the Notes pane's main switch does; the application sets it at start-up.
    static void setNotesSwitchHandler(std::function<void(bool)> handler);

    platform::Window *window() const { return window_.get(); }
    QWidget *windowWidget() const override;

    void openPreferences() override;
    void updateToolbar() override;

    // The item for an identifier, none for an identifier of no item.
    QAction *toolbarItem(const QString &identifier) const;
    QStringList toolbarItemIdentifiers() const;
    QString selectedItemIdentifier() const;

    long selectedTabIndex() const { return selectedTabIndex_; }
    void setSelectedTabIndex(long index);
    int shownPaneIndex() const;

    void generalPane();
    void displayPane();
    void vltSizePane();
    void keyBindingPane();
    void infoPane();

    void adjustWindowHeight();
    void setWindowHeight(double height);
    double paneHeight(int pane) const { return paneHeights_.at(pane); }
    double frameHeightToBeResized() const { return frameHeightToBeResized_; }
    // Where the last resize ends, in screen space.
    QRectF targetFrame() const { return targetFrame_; }
    bool isResizing() const;

private:
    class FrameAnimation;

    void windowDidLoad(const PaneViews &panes);
    void selectPane(const QString &identifier, long index);
    void tabViewDidSelectTabViewItem();
    static QString identifierOfPane(int pane);

    std::unique_ptr<platform::Window> window_;
    QToolBar *toolbar_ = nullptr;
    QStackedWidget *tabView_ = nullptr;
    QActionGroup *paneItems_ = nullptr;
    std::array<QAction *, PaneCount> items_ {};
    QWidgetAction *flexibleSpace_ = nullptr;
    std::array<double, PaneCount> paneHeights_ {};
    long selectedTabIndex_ = 0;
    double frameHeightToBeResized_ = 0;
    QRectF targetFrame_;
    std::unique_ptr<FrameAnimation> resize_;
};
