/*
 * Connects a text note's record and document with its page, paper colour, theme and context menu.
 * loadNib() puts the record's text through the attachment converter into the text view, and
 * unloadNib() writes the page's text back before the page goes. In between, the text view reports
 * edits here as its delegate, which marks the record dirty. The text view pointer is null while no
 * page is loaded, so methods that can run then test it first. Colour and theme changes go to the
 * document or record, then to the windows, and end in a save when chosen by the user.
 */
#include "app/textnote/RBTextViewWindowController.h"

#include "app/controls/ThemeManagerWindowController.h"

#include "app/settings/NoteColorSets.h"
#include "app/settings/PreferenceController.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "app/textnote/AttachmentCellConverter.h"
#include "app/textnote/RBNoteScrollView.h"
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/RBTextViewPreviewController.h"
#include "app/textnote/TextNoteContextMenu.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeManager.h"
#include "app/windows/ColorScroller.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/document/DocumentController.h"
#include "platform/screens/ScreenList.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Alert.h"
#include "platform/windows/ScreenUpdateBatch.h"

#include <QFileInfo>
#include <QMenu>
#include <QWidgetAction>
#include <QTextDocument>
#include <QPainter>
#include <QVBoxLayout>

namespace {

platform::UserDefaults &defaults() { return platform::UserDefaults::standard(); }

// No colour gives an invalid QColor, which NotePage paints as white.
QColor paperOf(const std::optional<platform::TextColor> &color)
{
    if (!color)
        return {};
    return color->toQColor();
}

// The page of an open text note: the paper, with the scrolling text inside its margins.
class NotePage : public QWidget {
public:
    NotePage()
    {
        // Qt does not erase the background of such a widget, so paintEvent() has to fill the whole
        // rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        auto *layout = new QVBoxLayout(this);
        // The note content rectangle: 10 points in from every side.
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(0);
        scrollView = new RBNoteScrollView(this);
        layout->addWidget(scrollView);
    }

    void setPaper(const QColor &paper)
    {
        paper_ = paper;
        update();
    }

    // A child of the page, so it is deleted with it; the controller's pointers to it and to its
    // text view are valid only as long as the page lives.
    RBNoteScrollView *scrollView;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), paper_.isValid() ? paper_ : QColor(Qt::white));
    }

private:
    QColor paper_;
};

// Options of the text view by their user-defaults key.
struct TextCheckingOption {
    bool (ZoomTextView::*get)() const;
    void (ZoomTextView::*set)(bool);
};

// The order has to match textCheckingKeys(): entry i is read and written under key i. Index 2, for
// example, is grammar checking in both lists. An option added to one list needs its partner at the
// same place in the other, or settings land under the wrong key.
const QList<TextCheckingOption> &textCheckingOptions()
{
    static const QList<TextCheckingOption> options = {
        {&ZoomTextView::isContinuousSpellCheckingEnabled, &ZoomTextView::setContinuousSpellCheckingEnabled},
        {&ZoomTextView::isAutomaticSpellingCorrectionEnabled, &ZoomTextView::setAutomaticSpellingCorrectionEnabled},
        {&ZoomTextView::isGrammarCheckingEnabled, &ZoomTextView::setGrammarCheckingEnabled},
        {&ZoomTextView::isAutomaticLinkDetectionEnabled, &ZoomTextView::setAutomaticLinkDetectionEnabled},
        {&ZoomTextView::isAutomaticQuoteSubstitutionEnabled, &ZoomTextView::setAutomaticQuoteSubstitutionEnabled},
        {&ZoomTextView::isAutomaticDashSubstitutionEnabled, &ZoomTextView::setAutomaticDashSubstitutionEnabled},
        {&ZoomTextView::isAutomaticDataDetectionEnabled, &ZoomTextView::setAutomaticDataDetectionEnabled},
        {&ZoomTextView::isAutomaticTextReplacementEnabled, &ZoomTextView::setAutomaticTextReplacementEnabled},
        {&ZoomTextView::isSmartInsertDeleteEnabled, &ZoomTextView::setSmartInsertDeleteEnabled},
    };
    return options;
}


} // namespace

RBTextViewWindowController::RBTextViewWindowController(RBDocument *document)
    : RBWindowController(document)
{
    // The text view does not exist yet. The call still hands the colour to the note's theme, if it
    // has one, so the tab artwork can take it before a page is loaded.
    if (document)
        setBackgroundColor(document->backgroundColor());
}

