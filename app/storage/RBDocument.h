#pragma once

// One note file: a text note (RTF or RTFD, the settings JSON in the document comment) or a
// folder note (the settings JSON alone). Owns the note's settings record and its one window
// controller.

#include "app/storage/NoteFileText.h"
#include "app/storage/RBFoldedText.h"
#include "platform/document/Document.h"
#include "platform/document/FileWrapper.h"
#include "platform/text/AttributedString.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/text/TextColor.h"

#include <QDateTime>
#include <QMarginsF>
#include <QMutex>

#include <functional>
#include <memory>
#include <optional>

class DataModel;
class QPrinter;
namespace platform { class MetadataQuery; }
class RBDocumentWindowController;

inline const QString OSStatusErrorDomain = QStringLiteral("NSOSStatusErrorDomain");

class RBDocument : public platform::Document {
    Q_OBJECT
public:
    RBDocument();
    ~RBDocument() override;

    RBDocumentWindowController *windowController() const { return windowController_.get(); }
    DataModel *model() const { return model_.get(); }
    void setModel(std::unique_ptr<DataModel> model);

    QDateTime modificationDate() const { return modificationDate_; }
    void setModificationDate(const QDateTime &date) { modificationDate_ = date; }
    std::optional<platform::TextColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const std::optional<platform::TextColor> &color) { backgroundColor_ = color; }
    bool isRevertingDocumentToSaved() const { return isRevertingDocumentToSaved_; }
    void setIsRevertingDocumentToSaved(bool v) { isRevertingDocumentToSaved_ = v; }
    bool shouldAddVersion() const { return shouldAddVersion_; }
    void setShouldAddVersion(bool v) { shouldAddVersion_ = v; }
    // Called with the saved-search query when it has finished gathering and after every update.
    using QueryCompletion = std::function<void(platform::MetadataQuery *)>;
    QueryCompletion completionBlock() const { return completionBlock_; }
    void setCompletionBlock(QueryCompletion block) { completionBlock_ = std::move(block); }

    // Whether the note's text was read from its file. A note whose text could not be read is
    // shown empty but never written over its file.
    bool textWasRead() const { return textWasRead_; }
    // Why the text could not be read; empty when it was.
    QString unreadableReason() const { return unreadableReason_; }
    // Whether the file held the note's settings (a JSON object); a file from elsewhere may not.
    bool hasStoredSettings() const { return hasStoredSettings_; }

    static bool autosavesInPlace() { return false; }

    // Writes note text with its document attributes as an RTFD package; the text-note code,
    // which knows the text's picture cells, sets it at start-up.
    using PackageWriter = std::function<std::optional<platform::FileWrapper>(const platform::AttributedString &,
                                                                             const platform::DocumentAttributes &)>;
    static void setPackageWriter(PackageWriter writer);

    void makeWindowControllers() override;
    void showWindows() override;
    bool readFromURL(const QString &path, const QString &type, platform::Error *error = nullptr) override;
    bool readFromFileWrapper(const platform::FileWrapper &wrapper, const QString &type, platform::Error *error) override;
    std::optional<platform::FileWrapper> fileWrapperOfType(const QString &type, platform::Error *error) override;
    bool loadAttributedString(platform::Error *error, platform::DocumentAttributes *documentAttributes);
    // Whether the note's file is still as it was when its text was last read or written.
    bool textIsCurrent() const;

    // Saves with the switch between RTF and RTFD in front: a text note with pictures becomes a
    // package, one without a plain file. A failed save leaves the record dirty.
    void saveToURL(const QString &path, const QString &type, platform::SaveOperation operation,
                   SaveCompletion completion) override;

    void revertDocumentToSaved();
    bool revertToContentsOfURL(const QString &path, const QString &type, platform::Error *error = nullptr) override;

    // Closes the windows, writes the file, then closes the document. A note whose changes could
    // not be written stays open, so nothing typed is dropped.
    void close() override;
    // Forgets a note whose file has gone: no save.
    void deleteNote();

    // Searches the note text, ignoring case, diacritics and character width; expands the note on
    // a match and shows the match selected, collapses an attached expanded note without one.
    // Returns the match.
    std::optional<platform::TextRange> findNotes(const QString &text);
    static std::optional<platform::TextRange> findFolded(const QString &haystack, const QString &needle);

    // Printing.
    struct PrintInfo {
        bool fitHorizontally = true;
        bool centered = false;
        QMarginsF margins{72, 72, 72, 72};
    };
    PrintInfo printInfo();
    void printOperationWithSettings(const QVariantMap &settings);
    // Lays the note's text out on the printer's pages.
    bool printTo(QPrinter &printer, bool headerAndFooter, bool rewrapToFitPage) const;

    // Forwarders to the window controller.
    void expand();
    void collapse();
    void hide();
    void unhide();
    void scaleChanged();
    void updateLayout();
    void setTransparency(double value);
    void updateCollectionView();
    void preview() {}
    void closePopover() {}

    // The saved-search query's lock; one per document, from the first call on.
    QMutex &lockQuery(bool take);
    // Runs the saved search in the ".savedSearch" file as a live query sorted by the note's sort
    // key, replacing any earlier one; results arrive through the completion. A file that does
    // not give a query leaves the note without one.
    void searchSmartFolder(const QString &path, QueryCompletion completion);
    // The current saved-search query; null before the first search or when the file gave none.
    platform::MetadataQuery *query() const { return query_.get(); }

    // The note text as it stands now: the text view's when the note has one, else the record's.
    std::optional<platform::AttributedString> currentText() const;

    // Whether the text to be written now is what the file already holds, so that a save changes
    // only the settings comment (and the paper colour) in the file's own bytes.
    bool textMatchesFile(const platform::AttributedString &text, const QString &type) const;

