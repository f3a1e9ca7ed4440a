// The text note's controller with its real text view: what is typed reaches the note file and
// comes back from it, expansion never reads the file over unsaved text, and the page keeps
// the text-checking options and the note colour.
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/textnote/AttachmentCellConverter.h"
#include "app/textnote/RBGraphicAttachmentCell.h"
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/RBTextViewWindowController.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Alert.h"
#include "tests/support/TestSupport.h"
#include "tests/textnote/ImageBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace {

using platform::AttributedString;
using platform::TextRange;
using testsupport::makeTempDir;
using testsupport::writeFile;

// Loads a note from disk without going through the shared document controller, so the caller owns
// it and it goes away with the test. A file that cannot be read gives null. The window controllers
// are made here because controllerOf has nothing to return before that.
std::unique_ptr<RBDocument> openNote(const QString &path, const QString &type)
{
    auto doc = std::make_unique<RBDocument>();
    platform::Error error;
    if (!doc->initWithContentsOfURL(path, type, &error))
        return nullptr;
    doc->makeWindowControllers();
    return doc;
}

// Gives null when the document has no window controller yet, or one of another kind, so a caller
// that is not sure of the type checks the result first.
RBTextViewWindowController *controllerOf(RBDocument &doc)
{
    return dynamic_cast<RBTextViewWindowController *>(doc.windowController());
}

// The note's page as an expansion builds it, shown so that typing reaches it.
RBNoteTextView *openPage(RBTextViewWindowController &controller)
{
    // The page has to be built and handed over before textView() is asked for the view. Generation
    // can return null when the note's file is unreadable, which is why the view is checked before
    // use.
    controller.setContentWindow(controller.generateContentWindowInScreen(platform::Screen()));
    RBNoteTextView *view = controller.textView();
    if (!view)
        return nullptr;
    view->resize(400, 500);
    view->show();
    // Lets the pending show and resize events run, so the view is really on screen before a test
    // sends it keys.
    QCoreApplication::processEvents();
    return view;
}

// Saves under the document's present path and type and turns the completion handler's error into a
// bool. The flag starts false and is read as soon as saveToURL returns, so a handler that has not
// run by then counts as a failed save.
bool save(RBDocument &doc)
{
    bool ok = false;
    doc.saveToURL(doc.fileURL(), doc.fileType(), platform::SaveOperation::Save, [&](const platform::Error &e) { ok = !e; });
    return ok;
}

// A single flat colour in the same pixel format picturesOf converts to, so a picture can be
// compared exactly after it has been written and read back.
QImage picture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Goes through the view's own paste path with TIFF data, not through the text storage. ASSERT_TRUE
// needs a void function and leaves only this helper when it fails; the calling test runs on and
// meets the missing picture in its own checks.
void pastePicture(RBNoteTextView &view, const QImage &image)
{
    platform::Pasteboard pasteboard;
    pasteboard.declareTypes({platform::PasteboardType::TIFF});
    pasteboard.setData(encoded(image, "tiff"), platform::PasteboardType::TIFF);
    ASSERT_TRUE(view.readSelectionFromPasteboard(pasteboard));
}

// An empty range at the text's length is a caret behind the last character. The tests call this
// before typing so that the keys land there, wherever the previous step left the selection.
void moveToEnd(RBNoteTextView &view)
{
    const qsizetype end = view.textStorage()->length();
    view.setSelectedRange({end, 0});
}

// The pictures of a text, decoded, in text order.
QList<QImage> picturesOf(const AttributedString &text)
{
    QList<QImage> pictures;
    for (const AttributedString::Run &run : text.runs()) {
        const std::optional<platform::TextAttachment> &attachment = run.attributes.attachment();
        if (!attachment)
            continue;
        // Equal neighbouring attachments can share one run, so a picture is added for each
        // character of the run, not for each run.
        for (qsizetype i = 0; i < run.range.length; ++i) {
            // A picture in the live view is taken from its cell. An attachment without that cell
            // is decoded from the bytes of its file wrapper instead. Both end in ARGB32, because
            // images in different formats might not compare equal even with the same look.
            if (auto cell = std::dynamic_pointer_cast<RBGraphicAttachmentCell>(attachment->cell()))
                pictures.append(cell->image().convertToFormat(QImage::Format_ARGB32));
            else
                pictures.append(RBGraphicAttachmentCell::decodePicture(attachment->fileWrapper().regularFileContents())
                                    .convertToFormat(QImage::Format_ARGB32));
        }
    }
    return pictures;
}