RBTextViewWindowController::~RBTextViewWindowController()
{
    // A menu may outlive its note (the tray menu keeps one): its views forget the note.
    for (const QPointer<HLWColorLabelMenuItemView> &view : std::as_const(colorViews_))
        if (view)
            view->setDelegate(nullptr);
    for (const QPointer<ThemeMenuGridView> &view : std::as_const(themeViews_))
        if (view)
            view->setDelegate(nullptr);
}

const QStringList &RBTextViewWindowController::textCheckingKeys()
{
    static const QStringList keys = {
        QStringLiteral("RBTextViewWindow-ContinuousSpellCheckingEnabled"),
        QStringLiteral("RBTextViewWindow-AutomaticSpellingCorrectionEnabled"),
        QStringLiteral("RBTextViewWindow-GrammarCheckingEnabled"),
        QStringLiteral("RBTextViewWindow-AutomaticLinkDetectionEnabled"),
        QStringLiteral("RBTextViewWindow-AutomaticQuoteSubstitutionEnabled"),
        QStringLiteral("RBTextViewWindow-AutomaticDashSubstitutionEnabled"),
        QStringLiteral("RBTextViewWindow-AutomaticDataDetectionEnabled"),
        QStringLiteral("RBTextViewWindow-AutomaticTextReplacementEnabled"),
        QStringLiteral("RBTextViewWindow-SmartInsertDeleteEnabled"),
    };
    return keys;
}

QList<Color> RBTextViewWindowController::backgroundColors()
{
    return NoteColorSets::backgroundColors();
}

QStringList RBTextViewWindowController::backgroundColorLabels()
{
    return NoteColorSets::backgroundColorLabels();
}

std::optional<platform::AttributedString> RBTextViewWindowController::textStorageContents() const
{
    if (!textView_)
        return std::nullopt;
    // Until the page changes it shows the text it was given: no need to make it again from the
    // page (which takes a while for a long note).
    if (shownText_ && !pageChanged_)
        return shownText_;
    return textView_->textStorage()->attributedString();
}

void RBTextViewWindowController::setTextStorageContents(const platform::AttributedString &text)
{
    if (!textView_)
        return;
    const std::optional<platform::AttributedString> converted =
        AttachmentCellConverter::sharedAttachmentCellConverter().convertFromAttributedString(text, textView_);
    // Forgotten before the new text goes in, so that a call to textStorageContents() during
    // setText() reads the page and does not return the former text.
    shownText_.reset();
    textView_->setText(converted.value_or(text));
    // Any change of the page's document from here on counts, but the rest of this text going in.
    QTextDocument *document = textView_->textStorage()->document();
    // The watch is tied to one document object. It is moved only when the storage holds a
    // different one; connecting again for the same document would pile up handlers.
    if (document != watchedDocument_) {
        QObject::disconnect(pageWatch_);
        watchedDocument_ = document;
        // While the storage is filling, its own insertions also arrive here as changes. They are
        // left out, since they only complete the text that shownText_ already holds.
        pageWatch_ = QObject::connect(document, &QTextDocument::contentsChange, textView_.data(), [this] {
            if (!textView_ || !textView_->textStorage()->isFilling())
                pageChanged_ = true;
        });
    }
    shownText_ = converted.value_or(text);
    // Cleared last: setText() can itself trigger the watch when the document was already being
    // watched, and that must not count as an edit.
    pageChanged_ = false;
}

void RBTextViewWindowController::showFoundRange(platform::TextRange range)
{
    if (!textView_)
        return;
    // Drops a range still waiting for an earlier fill, so that only the latest request is shown.
    QObject::disconnect(foundWatch_);
    platform::TextStorage *storage = textView_->textStorage();
    if (storage->isFilling()) {
        // The match may lie beyond what is in the page yet: it is shown once all of it is.
        foundWatch_ = QObject::connect(storage, &platform::TextStorage::fillFinished, textView_.data(), [this, range] {
            // Works once. Without this, the end of a later fill would select the old range again
            // in a different text.
            QObject::disconnect(foundWatch_);
            showFoundRange(range);
        });
        return;
    }
    textView_->setSelectedRange(range);
    textView_->scrollRangeToVisible(range);
}

