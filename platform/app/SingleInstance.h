#pragma once

// Keeps one running copy of the program per user. The first process takes a lock file and
// listens on a local socket beside it; a later process finds the lock taken, sends "reopen"
// (or "action NAME" for one of the actions the running one accepts) to the running one and is
// told not to run. Two processes would open and write the same note files, so a later process
// never runs, even when the first one does not answer. The running one takes messages only
// from its own user and only the exact messages it knows; anything else drops the connection.

#include "platform/foundation/Error.h"

#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>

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
    // With an action, a running instance is sent "action <action>" instead of "reopen";
    // action must be a valid action name.
    static std::unique_ptr<SingleInstance> acquire(const QString &name, const QString &folder = {},
                                                   const QString &action = {});
    ~SingleInstance() override;

    static QString defaultFolder();

    // Action names: 1 to 32 characters of a-z, 0-9 and "-", starting with a letter.
    static bool isValidActionName(const QString &action);
    // The actions a primary instance takes from later starts; any other is refused.
    void setAcceptedActions(const QStringList &actions);

    // Sends our message ("reopen" or the action) to a running instance of the same name that
    // listens in one of the usual places other than ours ($XDG_RUNTIME_DIR, /run/user/<uid>,
    // the config folder): a process started with another environment. Returns whether one took
    // the message.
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
    // A later start asked for one of the accepted actions.
    void actionRequested(const QString &action);

private:
    SingleInstance(const QString &name, const QString &folder, const QByteArray &message);
    void run();
    bool forwardReopen(const QString &socketPath);
    void listen();
    void acceptConnections();
    void serve(QLocalSocket *connection);

    QString m_name;
    QByteArray m_message;             // what a later start sends
    QList<QByteArray> m_accepted;     // what a primary takes: "reopen" and the action messages
    QString m_folder;
    Status m_status = Status::Failed;
    bool m_acknowledged = false;
    Error m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace platform
