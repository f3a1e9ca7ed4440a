#pragma once

// The window controller of a text note: fills the note's content window with an editable
// rich-text page, puts the note's text into it and takes it back, keeps the text-checking
// options, applies the note colour to page, scrollers and tab, makes the hover preview and
// builds the note's context menu of commands, colours and themes.

#include "app/controls/HLWColorLabelMenuItemView.h"
#include "app/controls/ThemeMenuItemViews.h"
#include "app/textnote/RBNoteScrollView.h"
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/ZoomTextView.h"
#include "app/windows/RBWindowController.h"
#include "framework/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextColor.h"

#include <QPointer>
#include <QStringList>
#include <QTextDocument>

#include <memory>
#include <optional>

class RBTextViewPreviewController;
class CharacterThemeEntry;
class QMenu;

class RBTextViewWindowController : public RBWindowController, public TextViewDelegate, public ThemeMenuItemDelegate,
                                   public HLWColorLabelMenuItemViewDelegate {
public:
    explicit RBTextViewWindowController(RBDocument *document);
    ~RBTextViewWindowController() override;

    // The note's text view; none while the note has no page. A page outlives its window until
    // it is unloaded, so text typed into it is what the next save writes.
    RBNoteTextView *textView() const { return textView_; }
    RBNoteScrollView *scrollView() const { return scrollView_; }
    // The live text of the text view; none while no text view exists.
    std::optional<platform::AttributedString> textStorageContents() const override;
    void setTextStorageContents(const platform::AttributedString &text) override;
    bool hasTextView() const override { return textView_ != nullptr; }
    void showFoundRange(platform::TextRange range) override;

    // Every window of the note back at the stored opacity settings; the value is not used.
    void setTransparency(double value) override;
    void setBackgroundColor(const std::optional<platform::TextColor> &color) override;

    // The identifier of the note's theme; empty when it has none.
    QString themeIdentifier() const override;
    // Gives the note a copy of the catalogue's theme for identifier, titled after the note's
    // file, and saves the note; the theme becomes the newest recent and the default one.
    void setThemeIdentifier(const QString &identifier) override;
    // For the colour item: the index of the note's colour among colors, none when the note has
    // no colour or another one.
    std::optional<QList<int>> currentlySelectedLabels(const QList<Color> &colors) const;
    std::optional<QList<int>> currentlySelectedLabels(HLWColorLabelMenuItemView *view) override;

    // The note's context menu, made anew at each call; the caller owns it. Only the colour item
    // (basicContextualMenu) while the notes are not the application's own.
    QMenu *contextualMenu() override;
    QMenu *basicContextualMenu();
    // A right press on the tab (not on a resize handle) pops the menu up where it was.
    // The colour item's choice: colours[index] (none for 0 or out of range) becomes the note's
    // colour, the note is saved and the index is the colour of new notes.
    void applyLabelToSelectedRows(long index, const QList<Color> &colours);

    // Closes a note whose file lies outside the notes folder: a puff where it was, then the
    // note is saved to its own file and closed. A note that cannot be saved stays, with its
    // windows back, and an alert says why. The file stays where it is.
    void closeTemporaryDocument();

    // The note colour list: white (none), then the six colour sets; and their labels.
    static QList<Color> backgroundColors();
    static QStringList backgroundColorLabels();

    // The user-defaults keys of the text-checking options, in their table's order.
    static const QStringList &textCheckingKeys();

    // Template operations.
    void loadNib() override;
    std::unique_ptr<NoteContentWindow> generateContentWindowInScreen(const platform::Screen &screen) override;
    void unloadNib() override;
    void save() override;
    void updateAnimatingWindow(bool folded) override;
    // The hover preview's content: a converted copy of the note's text.
    std::unique_ptr<RBTextViewPreviewController> viewControllerInPopover();
    std::unique_ptr<QWidget> previewContent() override;
    int popoverAppearance() const override { return 0; }

    // Text view delegate.
    bool textViewShouldChangeTextInRange(platform::TextRange range, const QString &replacement) override;
    void textDidChange() override;
    void iOS7_PasteFix() override;

private:
    void poofAnimationEffectDidEnd();
    void addColorItem(QMenu *menu);
    void addThemeItems(QMenu *menu);
    void addCollectionItem(QMenu *menu, CharacterThemeEntry *collection);
    void print();
    void applyTextCheckingOptions();
    void storeTextCheckingOptions();

    QPointer<RBNoteScrollView> scrollView_;
    QPointer<RBNoteTextView> textView_;
    // The text the page was given, while the page has not changed since.
    std::optional<platform::AttributedString> shownText_;
    bool pageChanged_ = true;
    QPointer<QTextDocument> watchedDocument_;
    QMetaObject::Connection pageWatch_;
    QMetaObject::Connection foundWatch_;   // a match to show once the page has all of its text
    // Menu item views made for this note, told to forget it when it goes first.
    QList<QPointer<HLWColorLabelMenuItemView>> colorViews_;
    QList<QPointer<ThemeMenuGridView>> themeViews_;
};
