#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

namespace testsupport {

// Folder of the checked-in test fixtures.
QString fixturePath(const QString &relative = {});

// A fresh, empty folder for one test; removed at process exit.
QString makeTempDir(const QString &name = {});

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

// Copies a file, or a folder with the files in it (a package), to a new place.
bool copyTree(const QString &from, const QString &to);

// Collects every message of the program's log (qDebug to qFatal) into a list while it lives,
// passing each on to the handler that was there before.
class MessageCapture {
public:
    explicit MessageCapture(QStringList *messages);
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;
};

// Collects a process's output into seen until it holds text (true), the process ends or ms
// pass (false).
bool waitForOutput(QProcess &process, const QByteArray &text, QByteArray &seen, int ms = 15000);

// RTF bytes without the settings comment, and without an info group that held only it: what
// must stay the same when a note is only carried.
QByteArray withoutSettingsComment(QByteArray rtf);

// Points $SKERRIT_RESOURCES at a folder for the life of the object.
class ResourceFolder {
public:
    explicit ResourceFolder(const QString &path);
    ~ResourceFolder();
    ResourceFolder(const ResourceFolder &) = delete;
    ResourceFolder &operator=(const ResourceFolder &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace testsupport
