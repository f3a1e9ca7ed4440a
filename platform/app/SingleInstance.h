#pragma once

// Keeps one running copy of the program per user. The first process takes a lock file and
// listens on a local socket beside it; a later process finds the lock taken, sends "reopen"
// to the running one and is told not to run. Two processes would open and write the same
// note files, so a later process never runs, even when the first one does not answer.

#include "platform/foundation/Error.h"

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace platform {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Status {
        Primary,          // this process runs; the lock is held until destruction
        AlreadyRunning,   // another process runs; "reopen" was sent to it (see reopenAcknowledged)
        Failed,           // the lock file could not be made at all (see error)
    };

    // Call once the application object exists. The lock "<name>.lock" and socket
    // "<name>.socket" live in folder, by default $XDG_RUNTIME_DIR or, when that is unset,
    // the user's config folder. Blocks for at most a few seconds when another process holds
    // the lock but does not answer yet. The program runs only when the result isPrimary().
    static std::unique_ptr<SingleInstance> acquire(const QString &name, const QString &folder = {});
    ~SingleInstance() override;

    static QString defaultFolder();

    // Sends "reopen" to a running instance of the same name that listens in one of the usual
    // places other than ours ($XDG_RUNTIME_DIR, /run/user/<uid>, the config folder): a process
    // started with another environment. Returns whether one took the message.
    bool forwardReopenElsewhere();

    Status status() const { return m_status; }
    bool isPrimary() const { return m_status == Status::Primary; }
    bool reopenAcknowledged() const { return m_acknowledged; }
    Error error() const { return m_error; }
    QString lockFilePath() const;
    QString socketPath() const;

Q_SIGNALS:
    // A later start asked us to reopen. The application's reopen handling has been run too.
    void reopenRequested();

private:
    SingleInstance(const QString &name, const QString &folder);
    void run();
    bool forwardReopen(const QString &socketPath);
    void listen();
    void acceptConnections();
    void serve(QLocalSocket *connection);

    QString m_name;
    QString m_folder;
    Status m_status = Status::Failed;
    bool m_acknowledged = false;
    Error m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace platform
