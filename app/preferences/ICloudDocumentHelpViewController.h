#pragma once

// The popover content about syncing notes with the companion mobile application, with a
// button to its store page.

#include <QString>
#include <QWidget>

class QPushButton;

class ICloudDocumentHelpViewController : public QWidget {
public:
    explicit ICloudDocumentHelpViewController(QWidget *parent = nullptr);

    static QString iCloudDocumentSyncDescriptionLabel();
    // Opens the store page.
    void buttonClicked();

    QPushButton *storeButton() const { return button_; }

private:
    QPushButton *button_ = nullptr;
};