// Applies only options that have a stored value; for the others the text view keeps its own
// setting. Needs a loaded text view, as does storeTextCheckingOptions(), so callers test for one
// first.
void RBTextViewWindowController::applyTextCheckingOptions()
{
    const QStringList &keys = textCheckingKeys();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (defaults().hasKey(keys.at(i)))
            (textView_.data()->*textCheckingOptions().at(i).set)(defaults().boolForKey(keys.at(i)));
    }
}

void RBTextViewWindowController::storeTextCheckingOptions()
{
    const QStringList &keys = textCheckingKeys();
    for (qsizetype i = 0; i < keys.size(); ++i)
        defaults().setBool(keys.at(i), (textView_.data()->*textCheckingOptions().at(i).get)());
}

void RBTextViewWindowController::loadNib()
{
    auto page = std::make_unique<NotePage>();
    scrollView_ = page->scrollView;
    textView_ = scrollView_ ? scrollView_->documentView() : nullptr;
    Q_ASSERT_X(textView_, "RBTextViewWindowController",
               "Error - Could not read RBWindowControllerComponent");
    if (!textView_)
        return;
    // The view is set up before the text goes in, and the delegate is set after the checking
    // options. The page stays in a local owner until the end, so leaving early deletes it.
    textView_->setTextContainerInset(QSizeF(3, 6));
    applyTextCheckingOptions();
    textView_->setDelegate(this);
    DataModel *m = model();
    if (m && m->attributedString())
        setTextStorageContents(*m->attributedString());
    RBDocument *doc = document();
    page->setPaper(paperOf(doc ? doc->backgroundColor() : std::nullopt));
    // Ownership of the page passes on here; scrollView_ and textView_ keep pointing into it until
    // unloadNib() clears them.
    setContentView(std::move(page));
}

// Brings the text up to date before the base class makes the window. Without a document or record,
// or when reading the file fails, it returns null and no window is made; a failed read also shows
// its error.
std::unique_ptr<NoteContentWindow> RBTextViewWindowController::generateContentWindowInScreen(const platform::Screen &screen)
{
    RBDocument *doc = document();
    DataModel *m = model();
    if (!doc || !m)
        return nullptr;
    // The file is read again only when it changed since its text was read, and only over a
    // clean note: unsaved text (a save that failed) is never replaced by what the file holds.
    if (!m->isDirty() && !doc->textIsCurrent()) {
        platform::Error error;
        if (!doc->loadAttributedString(&error, nullptr)) {
            platform::Alert::runModal({error.description, QString(), {platform::localized(QStringLiteral("OK"))}});
            return nullptr;
        }
        // A page that is already loaded would keep showing the old text, so it is filled again. If
        // none is loaded, loadNib() takes the fresh text from the record.
        if (textView_ && m->attributedString())
            setTextStorageContents(*m->attributedString());
    }
    std::unique_ptr<NoteContentWindow> window = RBWindowController::generateContentWindowInScreen(screen);
    if (!textView_)
        return window;
    const QColor paper = paperOf(doc->backgroundColor());
    textView_->setBackgroundColor(paper);
    // An empty note has no text whose style could be continued, so typing starts with the
    // attributes from the preferences. A note with text is left alone.
    if (!m->attributedString() || m->attributedString()->isEmpty())
        textView_->setTypingAttributes(PreferenceController::sharedPreferenceController().defaultTextAttributes());
    if (scrollView_) {
        // New scrollers are made for each window. The text view owns them and deletes those of the
        // window before, so nothing else may delete them.
        auto *vertical = new ColorScroller(Qt::Vertical);
        auto *horizontal = new ColorScroller(Qt::Horizontal);
        horizontal->setVertical(true);
        vertical->setColor(paper);
        horizontal->setColor(paper);
        scrollView_->setVerticalScroller(vertical);
        scrollView_->setHorizontalScroller(horizontal);
    }
    return window;
}

void RBTextViewWindowController::unloadNib()
{
    // The text goes back into the record before the page goes, so a note whose save failed
    // keeps what was typed.
    if (textView_) {
        if (DataModel *m = model())
            m->setAttributedString(textView_->textStorage()->attributedString());
    }
    // The text view here lays text out horizontally only, so the stored writing direction is
    // left as it is rather than cleared. The page goes with its scroll view and scrollers.
    textView_ = nullptr;
    // Both pointers are cleared before the base class takes the page down, so a call that arrives
    // meanwhile finds no text view and does not touch a dying one.
    scrollView_ = nullptr;
    RBWindowController::unloadNib();
}

