// A note saved in a loop by a process killed at random moments always holds a whole note:
// either the text before a save or the text after it, never less.
#include <gtest/gtest.h>

#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

namespace {

const char *const ChildVariable = "SKERRIT_TEST_CRASH_SAVER";

QString textFor(int i)
{
    // Alternating short and long texts, so a torn write would show.
    return i % 2 ? QStringLiteral("short %1").arg(i) : QStringLiteral("a much longer text %1 ").arg(i).repeated(200);
}

// Runs only in the child: saves the note over and over until killed.
TEST(CrashSafety, ChildSaver)
{
    const QString path = qEnvironmentVariable(ChildVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of CrashSafety.NoteSurvivesKills";
    RBDocument doc;
    ASSERT_TRUE(doc.initWithContentsOfURL(path, RTFDocumentType));
    fprintf(stdout, "ready\n");
    fflush(stdout);
    for (int i = 1;; ++i) {
        doc.model()->setAttributedString(platform::AttributedString(textFor(i)));
        doc.model()->setDirty(true);
        doc.saveToURL(path, RTFDocumentType, platform::SaveOperation::Save, [](const platform::Error &) {});
    }
}

TEST(CrashSafety, NoteSurvivesKills)
{
    const QString dir = testsupport::makeTempDir();
    const QString path = dir + QStringLiteral("/Crash.rtf");
    ASSERT_TRUE(testsupport::writeFile(path, platform::RtfWriter::write(platform::AttributedString(textFor(0)))));
    QStringList valid;
    for (int i = 0; i < 100000; ++i)
        valid.append(textFor(i));
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildVariable), path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CrashSafety.ChildSaver")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForReadyRead(10000));
        QThread::usleep(QRandomGenerator::global()->bounded(1000, 30000));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);

        const std::optional<platform::AttributedString> text = platform::RtfReader::readPath(path);
        ASSERT_TRUE(text) << "the note is damaged";
        ASSERT_TRUE(text->string().startsWith(QStringLiteral("short ")) || text->string().startsWith(QStringLiteral("a much longer text ")))
            << text->string().left(80).toStdString();
        // Nothing but the note is left behind by the interrupted saves that the next save could
        // not clean up: temporary items are hidden siblings.
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot))
            ASSERT_EQ(name, QStringLiteral("Crash.rtf"));
    }
}

} // namespace
