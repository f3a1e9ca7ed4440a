/*
 * Lets one process per name and folder become the primary one and hands later starts over to it.
 * run() tries the lock file; the winner listens on a local socket, while a loser sends its message
 * there and gives up its start. On the primary side a connection passes from acceptConnections()
 * to serve(), which compares the bytes with the accepted messages, acknowledges a match and then
 * queues the signal for it. The lock decides who is primary and the socket merely carries
 * messages, so the socket is touched by its owner only while the lock is held.
 */
#include "platform/app/SingleInstance.h"

#include "platform/app/ApplicationLifecycle.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QMetaObject>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Constant-initialised, so they hold even for code that runs before main().
constexpr QByteArrayView kReopenMessage("reopen\n");
constexpr QByteArrayView kActionPrefix("action ");
constexpr int kMaximumActionLength = 32;
constexpr QByteArrayView kAcknowledgement("ok\n");
constexpr QLatin1StringView kErrorDomain("SingleInstance");

constexpr int kAcquireTimeoutMs = 3000;    // a starting first process gets this long to listen
constexpr qint64 kUnreadableLockAgeMs = 10000;  // far longer than writing a lock file takes
constexpr int kConnectTimeoutMs = 200;
constexpr int kAcknowledgementTimeoutMs = 2000;
constexpr int kRetryDelayMs = 50;
constexpr int kConnectionIdleMs = 2000;   // a silent peer is dropped after this

// The kernel supplies the peer's user id, so the peer cannot state it itself. A failed lookup
// counts as a different user.
bool peerIsSameUser(QLocalSocket *socket)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

QByteArray actionMessage(const QString &action)
{
    // The action "new-note" becomes "action new-note" plus a newline, 16 bytes. Valid names are
    // plain ASCII, so the Latin-1 conversion loses nothing.
    return kActionPrefix.toByteArray() + action.toLatin1() + '\n';
}

} // namespace

SingleInstance::SingleInstance(const QString &name, const QString &folder, const QByteArray &message)
    : m_name(name), m_message(message), m_accepted{kReopenMessage.toByteArray()}, m_folder(folder)
{
}

bool SingleInstance::isValidActionName(const QString &action)
{
    // isLower() also accepts letters such as é, hence the comparison with 'z'. The first character
    // must be a letter: "a2" passes, "2a" and "-a" do not.
    if (action.isEmpty() || action.size() > kMaximumActionLength || !action.front().isLower()
        || action.front().unicode() > 'z')
        return false;
    return std::all_of(action.begin(), action.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-';
    });
}

void SingleInstance::setAcceptedActions(const QStringList &actions)
{
    // The list is rebuilt, so actions from an earlier call are dropped while the reopen message
    // stays accepted.
    m_accepted = {kReopenMessage.toByteArray()};
    for (const QString &action : actions) {
        if (isValidActionName(action))
            m_accepted.append(actionMessage(action));
        else
            qWarning() << "SingleInstance: not an action name:" << action;
    }
}

SingleInstance::~SingleInstance()
{
    // The server closes before the lock is released. In the other order a new primary could
    // already be listening at this path, and our close would remove its socket file.
    if (m_server)
        m_server->close();   // removes the socket file
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString SingleInstance::lockFilePath() const
{
    return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".socket");
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const QString &name, const QString &folder, const QString &action)
{
    Q_ASSERT(action.isEmpty() || isValidActionName(action));
    // In a build without assertions an invalid action name falls back to a plain reopen.
    const QByteArray message = action.isEmpty() || !isValidActionName(action) ? kReopenMessage.toByteArray() : actionMessage(action);
    std::unique_ptr<SingleInstance> instance(new SingleInstance(name, folder.isEmpty() ? defaultFolder() : folder, message));
    instance->run();
    return instance;
}

