// Test entry: every test program runs with HOME and the XDG folders pointed at a private
// temporary folder, so no test ever reads or writes the real home folder, and with the
// factories the program registers at start-up. After every test the shared instances, the
// test hooks and that folder go back to how a new process finds them, so a whole run (in any
// order) sees what one test per process sees.
#include "app/settings/PreferenceController.h"
#include "app/settings/Xattr.h"
#include "app/shell/AppFactories.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/textnote/AttachmentCellConverter.h"
#include "app/themes/ThemeManager.h"
#include "app/windows/NoteScheduler.h"
#include "app/windows/NoteWindows.h"
#include "platform/app/SystemVersion.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/document/FileWrapper.h"
#include "platform/screens/ScreenList.h"
#include "platform/ubiquity/KeyValueStore.h"
#include "platform/ui/Alert.h"
#include "platform/ui/OpenPanel.h"
#include "platform/windows/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <clocale>
#include <cstdlib>
#include <utility>

namespace {

void makeHomeFolders(const QString &home)
{
    QDir(home).mkpath(QStringLiteral(".config"));
    QDir(home).mkpath(QStringLiteral(".local/share"));
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Removes everything inside folder, whatever a test left unreadable or unwritable.
void removeContents(const QString &folder)
{
    QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                             | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            removeContents(entry.filePath());
            QDir().rmdir(entry.filePath());
        } else {
            QFile::remove(entry.filePath());
        }
    }
}

// Main-queue work that a test left pending (posted to the application object, or on a timer
// of its own) dies with the test, as it would with its process.
void dropPendingMainQueueWork()
{
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    qDeleteAll(QCoreApplication::instance()->findChildren<QTimer *>(Qt::FindDirectChildrenOnly));
}

// Deletes the shared instances (each is made again on its next use) and puts the test hooks
// back, in an order where nothing outlives what it points at.
void resetSharedInstances()
{
    // Work on the pool may answer to an instance about to go.
    QThreadPool::globalInstance()->waitForDone();
    dropPendingMainQueueWork();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RBEdgeDocumentController::resetSharedForTesting();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PreferenceController::resetSharedForTesting();
    Xattr::resetSharedForTesting();
    ThemeManager::resetSharedForTesting();
    AttachmentCellConverter::sharedAttachmentCellConverter() = AttachmentCellConverter();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    platform::Alert::setResponder({});
    platform::OpenPanel::setResponder({});
    platform::FileWrapper::setWriteFailureForTesting({});
    platform::ScreenList::clearFake();
    platform::Window::setFakeCompositor(std::nullopt);
    platform::SystemVersion::setFoundationVersionNumber(platform::SystemVersion::CurrentFoundationVersionNumber);
    NoteWindowFactory::setCurrent(nullptr);
    NoteScheduler::setCurrent(nullptr);
    registerAppFactories();

    // A simulated key click leaves its modifiers recorded as held (its last release carries
    // them), and a paste with Shift or Alt held pastes plain text.
    if (QGuiApplication::keyboardModifiers() != Qt::NoModifier) {
        QWidget receiver;
        QTest::keyRelease(&receiver, Qt::Key_Shift, Qt::NoModifier);
    }
    dropPendingMainQueueWork();
}

// The settings last: the instances above may write them as they go.
void resetSettings()
{
    platform::UserDefaults::standard().resetForTesting();
    platform::KeyValueStore::defaultStore().setFilePath({});
}

class FreshStateBetweenTests : public ::testing::EmptyTestEventListener {
public:
    explicit FreshStateBetweenTests(QString home) : home_(std::move(home)) {}

    // The test object is gone by now; what is left belongs to the shared instances.
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        resetSharedInstances();
        removeContents(home_);
        makeHomeFolders(home_);
        resetSettings();
    }

private:
    QString home_;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/skerrit-home-XXXXXX"));
    const QByteArray h = home.path().toLocal8Bit();
    makeHomeFolders(home.path());
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").constData(), 1);
    setenv("XDG_STATE_HOME", (h + "/.local/state").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (h + "/runtime").constData(), 1);
    if (!std::getenv("SKERRIT_TEST_X11"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    registerAppFactories();
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStateBetweenTests(home.path()));
    return RUN_ALL_TESTS();
}