// Runs without their attachments, so a live text and its reread form compare. Text without a
// font (a pasted picture) reads back in the RTF default font.
QList<std::pair<TextRange, platform::TextAttributes>> runsWithoutAttachments(const AttributedString &text)
{
    platform::TextFont helvetica;
    helvetica.postScriptName = QStringLiteral("Helvetica");
    helvetica.familyClass = platform::TextFont::FamilyClass::Swiss;
    QList<std::pair<TextRange, platform::TextAttributes>> runs;
    for (AttributedString::Run run : text.runs()) {
        // The live and the reread attachment are different objects, so leaving them in would make
        // equal text look different. The pictures themselves are compared through picturesOf.
        run.attributes.remove(platform::TextAttribute::Attachment);
        if (!run.attributes.font())
            run.attributes.setFont(helvetica);
        // With the attachment gone, neighbours may have become equal and are joined: runs {0,5}
        // and {5,1} that differed only by a picture turn into {0,6}. They must also touch, so that
        // a gap between ranges is not swallowed.
        if (!runs.isEmpty() && runs.last().second == run.attributes && runs.last().first.end() == run.range.location)
            runs.last().first.length += run.range.length;
        else
            runs.append({run.range, run.attributes});
    }
    return runs;
}

} // namespace

// Builds a note the way a user would, with keys, checkboxes and pasted pictures, then saves it
// twice: once with pictures, which turns the RTF file into an RTFD, and once without them, which
// turns it back. What was written is read with RtfReader, so the file is checked and not the
// document's memory of it.
TEST(TextNoteController, TypedNoteWithPicturesAndCheckboxesRoundTripsThroughRtfd)
{
    const QString dir = makeTempDir(QStringLiteral("roundtrip"));
    const QString rtfPath = dir + QStringLiteral("/Errands.rtf");
    ASSERT_TRUE(writeFile(rtfPath, platform::RtfWriter::write(AttributedString())));
    auto doc = openNote(rtfPath, RTFDocumentType);
    ASSERT_TRUE(doc);
    RBTextViewWindowController *controller = controllerOf(*doc);
    ASSERT_TRUE(controller);
    RBNoteTextView *view = openPage(*controller);
    ASSERT_TRUE(view);

    QTest::keyClicks(view, QStringLiteral("Errands"));
    QTest::keyClick(view, Qt::Key_Return);
    view->insertCheckbox();
    moveToEnd(*view);
    QTest::keyClicks(view, QStringLiteral(" bread "));
    pastePicture(*view, picture(30, 20, Qt::red));
    QTest::keyClick(view, Qt::Key_Return);
    view->insertCheckbox();
    moveToEnd(*view);
    QTest::keyClicks(view, QStringLiteral(" stamps "));
    pastePicture(*view, picture(12, 40, Qt::blue));
    // "Errands" and the line break fill positions 0 to 7, so the first checkbox sits at 8.
    // Toggling it leaves one box on and one off, and the file has to keep them apart.
    ASSERT_TRUE(view->toggleCheckboxAt(8));
    // The heading in bold.
    platform::TextAttributes bold = view->textStorage()->attributesAt(0);
    platform::TextFont font = bold.font().value_or(platform::TextFont());
    font.bold = true;
    bold.setFont(font);
    // Range {0, 7} covers the word but not the line break at 7, so the text has a font change
    // inside its first line to carry through the file.
    view->textStorage()->setAttributes(bold, {0, 7});

    // Copied before the save, as the reference for everything read back later.
    const AttributedString live = view->textStorage()->attributedString();
    // The checkboxes are ordinary characters taken from the localized strings, while only the
    // pictures use the attachment character. The expected text is built from the same strings so
    // it holds in whatever language the tests run.
    const QString on = platform::localized(QStringLiteral("CheckboxOn"));
    const QString off = platform::localized(QStringLiteral("CheckboxOff"));
    const QString marker(QChar(platform::TextAttachment::Character));
    // Fatal on failure, since the later comparisons and the index 8 depend on this exact layout.
    ASSERT_EQ(live.string(), QStringLiteral("Errands\n") + on + QStringLiteral(" bread ") + marker + QStringLiteral("\n") + off
                                 + QStringLiteral(" stamps ") + marker);
    EXPECT_TRUE(doc->model()->isDirty());

    ASSERT_TRUE(save(*doc));
    const QString rtfdPath = dir + QStringLiteral("/Errands.rtfd");
    // Plain RTF gives way to RTFD once the note holds pictures: the document moves to the new path
    // and the old file must not stay behind as a second copy.
    EXPECT_EQ(doc->fileURL(), rtfdPath);
    EXPECT_FALSE(QFileInfo::exists(rtfPath));

    const std::optional<AttributedString> reread = platform::RtfReader::readPath(rtfdPath);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->string(), live.string());
    EXPECT_EQ(runsWithoutAttachments(*reread), runsWithoutAttachments(live));
    const QList<QImage> before = picturesOf(live);
    const QList<QImage> after = picturesOf(*reread);
    // The count is checked first because two empty lists would also compare equal and hide the
    // loss of both pictures.
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after, before);
    // The checkbox characters keep their emoji font.
    EXPECT_EQ(reread->attributesAt(8).font().value_or(platform::TextFont()).postScriptName, QStringLiteral("AppleColorEmoji"));

    // Without its pictures the note becomes a plain RTF file again, beside someone else's
    // file of that name, never over it.
    ASSERT_TRUE(writeFile(rtfPath, platform::RtfWriter::write(AttributedString(QStringLiteral("someone else's")))));
    // Runs from the end to the start, so removing a character does not shift the positions still
    // to be visited.
    for (qsizetype i = view->textStorage()->length() - 1; i >= 0; --i)
        if (view->textStorage()->string().at(i) == QChar(platform::TextAttachment::Character))
            view->textStorage()->replaceCharacters({i, 1}, QString());
    ASSERT_TRUE(save(*doc));
    // Errands.rtf is taken by the other file, so the note gets the next free name, and the RTFD it
    // came from is gone.
    EXPECT_EQ(doc->fileURL(), dir + QStringLiteral("/Errands-2.rtf"));
    EXPECT_FALSE(QFileInfo::exists(rtfdPath));
    EXPECT_EQ(platform::RtfReader::readPath(rtfPath)->string(), QStringLiteral("someone else's"));
    const std::optional<AttributedString> plain = platform::RtfReader::readPath(doc->fileURL());
    ASSERT_TRUE(plain);
    // Only the attachment characters have left: the spaces that stood before the pictures and both
    // checkboxes are still there.
    EXPECT_EQ(plain->string(), QStringLiteral("Errands\n") + on + QStringLiteral(" bread \n") + off + QStringLiteral(" stamps "));
}