private:
    bool isTextType(const QString &type) const;
    static NoteFileText readText(const QString &path);
    bool useText(const NoteFileText &read, platform::Error *error, platform::DocumentAttributes *documentAttributes);
    void takeText(const NoteFileText &read, const QString &type);
    void rememberFileText(const QByteArray &rtf, const platform::AttributedString &text,
                          const std::optional<platform::TextColor> &background);
    std::optional<platform::FileWrapper> settingsOnlyWrapper(const QString &type, const QByteArray &json);
    void switchForm(QString *path, QString *type, const QString &newExtension, const QString &newType);

    std::unique_ptr<DataModel> model_;
    std::unique_ptr<RBDocumentWindowController> windowController_;
    QDateTime modificationDate_;
    std::optional<platform::TextColor> backgroundColor_;
    bool isRevertingDocumentToSaved_ = false;
    bool shouldAddVersion_ = false;
    bool textWasRead_ = true;
    bool hasStoredSettings_ = false;
    QString unreadableReason_;
    bool printInfoSet_ = false;
    PrintInfo printInfo_;
    QueryCompletion completionBlock_;
    QMutex queryLock_;
    std::unique_ptr<platform::MetadataQuery> query_;
    RBFoldedText foldedText_;   // of the text last searched

    // The RTF bytes (TXT.rtf of a package) as last read or written, the text they hold and
    // their paper colour; what the writer makes of that text is worked out when first needed.
    struct FileText {
        QByteArray rtf;
        platform::AttributedString text;
        std::optional<platform::TextColor> background;
    };
    std::optional<FileText> fileText_;
    platform::DiskStamp textStamp_;             // of the file as fileText_ was read or written
    mutable std::optional<platform::FileWrapper> fileTextForm_;
    std::optional<FileText> pendingFileText_;   // what a save in progress writes
    QString savePath_;                          // where it writes
    std::optional<bool> saveTextMatches_;       // whether its text is the file's
    std::optional<platform::AttributedString> saveText_;   // the text it writes
    platform::SaveOperation saveOperation_ = platform::SaveOperation::Save;
};
