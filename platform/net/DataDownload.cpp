/*
 * Fetches one https body into memory and hands the outcome to a completion, at most once per
 * start(). The reply's signals check redirects, announced size and received size as the transfer
 * goes on. Success, error and cancellation alike end in finish(), which resets the object before
 * it calls the completion.
 */
#include "platform/net/DataDownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace platform {

DataDownload::DataDownload(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , manager_(manager ? manager : new QNetworkAccessManager(this))
{
}

DataDownload::~DataDownload()
{
    // Dropped first, so that destroying a running download does not call back.
    completion_ = nullptr;
    cancel();
}

bool DataDownload::start(const QUrl &url, Completion completion, int timeoutMs, qint64 maximumBytes)
{
    if (running_)
        return false;
    running_ = true;
    completion_ = std::move(completion);
    url_ = url;
    maximumBytes_ = maximumBytes;
    received_.clear();
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        // Deferred so that the completion does not run before start() has returned.
        QTimer::singleShot(0, this, [this] { finish({false, {}, QStringLiteral("only https addresses are fetched"), url_}); });
        return true;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Under this policy a redirect is followed only after redirectAllowed() is emitted, which the
    // handler below does for https targets.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = manager_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &to) {
        if (to.scheme() == QLatin1String("https"))
            Q_EMIT reply->redirectAllowed();
        else
            finish({false, {}, QStringLiteral("a redirect left https"), url_});
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Stops early when the server announces the size; without the header, the cap in readyRead
        // applies.
        if (length.isValid() && length.toLongLong() > maximumBytes_)
            finish({false, {}, QStringLiteral("the file is larger than %1 bytes").arg(maximumBytes_), url_});
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Reads at most one byte past the cap, enough to detect an excess: with 65536 allowed and
        // 65000 received, at most 537 more.
        received_ += reply->read(maximumBytes_ + 1 - received_.size());
        if (received_.size() > maximumBytes_)
            finish({false, {}, QStringLiteral("the file is larger than %1 bytes").arg(maximumBytes_), url_});
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply != reply_)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            finish({false, {}, reply->errorString(), url_});
            return;
        }
        // Picks up bytes still buffered in the reply.
        received_ += reply->read(maximumBytes_ + 1 - received_.size());
        if (received_.size() > maximumBytes_)
            finish({false, {}, QStringLiteral("the file is larger than %1 bytes").arg(maximumBytes_), url_});
        else
            finish({true, received_, {}, url_});
    });
    return true;
}

void DataDownload::cancel()
{
    if (!running_)
        return;
    finish({false, {}, QStringLiteral("cancelled"), url_});
}

void DataDownload::finish(Result result)
{
    if (!running_)
        return;
    running_ = false;
    if (QNetworkReply *reply = reply_.data()) {
        // Let go of and disconnected before abort(), which emits finished() itself and would
        // re-enter the handler.
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        // Not a plain delete, because finish() may be running inside one of the reply's own
        // signals.
        reply->deleteLater();
    }
    received_.clear();
    // Moved to a local so that the completion can call start() again, which sets completion_ anew.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion)
        completion(result);
}

} // namespace platform