// The checking options are user defaults, not part of the note: each save with a loaded page
// stores them, and the next page to load in any text note starts with them.
void RBTextViewWindowController::save()
{
    if (textView_)
        storeTextCheckingOptions();
    RBWindowController::save();
}

void RBTextViewWindowController::updateAnimatingWindow(bool folded)
{
    // The base class goes first, so the opacity set here is the one that stays. The animation
    // window is opaque for a folded note and fully transparent for an open one.
    RBWindowController::updateAnimatingWindow(folded);
    if (NoteAnimationWindow *window = animationWindow())
        window->setAlphaValue(folded ? 1.0 : 0.0);
}

// The preview gets the record's text, not the page's, so it does not need a loaded page. A record
// without text gives an empty preview. The caller owns the result.
std::unique_ptr<RBTextViewPreviewController> RBTextViewWindowController::viewControllerInPopover()
{
    auto preview = std::make_unique<RBTextViewPreviewController>();
    if (DataModel *m = model(); m && m->attributedString())
        preview->setAttributedString(*m->attributedString());
    return preview;
}

std::unique_ptr<QWidget> RBTextViewWindowController::previewContent()
{
    return viewControllerInPopover();
}

// The requested value is ignored: a text note's tab and content windows are made fully opaque. The
// animation window is included only for a collapsed note, because updateAnimatingWindow() keeps it
// transparent while the note is open.
void RBTextViewWindowController::setTransparency(double)
{
    if (NoteTabWindow *tab = headerWindow())
        tab->setAlphaValue(1.0);
    if (NoteContentWindow *content = contentWindow())
        content->setAlphaValue(1.0);
    DataModel *m = model();
    if (NoteAnimationWindow *animation = animationWindow(); animation && m && !m->isExpanded())
        animation->setAlphaValue(1.0);
}

// Gives the paper colour to everything that shows it: text view, document, page, tab artwork and
// scrollers. Parts that do not exist yet are passed over. It does not save; the callers that act
// on a user's choice do that afterwards.
void RBTextViewWindowController::setBackgroundColor(const std::optional<platform::TextColor> &color)
{
    RBDocument *doc = document();
    if (!doc)
        return;
    const QColor paper = paperOf(color);
    if (textView_)
        textView_->setBackgroundColor(paper);
    doc->setBackgroundColor(color);
    // The cast gives null when no page is loaded, and there is then nothing to paint; loadNib()
    // reads the colour from the document later.
    if (auto *page = dynamic_cast<NotePage *>(loadedContentView()))
        page->setPaper(paper);
    // The tab's artwork takes the paper colour.
    if (dynamic_cast<RBDocumentController *>(platform::DocumentController::sharedDocumentController())) {
        if (Theme *theme = doc->model() ? doc->model()->theme() : nullptr) {
            // Stays empty when there is no colour, so the theme loses the former paper colour too.
            QVariantMap info;
            if (color)
                info.insert(QStringLiteral("documentBackgroundColor"),
                            QVariant::fromValue(Color::calibratedRGB(color->red, color->green, color->blue, color->alpha)));
            theme->setUserInfo(info);
            // The order matters: the image is made again from the new user info, and only then
            // does the tab draw it.
            theme->updateThemeImage();
            if (NoteTabWindow *tab = headerWindow())
                tab->displayHeader();
        }
    }
    if (doc->model() && doc->model()->isExpanded() && contentWindow())
        updateAnimatingWindow(false);
    if (scrollView_) {
        for (ColorScroller *scroller : {scrollView_->verticalScroller(), scrollView_->horizontalScroller()}) {
            if (scroller) {
                scroller->setColor(paper);
                scroller->update();
            }
        }
    }
}

void RBTextViewWindowController::closeTemporaryDocument()
{
    showPoof([this] { poofAnimationEffectDidEnd(); });
}

