/*
 * Runs the notices shown on activation, the release check, the downloader and the link opener
 * against fakes. The fixture installs three process-wide hooks: alerts are recorded and answered
 * from a field, opened links are recorded, and reachability is read from a field. Downloads go
 * through FakeNetwork, whose replies deliver fixed bytes or a redirect on a later turn of the
 * event loop, so tests start a download and then wait for it. Launch counts and flags live in the
 * shared user defaults, so a test that checks them sets or removes them first.
 */
#include <gtest/gtest.h>

#include "app/settings/RBLinks.h"
#include "app/shell/RBActivationNotices.h"
#include "app/shell/RBApplication.h"
#include "platform/app/SystemVersion.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/DataDownload.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Alert.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

namespace {

using platform::UserDefaults;

// A reply that serves fixed bytes without any network, optionally first announcing a redirect.
class FakeReply : public QNetworkReply {
public:
    FakeReply(const QNetworkRequest &request, QByteArray body, QUrl redirectTo, QObject *parent)
        : QNetworkReply(parent), body_(std::move(body))
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly);
        // The zero timer fires once control is back in the event loop, which gives the caller time
        // to connect to the signals. With this as context, a reply deleted earlier emits nothing.
        QTimer::singleShot(0, this, [this, redirectTo] {
            if (redirectTo.isValid()) {
                // The reply stops here and never emits finished(), so the receiver has to settle
                // the download from this signal.
                Q_EMIT redirected(redirectTo);
                return;
            }
            // The status is set before metaDataChanged() and the finished state before finished(),
            // so a slot that asks the reply finds both already in place.
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
            Q_EMIT metaDataChanged();
            Q_EMIT readyRead();
            setFinished(true);
            Q_EMIT finished();
        });
    }
    // Only notes the call; no finished() follows from it.
    void abort() override { aborted = true; }
    // QIODevice may have moved bytes into its own buffer, which the base class counts. With a body
    // of 4 bytes the sum is 4 + 0 before and 0 + 4 after such a move.
    qint64 bytesAvailable() const override { return body_.size() - offset_ + QNetworkReply::bytesAvailable(); }
    bool aborted = false;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, body_.size() - offset_);
        // -1 tells QIODevice that the data has ended, while 0 means nothing was asked for though
        // bytes remain.
        if (n <= 0)
            return body_.isEmpty() || offset_ >= body_.size() ? -1 : 0;
        std::memcpy(data, body_.constData() + offset_, size_t(n));
        offset_ += n;
        return n;
    }

private:
    QByteArray body_;
    qint64 offset_ = 0;
};

class FakeNetwork : public QNetworkAccessManager {
public:
    // The body and the redirect are copied into a reply when it is created, so set them before the
    // request; a later change does not reach a running reply.
    QByteArray body;
    QUrl redirectTo;
    QList<QUrl> requested;

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        requested.append(request.url());
        // Any operation is answered as a GET. The manager is the parent, so replies nobody deleted
        // go with it.
        return new FakeReply(request, body, redirectTo, this);
    }
};

class ActivationNoticesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) {
            alerts.append(spec);
            // Read when the alert comes up, so a test may change the answer between calls.
            return answer;
        });
        RBLinks::setOpenerForTesting([this](const QUrl &url) { opened.append(url); });
        platform::Reachability::setCheckForTesting([this] { return reachable; });
    }
    void TearDown() override
    {
        // The hooks capture this, and the fixture object is gone after the test; left in place
        // they would point to freed memory.
        platform::Alert::setResponder({});
        RBLinks::setOpenerForTesting({});
        platform::Reachability::setCheckForTesting({});
    }

    QList<platform::AlertSpec> alerts;
    QList<QUrl> opened;
    int answer = 0;
    bool reachable = true;
};

TEST_F(ActivationNoticesTest, NoOperatingSystemNoticeOnACurrentSystem)
{
    // The premise of the test: without a version above this bound, expecting no alert would have
    // no basis.
    ASSERT_GT(platform::SystemVersion::foundationVersionNumber(), 1056.999);
    UserDefaults::standard().setInteger(QStringLiteral("RBAppLaunchCountForVersion"), 0);
    RBActivationNotices notices;
    // The same object is activated three times and the count goes from 0 to 3, so each activation
    // counts, not each object.
    for (int i = 0; i < 3; ++i)
        notices.applicationDidBecomeActive();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("RBAppLaunchCountForVersion")), 3);
}

