#pragma once

// The one document controller of the application. Besides the notes folder it makes the notes
// born at a screen edge, spreads changes of global appearance to every open note and hides
// idle tabs after a while when auto-hide is on.

#include "app/storage/RBDocumentController.h"
#include "platform/text/AttributedString.h"

#include <QDateTime>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <variant>

class DataModel;
class QMenu;
class Theme;
namespace platform {
class ScreenUpdateBatch;
}

// Posted (without object) when the colour look of the folder browsers changed.
inline const QString RBVLTColorThemeDidChangeNotification = QStringLiteral("RBVLTColorThemeDidChangeNotification");

class RBEdgeDocumentController : public RBDocumentController {
public:
    // What was dropped on an edge: nothing, text, rich text, or paths whose last one is the
    // folder (or saved search) of a new folder note.
    using EdgeContents = std::variant<std::monostate, QString, platform::AttributedString, QStringList>;

    static constexpr int DefaultHideInterval = 4000;   // milliseconds

    // Created on first use; lives for the whole run. Returns nullptr when it cannot be made.
    static RBEdgeDocumentController *sharedDocumentController();
    ~RBEdgeDocumentController() override;

    // Called with the controller when it starts; the shell makes it the strips' delegate.
    using EdgeClickRegistrar = std::function<void(RBEdgeDocumentController *)>;
    static void setEdgeClickRegistrar(EdgeClickRegistrar registrar);

    // Tests: deletes the shared controller with its notes; the next use makes a new one.
    static void resetSharedForTesting();

    // Makes, writes, opens and expands a new note at the pointer on that edge. Returns the
    // opened note; nullptr (after an alert) when its file could not be written or opened.
    RBDocument *edgeClickedOn(long anchor, const EdgeContents &contents, const Theme *theme);

    // Tab size, 0 to 100.
    void setHeaderSize(double size) override;
    void setTransparency(double value);

    // Auto-hide: every unhide restarts the count; tabs of collapsed notes hide when it runs out.
    void unhideDocuments();
    void hideDocuments();
    bool isHideTimerActive() const { return hideTimer_.isActive(); }
    int hideTimerRemainingTime() const { return hideTimer_.remainingTime(); }
    void setHideIntervalForTesting(int milliseconds) { hideInterval_ = milliseconds; }

    void orderFrontDocuments();
    void updateWindowLevel();
    // Folder notes between the full and the mini title tab.
    void toggleMiniTheme(bool mini);
    void toggleVLTColorTheme();
    void updateCollectionViews();
    // Expanded folder notes lay their browsers out again for the new icon size; makes the
    // shared controller when there is none. The settings service calls it through its handler.
    static void iconSizeDidChange();
    QMenu *contextualMenuForDocument(RBDocument *document);
    void xattrDidChange();

    // The date-time part of new note file names, in local time.
    QString nowString() const;
    void setClockForTesting(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

protected:
    RBEdgeDocumentController();
    void start() override;

private:
    RBDocument *newFolderNote(DataModel &model, const QStringList &paths);
    RBDocument *newTextNote(DataModel &model, const EdgeContents &contents);
    bool isFolderNote(const RBDocument *document) const;

    // The click-to-create strips live above storage: the shell hands in how to join them.
    void registerWithEdgeClickManager();
    // Window changes from here until the new note's open has completed go out together.
    void disableScreenUpdates();
    void enableScreenUpdates();
    // Stand-in until the platform can activate the application.
    void activateIgnoringOtherApps() {}

    std::unique_ptr<platform::ScreenUpdateBatch> screenUpdates_;
    int screenUpdatesDisabled_ = 0;
    QTimer hideTimer_;
    int hideInterval_ = DefaultHideInterval;
    std::function<QDateTime()> clock_;
};