void SingleInstance::run()
{
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // A live holder keeps its lock however old it is; a dead one's lock is taken over.
    m_lock->setStaleLockTime(0);

    // Two processes starting together: the lock decides, and the loser waits for the winner
    // to listen. A holder that dies meanwhile leaves a stale lock, taken over on the next try.
    QDeadlineTimer deadline(kAcquireTimeoutMs);
    for (;;) {
        // Does not wait for the lock; the loop sets the pace, because a loser must also try the
        // socket between attempts.
        if (m_lock->tryLock(0)) {
            m_status = Status::Primary;
            listen();
            return;
        }
        // LockFailedError means that somebody else holds the lock. Other errors, such as a missing
        // permission, would not go away by retrying.
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_status = Status::Failed;
            m_error = Error::make(QString(kErrorDomain), m_lock->error(),
                                  QStringLiteral("Cannot create the lock file %1").arg(lockFilePath()));
            // Without a lock object the destructor has nothing to unlock.
            m_lock.reset();
            return;
        }
        if (forwardReopen(socketPath())) {
            m_status = Status::AlreadyRunning;
            m_lock.reset();
            return;
        }
        // A lock whose owner cannot be read (a crash while it was being written) and that
        // nobody answers for is left over, once it is older than any start could take.
        qint64 pid = 0;
        QString host, app;
        const QFileInfo lockInfo(lockFilePath());
        // getLockInfo() also fails when the file has just vanished, hence the check that it
        // exists. An unreadable file 3 seconds old is left alone, since its owner may still be
        // writing it; at 12 seconds it is removed and the lock tried again at once.
        if (!m_lock->getLockInfo(&pid, &host, &app) && lockInfo.exists()
            && lockInfo.lastModified().msecsTo(QDateTime::currentDateTime()) > kUnreadableLockAgeMs) {
            qWarning() << "SingleInstance: removing the unreadable lock file" << lockFilePath();
            m_lock->removeStaleLockFile();
            continue;
        }
        // Checked after a whole attempt, so the lock and the socket are both tried at least once.
        if (deadline.hasExpired())
            break;
        QThread::msleep(kRetryDelayMs);
    }
    // The lock is still held by someone, so this counts as running even though no message got
    // through; m_error tells the two cases apart.
    m_status = Status::AlreadyRunning;
    m_error = Error::make(QString(kErrorDomain), 1, QStringLiteral("The running instance does not answer"));
    qWarning() << "SingleInstance:" << m_name << "is running but does not answer; not starting a second one";
    m_lock.reset();
}

bool SingleInstance::forwardReopenElsewhere()
{
    const QString uid = QString::number(::geteuid());
    const QString home = QDir::homePath();
    // A running instance may have been started with a different environment and so have its socket
    // in another of these folders.
    const QStringList places = {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/") + uid,
                                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                home.isEmpty() ? QString() : home + QStringLiteral("/.config")};
    // Canonical paths make two spellings of one folder compare equal, so our own folder is skipped
    // and no other is tried twice.
    const QString own = QFileInfo(m_folder).canonicalFilePath();
    QStringList tried;
    for (const QString &place : places) {
        const QString folder = QFileInfo(place).canonicalFilePath();
        if (place.isEmpty() || folder.isEmpty() || folder == own || tried.contains(folder))
            continue;
        tried.append(folder);
        const QString socket = folder + QLatin1Char('/') + m_name + QStringLiteral(".socket");
        if (QFileInfo::exists(socket) && forwardReopen(socket))
            return true;
    }
    return false;
}

