/*
 * Gives tests their files and folders, log capture, a wait for process output, RTF clean-up and an
 * environment override. The file helpers report failure through an empty result or false and never
 * fail the test themselves. MessageCapture and ResourceFolder change state of the whole process on
 * construction and put it back on destruction; the capture keeps its list and the earlier handler
 * in single variables, so use one at a time.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace testsupport {

QString fixturePath(const QString &relative)
{
    QString base = QStringLiteral(SKERRIT_TEST_FIXTURES);
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

QString makeTempDir(const QString &name)
{
    // QTemporaryDir removes its folder when destroyed, so the static list keeps each one alive
    // after its path is returned.
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/skerrit-test-")
                                               + (name.isEmpty() ? QStringLiteral("XXXXXX") : name + QStringLiteral("-XXXXXX")));
    QString path = dir->path();
    dirs.push_back(std::move(dir));
    return path;
}

// An unreadable file and an empty one give the same result.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

bool copyTree(const QString &from, const QString &to)
{
    if (QFileInfo(from).isDir()) {
        if (!QDir().mkpath(to))
            return false;
        // Hidden files are copied too; leaving out the dot entries keeps the recursion from
        // walking into the folder itself or its parent.
        for (const QFileInfo &child : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (!copyTree(child.filePath(), to + QLatin1Char('/') + child.fileName()))
                return false;
        return true;
    }
    return writeFile(to, readFile(from));
}

namespace {

QStringList *capturedMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (capturedMessages)
        capturedMessages->append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

MessageCapture::MessageCapture(QStringList *messages)
{
    // Set before the handler goes in, so that the first message already has a list; the destructor
    // works in reverse.
    capturedMessages = messages;
    previousHandler = qInstallMessageHandler(captureMessage);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(previousHandler);
    capturedMessages = nullptr;
}

bool waitForOutput(QProcess &process, const QByteArray &text, QByteArray &seen, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // Short waits let the time limit be checked often. Output is read before the process
        // state, so text printed just before the exit still counts.
        process.waitForReadyRead(20);
        seen += process.readAll();
        if (seen.contains(text))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

QByteArray withoutSettingsComment(QByteArray rtf)
{
    const qsizetype at = rtf.indexOf("{\\doccomm");
    if (at >= 0) {
        int depth = 0;
        for (qsizetype i = at; i < rtf.size(); ++i) {
            // Skips the character after a backslash, so the escaped braces \{ and \} do not change
            // the depth. A group that is never closed stays as it is.
            if (rtf.at(i) == '\\') {
                ++i;
            } else if (rtf.at(i) == '{') {
                ++depth;
            } else if (rtf.at(i) == '}' && --depth == 0) {
                rtf.remove(at, i + 1 - at);
                break;
            }
        }
    }
    rtf.replace("\n{\\info\n}", "");
    return rtf;
}

ResourceFolder::ResourceFolder(const QString &path)
    : m_had(qEnvironmentVariableIsSet("SKERRIT_RESOURCES"))
    , m_old(qgetenv("SKERRIT_RESOURCES"))
{
    qputenv("SKERRIT_RESOURCES", path.toLocal8Bit());
}

ResourceFolder::~ResourceFolder()
{
    // Tells an unset variable from an empty one, so the old state comes back exactly.
    if (m_had)
        qputenv("SKERRIT_RESOURCES", m_old);
    else
        qunsetenv("SKERRIT_RESOURCES");
}

} // namespace testsupport