// Folds and expands the same note twice while its file changes underneath, first with unsaved text
// and then without. The dirty flag decides which side wins.
TEST(TextNoteController, ExpandingRereadsTheFileOnlyOverACleanNote)
{
    const QString dir = makeTempDir(QStringLiteral("reread"));
    const QString path = dir + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(writeFile(path, platform::RtfWriter::write(AttributedString(QStringLiteral("on disk")))));
    auto doc = openNote(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    RBTextViewWindowController *controller = controllerOf(*doc);
    RBNoteTextView *view = openPage(*controller);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("on disk"));

    // Typed, not saved (say the save failed), then folded.
    moveToEnd(*view);
    QTest::keyClicks(view, QStringLiteral(" and typed"));
    ASSERT_TRUE(doc->model()->isDirty());
    // Folding is done in these two steps: the page's view is unloaded, then the controller lets go
    // of the window. The document and its model stay alive, and they are what carries the typed
    // text over to the next page.
    controller->unloadNib();
    controller->setContentWindow(nullptr);
    ASSERT_TRUE(writeFile(path, platform::RtfWriter::write(AttributedString(QStringLiteral("changed elsewhere")))));

    view = openPage(*controller);
    ASSERT_TRUE(view);
    // The file says "changed elsewhere" by now, so this text can only come from the model.
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("on disk and typed"));

    // A clean note shows what the file holds now.
    ASSERT_TRUE(save(*doc));
    controller->unloadNib();
    controller->setContentWindow(nullptr);
    // Written a second time because the save just above has replaced the outside change with the
    // note's own text.
    ASSERT_TRUE(writeFile(path, platform::RtfWriter::write(AttributedString(QStringLiteral("changed elsewhere")))));
    view = openPage(*controller);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("changed elsewhere"));
}

