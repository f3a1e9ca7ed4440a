#pragma once

// A download of a small file into memory: https only (a redirect must stay on https), with a
// time-out and a cap on its size; nothing is written to disk. At most one runs per object.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

class DataDownload : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 DefaultMaximumBytes = 64 * 1024;

    struct Result {
        bool ok = false;
        QByteArray data;        // the whole body when ok
        QString errorString;    // why not, otherwise
        QUrl url;               // the address asked for
    };
    using Completion = std::function<void(const Result &)>;

    // Without a manager the download makes its own.
    explicit DataDownload(QNetworkAccessManager *manager = nullptr, QObject *parent = nullptr);
    ~DataDownload() override;

    // Starts the download unless one is running (false then). An address that is not https
    // fails at once, on a later turn of the event loop; so does any failure to start.
    bool start(const QUrl &url, Completion completion, int timeoutMs = 60000, qint64 maximumBytes = DefaultMaximumBytes);
    bool isRunning() const { return running_; }
    void cancel();

private:
    void finish(Result result);

    QNetworkAccessManager *manager_;
    QPointer<QNetworkReply> reply_;
    Completion completion_;
    QUrl url_;
    qint64 maximumBytes_ = DefaultMaximumBytes;
    QByteArray received_;
    bool running_ = false;
};

} // namespace platform