bool SingleInstance::forwardReopen(const QString &socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(m_message);
    // waitForBytesWritten() also returns false when nothing is left to write, so it is a failure
    // only if bytes are still pending.
    if (!socket.waitForBytesWritten(kConnectTimeoutMs) && socket.bytesToWrite() > 0)
        return false;
    // The message is delivered; an answer only tells us the other side got to it.
    QByteArray answer;
    // One deadline covers the whole answer, so a peer that sends it byte by byte cannot extend the
    // wait beyond 2000 ms.
    QDeadlineTimer deadline(kAcknowledgementTimeoutMs);
    while (answer.size() < kAcknowledgement.size() && !deadline.hasExpired()) {
        // Bytes that have already arrived are read first; waitForReadyRead() waits for new ones.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += socket.read(kAcknowledgement.size() - answer.size());
    }
    m_acknowledged = answer == kAcknowledgement;
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen()
{
    // We hold the lock, so a socket file left here belongs to a run that crashed.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    // Has to be set before listen(), which creates the socket file with the permissions asked for
    // here.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // Not fatal: the lock is held and the status stays Primary. Later starts then find nobody to
    // connect to and give up when their deadline expires.
    if (!m_server->listen(socketPath())) {
        m_error = Error::make(QString(kErrorDomain), m_server->serverError(),
                              QStringLiteral("Cannot listen on %1: %2").arg(socketPath(), m_server->errorString()));
        qWarning() << "SingleInstance:" << m_error.description;
    }
}

void SingleInstance::acceptConnections()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *connection = m_server->nextPendingConnection()) {
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        if (!peerIsSameUser(connection)) {
            connection->abort();
            connection->deleteLater();
            continue;
        }
        serve(connection);
    }
}

void SingleInstance::serve(QLocalSocket *connection)
{
    // With "reopen" and "action new-note" accepted, the longest message has 16 bytes and the
    // buffer takes 17, which bounds what a peer can make us store.
    qsizetype longest = 0;
    for (const QByteArray &message : m_accepted)
        longest = std::max(longest, message.size());
    connection->setReadBufferSize(longest + 1);
    // The time runs from here and is not restarted by arriving bytes. With the connection as
    // context, the timer goes away if the connection is deleted first.
    QTimer::singleShot(kConnectionIdleMs, connection, [connection] {
        connection->abort();
        connection->deleteLater();
    });
    // Shared because a message may arrive in pieces over several readyRead signals; the bytes live
    // as long as the handlers that hold them.
    auto received = std::make_shared<QByteArray>();
    auto reject = [connection] {
        connection->abort();
        connection->deleteLater();
    };
    connect(connection, &QLocalSocket::readyRead, this, [this, connection, received, reject, longest] {
        if (received->endsWith('\n'))
            return reject();   // anything after the message
        // One byte more than the longest message, so trailing bytes are seen.
        *received += connection->read(longest + 1 - received->size());
        const QByteArray *whole = nullptr;
        bool partial = false;
        // "reo" begins an accepted message, so we wait for more. A complete reopen message with an
        // extra "x" behind it neither equals nor begins one and is refused.
        for (const QByteArray &message : m_accepted) {
            if (*received == message)
                whole = &message;
            else if (message.startsWith(*received))
                partial = true;
        }
        if (!whole)
            return partial ? void() : reject();   // wait for the rest, or refuse
        // Copied, since setAcceptedActions() may replace the list before the queued call runs.
        const QByteArray message = *whole;
        // Sent before the handling, so it confirms that the message was recognised, not that
        // anything was done about it.
        connection->write(kAcknowledgement.data(), kAcknowledgement.size());
        connection->disconnectFromServer();
        // Not from inside the socket's signal: the handling may show a modal alert.
        QMetaObject::invokeMethod(
            this,
            [this, message] {
                if (message == kReopenMessage) {
                    Q_EMIT reopenRequested();
                    if (ApplicationLifecycle *lifecycle = ApplicationLifecycle::current())
                        lifecycle->handleReopen();
                    return;
                }
                // Skipping the 7-byte prefix and chopping the newline turns the 16-byte example
                // back into "new-note".
                Q_EMIT actionRequested(QString::fromLatin1(message.mid(kActionPrefix.size()).chopped(1)));
            },
            Qt::QueuedConnection);
    });
}

} // namespace platform