TEST(TextNoteController, UnreadableFileAtExpansionGivesNoPage)
{
    const QString dir = makeTempDir(QStringLiteral("unreadable"));
    const QString path = dir + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(writeFile(path, platform::RtfWriter::write(AttributedString(QStringLiteral("text")))));
    auto doc = openNote(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    // Removed only after the document has opened, so it is the reread at expansion that fails and
    // not the opening.
    ASSERT_TRUE(QFile::remove(path));
    int alerts = 0;
    // Answers the alert in place of a user and counts it. The lambda holds a reference to the
    // local counter, so the responder is cleared again before the test ends.
    platform::Alert::setResponder([&](const platform::AlertSpec &) { ++alerts; return 0; });
    EXPECT_EQ(controllerOf(*doc)->generateContentWindowInScreen(platform::Screen()), nullptr);
    platform::Alert::setResponder({});
    EXPECT_EQ(alerts, 1);
}

// The options travel from one note to the next through the user defaults: the first controller's
// save stores them, and a page built later for another file picks them up.
TEST(TextNoteController, TextCheckingOptionsGoToTheNextNoteAfterASave)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // Clears what an earlier run may have stored, so the first page starts from the built-in
    // settings.
    for (const QString &key : RBTextViewWindowController::textCheckingKeys())
        defaults.removeObject(key);
    const QString dir = makeTempDir(QStringLiteral("options"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/A.rtf"), platform::RtfWriter::write(AttributedString(QStringLiteral("a")))));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/B.rtf"), platform::RtfWriter::write(AttributedString(QStringLiteral("b")))));

    auto first = openNote(dir + QStringLiteral("/A.rtf"), RTFDocumentType);
    RBNoteTextView *view = openPage(*controllerOf(*first));
    ASSERT_TRUE(view);
    // Remembered instead of assumed, so the test can show that an option nobody touched reaches
    // the second note unchanged, whatever its default is.
    const bool smartQuotesBefore = view->isAutomaticQuoteSubstitutionEnabled();
    view->setAutomaticDashSubstitutionEnabled(true);
    view->setGrammarCheckingEnabled(true);
    // This is the controller's own save, not the helper above; the options are expected in the
    // defaults straight after it.
    controllerOf(*first)->save();
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("RBTextViewWindow-AutomaticDashSubstitutionEnabled")));
    // Options that were not changed must be stored as well, so every key is looked for, not just
    // the two that were set.
    for (const QString &key : RBTextViewWindowController::textCheckingKeys())
        EXPECT_TRUE(defaults.hasKey(key)) << key.toStdString();

    auto second = openNote(dir + QStringLiteral("/B.rtf"), RTFDocumentType);
    RBNoteTextView *next = openPage(*controllerOf(*second));
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->isAutomaticDashSubstitutionEnabled());
    EXPECT_TRUE(next->isGrammarCheckingEnabled());
    EXPECT_EQ(next->isAutomaticQuoteSubstitutionEnabled(), smartQuotesBefore);
    for (const QString &key : RBTextViewWindowController::textCheckingKeys())
        defaults.removeObject(key);
}