void RBTextViewWindowController::poofAnimationEffectDidEnd()
{
    RBDocument *doc = document();
    if (!doc)
        return;
    // Saved before anything is taken down: a note that cannot be written is not closed.
    QPointer<QObject> alive(const_cast<QObject *>(lifetime()));
    // The save may finish after this controller is gone. The weak pointer to its lifetime object
    // is tested before this or doc is used, so a late answer does nothing.
    doc->saveToURL(doc->fileURL(), doc->fileType(), platform::SaveOperation::Save, [this, alive, doc](const platform::Error &error) {
        if (!alive)
            return;
        if (error) {
            qWarning().noquote() << "cannot save" << doc->fileURL() << "before removing its note:" << error.description;
            platform::Alert::runModal({error.description, QString(), {platform::localized(QStringLiteral("OK"))}});
            // The note stays open after a failed save, so its windows are made opaque again after
            // the effect.
            setTransparency(1.0);
            return;
        }
        doc->close();
    });
}

// Empty when there is no record or theme; contextualMenu() then finds no "TAB" prefix and leaves
// out the rename command.
QString RBTextViewWindowController::themeIdentifier() const
{
    DataModel *m = model();
    return m && m->theme() ? m->theme()->identifier() : QString();
}

void RBTextViewWindowController::setThemeIdentifier(const QString &identifier)
{
    RBDocument *doc = document();
    DataModel *m = model();
    if (!doc || !m)
        return;
    ThemeManager &catalogue = ThemeManager::sharedManager();
    if (Theme *prototype = catalogue.themeForKey(identifier)) {
        m->setTheme(prototype);
        // The title goes to the theme the record now returns, not to the catalogue's entry. It is
        // the file name without its last suffix: "List.v2.rtfd" gives "List.v2".
        if (m->theme())
            m->theme()->setTitle(QFileInfo(doc->fileURL()).completeBaseName());
    }
    // The theme just set has not been given this note's paper colour, so the same colour is
    // applied again to put it into the new artwork.
    setBackgroundColor(doc->backgroundColor());
    {
        // The block limits the batch to the layout steps: it ends at the closing brace, before the
        // recents are changed and the note is saved.
        platform::ScreenUpdateBatch batch;
        updateLayout();
        if (NoteTabWindow *tab = headerWindow())
            tab->updateLayout();
        if (NoteAnimationWindow *animation = animationWindow())
            animation->updateHeaderLayer();
    }
    catalogue.addToRecents(identifier);
    catalogue.setDefaultThemeIdentifier(identifier);
    m->setDirty(true);
    save();
}

// Gives the index of the first colour equal to the note's paper, as a list of one. It gives none
// when the note has no colour or when no entry matches. Alpha is not compared.
std::optional<QList<int>> RBTextViewWindowController::currentlySelectedLabels(const QList<Color> &colors) const
{
    RBDocument *doc = document();
    const std::optional<platform::TextColor> color = doc ? doc->backgroundColor() : std::nullopt;
    if (!color)
        return std::nullopt;
    // Compared as stored: eight bits a component (files keep colours with less precision).
    for (qsizetype i = 0; i < colors.size(); ++i) {
        const std::optional<Color> rgb = colors.at(i).toCalibratedRGB();
        // Equality of bytes absorbs small differences in the fractions: 0.502 and 0.5021 of 255
        // both come to 128.
        if (rgb && platform::TextColor::to8(rgb->red()) == color->red8() && platform::TextColor::to8(rgb->green()) == color->green8()
            && platform::TextColor::to8(rgb->blue()) == color->blue8())
            return QList<int>{int(i)};
    }
    return std::nullopt;
}

// Called before the change is made, so the note is already dirty when the text changes. No edit is
// refused.
bool RBTextViewWindowController::textViewShouldChangeTextInRange(platform::TextRange, const QString &)
{
    if (DataModel *m = model())
        m->setDirty(true);
    return true;
}

void RBTextViewWindowController::textDidChange()
{
    if (NoteTabWindow *tab = headerWindow())
        tab->startAnimation();
}

// RBNoteTextView::paste() calls this after the inherited paste, so a paste marks the note dirty
// whether or not it asked textViewShouldChangeTextInRange() first.
void RBTextViewWindowController::iOS7_PasteFix()
{
    if (DataModel *m = model())
        m->setDirty(true);
}

std::optional<QList<int>> RBTextViewWindowController::currentlySelectedLabels(HLWColorLabelMenuItemView *view)
{
    if (!view)
        return std::nullopt;
    QList<Color> colors;
    for (const QColor &color : view->colors())
        colors.append(Color::fromQColor(color));
    return currentlySelectedLabels(colors);
}

