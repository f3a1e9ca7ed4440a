/*
 * Connects a note's file with its settings record and its window. Reading goes through takeText(),
 * which fills the record and remembers the file's RTF, text and background as the basis for later
 * saves. saveToURL() picks RTF or RTFD and notes the operation and path; fileWrapperOfType() then
 * splices new settings into the remembered RTF when the text is unchanged, or writes everything
 * anew. The save's completion turns the pending basis into the current one, or marks the note
 * dirty again. Text that was never read blocks writing, so an unreadable file is not replaced by
 * an empty note.
 */
#include "app/storage/RBDocument.h"

#include "app/storage/DataModel.h"
#include "app/storage/RBDocumentWindowController.h"
#include "app/storage/WindowControllerFactory.h"
#include "app/themes/Theme.h"
#include "framework/RBPath.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlistValue.h"
#include "platform/search/MetadataQuery.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfSplice.h"
#include "platform/text/RtfWriter.h"
#include "platform/text/Rtfd_p.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDebug>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

namespace {

platform::Error osStatusError(const QString &why)
{
    return platform::Error::make(OSStatusErrorDomain, -4, why);
}

platform::Error writeError(const QString &why)
{
    return platform::Error::make(platform::CocoaErrorDomain, platform::FileWriteUnknownError, why);
}

// Swaps only the last extension and keeps earlier dots: "/n/a.b.rtf" with "rtfd" gives
// "/n/a.b.rtfd".
QString withExtension(const QString &path, const QString &extension)
{
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + extension;
}

// Turns a run's attributes into Qt's form for printing. Attributes that are absent stay unset, so
// the text document's own defaults apply, and a font size of zero or less becomes 12.
QTextCharFormat charFormatFor(const platform::TextAttributes &a)
{
    QTextCharFormat f;
    if (const std::optional<platform::TextFont> &font = a.font()) {
        f.setFontFamilies({font->familyName()});
        f.setFontPointSize(font->pointSize > 0 ? font->pointSize : 12);
        f.setFontWeight(font->bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(font->italic);
    }
    if (const std::optional<platform::TextColor> &c = a.foregroundColor())
        f.setForeground(c->toQColor());
    if (const std::optional<platform::TextColor> &c = a.backgroundColor())
        f.setBackground(c->toQColor());
    f.setFontUnderline(a.underlineStyle() != 0);
    f.setFontStrikeOut(a.strikethroughStyle() != 0);
    if (a.superscript() > 0)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (a.superscript() < 0)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return f;
}

// One writer serves all documents. It sits inside a function so that it exists before its first
// use, whatever the order of static initialisation.
RBDocument::PackageWriter &packageWriter()
{
    static RBDocument::PackageWriter writer;
    return writer;
}

// Yields nothing until a writer has been installed with setPackageWriter(); fileWrapperOfType()
// then reports that the text cannot be written.
std::optional<platform::FileWrapper> writePackage(const platform::AttributedString &text,
                                                  const platform::DocumentAttributes &attributes)
{
    return packageWriter() ? packageWriter()(text, attributes) : std::nullopt;
}

} // namespace

RBDocument::RBDocument() = default;

RBDocument::~RBDocument()
{
    // The controller refers to the document weakly; it goes first.
    windowController_.reset();
}

void RBDocument::setModel(std::unique_ptr<DataModel> model)
{
    model_ = std::move(model);
}

void RBDocument::setPackageWriter(PackageWriter writer)
{
    packageWriter() = std::move(writer);
}

bool RBDocument::isTextType(const QString &type) const
{
    return type == RTFDocumentType || type == RTFDDocumentType;
}

// A document that was not read from a file gets the defaults for its type here and starts dirty,
// since no file holds them yet. When the factory makes no controller, the present one is kept.
void RBDocument::makeWindowControllers()
{
    if (!model_) {
        model_ = DataModel::defaultModelForType(fileType());
        model_->setDirty(true);
    }
    if (std::unique_ptr<RBDocumentWindowController> controller = WindowControllerFactory::make(fileType(), this))
        windowController_ = std::move(controller);
}

void RBDocument::showWindows()
{
    if (windowController_)
        windowController_->showWindow();
}

// A read made ahead is used up by this call, so a second call for the same path goes to the disk.
NoteFileText RBDocument::readText(const QString &path)
{
    if (std::optional<NoteFileText> offered = NoteFileText::takeOffered(path))
        return std::move(*offered);
    return NoteFileText::read(path);
}

// Takes a finished read into the document. On failure it returns before touching the record, the
// remembered file text or the stamp, so these still describe the last good read. Both output
// pointers may be null.
bool RBDocument::useText(const NoteFileText &read, platform::Error *error, platform::DocumentAttributes *documentAttributes)
{
    if (!read.fileRead || !read.text) {
        // A file that could not be read passes its own error on. A file that was read but gave no
        // text gets an OSStatus error instead, with a general message when the reader gave none.
        if (error) {
            if (!read.fileRead)
                *error = read.error;
            else
                *error = osStatusError(read.error.description.isEmpty() ? QStringLiteral("The note's text cannot be read")
                                                                        : read.error.description);
        }
        return false;
    }
    if (model_)
        model_->setAttributedString(*read.text);
    rememberFileText(read.rtf, *read.text, read.attributes.backgroundColor);
    textStamp_ = read.stamp;
    if (documentAttributes)
        *documentAttributes = read.attributes;
    return true;
}

bool RBDocument::loadAttributedString(platform::Error *error, platform::DocumentAttributes *documentAttributes)
{
    return useText(readText(fileURL()), error, documentAttributes);
}

// Compares stamps without reading the file. An invalid stamp, as before the first successful read,
// counts as not current.
bool RBDocument::textIsCurrent() const
{
    return textStamp_.isValid() && textStamp_ == platform::DiskStamp::ofPath(fileURL());
}

// fileTextForm_ is derived from fileText_, so it must be reset whenever fileText_ is replaced;
// otherwise textMatchesFile() would compare with the previous text.
void RBDocument::rememberFileText(const QByteArray &rtf, const platform::AttributedString &text,
                                  const std::optional<platform::TextColor> &background)
{
    fileText_ = FileText{rtf, text, background};
    fileTextForm_.reset();
}

namespace {

// What the writer makes of a text, without the document's own attributes.
std::optional<platform::FileWrapper> writtenForm(const platform::AttributedString &text, const QString &type)
{
    if (type == RTFDocumentType)
        return platform::FileWrapper::regularFile(platform::RtfWriter::write(text));
    return writePackage(text, {});
}

} // namespace

// Decides whether a save may keep the file's RTF. Without remembered RTF there is nothing to
// splice into, so the answer is no. The direct comparison comes first because it spares writing
// both texts out.
bool RBDocument::textMatchesFile(const platform::AttributedString &text, const QString &type) const
{
    if (!fileText_ || fileText_->rtf.isEmpty())
        return false;
    if (text == fileText_->text)
        return true;
    // The live text holds cells where the file's text holds plain attachments: the two are the
    // same when the writer makes the same of both.
    if (!fileTextForm_)
        fileTextForm_ = writtenForm(fileText_->text, type);
    const std::optional<platform::FileWrapper> now = writtenForm(text, type);
    return fileTextForm_ && now && platform::sameFileWrapper(*fileTextForm_, *now);
}

// Builds the file from the remembered RTF with only the settings comment and, if it differs, the
// background replaced. The caller must have checked that the text matches. An empty result is no
// error: it tells fileWrapperOfType() to write the whole text instead.
std::optional<platform::FileWrapper> RBDocument::settingsOnlyWrapper(const QString &type, const QByteArray &json)
{
    platform::RtfSpliceChange change;
    change.comment = QString::fromUtf8(json);
    // Set only on a real difference, so that a colour that has not changed asks for no edit of the
    // document's background.
    change.changeBackground = backgroundColor_ != fileText_->background;
    change.background = backgroundColor_;
    const std::optional<QByteArray> spliced = platform::spliceRtfDocumentGroups(fileText_->rtf, change);
    if (!spliced)
        return std::nullopt;
    // Kept as pending because nothing is on disk yet; saveToURL() makes it the new basis once the
    // save has succeeded.
    pendingFileText_ = FileText{*spliced, fileText_->text, backgroundColor_};
    if (type == RTFDocumentType)
        return platform::FileWrapper::regularFile(*spliced);
    // Only TXT.rtf of the package on disk changes; its pictures and whatever else it holds stay.
    if (saveOperation_ == platform::SaveOperation::SaveTo || savePath_ != fileURL() || !QFileInfo(savePath_).isDir())
        return std::nullopt;
    platform::FileWrapper txt = platform::FileWrapper::regularFile(*spliced, platform::rtfd::TextFileName);
    platform::FileWrapper package = platform::FileWrapper::directory({{platform::rtfd::TextFileName, txt}});
    package.setUpdatesPackageInPlace(true);
    return package;
}

// Shared by both ways of reading a text note. The record may already exist, as on a revert; it is
// then updated in place, so pointers to it stay valid.
void RBDocument::takeText(const NoteFileText &read, const QString &type)
{
    if (!model_)
        model_ = DataModel::defaultModelForType(type)->copy();
    platform::DocumentAttributes attributes;
    platform::Error readError;
    if (useText(read, &readError, &attributes)) {
        textWasRead_ = true;
        unreadableReason_.clear();
    } else {
        // The note opens empty, but its file is left alone until its text can be read. The
        // document controller names it.
        textWasRead_ = false;
        unreadableReason_ = readError.description;
        model_->setAttributedString(platform::AttributedString());
        attributes = {};
    }
    // False when the file carries no settings comment or the comment is no JSON object; the record
    // then keeps the settings it had.
    hasStoredSettings_ = attributes.comment && model_->loadFromJsonString(*attributes.comment);
    // Set after the stored settings are loaded, so that the file's present place wins over a
    // bookmark saved before the note was moved.
    model_->setFolderURL(fileURL());
    if (Theme *theme = model_->theme())
        theme->setTitle(displayName());
    backgroundColor_ = attributes.backgroundColor;
}

// Fails only when the file itself cannot be read, and then leaves the record alone. A file that is
// read but gives no text still opens, as an empty note that takeText() marks as unread.
bool RBDocument::readFromURL(const QString &path, const QString &type, platform::Error *error)
{
    if (!isTextType(type))
        return platform::Document::readFromURL(path, type, error);
    // The file is read once, straight into the text.
    const NoteFileText read = readText(path);
    if (!read.fileRead) {
        if (error)
            *error = read.error;
        return false;
    }
    takeText(read, type);
    return true;
}

// For text types the wrapper is ignored and the file is read through readText(), so a read made
// ahead is used here too. This path returns true even when the read failed; textWasRead_ carries
// that outcome.
bool RBDocument::readFromFileWrapper(const platform::FileWrapper &wrapper, const QString &type, platform::Error *error)
{
    if (isTextType(type)) {
        takeText(readText(fileURL()), type);
        return true;
    }
    if (type == FolderDocumentType) {
        const QByteArray bytes = wrapper.regularFileContents();
        // Stateless makes a UTF-8 sequence cut off at the end count as an error. The decoding
        // itself runs in the conversion to QString, so hasError() has to be asked after it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString json = decoder(bytes);
        if (decoder.hasError() || !wrapper.isRegularFile()) {
            if (error)
                *error = osStatusError(QStringLiteral("The folder note is not UTF-8 text"));
            return false;
        }
        // Loaded into a fresh record, so no setting of the old one shows through where the JSON is
        // silent. Text that is not a JSON object leaves the defaults and still opens the note,
        // with hasStoredSettings_ false.
        std::unique_ptr<DataModel> fresh = DataModel::defaultModelForType(type)->copy();
        hasStoredSettings_ = fresh->loadFromJsonString(json);
        model_ = std::move(fresh);
        return true;
    }
    return true;
}

// The window's text wins because it holds edits the record has not seen; the record's text is only
// as new as the last read or save.
std::optional<platform::AttributedString> RBDocument::currentText() const
{
    if (windowController_) {
        if (std::optional<platform::AttributedString> live = windowController_->textStorageContents())
            return live;
    }
    return model_ ? model_->attributedString() : std::nullopt;
}

// Makes the content to be written, and also changes state: it prepares pendingFileText_ and,
// except for SaveTo, marks a text note's record clean before anything is on disk. A save that
// fails afterwards must therefore set the dirty flag again, as saveToURL() does.
std::optional<platform::FileWrapper> RBDocument::fileWrapperOfType(const QString &type, platform::Error *error)
{
    if (!model_) {
        if (error)
            *error = writeError(QStringLiteral("The note has no settings to write"));
        return std::nullopt;
    }
    const QByteArray json = model_->jsonData();
    if (type == FolderDocumentType) {
        if (json.isEmpty()) {
            if (error)
                *error = writeError(QStringLiteral("The folder note's settings cannot be written"));
            return std::nullopt;
        }
        return platform::FileWrapper::regularFile(json);
    }
    if (!isTextType(type))
        return std::nullopt;
    // The record holds an empty text at this point, and writing it would wipe out the note, so the
    // save is refused instead.
    if (!textWasRead_) {
        if (error)
            *error = writeError(QStringLiteral("The note's text could not be read (%1); its file is left as it is").arg(unreadableReason_));
        qWarning().noquote() << "not writing" << fileURL() << "- its text was never read:" << unreadableReason_;
        return std::nullopt;
    }

    platform::DocumentAttributes attributes;
    attributes.comment = QString::fromUtf8(json);
    attributes.backgroundColor = backgroundColor_;
    // Taken once per save: saveToURL has already taken it when it chose the form.
    const platform::AttributedString text = (saveText_ ? saveText_ : currentText()).value_or(platform::AttributedString());

    std::optional<platform::FileWrapper> wrapper;
    pendingFileText_.reset();
    // Worked out once per save: saveToURL has already compared when it chose the form.
    if (saveTextMatches_ ? *saveTextMatches_ : textMatchesFile(text, type))
        wrapper = settingsOnlyWrapper(type, json);
    if (!wrapper) {
        // settingsOnlyWrapper() may have filled this in before giving up on a package, and those
        // bytes are not the ones written below.
        pendingFileText_.reset();
        if (type == RTFDocumentType) {
            const QByteArray data = platform::RtfWriter::write(text, attributes);
            if (!data.isEmpty()) {
                wrapper = platform::FileWrapper::regularFile(data);
                pendingFileText_ = FileText{data, text, backgroundColor_};
            }
        } else {
            // The package's TXT.rtf is taken back out of the wrapper, so that the next save can
            // splice settings into the very bytes written now.
            wrapper = writePackage(text, attributes);
            if (wrapper)
                pendingFileText_ = FileText{wrapper->fileWrappers().value(platform::rtfd::TextFileName).regularFileContents(),
                                            text, backgroundColor_};
        }
    }
    if (!wrapper) {
        if (error)
            *error = writeError(QStringLiteral("The note's text cannot be written"));
        return std::nullopt;
    }
    // A copy written elsewhere leaves the note as unsaved as it was.
    if (saveOperation_ != platform::SaveOperation::SaveTo) {
        model_->setAttributedString(text);
        model_->setDirty(false);
    }
    return wrapper;
}

// Moves the note to its other form before the save. The document's type and address change
// together with the caller's path and type, so that the write which follows goes to the new place.
void RBDocument::switchForm(QString *path, QString *type, const QString &newExtension, const QString &newType)
{
    // Never over another file: the first free name of the other form is taken, and the
    // document follows the file there.
    const QString wanted = withExtension(*path, newExtension);
    QString target = wanted;
    // exists() follows links and is false for a dangling one, so links are asked for separately. A
    // note with nothing at its path has nothing to move and only needs a free name.
    if (QFileInfo::exists(*path) || QFileInfo(*path).isSymLink()) {
        const RBPath::FreePathResult moved = RBPath::moveToFirstFreePath(*path, wanted);
        if (moved)
            target = moved.path;
        else
            target = RBPath::uniquePathForFolder(wanted);
        if (!moved)
            qWarning().noquote() << "could not move" << *path << "to" << wanted << "-" << moved.errorString;
    } else {
        target = RBPath::uniquePathForFolder(wanted);
    }
    qInfo().noquote() << "the note" << *path << "changes its form and becomes" << target;
    setFileType(newType);
    setFileURL(target);
    *path = target;
    *type = newType;
}

// Fixes the text once, chooses the form, then hands over to the base class. The saved text, the
// comparison and the operation are members because fileWrapperOfType() has no parameters for them;
// they last until the completion below clears them.
void RBDocument::saveToURL(const QString &path, const QString &type, platform::SaveOperation operation,
                           SaveCompletion completion)
{
    QString savePath = path;
    QString saveType = type;
    saveText_.reset();
    // A copy written elsewhere keeps the type it was asked for, and an unread text says nothing
    // about pictures, so neither may change the note's form.
    if (isTextType(type) && textWasRead_ && operation != platform::SaveOperation::SaveTo) {
        saveText_ = currentText();
        const std::optional<platform::AttributedString> &text = saveText_;
        // A note whose text is unchanged keeps its form and its file.
        saveTextMatches_ = text && textMatchesFile(*text, type);
        // Unchanged text answers with the present type, so an RTFD without pictures stays RTFD
        // until it is edited. Changed text answers by its attachments: a picture added to an RTF
        // note makes it RTFD, and removing the last one from an RTFD note makes it RTF.
        const bool pictures = text && (*saveTextMatches_ ? type == RTFDDocumentType : text->containsAttachments());
        if (pictures && type == RTFDocumentType)
            switchForm(&savePath, &saveType, QStringLiteral("rtfd"), RTFDDocumentType);
        else if (!pictures && type == RTFDDocumentType)
            switchForm(&savePath, &saveType, QStringLiteral("rtf"), RTFDocumentType);
    }
    // settingsOnlyWrapper() compares this path with the document's own: a package can be updated
    // in place only where it already stands.
    savePath_ = savePath;
    saveOperation_ = operation;
    platform::Document::saveToURL(savePath, saveType, operation, [this, completion, operation](const platform::Error &error) {
        // After a good save the bytes just written become the basis for the next comparison, and
        // the new stamp keeps textIsCurrent() from taking the program's own write for a change
        // from outside. SaveTo leaves both alone, as the note's own file did not change.
        if (!error && operation != platform::SaveOperation::SaveTo && pendingFileText_) {
            fileText_ = std::move(pendingFileText_);
            fileTextForm_.reset();
            textStamp_ = diskStamp();
        }
        pendingFileText_.reset();
        saveTextMatches_.reset();
        saveText_.reset();
        saveOperation_ = platform::SaveOperation::Save;
        if (error && model_) {
            // Nothing was written: keep the note dirty so the next occasion tries again.
            model_->setDirty(true);
            qWarning().noquote() << "** saving" << fileURL() << "failed:" << error.description;
        }
        if (completion)
            completion(error);
    });
}

// The flag is up only while the revert runs, so that code called from within can tell it from a
// first read.
void RBDocument::revertDocumentToSaved()
{
    isRevertingDocumentToSaved_ = true;
    revertToContentsOfURL(fileURL(), fileType());
    isRevertingDocumentToSaved_ = false;
}

// Reads the file again into the existing record and window. The dirty flag is cleared before the
// read, since clearing it afterwards would lose a mark set by the read itself.
bool RBDocument::revertToContentsOfURL(const QString &path, const QString &type, platform::Error *error)
{
    if (isTextType(type)) {
        // The record becomes the file's again; only a legacy form read makes it dirty.
        if (model_)
            model_->setDirty(false);
        // A note on screen stays where and as it is; the file gives its text, colour and theme.
        std::optional<DataModel::ScreenState> onScreen;
        // Taken before the read, because the settings loaded from the file overwrite size, place
        // and open state.
        if (model_ && windowController_ && windowController_->hasHeaderWindow())
            onScreen = model_->screenState();
        if (!platform::Document::revertToContentsOfURL(path, type, error))
            return false;
        if (onScreen)
            model_->setScreenState(*onScreen);
        // The text goes in before the header and the background are refreshed. When the text could
        // not be read, the record holds an empty one, and the window shows that.
        if (RBDocumentWindowController *controller = windowController_.get()) {
            if (controller->hasTextView() && model_->attributedString())
                controller->setTextStorageContents(*model_->attributedString());
            controller->updateHeaderWindow();
            controller->setBackgroundColor(backgroundColor_);
        }
        return true;
    }
    if (type == FolderDocumentType) {
        if (platform::Document::revertToContentsOfURL(path, type, error) && windowController_)
            windowController_->updateHeaderWindow();
        return true;
    }
    return false;
}

// Closes the window at once, but the document only after its save has reported back. The save runs
// even for a clean note, so that a fold or a move is stored too.
void RBDocument::close()
{
    if (windowController_)
        windowController_->close();
    if (!textWasRead_ && isTextType(fileType())) {
        // Nothing of the note was read, so nothing can be lost: leave its file alone.
        platform::Document::close();
        return;
    }
    // Read before the save, because saving changes the flag: fileWrapperOfType() clears it and a
    // failure sets it. Only a note that had changes is kept open after a failure; a clean one
    // closes regardless.
    const bool hadChanges = model_ && model_->isDirty();
    saveToURL(fileURL(), fileType(), platform::SaveOperation::Save, [this, hadChanges](const platform::Error &error) {
        if (error && hadChanges) {
            qWarning().noquote() << "keeping" << fileURL() << "open: its changes could not be written";
            return;
        }
        platform::Document::close();
    });
}

// Uses the base class's close() rather than this class's, which would save the note and so write
// its file again.
void RBDocument::deleteNote()
{
    if (windowController_)
        windowController_->close();
    if (isTextType(fileType()))
        platform::Document::close();
}

std::optional<platform::TextRange> RBDocument::findFolded(const QString &haystack, const QString &needle)
{
    return RBFoldedText(haystack).find(needle);
}

// Searches the live text and lets the window follow the result: a hit unfolds the note and shows
// the range, a miss folds it again unless it is detached. Folder notes, and notes without a
// record, give no result and stay as they are.
std::optional<platform::TextRange> RBDocument::findNotes(const QString &text)
{
    if (!isTextType(fileType()) || !model_)
        return std::nullopt;
    const std::optional<platform::AttributedString> note = currentText();
    std::optional<platform::TextRange> found;
    if (note) {
        // Folded again only when the text has changed since the last search.
        foldedText_.setSource(note->string());
        found = foldedText_.find(text);
    }
    if (found) {
        // Unfolded before the range is shown, and without taking the keyboard focus, so that
        // typing can go on in the search field.
        if (!model_->isExpanded() && windowController_)
            windowController_->expandWithoutMakingKeyWindow(true);
        if (windowController_)
            windowController_->showFoundRange(*found);
    } else if (!model_->isDetached() && model_->isExpanded() && windowController_) {
        windowController_->collapse();
    }
    return found;
}

RBDocument::PrintInfo RBDocument::printInfo()
{
    if (!printInfoSet_) {
        printInfo_ = PrintInfo{};
        printInfoSet_ = true;
    }
    return printInfo_;
}

// Lays the note out in a text document of its own and paints it page by page. Lengths are in
// points, 72 to the inch; at 600 dots per inch the scale is about 8.33. Returns false when the
// printer cannot be painted on.
bool RBDocument::printTo(QPrinter &printer, bool headerAndFooter, bool rewrapToFitPage) const
{
    const PrintInfo info = const_cast<RBDocument *>(this)->printInfo();
    QTextDocument doc;
    QTextCursor cursor(&doc);
    if (const std::optional<platform::AttributedString> text = currentText()) {
        for (const platform::AttributedString::Run &run : text->runs()) {
            QString piece = text->string().mid(run.range.location, run.range.length);
            // U+FFFC stands in the text where an attachment sits. It is removed, so pictures are
            // not printed.
            piece.replace(QChar(0xFFFC), QString());
            cursor.insertText(piece, charFormatFor(run.attributes));
        }
    }
    printer.setPageMargins(info.margins, QPageLayout::Point);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Asked for only now, since the margins set above determine the printable area.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const double scale = printer.resolution() / 72.0;
    const double footer = headerAndFooter ? 24 : 0;
    const double width = rewrapToFitPage || !model_ ? page.width() / scale : model_->windowSize().width();
    // Room is kept at top and bottom alike: with 748 printable points and a band of 24, each page
    // holds 700 points of text.
    doc.setPageSize(QSizeF(width, page.height() / scale - 2 * footer));
    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer.newPage();
        painter.save();
        painter.scale(scale, scale);
        if (headerAndFooter) {
            painter.drawText(QRectF(0, 0, page.width() / scale, footer), Qt::AlignLeft | Qt::AlignVCenter, QFileInfo(fileURL()).fileName());
            painter.drawText(QRectF(0, page.height() / scale - footer, page.width() / scale, footer), Qt::AlignCenter,
                             QStringLiteral("%1 / %2").arg(i + 1).arg(pages));
        }
        // Brings page i of the long layout under the top band. With pages of 700 points and a band
        // of 24, the second page (i = 1) moves up by 676. The clip is in the layout's coordinates,
        // so it must be set after this shift.
        painter.translate(0, footer - i * doc.pageSize().height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, i * doc.pageSize().height(), doc.pageSize().width(), doc.pageSize().height());
        painter.setClipRect(context.clip);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    return true;
}

// Both choices start from the stored defaults and are stored again only when the dialog is
// accepted; cancelling leaves them as they were.
void RBDocument::printOperationWithSettings(const QVariantMap &settings)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(fileURL()).fileName());
    if (settings.contains(QStringLiteral("copies")))
        printer.setCopyCount(settings.value(QStringLiteral("copies")).toInt());
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    auto *options = new QWidget;
    options->setWindowTitle(QStringLiteral("Skerrit"));
    auto *header = new QCheckBox(QStringLiteral("Header and Footer"), options);
    auto *rewrap = new QCheckBox(QStringLiteral("Rewrap to fit page"), options);
    header->setChecked(defaults.boolForKey(QStringLiteral("NumberPagesWhenPrinting")));
    rewrap->setChecked(defaults.boolForKey(QStringLiteral("WrapToFitWhenPrinting")));
    auto *layout = new QVBoxLayout(options);
    layout->addWidget(header);
    layout->addWidget(rewrap);
    layout->addStretch();
    QPrintDialog dialog(&printer);
    dialog.setOptionTabs({options});
    if (dialog.exec() != QDialog::Accepted)
        return;
    defaults.setBool(QStringLiteral("NumberPagesWhenPrinting"), header->isChecked());
    defaults.setBool(QStringLiteral("WrapToFitWhenPrinting"), rewrap->isChecked());
    printTo(printer, header->isChecked(), rewrap->isChecked());
}