TEST(TextNoteController, NoteColourReachesPageTabThemeAndRecordAndNoneClearsIt)
{
    const QString dir = makeTempDir(QStringLiteral("colour"));
    const QString path = dir + QStringLiteral("/Note.rtf");
    ASSERT_TRUE(writeFile(path, platform::RtfWriter::write(AttributedString(QStringLiteral("text")))));
    RBEdgeDocumentController::sharedDocumentController();
    auto doc = openNote(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    RBTextViewWindowController *controller = controllerOf(*doc);
    RBNoteTextView *view = openPage(*controller);
    ASSERT_TRUE(view);
    // May be null for a note without a theme, in which case the theme checks below are skipped.
    Theme *theme = doc->model()->theme();

    const platform::TextColor pink = platform::TextColor::fromRgb8(253, 186, 187);
    controller->setBackgroundColor(pink);
    EXPECT_EQ(doc->backgroundColor(), pink);
    // Compared through rgb(), which leaves out alpha and the way QColor stores its value.
    EXPECT_EQ(view->backgroundColor().rgb(), QColor(253, 186, 187).rgb());
    if (theme) {
        EXPECT_TRUE(theme->userInfo().contains(QStringLiteral("documentBackgroundColor")));
    }

    // No colour is a state of its own, not white: the document gives nullopt, the view an invalid
    // QColor, and the theme keeps no entry at all in its user info.
    controller->setBackgroundColor(std::nullopt);
    EXPECT_EQ(doc->backgroundColor(), std::nullopt);
    EXPECT_FALSE(view->backgroundColor().isValid());
    if (theme) {
        EXPECT_TRUE(theme->userInfo().isEmpty());
    }
}

// An empty file has no character whose attributes the typing could continue, so font and colour
// have to come from the defaults.
TEST(TextNoteController, EmptyNoteTypesInTheDefaultFontAndColour)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // Set before the note opens. #336699 splits into red 0x33, green 0x66 and blue 0x99, which is
    // where the two values checked below come from.
    defaults.setObject(QStringLiteral("RBDefaultFontColor"), QStringLiteral("#336699"));
    const QString dir = makeTempDir(QStringLiteral("empty"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/Empty.rtf"), platform::RtfWriter::write(AttributedString())));
    auto doc = openNote(dir + QStringLiteral("/Empty.rtf"), RTFDocumentType);
    RBNoteTextView *view = openPage(*controllerOf(*doc));
    ASSERT_TRUE(view);
    QTest::keyClicks(view, QStringLiteral("hi"));
    const platform::TextAttributes typed = view->textStorage()->attributesAt(0);
    ASSERT_TRUE(typed.foregroundColor());
    EXPECT_EQ(typed.foregroundColor()->red8(), 0x33);
    EXPECT_EQ(typed.foregroundColor()->blue8(), 0x99);
    EXPECT_TRUE(typed.font().has_value());
    defaults.removeObject(QStringLiteral("RBDefaultFontColor"));
}

TEST(TextNoteController, ThemeChoiceCopiesTheCatalogueThemeTitledAfterTheFileAndSaves)
{
    // The catalogue has to be loaded before a theme can be chosen or looked up by its key.
    ThemeManager::sharedManager().loadThemes();
    const QString dir = makeTempDir(QStringLiteral("theme"));
    const QString path = dir + QStringLiteral("/Groceries.rtf");
    ASSERT_TRUE(writeFile(path, platform::RtfWriter::write(AttributedString(QStringLiteral("milk")))));
    auto doc = openNote(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    RBTextViewWindowController *controller = controllerOf(*doc);
    controller->setThemeIdentifier(QStringLiteral("critter.owl"));
    EXPECT_EQ(controller->themeIdentifier(), QStringLiteral("critter.owl"));
    ASSERT_TRUE(doc->model()->theme());
    // Compares pointers: the note must own a separate theme object, so that giving it the note's
    // title does not rename the one in the catalogue. The identifier still names the catalogue
    // theme it was copied from.
    EXPECT_NE(doc->model()->theme(), ThemeManager::sharedManager().themeForKey(QStringLiteral("critter.owl")));
    EXPECT_EQ(doc->model()->theme()->title(), QStringLiteral("Groceries"));
    ASSERT_TRUE(ThemeManager::sharedManager().recentEntry());
    EXPECT_FALSE(ThemeManager::sharedManager().recentEntry()->characterWithID(QStringLiteral("critter.owl")).isEmpty());
}

TEST(TextNoteController, SelectedLabelIsTheIndexOfTheNoteColour)
{
    const QString dir = makeTempDir(QStringLiteral("labels"));
    const QString path = dir + QStringLiteral("/Note.rtf");
    platform::DocumentAttributes attributes;
    // The colour is put into the RTF's document attributes, so the controller learns it from the
    // file and not from a setter.
    attributes.backgroundColor = platform::TextColor::fromRgb8(166, 255, 144);
    ASSERT_TRUE(writeFile(path, platform::RtfWriter::write(AttributedString(QStringLiteral("x")), attributes)));
    auto doc = openNote(path, RTFDocumentType);
    ASSERT_TRUE(doc);
    RBTextViewWindowController *controller = controllerOf(*doc);
    const QList<Color> colors = RBTextViewWindowController::backgroundColors();
    // This green is the fourth entry of backgroundColors(), hence index 3. Reordering that list
    // changes the result.
    EXPECT_EQ(controller->currentlySelectedLabels(colors), QList<int>{3});
    controller->setBackgroundColor(platform::TextColor::fromRgb8(1, 2, 3));
    // A colour outside the list and no colour at all both give nullopt, not an empty list.
    EXPECT_EQ(controller->currentlySelectedLabels(colors), std::nullopt);
    controller->setBackgroundColor(std::nullopt);
    EXPECT_EQ(controller->currentlySelectedLabels(colors), std::nullopt);
}

// The cases fit the shorter side of the frame, but never less than 100: 300x200 gives 200 and
// 640x480 gives 480, while 80x500 is raised from 80 to 100 and an empty frame also gives 100.
TEST(TextNoteController, PuffSideFollowsTheNoteFrame)
{
    struct Case {
        QSizeF frame;
        double side;
    };
    for (const Case &c : {Case{{40, 30}, 100}, Case{{300, 200}, 200}, Case{{0, 0}, 100}, Case{{80, 500}, 100}, Case{{640, 480}, 480}})
        EXPECT_EQ(RBTextViewWindowController::poofSide(c.frame), c.side) << c.frame.width() << "x" << c.frame.height();
}

namespace {

// Opens through the shared controller, which then lists the document, so the caller does not own
// the pointer, unlike with openNote. It stays null when opening fails or the handler has not run
// by the time the call returns.
RBDocument *openInController(const QString &path)
{
    RBDocument *opened = nullptr;
    RBEdgeDocumentController::sharedDocumentController()->openDocumentWithContentsOfURL(
        path, false, [&](platform::Document *doc, bool, const platform::Error &) { opened = static_cast<RBDocument *>(doc); });
    return opened;
}

// Looks for the pointer only and never follows it, so it can be asked about a document that has
// already been closed.
bool isOpen(RBDocument *doc)
{
    return RBEdgeDocumentController::sharedDocumentController()->documents().contains(doc);
}

} // namespace

TEST(TextNoteController, ClosingANoteFromElsewhereSavesItThenClosesAndKeepsAnUnsavableOne)
{
    const QString dir = makeTempDir(QStringLiteral("temporary"));
    const QString path = dir + QStringLiteral("/Visiting.rtf");
    ASSERT_TRUE(writeFile(path, platform::RtfWriter::write(AttributedString(QStringLiteral("from elsewhere")))));
    RBDocument *doc = openInController(path);
    ASSERT_TRUE(doc);
    if (!doc->windowController())
        doc->makeWindowControllers();
    RBTextViewWindowController *controller = controllerOf(*doc);
    ASSERT_TRUE(controller);
    // Edits the model directly, as no page is open here; the dirty flag is set by hand so there is
    // something to save on closing.
    doc->model()->setAttributedString(AttributedString(QStringLiteral("from elsewhere, edited")));
    doc->model()->setDirty(true);
    controller->closeTemporaryDocument();
    // Closing may finish in a later turn of the event loop, so events are run for up to 50 times
    // 10 ms, stopping as soon as the document is off the list.
    for (int i = 0; i < 50 && isOpen(doc); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(isOpen(doc));
    // The edited text in the file shows that the save came before the close and was not dropped
    // with the document.
    EXPECT_EQ(platform::RtfReader::readPath(path)->string(), QStringLiteral("from elsewhere, edited"));

    // A note whose file cannot be written stays open, and says so.
    const QString gone = makeTempDir(QStringLiteral("gone"));
    const QString lost = gone + QStringLiteral("/Lost.rtf");
    ASSERT_TRUE(writeFile(lost, platform::RtfWriter::write(AttributedString(QStringLiteral("keep me")))));
    RBDocument *kept = openInController(lost);
    ASSERT_TRUE(kept);
    if (!kept->windowController())
        kept->makeWindowControllers();
    kept->model()->setDirty(true);
    // With the whole folder gone the save has nowhere to write and must fail.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    int alerts = 0;
    platform::Alert::setResponder([&](const platform::AlertSpec &) { ++alerts; return 0; });
    controllerOf(*kept)->closeTemporaryDocument();
    // Waits for the alert, not for a close, for at most about 200 ms.
    for (int i = 0; i < 20 && alerts == 0; ++i)
        QTest::qWait(10);
    platform::Alert::setResponder({});
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(isOpen(kept));
    // Still dirty after the failed save, so the text is not mistaken for saved and a later save
    // can still write it.
    EXPECT_TRUE(kept->model()->isDirty());
}