void RBTextViewWindowController::applyLabelToSelectedRows(long index, const QList<Color> &colours)
{
    DataModel *m = model();
    if (!m)
        return;
    std::optional<platform::TextColor> colour;
    // Index 0 stands for no colour, and so does an index outside the list. With 7 colours, 3 takes
    // the fourth one, while 0, -1 and 7 all clear the paper.
    if (index > 0 && index < colours.size())
        colour = PreferenceController::textColorFrom(colours.at(index));
    setBackgroundColor(colour);
    m->setDirty(true);
    save();
    // A cleared colour is stored as 0, so an index outside the list does not reach the defaults.
    defaults().setInteger(QStringLiteral("RBDefaultBackgroundColor"), colour ? index : 0);
}

void RBTextViewWindowController::addColorItem(QMenu *menu)
{
    const QList<Color> colours = backgroundColors();
    QList<QColor> dots;
    for (const Color &colour : colours)
        dots.append(colour.toQColor());
    auto *view = new HLWColorLabelMenuItemView(QRectF(0, 0, 180, 55));
    view->setLabelTitle(platform::localized(QStringLiteral("Background Color")));
    view->setLabelTitles(backgroundColorLabels());
    view->setColors(dots);
    view->setDelegate(this);
    // Views deleted with their menus leave null pointers behind. They are dropped here so the list
    // does not grow with each menu; the destructor needs the live ones to detach them.
    colorViews_.removeAll(nullptr);
    colorViews_.append(view);
    auto *item = new QWidgetAction(menu);
    item->setText(QStringLiteral("Label"));
    // The action takes ownership of the view, and the menu owns the action, so deleting the menu
    // deletes all three.
    item->setDefaultWidget(view);
    // Bound to the controller's lifetime object, so choosing a colour in a menu that outlives the
    // note calls nothing. The colours are captured by value, so the chosen index refers to the
    // list the menu was built from.
    QObject::connect(item, &QAction::triggered, lifetime(), [this, item, colours] {
        if (HLWColorLabelMenuItemView *chosen = HLWColorLabelMenuItemView::fromAction(item))
            applyLabelToSelectedRows(chosen->selectedLabel(), colours);
    });
    menu->addAction(item);
}

QMenu *RBTextViewWindowController::basicContextualMenu()
{
    // Has no parent, so whoever asks for the menu has to delete it. The same holds for
    // contextualMenu().
    auto *menu = new QMenu;
    menu->setTitle(QStringLiteral("Contextual Menu"));
    addColorItem(menu);
    return menu;
}

// Builds the menu from the note's state at this moment, so it has to be made anew for each use:
// the collapse or expand command, for one, is settled here. Without a document controller,
// document or record only the colour item is offered.
QMenu *RBTextViewWindowController::contextualMenu()
{
    auto *controller = dynamic_cast<RBDocumentController *>(platform::DocumentController::sharedDocumentController());
    RBDocument *doc = document();
    DataModel *m = model();
    if (!controller || !doc || !m)
        return basicContextualMenu();
    auto *menu = new QMenu;
    menu->setTitle(QStringLiteral("Contextual Menu"));
    const QObject *alive = lifetime();
    // Each command is connected through the lifetime object, as its closure uses this; once the
    // controller is gone the item stays in the menu but does nothing.
    auto command = [&](const QString &key, std::function<void()> run) {
        QAction *item = menu->addAction(platform::localized(key));
        QObject::connect(item, &QAction::triggered, alive, std::move(run));
        return item;
    };

    // A note inside the documents folder can go to the trash. One opened from elsewhere is only
    // closed, and its file stays where it is.
    if (TextNoteContextMenu::isInsideFolder(doc->fileURL(), controller->documentsFolderPath()))
        command(QStringLiteral("Move to Trash"), [this] { moveNoteToTrash(); });
    else
        command(QStringLiteral("Close"), [this] { closeTemporaryDocument(); });
    menu->addSeparator();
    command(QStringLiteral("Reveal in Finder"), [this] { revealInFileManager(); });
    // Only a drawn title tab shows the note's title.
    if (themeIdentifier().startsWith(QLatin1String("TAB")))
        command(QStringLiteral("Rename Title"), [this] { rename(); });
    if (m->isExpanded())
        command(QStringLiteral("Collapse"), [this] { collapse(); });
    else
        command(QStringLiteral("Expand"), [this] { expand(); });

    // A submenu's title is its item's here.
    auto *openWith = new QMenu(platform::localized(QStringLiteral("Open With")), menu);
    menu->addMenu(openWith);
    QObject::connect(openWith, &QMenu::aboutToShow, alive, [this, openWith] {
        // Filled again each time it opens, with the document asked for anew, so the list follows a
        // note whose file has been renamed or moved.
        openWith->clear();
        if (RBDocument *note = document())
            TextNoteContextMenu::fillOpenWithMenu(openWith, note->fileURL());
    });
    // No "Share": there are no sharing services here.
    command(QStringLiteral("Print..."), [this] { print(); });
    menu->addSeparator();

    addColorItem(menu);
    menu->addSeparator();
    addThemeItems(menu);
    return menu;
}

