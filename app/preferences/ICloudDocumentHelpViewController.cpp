/*
 * Shows a wrapped text about document syncing above a button that opens a link in RBLinks. The
 * text is picked by system version when the widget is built, so it does not change afterwards.
 */
#include "app/preferences/ICloudDocumentHelpViewController.h"

#include "app/settings/RBLinks.h"
#include "platform/app/SystemVersion.h"
#include "platform/bundle/Bundle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

ICloudDocumentHelpViewController::ICloudDocumentHelpViewController(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    auto *text = new QLabel(iCloudDocumentSyncDescriptionLabel(), this);
    text->setWordWrap(true);
    text->setMaximumWidth(300);
    layout->addWidget(text);
    button_ = new QPushButton(platform::localized(QStringLiteral("Download iOS app")), this);
    layout->addWidget(button_, 0, Qt::AlignRight);
    connect(button_, &QPushButton::clicked, this, [this] { buttonClicked(); });
}

QString ICloudDocumentHelpViewController::iCloudDocumentSyncDescriptionLabel()
{
    // The floor leaves whole numbers, so the test passes from 1057 upwards: 1056.9 becomes 1056
    // and gets the general text, 1057.2 becomes 1057 and gets the Yosemite one.
    const bool yosemiteOrLater = std::floor(platform::SystemVersion::foundationVersionNumber()) > 1056.999;
    return platform::localized(yosemiteOrLater ? QStringLiteral("iCloudDocumentSyncDescriptionLabelYosemite")
                                               : QStringLiteral("iCloudDocumentSyncDescriptionLabel"));
}

void ICloudDocumentHelpViewController::buttonClicked()
{
    RBLinks::openURL(RBLinks::iOSVersionURL());
}
