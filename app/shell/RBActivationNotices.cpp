/*
 * Counts activations until a review may be asked for, and fetches a release note whose text
 * decides whether an alert appears. The count and the asked flag live in the user defaults and so
 * outlast a run. checkForUpdate only starts the download; its callback later decodes the bytes
 * with textOfDownload and passes the text to previewAlert.
 */
#include "app/shell/RBActivationNotices.h"

#include "app/settings/RBLinks.h"
#include "app/shell/RBApplication.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/DataDownload.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Alert.h"

#include <QDebug>
#include <QStringDecoder>

namespace {

QString localizedText(const char *key)
{
    return platform::localized(QString::fromUtf8(key));
}

} // namespace

RBActivationNotices::RBActivationNotices(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent)
    , theDownload_(new platform::DataDownload(manager, this))
{
}

RBActivationNotices::~RBActivationNotices() = default;

void RBActivationNotices::applicationDidBecomeActive()
{
    // No operating-system notice: every supported system is a current one, and a notice at
    // every activation would make the program unusable.
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QString countKey = QStringLiteral("RBAppLaunchCountForVersion");
    const QString ratedKey = QStringLiteral("RBAppRatingDisplayed");
    // This is the count before the present activation. A stored 99 becomes 100 and still returns
    // below; at the next activation 100 is read and the request may come.
    const qint64 count = defaults.integerForKey(countKey);
    defaults.setInteger(countKey, count + 1);
    defaults.synchronize();

    // Reachability is tested last, so it is looked up only when a request is due. An activation
    // without a connection leaves the flag unset, and a later one tries again.
    if (count < ReviewAfterActivations || defaults.boolForKey(ratedKey) || !platform::Reachability::isInternetReachable())
        return;
    // Stored before the alert, so the request comes at most once per version.
    defaults.setBool(ratedKey, true);
    const int choice = platform::Alert::runModal({localizedText("Thank you for using"), localizedText("Please review it"), {localizedText("OK"), localizedText("I don't rate")}});
    if (choice == 0)
        RBApplication::showMacAppStore();
}

bool RBActivationNotices::isDownloading() const
{
    return theDownload_->isRunning();
}

void RBActivationNotices::checkForUpdate()
{
    if (theDownload_->isRunning())
        return;
    const QUrl url = RBLinks::releaseNoteURL();
    qInfo().noquote() << QStringLiteral("Download to memory from %1").arg(url.toString());
    // The callback uses static functions only and captures nothing, so it does not depend on this
    // object.
    theDownload_->start(url, [](const platform::DataDownload::Result &result) {
        if (!result.ok) {
            qInfo().noquote() << QStringLiteral("Download failed! Error - %1 %2").arg(result.errorString, result.url.toString());
            return;
        }
        const QString text = textOfDownload(result.data);
        qInfo().noquote() << QStringLiteral("str %1").arg(text);
        qInfo("downloadDidFinish");
        if (!text.startsWith(QLatin1Char('0')))
            previewAlert(text);
    });
}

QString RBActivationNotices::textOfDownload(const QByteArray &bytes)
{
    // An encoding is found only when the bytes begin with a byte order mark; without one they are
    // read as UTF-8.
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder.decode(bytes);
    // Bytes invalid in the chosen encoding give an empty string, not text with replacement
    // characters.
    if (decoder.hasError())
        return {};
    return text;
}

void RBActivationNotices::previewAlert(const QString &text)
{
    // The whole text must be "1"; "12" gets the general message.
    const QString message = text == QLatin1String("1") ? localizedText("Skerrit Released Message Discounted") : localizedText("Skerrit Released Message");
    platform::Alert::runModal({localizedText("Skerrit Released"), message, {localizedText("OK")}});
    RBApplication::getQuillet();
}