void RBTextViewWindowController::addThemeItems(QMenu *menu)
{
    ThemeManager &catalogue = ThemeManager::sharedManager();
    if (const CharacterThemeEntry *recents = catalogue.recentEntry(); recents && !recents->characters().isEmpty()) {
        auto *view = new RecentThemeMenuItemView(QRect(0, 0, 220, 64));
        view->setDelegate(this);
        themeViews_.removeAll(nullptr);
        themeViews_.append(view);
        auto *item = new QWidgetAction(menu);
        item->setText(QStringLiteral("Collection"));
        item->setDefaultWidget(view);
        menu->addAction(item);
        menu->addSeparator();
    }

    // The collections are divided into those shown directly and the rest, which go one level
    // deeper. Both kinds get the same item, and the deeper menu is left out when there is no rest.
    const TextNoteContextMenu::CollectionSplit split = TextNoteContextMenu::splitCollections(catalogue.allCharacterThemes());
    for (CharacterThemeEntry *collection : split.inMenu)
        addCollectionItem(menu, collection);
    if (!split.more.isEmpty()) {
        auto *more = new QMenu(platform::localized(QStringLiteral("More Themes...")), menu);
        for (CharacterThemeEntry *collection : split.more)
            addCollectionItem(more, collection);
        QAction *moreItem = menu->addMenu(more);
        moreItem->setIcon(QIcon(platform::Bundle::main().pathForResource(QStringLiteral("ThemeMenuMore"), QStringLiteral("svg"))));
    }

    menu->addSeparator();
    QAction *customize = menu->addAction(platform::localized(QStringLiteral("Customize Themes...")));
    // Bound to the menu and not to the lifetime object: the action uses only the shared theme
    // window, so it still works after the note is gone.
    QObject::connect(customize, &QAction::triggered, menu, [] { ThemeManagerWindowController::shared().showWindow(); });
}

void RBTextViewWindowController::addCollectionItem(QMenu *menu, CharacterThemeEntry *collection)
{
    auto *themes = new QMenu(collection->title(), menu);
    QAction *item = menu->addMenu(themes);
    item->setIcon(QIcon(QPixmap::fromImage(TextNoteContextMenu::collectionPicture(collection->icon()))));
    // The grid is made when the submenu first opens: a menu with many collections opens at once.
    const QString key = collection->key();
    QObject::connect(themes, &QMenu::aboutToShow, lifetime(), [this, themes, key] {
        // An action already present means the grid was made at an earlier opening; it is kept, so
        // the submenu holds one grid at most.
        if (!themes->actions().isEmpty())
            return;
        auto *view = new ThemeCollectionSubMenuItemView(QRect(0, 0, 220, 200));
        view->setCollectionKey(key);
        view->setDelegate(this);
        themeViews_.removeAll(nullptr);
        themeViews_.append(view);
        auto *grid = new QWidgetAction(themes);
        grid->setDefaultWidget(view);
        themes->addAction(grid);
    });
}

void RBTextViewWindowController::print()
{
    RBDocument *doc = document();
    if (!doc)
        return;
    // Printed whether or not the save went through.
    const QPointer<RBDocument> target(doc);
    // The callback holds only a weak pointer to the document and nothing of this controller, so
    // printing can follow even if the controller is gone, and is skipped if the document is.
    doc->saveToURL(doc->fileURL(), doc->fileType(), platform::SaveOperation::Save, [target](const platform::Error &) {
        if (target)
            target->printOperationWithSettings({});
    });
}