TEST_F(ActivationNoticesTest, ReviewRequestTable)
{
    struct Row {
        int stored;
        bool rated;
        bool reachable;
        int answer;
        bool asks;
        bool opensStore;
    };
    // The stored count decides before it is raised: 100 becomes 101 and asks, and so does 250, so
    // the rule is a lower bound and not an exact hit.
    const Row rows[] = {
        {0, false, true, 0, false, false},
        {99, false, true, 0, false, false},    // stores 100, asks nothing yet
        {100, false, true, 0, true, true},
        {100, false, true, 1, true, false},    // "I don't rate"
        {250, false, true, 0, true, true},
        {100, true, true, 0, false, false},    // once per version
        {100, false, false, 0, false, false},  // postponed while offline
    };
    UserDefaults &d = UserDefaults::standard();
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "stored " << row.stored << " rated " << row.rated << " reachable " << row.reachable
                                          << " answer " << row.answer);
        alerts.clear();
        opened.clear();
        d.setInteger(QStringLiteral("RBAppLaunchCountForVersion"), row.stored);
        d.setBool(QStringLiteral("RBAppRatingDisplayed"), row.rated);
        reachable = row.reachable;
        answer = row.answer;
        bool ratedWhenAsked = false;
        // Replaces the fixture's responder to look at the flag while the alert is up. It captures
        // ratedWhenAsked by reference, which lives for one round; the next round or TearDown()
        // replaces it.
        platform::Alert::setResponder([&](const platform::AlertSpec &spec) {
            alerts.append(spec);
            ratedWhenAsked = d.boolForKey(QStringLiteral("RBAppRatingDisplayed"));
            return answer;
        });
        RBActivationNotices().applicationDidBecomeActive();
        EXPECT_EQ(d.integerForKey(QStringLiteral("RBAppLaunchCountForVersion")), row.stored + 1);
        // ASSERT, because alerts.first() below needs a non-empty list.
        ASSERT_EQ(alerts.size(), row.asks ? 1 : 0);
        if (row.asks) {
            EXPECT_EQ(alerts.first().title, platform::localized(QStringLiteral("Thank you for using")));
            EXPECT_EQ(alerts.first().buttons, (QStringList{platform::localized(QStringLiteral("OK")), platform::localized(QStringLiteral("I don't rate"))}));
            EXPECT_TRUE(ratedWhenAsked);   // stored before the alert
        }
        // Being asked sets the flag whichever button is pressed. The offline row was not asked, so
        // its flag stays false and the question can still come up later.
        EXPECT_EQ(d.boolForKey(QStringLiteral("RBAppRatingDisplayed")), row.rated || row.asks);
        EXPECT_EQ(opened.size(), row.opensStore ? 1 : 0);
        if (row.opensStore) {
            EXPECT_EQ(opened.first(), RBLinks::storePageURL());
        }
    }
}

TEST_F(ActivationNoticesTest, ReleaseTextTable)
{
    struct Row {
        QByteArray body;
        const char *message;   // nullptr: nothing shown
    };
    // A leading 0 silences the notice and "1" picks the discounted text. The other bodies, even an
    // empty one or bytes that are not valid UTF-8, give the plain text.
    const Row rows[] = {
        {"0", nullptr},
        {"0 and more", nullptr},
        {"1", "Skerrit Released Message Discounted"},
        {"", "Skerrit Released Message"},
        {"2.1 is out", "Skerrit Released Message"},
        {"\xff\xfe\xfd not text", "Skerrit Released Message"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body.toStdString());
        alerts.clear();
        opened.clear();
        FakeNetwork network;
        network.body = row.body;
        // Declared after network, whose address it takes, so it is destroyed first.
        RBActivationNotices notices(&network);
        notices.checkForUpdate();
        // The request goes out inside checkForUpdate() itself; only the answer needs the event
        // loop.
        ASSERT_EQ(network.requested.size(), 1);
        EXPECT_EQ(network.requested.first().scheme(), QStringLiteral("https"));
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isDownloading(), 3000);
        if (!row.message) {
            EXPECT_TRUE(alerts.isEmpty());
            EXPECT_TRUE(opened.isEmpty());
            continue;
        }
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first().title, platform::localized(QStringLiteral("Skerrit Released")));
        EXPECT_EQ(alerts.first().text, platform::localized(QString::fromLatin1(row.message)));
        EXPECT_EQ(opened, (QList<QUrl>{RBLinks::quilletStoreURL()}));
    }
}

