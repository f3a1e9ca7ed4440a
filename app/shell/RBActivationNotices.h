#pragma once

// What the application tells the user unasked when it becomes active (the review request,
// once per version after 100 activations and only while the internet can be reached), and the
// release-note check with its alert.

#include <QObject>
#include <QString>

class QNetworkAccessManager;
namespace platform { class DataDownload; }

class RBActivationNotices : public QObject {
    Q_OBJECT
public:
    // The release-note download goes through the manager (its own one without).
    explicit RBActivationNotices(QNetworkAccessManager *manager = nullptr, QObject *parent = nullptr);
    ~RBActivationNotices() override;

    static constexpr int ReviewAfterActivations = 100;

    void applicationDidBecomeActive();

    // Fetches the release-note text into memory; a second call while one runs does nothing.
    void checkForUpdate();
    bool isDownloading() const;

    // "0..." shows nothing; "1" the discounted message; anything else the general one. The
    // store page follows the alert.
    static void previewAlert(const QString &text);
    // The downloaded bytes as text; empty when they are not text.
    static QString textOfDownload(const QByteArray &bytes);

private:
    platform::DataDownload *theDownload_;
};
