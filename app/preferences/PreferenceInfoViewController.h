#pragma once

// The Information pane: the application's icon, name, version and copyright above its credits,
// a rich text read from the resource "Credits_VLT.rtfd". It only reads.

#include <QWidget>

class QLabel;
class QTextBrowser;

namespace platform {
class Bundle;
class TextStorage;
}

class PreferenceInfoViewController : public QWidget {
    Q_OBJECT
public:
    // Filled from the main bundle, or from bundle (tests).
    explicit PreferenceInfoViewController(QWidget *parent = nullptr);
    explicit PreferenceInfoViewController(const platform::Bundle &bundle, QWidget *parent = nullptr);
    ~PreferenceInfoViewController() override;

    QTextBrowser *infoTextView() const { return infoTextView_; }
    QLabel *appIconView() const { return appIconView_; }
    QLabel *appNameLabel() const { return appNameLabel_; }
    QLabel *appVersionLabel() const { return appVersionLabel_; }
    QLabel *appCopyrightLabel() const { return appCopyrightLabel_; }
    platform::TextStorage *creditsStorage() const { return credits_; }

private:
    void loadView(const platform::Bundle &bundle);

    platform::TextStorage *credits_ = nullptr;
    QTextBrowser *infoTextView_ = nullptr;
    QLabel *appIconView_ = nullptr;
    QLabel *appNameLabel_ = nullptr;
    QLabel *appVersionLabel_ = nullptr;
    QLabel *appCopyrightLabel_ = nullptr;
};