TEST_F(ActivationNoticesTest, OneDownloadAtATimeAndIntoMemoryOnly)
{
    FakeNetwork network;
    network.body = "1";
    RBActivationNotices notices(&network);
    notices.checkForUpdate();
    // No event loop has run since the first call, so that one is still pending. This call is
    // dropped, not queued: one request and, after the wait, one alert.
    notices.checkForUpdate();
    EXPECT_EQ(network.requested.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!notices.isDownloading(), 3000);
    EXPECT_EQ(alerts.size(), 1);
    notices.checkForUpdate();   // a finished check may run again
    EXPECT_EQ(network.requested.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!notices.isDownloading(), 3000);
}

TEST_F(ActivationNoticesTest, DownloadRefusesPlainHttpRedirectsOffHttpsAndOversizedFiles)
{
    struct Row {
        const char *what;
        QUrl url;
        QByteArray body;
        QUrl redirectTo;
        bool ok;
        bool asksNetwork;
    };
    // Plain http and file addresses fail without a request. The redirect fails after one, and as
    // FakeReply never finishes then, the result has to come from the refusal itself. The cap is
    // inclusive: 1024 bytes pass and 1025 fail.
    const Row rows[] = {
        {"https", QUrl(QStringLiteral("https://www.pellmoor.example/a.txt")), "text", {}, true, true},
        {"http", QUrl(QStringLiteral("http://www.pellmoor.example/a.txt")), "text", {}, false, false},
        {"file", QUrl(QStringLiteral("file:///etc/passwd")), "text", {}, false, false},
        {"redirect to http", QUrl(QStringLiteral("https://www.pellmoor.example/a.txt")), "text",
         QUrl(QStringLiteral("http://elsewhere.example/a.txt")), false, true},
        {"at the cap", QUrl(QStringLiteral("https://www.pellmoor.example/a.txt")), QByteArray(1024, 'x'), {}, true, true},
        {"over the cap", QUrl(QStringLiteral("https://www.pellmoor.example/a.txt")), QByteArray(1025, 'x'), {}, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        FakeNetwork network;
        network.body = row.body;
        network.redirectTo = row.redirectTo;
        platform::DataDownload download(&network);
        std::optional<platform::DataDownload::Result> result;
        // Returns true for refused addresses too; the refusal arrives through the callback.
        ASSERT_TRUE(download.start(row.url, [&](const platform::DataDownload::Result &r) { result = r; }, 5000, 1024));
        // The first start is still pending here, in the refused rows as well, so a second one is
        // turned down.
        EXPECT_FALSE(download.start(row.url, [](const platform::DataDownload::Result &) {}));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 3000);
        EXPECT_EQ(result->ok, row.ok) << result->errorString.toStdString();
        EXPECT_EQ(network.requested.size(), row.asksNetwork ? 1 : 0);
        // A failed download hands out no data, not even the part below the cap.
        EXPECT_EQ(result->data, row.ok ? row.body : QByteArray());
        EXPECT_FALSE(download.isRunning());
    }
}

TEST_F(ActivationNoticesTest, LinksOpenWebAddressesOnly)
{
    EXPECT_TRUE(RBLinks::openURL(QUrl(QStringLiteral("https://www.pellmoor.example/"))));
    EXPECT_TRUE(RBLinks::openURL(QUrl(QStringLiteral("mailto:help@pellmoor.example"))));
    for (const char *refused : {"", "file:///etc/passwd", "javascript:alert(1)", "appstream:skerrit", "sh -c ls"})
        EXPECT_FALSE(RBLinks::openURL(QUrl(QString::fromLatin1(refused)))) << refused;
    // Still the two accepted links, so the refused ones never reached the opener.
    EXPECT_EQ(opened.size(), 2);

    opened.clear();
    // Removed first, so that the check below proves the call sets it.
    UserDefaults::standard().removeObject(QStringLiteral("DownloadedIOSVersion"));
    RBApplication::downloadiPhoneVersion();
    EXPECT_EQ(opened, (QList<QUrl>{RBLinks::iOSVersionURL()}));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("DownloadedIOSVersion")));
    for (void (*action)() : {&RBApplication::showiOSVersion, &RBApplication::getDropbox, &RBApplication::getQuillet,
                             &RBApplication::showMacAppStore})
        action();
    // One link from downloadiPhoneVersion() and four from the loop.
    EXPECT_EQ(opened.size(), 5);
    for (const QUrl &url : opened)
        EXPECT_EQ(url.scheme(), QStringLiteral("https")) << url.toString().toStdString();
}

} // namespace