// This and the calls down to updateCollectionView() pass on to the window controller and do
// nothing while there is none.
void RBDocument::expand()
{
    if (windowController_)
        windowController_->expand();
}

void RBDocument::collapse()
{
    if (windowController_)
        windowController_->collapeWithRefreshing();
}

void RBDocument::hide()
{
    if (windowController_)
        windowController_->hide();
}

void RBDocument::unhide()
{
    if (windowController_)
        windowController_->unhide();
}

void RBDocument::scaleChanged()
{
    if (windowController_)
        windowController_->scaleChanged();
}

void RBDocument::updateLayout()
{
    if (windowController_)
        windowController_->updateLayout();
}

void RBDocument::setTransparency(double value)
{
    if (windowController_)
        windowController_->setTransparency(value);
}

void RBDocument::updateCollectionView()
{
    if (windowController_)
        windowController_->updateCollectionView();
}

// Locks or unlocks the query's mutex from outside. A call with true must be paired with one with
// false on the same thread. The mutex is not recursive, so searchSmartFolder(), which takes it
// too, must not be called while it is held.
QMutex &RBDocument::lockQuery(bool take)
{
    if (take)
        queryLock_.lock();
    else
        queryLock_.unlock();
    return queryLock_;
}

// Runs the query stored in a saved search file, replacing the one before it. An unreadable file
// leaves the query text empty: the old search is still stopped, no new one starts and the
// completion is not called.
void RBDocument::searchSmartFolder(const QString &path, QueryCompletion completion)
{
    using platform::MetadataQuery;
    completionBlock_ = std::move(completion);

    QString rawQuery;
    QStringList scopes{QStringLiteral("kMDQueryScopeComputer")};
    platform::Error error;
    if (const auto plist = platform::readPlistFile(path, &error); plist && plist->typeId() == QMetaType::QVariantMap) {
        const QVariantMap file = plist->toMap();
        rawQuery = file.value(QStringLiteral("RawQuery")).toString();
        scopes = file.value(QStringLiteral("SearchCriteria")).toMap().value(QStringLiteral("FXScopeArrayOfPaths")).toStringList();
    } else {
        qWarning().noquote() << "** error" << path << "is no saved search" << error.description;
    }

    const QString key = model_ ? model_->sortKey() : QString();
    // A key not listed below, an empty one included, sorts by display name.
    MetadataQuery::SortAttribute sort = MetadataQuery::SortAttribute::DisplayName;
    if (key == QLatin1String("filetype"))
        sort = MetadataQuery::SortAttribute::Kind;
    else if (key == QLatin1String("modDate"))
        sort = MetadataQuery::SortAttribute::ContentChangeDate;
    else if (key == QLatin1String("creationDate"))
        sort = MetadataQuery::SortAttribute::CreationDate;

    QMutexLocker locker(&queryLock_);
    if (query_) {
        // Stopped, the replaced query never calls back; it may be replaced from its own callback.
        query_->stop();
        // Cut off before deletion, since deleteLater() leaves the object alive until the event
        // loop runs again.
        disconnect(query_.get(), nullptr, this, nullptr);
        query_.release()->deleteLater();
    }
    if (rawQuery.isEmpty())
        return;
    QString why;
    query_ = MetadataQuery::create(rawQuery, sort, &why);
    if (!query_) {
        qWarning().noquote() << "Query error" << why;
        return;
    }
    MetadataQuery *query = query_.get();
    query->setSearchScopes(scopes);
    // A copy is called: the block may start another search, which replaces it.
    auto call = [this, query] {
        if (const QueryCompletion block = completionBlock_)
            block(query);
    };
    // The first result comes once, later changes as often as they occur, both through the same
    // call. The captured query is the sender itself, so it cannot be gone when the call runs.
    connect(query, &MetadataQuery::finished, this, call, Qt::SingleShotConnection);
    connect(query, &MetadataQuery::updated, this, call);
    if (!query->execute())
        qWarning() << "Query error";
}
